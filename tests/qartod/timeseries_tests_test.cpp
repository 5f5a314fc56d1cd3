// Time-series tests: tables of small series with the flags expected under ioos_qc's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "flag_table.h"
#include "qartod/timeseries_tests.h"

using namespace qartod;
using namespace qartod_test;

namespace {

std::string run(auto test, const std::vector<float>& v) {
    std::vector<Flag> out(v.size(), 0);
    test(std::span<const float>(v), std::span<Flag>(out));
    return Digits(out);
}

} // namespace

TEST(GrossRangeTest, SpansAreInclusiveAndFailOutranksSuspect) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> v;
        std::optional<Span> suspect;
        std::string expected;
    } cases[] = {
        // fail span [0, 2.5], suspect span [0, 1.5]: edges belong to the spans
        {{0.0f, 1.5f, 1.5001f, 2.5f, 2.5001f, -0.0001f, M, nan}, Span{0, 1.5}, "11334499"},
        {{0.0f, 1.5f, 2.0f, 2.5f, 3.0f}, std::nullopt, "11114"},
        {{}, Span{0, 1}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run([&](auto v, auto o) { GrossRangeTest(v, Span{0, 2.5}, c.suspect, o); }, c.v), c.expected);
}

TEST(SpikeTest, ReferenceIsTheMeanOfTheValidNeighboursAndTheEndsAreNotEvaluated) {
    struct Case {
        std::vector<float> v;
        std::string expected;
    } cases[] = {
        {{1, 1, 1, 1}, "2112"},
        // departures 0.5 (suspect threshold: not beyond), 0.6 (suspect), 2 (fail: beyond 1.0)
        {{0, 0.5f, 0, 0, 0.6f, 0, 0, 2, 0, 0}, "2111313432"},
        // the departure is exactly the fail threshold: suspect, not fail
        {{0, 1, 0}, "232"},
        // a missing step is skipped: the reference of step 2 is the mean of steps 0 and 3
        {{0, 0, M, 0, 0}, "21912"},
        {{0, 3, M, 0}, "2492"},
        {{M, 5, M}, "929"},
        {{7}, "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run([](auto v, auto o) { SpikeTest(v, 0.5, 1.0, o); }, c.v), c.expected)
            << ::testing::PrintToString(c.v);
}

TEST(RateOfChangeTest, UnitsPerSecondAgainstThePreviousValidValue) {
    // threshold 0.1 per second, steps of 10 s: a change of 1.0 is exactly at the threshold
    const std::vector<double> t = Times(7, 10.0);
    std::vector<float> v = {0, 1, 2.5f, M, 3.5f, 3.5f, 0};
    std::vector<Flag> out(v.size());
    RateOfChangeTest(v, t, 0.1, out);
    // 0→1: 0.1/s (pass); 1→2.5: 0.15/s; missing; 2.5→3.5 over 20 s: 0.05/s; 3.5→0: 0.35/s
    EXPECT_EQ(Digits(out), "1139113");
}

TEST(FlatLineTest, WindowsCountedInStepsOfTheMedianInterval) {
    // 60 s steps; suspect after 180 s (3 steps), fail after 300 s (5 steps); tolerance 0.01
    const std::vector<double> t = Times(10, 60.0);
    struct Case {
        std::vector<float> v;
        std::string expected;
    } cases[] = {
        {{1, 1, 1, 1, 1, 1, 2, 2, 2, 3}, "1133441131"},
        // values within the tolerance count as the same
        {{1, 1.005f, 1.009f, 2, 2.01f, 2.02f, 5, 5, 5, 5}, "1131111133"},
        // a missing value is skipped inside the window and flagged missing
        {{1, 1, M, 1, 1, 1, 7, 8, 9, 9}, "1193441111"},
    };
    for (const Case& c : cases) {
        std::vector<Flag> out(c.v.size());
        FlatLineTest(c.v, t, 0.01, 180, 300, out);
        EXPECT_EQ(Digits(out), c.expected) << ::testing::PrintToString(c.v);
    }
}

TEST(FlatLineTest, ASeriesShorterThanTheWindowPasses) {
    const std::vector<float> v = {1, 1};
    std::vector<Flag> out(2);
    FlatLineTest(v, Times(2, 60.0), 0.1, 180, 300, out);
    EXPECT_EQ(Digits(out), "11");
}

TEST(AttenuatedSignalTest, WholeSeriesAndMovingWindow) {
    // whole series: std of {1, 1, 1, 1} is 0 → fail; of {0, 2, 0, 2} is 1 → suspect below 1.5
    struct Case {
        std::vector<float> v;
        CheckType check;
        std::string expected;
    } cases[] = {
        {{1, 1, 1, 1}, CheckType::Std, "4444"},
        {{0, 2, 0, 2}, CheckType::Std, "3333"},
        {{0, 2, M, 0, 2}, CheckType::Range, "11911"},   // range 2 is not below 1.5
        {{0, 4, 0, 4}, CheckType::Std, "1111"},
    };
    for (const Case& c : cases) {
        std::vector<Flag> out(c.v.size());
        AttenuatedSignalTest(c.v, Times(c.v.size()), 1.5, 0.5, 0, 0, c.check, out);
        EXPECT_EQ(Digits(out), c.expected);
    }
    // window of 3 s (steps 1 s apart: the step and the two before it), at least 3 values
    const std::vector<float> v = {0, 4, 0, 4, 4, 4, 4};
    std::vector<Flag> out(v.size());
    AttenuatedSignalTest(v, Times(v.size()), 1.5, 0.5, 3, 3, CheckType::Std, out);
    EXPECT_EQ(Digits(out), "2211144");
}

TEST(TimeGapTest, AStepLongerThanTheLimitFailsTheStepAfterIt) {
    const std::vector<double> t = {0, 60, 180, 360, 420, 480, 540, 660};
    const std::vector<uint8_t> present = {1, 1, 1, 1, 1, 0, 0, 1};
    std::vector<Flag> out(t.size());
    TimeGapTest(t, present, 120, out);
    // 60 → 180 is exactly the limit: pass; 180 → 360: fail; 420 → 660 (two steps without data
    // between) is 240 s: fail
    EXPECT_EQ(Digits(out), "11141994");
}

TEST(ClimatologyTest, WindowsBySeasonAndDepth) {
    // 2026-01-15 and 2026-07-15 at noon UTC
    const double jan = 1768478400.0, jul = 1784116800.0;
    const std::vector<ClimatologyWindow> windows = {
        {Span{1, 3}, Period::Month, Span{0, 1}, Span{0, 2}, Span{0, 10}},   // January-March, 0-10 m
        {Span{4, 9}, Period::Month, Span{0, 0.5}, std::nullopt, std::nullopt},
    };
    const std::vector<double> t = {jan, jan, jan, jan, jul, jul};
    const std::vector<float> v = {0.5f, 1.5f, 2.5f, M, 0.5f, 0.6f};
    std::vector<Flag> out(v.size());
    ClimatologyTest(v, t, 5.0, windows, out);
    EXPECT_EQ(Digits(out), "134913");
    // deeper than the winter window reaches: not evaluated in January
    ClimatologyTest(v, t, 20.0, windows, out);
    EXPECT_EQ(Digits(out), "222913");
}

TEST(MedianStep, OfThePositiveSteps) {
    EXPECT_EQ(MedianStep(std::vector<double>{0, 10, 20, 50, 60}), 10);
    EXPECT_EQ(MedianStep(std::vector<double>{0, 10, 30}), 15);
    EXPECT_EQ(MedianStep(std::vector<double>{5}), 0);
}

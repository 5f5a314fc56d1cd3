// Signal tests per beam and cell: thresholds with the beam-count rule, and the echo along the
// profile.
#include <gtest/gtest.h>

#include "flag_table.h"
#include "qartod/signal_tests.h"

using namespace qartod;
using namespace qartod_test;

namespace {

// One point: values[b][c] → series of length 1, in the b * cells + c order the tests take.
struct Profile {
    std::vector<std::vector<float>> storage;
    std::vector<std::span<const float>> series;
    Profile(const std::vector<std::vector<float>>& beams) {
        const std::size_t cells = beams[0].size();
        for (const auto& b : beams)
            for (std::size_t c = 0; c < cells; ++c) storage.push_back({b[c]});
        for (const auto& s : storage) series.emplace_back(s);
    }
};

} // namespace

TEST(BeamThresholdTest, AtLeastThreeBeamsMustPass) {
    // correlation, fail below 25, suspect below 55; one cell, one point
    struct Case {
        std::vector<float> beams;
        Flag expected;
    } cases[] = {
        {{90, 90, 90, 90}, kPass},
        {{90, 90, 90, 10}, kPass},       // three of four pass
        {{90, 90, 10, 10}, kFail},       // two pass, no suspect to make up the count
        {{90, 90, 40, 10}, kSuspect},    // two pass and one suspect
        {{90, 90, 55, 25}, kPass},       // exactly at the thresholds: pass and suspect
        {{90, 90, M, 10}, kFail},        // a missing beam does not count as passing
        {{90, 90, 90, M}, kPass},
        {{M, M, M, M}, kMissing},
        {{90, 90, 90}, kPass},           // three-beam data needs all three
        {{90, 90, 10}, kFail},
        {{90, 40, 90}, kSuspect},
        {{90}, kPass},                   // one-beam data: its beam decides
        {{40}, kSuspect},
        {{10}, kFail},
        {{M}, kMissing},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> beams;
        for (float v : c.beams) beams.push_back({v});
        Profile p(beams);
        std::vector<Flag> out(1);
        BeamThresholdTest(p.series, static_cast<unsigned>(c.beams.size()), 1, 55.0, 25.0, 3, out);
        EXPECT_EQ(out[0], c.expected) << ::testing::PrintToString(c.beams);
    }
}

TEST(BeamThresholdTest, MinBeamsLowersTheCountAndOutputIsCellMajor) {
    // two cells, two points each: series of beam b, cell c
    std::vector<std::vector<float>> storage = {
        {90, 90}, {90, 10},   // beam 0: cell 0, cell 1
        {10, 90}, {10, 10},   // beam 1
    };
    std::vector<std::span<const float>> series(storage.begin(), storage.end());
    std::vector<Flag> out(4);
    BeamThresholdTest(series, 2, 2, std::nullopt, 25.0, 1, out);
    EXPECT_EQ(Digits(out), "1114");   // cell 0: points 0, 1; cell 1: points 0, 1
}

TEST(PercentGoodTest, ManualsExampleThresholds) {
    const std::vector<float> v = {100, 75, 74.9f, 25, 24.9f, M};
    std::vector<Flag> out(v.size());
    PercentGoodTest(v, 75.0, 25.0, out);
    EXPECT_EQ(Digits(out), "113349");
}

TEST(KeptShare, SharePerCellAndPointThenFlags) {
    struct Case {
        const char* what;
        uint32_t kept, seen;
        float share;
        Flag flag;   // with the manual's thresholds: fail < 25, suspect < 75
    } cases[] = {
        {"all kept", 4, 4, 100.0f, kPass},
        {"none kept", 0, 4, 0.0f, kFail},
        {"three of four", 3, 4, 75.0f, kPass},   // exactly at the suspect threshold
        {"one of two", 1, 2, 50.0f, kSuspect},
        {"one of four", 1, 4, 25.0f, kSuspect},  // exactly at the fail threshold
        {"one of five", 1, 5, 20.0f, kFail},
        {"no ping of the cell", 0, 0, M, kMissing},
    };
    for (const Case& c : cases) {
        const uint32_t kept[] = {c.kept}, seen[] = {c.seen};
        float share = 0;
        KeptShare(kept, seen, 1, 1, std::span<float>(&share, 1));
        EXPECT_FLOAT_EQ(share, c.share) << c.what;
        Flag flag = kNotEvaluated;
        PercentGoodTest(std::span<const float>(&share, 1), 75.0, 25.0, std::span<Flag>(&flag, 1));
        EXPECT_EQ(flag, c.flag) << c.what;
    }
}

TEST(KeptShare, PointMajorCountsBecomeCellMajorShares) {
    // three points of two cells, given point by point: (cell 0, cell 1)
    const uint32_t kept[] = {2, 0, 1, 2, 0, 0};
    const uint32_t seen[] = {2, 2, 2, 2, 0, 2};
    std::vector<float> share(6);
    KeptShare(kept, seen, 2, 3, share);
    EXPECT_EQ(share, (std::vector<float>{100, 50, M, 0, 100, 0}));
    std::vector<Flag> flags(6);
    PercentGoodTest(share, 75.0, 25.0, flags);
    EXPECT_EQ(Digits(flags), "139414");
}

TEST(EchoProfileTest, AJumpFailsThatCellAndEveryFartherOneOnceTooFewBeamsRemain) {
    struct Case {
        const char* what;
        std::vector<std::vector<float>> beams;   // [beam][cell]
        std::string expected;                     // per cell
    } cases[] = {
        {"smooth decay", {{150, 140, 130, 120}, {150, 140, 130, 120}, {150, 140, 130, 120}, {150, 140, 130, 120}},
         "1111"},
        {"one beam hits the surface: three remain",
         {{150, 140, 180, 120}, {150, 140, 130, 120}, {150, 140, 130, 120}, {150, 140, 130, 120}}, "1111"},
        {"two beams jump at cell 2: the rest of the profile fails",
         {{150, 140, 180, 120}, {150, 140, 180, 120}, {150, 140, 130, 120}, {150, 140, 130, 120}}, "1144"},
        {"a jump of exactly the limit is no jump",
         {{150, 120, 90, 60}, {150, 120, 90, 60}, {150, 120, 90, 60}, {150, 120, 90, 60}}, "1111"},
        {"a beam's range stays ended even when its echo returns to its level",
         {{150, 140, 100, 140}, {150, 110, 110, 110}, {150, 140, 130, 120}, {150, 140, 130, 120}}, "1144"},
        {"missing values: a cell without echo is missing",
         {{150, M, 130, 120}, {150, M, 130, 120}, {150, M, 130, 120}, {150, M, 130, 120}}, "1911"},
        {"three-beam data needs all three", {{150, 140, 180}, {150, 140, 130}, {150, 140, 130}}, "114"},
        {"one-beam data", {{150, 140, 180, 170}}, "1144"},
    };
    for (const Case& c : cases) {
        Profile p(c.beams);
        const unsigned cells = static_cast<unsigned>(c.beams[0].size());
        std::vector<Flag> out(cells);
        EchoProfileTest(p.series, static_cast<unsigned>(c.beams.size()), cells, 30.0, std::nullopt, 3, out);
        EXPECT_EQ(Digits(out), c.expected) << c.what;
    }
}

TEST(EchoProfileTest, DropOffBelowTheLevelEndsTheBeam) {
    Profile p({{150, 100, 60, 70}, {150, 100, 60, 40}, {150, 100, 50, 40}, {150, 49, 40, 30}});
    std::vector<Flag> out(4);
    EchoProfileTest(p.series, 4, 4, std::nullopt, 50.0, 3, out);
    // beam 3 ends at cell 1 (49 < 50), beam 2 at cell 3 (40), beam 1 at cell 3: cell 3 keeps one
    EXPECT_EQ(Digits(out), "1114");
}

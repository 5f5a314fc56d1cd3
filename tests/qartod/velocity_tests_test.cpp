// Velocity tests: thresholds on speed and components, direction, error velocity, u/v rate of
// change and spike, current gradient along the profile.
#include <gtest/gtest.h>

#include "flag_table.h"
#include "qartod/timeseries_tests.h"
#include "qartod/velocity_tests.h"

using namespace qartod;
using namespace qartod_test;

TEST(MagnitudeTest, SpeedAndVerticalVelocityAgainstTheirThresholds) {
    const std::vector<float> v = {0, 2.5f, 2.51f, -2.6f, 3.0f, 3.01f, M};
    std::vector<Flag> out(v.size());
    MagnitudeTest(v, 2.5, 3.0, out);
    EXPECT_EQ(Digits(out), "1133349");
    MagnitudeTest(v, 2.5, std::nullopt, out);   // the manual's current speed test: suspect only
    EXPECT_EQ(Digits(out), "1133339");
}

TEST(CurrentDirectionTest, ZeroToThreeHundredSixtyInclusive) {
    const std::vector<float> v = {0, 359.9f, 360, 360.1f, -0.1f, M};
    std::vector<Flag> out(v.size());
    CurrentDirectionTest(v, out);
    EXPECT_EQ(Digits(out), "111449");
}

TEST(HorizontalVelocityTest, LargerComponentDecides) {
    const std::vector<float> u = {0.1f, 1.2f, 0.1f, -2.1f, M, 0};
    const std::vector<float> v = {0.1f, 0.1f, -1.5f, 0, 0, M};
    std::vector<Flag> out(u.size());
    HorizontalVelocityTest(u, v, 1.0, 2.0, out);
    EXPECT_EQ(Digits(out), "133499");
}

TEST(ErrorVelocity, DifferenceOfTheTwoVerticalEstimates) {
    // Janus pair geometry: Z1 from beams 1 and 2, Z2 from beams 3 and 4
    const double z1[4] = {0.5, 0.5, 0, 0}, z2[4] = {0, 0, 0.5, 0.5};
    const std::vector<float> b1 = {1, 1, M}, b2 = {1, 3, 1}, b3 = {1, 1, 1}, b4 = {1, 1, 1};
    const std::array<std::span<const float>, 4> beams = {b1, b2, b3, b4};
    std::vector<float> e(3);
    ErrorVelocity(std::span<const std::span<const float>, 4>(beams), z1, z2, e);
    EXPECT_FLOAT_EQ(e[0], 0.0f);
    EXPECT_FLOAT_EQ(e[1], 1.0f);
    EXPECT_EQ(e[2], M);
}

TEST(DeviationRateTest, ChangeBeyondNStandardDeviations) {
    // values 0 and 1 alternate with one jump to 3: the population std of {0,1,0,1,3,1} is 1
    const std::vector<float> v = {0, 1, 0, 1, 3, 1, M};
    std::vector<Flag> out(v.size());
    DeviationRateTest(v, 1.5, out);
    EXPECT_EQ(Digits(out), "1111339");
}

TEST(CombineComponents, MissingWhenEitherIsElseTheWorse) {
    std::vector<Flag> u = Flags("1134929");
    CombineComponents(u, Flags("3141191"));
    EXPECT_EQ(Digits(u), "3144999");
}

TEST(CurrentGradientTest, NeighbouringCellsAlongTheProfile) {
    // three cells, two points; (u, v) per cell
    const std::vector<std::vector<float>> us = {{0, 0}, {0.375f, 0}, {0.375f, M}};
    const std::vector<std::vector<float>> vs = {{0, 0}, {0.5f, 2}, {0.3f, 0}};
    std::vector<std::span<const float>> u(us.begin(), us.end()), v(vs.begin(), vs.end());
    std::vector<Flag> out(6);
    CurrentGradientTest(u, v, 0.625, 1.0, out);
    // cell 0 passes; cell 1: point 0 moves exactly 0.625 (not beyond), point 1 moves 2 (fail);
    // cell 2: point 0 moves 0.2, point 1 is missing
    EXPECT_EQ(Digits(out), "111419");
}

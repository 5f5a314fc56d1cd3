/*
 * Tests angle helpers in two groups: bearings from east/north components always fall in [0, 360),
 * and AngleMean averages headings as vectors. The mean is correct across north, falls back to the
 * arithmetic mean when the vectors cancel, and reports 0 with no input.
 */
#include "common/angles.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Angles, DirectionIsACompassBearingInHalfOpenRange) {
    struct Case { double east, north, expected; };
    const Case cases[] = {
        {0, 0, 0}, {0, 1, 0}, {1, 0, 90}, {0, -1, 180}, {-1, 0, 270},
        {-1e-18, 1, 0},   // just west of north would round to 360: reads 0
    };
    for (const auto& c : cases) {
        const double d = angles::DirectionDegrees(c.east, c.north);
        EXPECT_NEAR(d, c.expected, 1e-9) << c.east << " " << c.north;
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 360.0);
    }
}

TEST(Angles, MeanOfAnglesAcrossNorthAndWhenVectorsCancel) {
    struct Case { std::vector<double> degrees; double expected; };
    const Case cases[] = {
        {{359, 1}, 0},
        {{350, 20}, 5},
        {{90, 90, 90}, 90},
        {{0, 180}, 90},        // opposite vectors cancel: the arithmetic mean stands in
        {{}, 0},
    };
    for (const auto& c : cases) {
        angles::AngleMean m;
        for (double d : c.degrees) m.Add(d);
        EXPECT_NEAR(m.Mean(), c.expected, 1e-9);
        EXPECT_EQ(m.Count(), static_cast<int>(c.degrees.size()));
        // After Reset the count returns to zero, so one AngleMean can be reused.
        m.Reset();
        EXPECT_EQ(m.Count(), 0);
    }
}

/*
 * Tests two pieces. The first builds Q12 beam-to-instrument matrices from beam slant and azimuth
 * pairs, where 4096 stands for 1.0. The second is CCoordTrans, which converts velocities between
 * BEAM, XYZ and ENU. Init fixes the source, target, beam matrix, beam count and up/down looking.
 * SetOrientation then builds the result matrix from heading, pitch and roll, which Transform
 * applies. Three- and four-beam geometries are checked against closed forms, round trips, and
 * failure cases.
 */
#include "common/coord_trans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Janus geometry with 25 degree slant: beams at azimuth 0, 90, 180, 270.
std::vector<int16_t> fourBeamQ12() {
    // Pairs of slant and azimuth in degrees, one pair per beam.
    const double angles[] = {25, 0, 25, 90, 25, 180, 25, 270};
    std::vector<int16_t> t(16);
    EXPECT_TRUE(TransformationMatrixFromBeamAngles(angles, t.data(), 4));
    return t;
}

std::vector<int16_t> threeBeamQ12() {
    const double angles[] = {20, 0, 20, 120, 20, 240};
    std::vector<int16_t> t(9);
    EXPECT_TRUE(TransformationMatrixFromBeamAngles(angles, t.data(), 3));
    return t;
}

std::vector<double> apply(CCoordTrans& t, const std::vector<double>& in) {
    std::vector<double> out(in.size(), 0.0);
    EXPECT_TRUE(t.Transform(in.data(), out.data()));
    return out;
}

void expectNear(const std::vector<double>& a, const std::vector<double>& b, double tol, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " component " << i;
}

TEST(BeamAngles, FourBeamJanusMatrix) {
    const auto t = fourBeamQ12();
    // 4846 ≈ 4096/(2 sin 25°) and 2260 ≈ 4096/(2 cos 25°). Each horizontal component is the
    // difference of opposite beams, and each vertical estimate is their sum.
    const std::vector<int16_t> expected = {
        4846, 0, -4846, 0,   // X from beams 1 and 3
        0, 4846, 0, -4846,   // Y from beams 2 and 4
        2260, 0, 2260, 0,    // Z1 from beams 1 and 3
        0, 2260, 0, 2260,    // Z2 from beams 2 and 4
    };
    EXPECT_EQ(t, expected);
}

TEST(BeamAngles, ThreeBeamMatrixInvertsDirections) {
    const auto t = threeBeamQ12();
    // Each beam sees the projection of a unit velocity on its direction; T recovers the velocity.
    const double az[] = {0, 120, 240};
    // 57.29577951308232 is degrees per radian.
    const double th = 20 / 57.29577951308232;
    const double vel[3] = {0.3, -0.7, 0.2};
    double beam[3];
    for (int i = 0; i < 3; ++i) {
        const double a = az[i] / 57.29577951308232;
        beam[i] = std::sin(th) * std::cos(a) * vel[0] + std::sin(th) * std::sin(a) * vel[1] + std::cos(th) * vel[2];
    }
    for (int r = 0; r < 3; ++r) {
        double x = 0;
        // Dividing by 4096 turns the Q12 integers back into weights, so the tolerance absorbs
        // their rounding.
        for (int c = 0; c < 3; ++c) x += t[r * 3 + c] / 4096.0 * beam[c];
        EXPECT_NEAR(x, vel[r], 1e-3) << "row " << r;
    }
}

TEST(BeamAngles, RejectsBadCountsAndDegenerateGeometry) {
    const double angles[10] = {25, 0, 25, 90, 25, 180, 25, 270, 25, 45};
    int16_t out[25] = {};
    // Only three or four beams are accepted, and three identical directions give no solvable
    // geometry.
    EXPECT_FALSE(TransformationMatrixFromBeamAngles(angles, out, 5));
    EXPECT_FALSE(TransformationMatrixFromBeamAngles(angles, out, 2));
    const double same[6] = {25, 0, 25, 0, 25, 0};
    EXPECT_FALSE(TransformationMatrixFromBeamAngles(same, out, 3));
}

TEST(BeamAngles, SaturatesInsteadOfOverflowing) {
    // A nearly vertical beam set gives huge horizontal weights.
    const double angles[] = {0.01, 0, 0.01, 120, 0.01, 240};
    int16_t out[9] = {};
    ASSERT_TRUE(TransformationMatrixFromBeamAngles(angles, out, 3));
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

// At heading zero the rotation is compared with exact equality, so no rounding from sin and cos
// may leak in.
TEST(CoordTrans, HeadingZeroIsExact) {
    const int16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    CCoordTrans t;
    ASSERT_TRUE(t.Init(XYZ, ENU, identity, 0, 3));
    ASSERT_TRUE(t.SetOrientation(0, 0, 0));
    const double expected[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(t.ResultMatrix().at(r, c), expected[r][c]) << r << "," << c;
}

TEST(CoordTrans, XyzToEnuKnownAttitudes) {
    const int16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    const std::vector<double> xyz = {1, 2, 3};
    struct Case {
        double heading, pitch, roll;
        int down;
        std::vector<double> enu;
    } cases[] = {
        {90, 0, 0, 0, {1, 2, 3}},      // X east, Y north
        {0, 0, 0, 0, {-2, 1, 3}},      // X north
        {180, 0, 0, 0, {2, -1, 3}},    // X south
        {90, 90, 0, 0, {-3, 2, 1}},    // pitched up: Z tips into -East
        {90, 0, 90, 0, {1, -3, 2}},    // rolled
        {90, 0, 0, 1, {1, -2, -3}},    // down-looking flips Y and Z
    };
    for (const auto& c : cases) {
        CCoordTrans t;
        ASSERT_TRUE(t.Init(XYZ, ENU, identity, c.down, 3));
        ASSERT_TRUE(t.SetOrientation(c.heading, c.pitch, c.roll));
        expectNear(apply(t, xyz), c.enu, 1e-12, "xyz->enu");
    }
}

TEST(CoordTrans, FourBeamLevelHeading90) {
    const auto q = fourBeamQ12();
    const std::vector<double> beam = {120, -40, 60, 15};
    CCoordTrans toXyz;
    ASSERT_TRUE(toXyz.Init(BEAM, XYZ, q.data(), 0, 4));
    const auto xyz = apply(toXyz, beam);

    CCoordTrans up;
    ASSERT_TRUE(up.Init(BEAM, ENU, q.data(), 0, 4));
    ASSERT_TRUE(up.SetOrientation(90, 0, 0));
    // Level and at heading 90, ENU coincides with XYZ; the fourth component is passed through as
    // it is.
    expectNear(apply(up, beam), xyz, 1e-9, "up-looking");

    CCoordTrans down;
    ASSERT_TRUE(down.Init(BEAM, ENU, q.data(), 1, 4));
    ASSERT_TRUE(down.SetOrientation(90, 0, 0));
    // Down-looking negates every component after X, including the fourth.
    expectNear(apply(down, beam), {xyz[0], -xyz[1], -xyz[2], -xyz[3]}, 1e-9, "down-looking");
}

// With four components, the east row's vertical weight -sin p is split equally over the two
// vertical estimates. Each vertical estimate also gets its own row and column.
TEST(CoordTrans, FourBeamExpansionSplitsVerticalWeight) {
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CCoordTrans t;
    ASSERT_TRUE(t.Init(XYZ, ENU, identity, 0, 4));
    ASSERT_TRUE(t.SetOrientation(90, 30, 0));
    const auto& m = t.ResultMatrix();
    const double s = std::sin(30 / 57.29577951308232), c = std::cos(30 / 57.29577951308232);
    // Row 0 of the 3x3 rotation is [cos p, 0, -sin p] at heading 90.
    EXPECT_NEAR(m.at(0, 2), -s / 2, 1e-12);
    EXPECT_NEAR(m.at(0, 3), -s / 2, 1e-12);
    EXPECT_NEAR(m.at(2, 2), c, 1e-12);
    EXPECT_EQ(m.at(2, 3), 0.0);
    EXPECT_EQ(m.at(3, 2), 0.0);
    EXPECT_NEAR(m.at(3, 3), c, 1e-12);
    EXPECT_NEAR(m.at(3, 0), s, 1e-12);
}

TEST(CoordTrans, RoundTripsThroughAllSystems) {
    struct Case {
        int beams;
        double heading, pitch, roll;
        int down;
    } cases[] = {
        {4, 0, 0, 0, 0},   {4, 37, 4, -6, 0},  {4, 200, -12, 8, 1}, {4, 359.5, 1, 1, 1},
        {3, 0, 0, 0, 0},   {3, 123, 7, 3, 0},  {3, 271, -5, 15, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beams << " beams, h=" << c.heading << " p=" << c.pitch
                                        << " r=" << c.roll << " down=" << c.down);
        const auto q = c.beams == 4 ? fourBeamQ12() : threeBeamQ12();
        const std::vector<double> beam =
            c.beams == 4 ? std::vector<double>{310, -125, 88, 42} : std::vector<double>{310, -125, 88};

        CCoordTrans b2x, x2e, e2x, x2b, b2e, e2b;
        ASSERT_TRUE(b2x.Init(BEAM, XYZ, q.data(), c.down, c.beams));
        ASSERT_TRUE(x2e.Init(XYZ, ENU, q.data(), c.down, c.beams));
        ASSERT_TRUE(e2x.Init(ENU, XYZ, q.data(), c.down, c.beams));
        ASSERT_TRUE(x2b.Init(XYZ, BEAM, q.data(), c.down, c.beams));
        ASSERT_TRUE(b2e.Init(BEAM, ENU, q.data(), c.down, c.beams));
        ASSERT_TRUE(e2b.Init(ENU, BEAM, q.data(), c.down, c.beams));
        // Only conversions that pass through ENU need an orientation; b2x and x2b depend on the
        // beam matrix alone.
        for (CCoordTrans* t : {&x2e, &e2x, &b2e, &e2b}) ASSERT_TRUE(t->SetOrientation(c.heading, c.pitch, c.roll));

        const auto xyz = apply(b2x, beam);
        const auto enu = apply(x2e, xyz);
        expectNear(apply(b2e, beam), enu, 1e-9, "beam->enu equals beam->xyz->enu");
        expectNear(apply(e2x, enu), xyz, 1e-9, "enu->xyz");
        expectNear(apply(x2b, xyz), beam, 1e-9, "xyz->beam");
        expectNear(apply(e2b, enu), beam, 1e-9, "enu->beam");
        // Rotation keeps the horizontal magnitude of a level instrument.
        if (c.pitch == 0 && c.roll == 0) {
            // Heading alone rotates the horizontal plane, so the horizontal speed must not change.
            EXPECT_NEAR(std::hypot(enu[0], enu[1]), std::hypot(xyz[0], xyz[1]), 1e-9);
        }
    }
}

TEST(CoordTrans, SameSystemIsIdentity) {
    const auto q = fourBeamQ12();
    CCoordTrans t;
    ASSERT_TRUE(t.Init(ENU, ENU, q.data(), 1, 4));
    ASSERT_TRUE(t.SetOrientation(77, 5, 5));
    // Tolerance 0: the same system must copy values exactly, whatever the orientation or looking
    // direction.
    expectNear(apply(t, {1, 2, 3, 4}), {1, 2, 3, 4}, 0, "identity");
}

TEST(CoordTrans, InitRejectsBeamCounts) {
    const int16_t m[25] = {};
    CCoordTrans t;
    EXPECT_FALSE(t.Init(BEAM, XYZ, m, 0, 5));
    EXPECT_FALSE(t.Init(BEAM, XYZ, m, 0, 2));
    // Rejected beam counts leave no error text.
    EXPECT_EQ(t.GetLastError(), "");
}

TEST(CoordTrans, SingularMatrixLeavesIdentity) {
    // Rows 0 and 1 are equal, so the matrix cannot be inverted.
    const int16_t singular[9] = {4096, 0, 0, 4096, 0, 0, 0, 0, 4096};
    CCoordTrans t;
    // Init still succeeds, records the inversion error, and leaves an identity matrix in place.
    EXPECT_TRUE(t.Init(XYZ, BEAM, singular, 0, 3));
    EXPECT_EQ(t.GetLastError(), "Inversion of a singular matrix");
    expectNear(apply(t, {5, -6, 7}), {5, -6, 7}, 0, "copies input");
    // ENU -> BEAM through the same matrix also fails on every orientation.
    CCoordTrans e;
    EXPECT_TRUE(e.Init(ENU, BEAM, singular, 0, 3));
    EXPECT_FALSE(e.SetOrientation(45, 1, 1));
    EXPECT_EQ(e.GetLastError(), "Inversion of a singular matrix");
}

TEST(CoordTrans, DownLookingTakesEffectAtNextOrientation) {
    const int16_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    CCoordTrans t;
    ASSERT_TRUE(t.Init(XYZ, ENU, identity, 0, 3));
    ASSERT_TRUE(t.SetOrientation(90, 0, 0));
    t.SetDownLooking(true);
    // The flag set after SetOrientation is not applied until the result matrix is rebuilt.
    expectNear(apply(t, {1, 2, 3}), {1, 2, 3}, 1e-12, "before SetOrientation");
    ASSERT_TRUE(t.SetOrientation(90, 0, 0));
    expectNear(apply(t, {1, 2, 3}), {1, -2, -3}, 1e-12, "after SetOrientation");
}

TEST(CoordTrans, UnknownSourceKeepsMatrix) {
    const int16_t m[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    CCoordTrans t;
    // An unrecognised source system, 7 here, is accepted, and the transform stays the identity.
    ASSERT_TRUE(t.Init(7, ENU, m, 0, 3));
    ASSERT_TRUE(t.SetOrientation(45, 0, 0));
    expectNear(apply(t, {1, 2, 3}), {1, 2, 3}, 0, "unchanged identity");
}

} // namespace

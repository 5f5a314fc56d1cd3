/*
 * Tests CGraphData, which gathers ensembles into time windows and keeps one mean per window, or
 * point: cell series per cell and point series from the sensors. Each test allocates a store, adds
 * ensembles in time order with a mode (ensemble, shown gap or repeat), calls Finish to close the
 * last window and get the point count, then reads values, series, profiles and ranges. The cases
 * pin the window boundary, per-cell sample counts and flags, angle averaging, status categories,
 * cell positions, capacity limits, refused allocations and reads made while the store fills. The
 * last test checks a whole random store against means computed directly.
 */
#include "app/graph_data.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

using namespace app;

namespace {

constexpr double kPi = 3.14159265358979323846;

// An ensemble of `cells` cells whose 27 values are all `v`, with East/North from a direction.
struct Ens {
    // Cell-major: cell c's values start at c * series::CellSeriesCount.
    std::vector<float> values;
    // One flag per cell; the size of this vector sets the cell count of the view, and a flag of 1
    // keeps that cell out of the means.
    std::vector<uint8_t> flags;
    // The view points into values and flags, so it is valid only while this Ens lives and its
    // vectors are not resized.
    GraphEnsemble view() const {
        GraphEnsemble g;
        g.cells = static_cast<unsigned>(flags.size());
        g.values = values.data();
        g.cellFlags = flags.data();
        return g;
    }
};

Ens makeEnsemble(unsigned cells, float v) {
    Ens e;
    e.values.assign(cells * series::CellSeriesCount, v);
    e.flags.assign(cells, 0);
    return e;
}

void setEastNorth(Ens& e, unsigned cell, double east, double north) {
    e.values[cell * series::CellSeriesCount + series::East] = static_cast<float>(east);
    e.values[cell * series::CellSeriesCount + series::North] = static_cast<float>(north);
}

// Pressure, temperature, analog and counter values are fixed; only heading and status vary between
// calls.
GraphSensors sensors(double heading, unsigned status = 0) {
    GraphSensors s;
    s.heading = heading;
    s.pressure = 10;
    s.temperature = 5;
    s.status = status;
    s.analog1 = 100;
    s.analog2 = 200;
    s.ensembleCounter = 1;
    return s;
}

// The 123 ms past the whole day show whether point times lose their milliseconds.
const int64_t kT0 = 45000LL * 86400000LL + 123;  // a day in 2023, with milliseconds

} // namespace

// Cell series are 0 to 26. Point series are numbered 27 to 37, 41 to 44 and 46 and indexed 0 to 15
// without gaps, so 41 maps to 11; 38 to 40, 45, 47 and negatives have no index.
TEST(GraphData, SeriesNumbering) {
    EXPECT_TRUE(IsCellSeries(0));
    EXPECT_TRUE(IsCellSeries(26));
    EXPECT_FALSE(IsCellSeries(27));
    const int expected[][2] = {{27, 0}, {30, 3}, {37, 10}, {38, -1}, {39, -1}, {40, -1}, {41, 11},
                               {44, 14}, {45, -1}, {46, 15}, {47, -1}, {0, -1}, {-1, -1}};
    for (const auto& e : expected) EXPECT_EQ(PointSeriesIndex(e[0]), e[1]) << e[0];
}

// A window closes once an ensemble comes at least interval * 1000 - 9 ms after its first one: for
// 1 s, 990 stays and 991 closes; for 60 s, 59990 stays and 59991 closes. An interval of 0 closes
// on every ensemble, and an earlier time never closes.
TEST(GraphData, WindowClosesNineMillisecondsEarly) {
    // (interval s, offset of the second ensemble in ms, closes the first window?)
    struct Case { int interval; int64_t offset; bool closes; };
    const Case cases[] = {
        {1, 990, false}, {1, 991, true}, {1, 1000, true}, {1, 0, false}, {1, -500, false},
        {60, 59990, false}, {60, 59991, true},
        {0, 0, true}, {0, 5, true},   // the ping store: each ensemble a point of its own
    };
    for (const auto& c : cases) {
        CGraphData g;
        ASSERT_TRUE(g.Allocate(2, 3, 10, c.interval));
        Ens a = makeEnsemble(2, 1.0f), b = makeEnsemble(2, 3.0f);
        auto s = sensors(0);
        auto va = a.view(), vb = b.view();
        g.Add(kT0, &va, &s, CGraphData::AddEnsemble);
        g.Add(kT0 + c.offset, &vb, &s, CGraphData::AddEnsemble);
        const size_t n = g.Finish();
        ASSERT_EQ(n, c.closes ? 2u : 1u) << c.interval << "/" << c.offset;
        if (c.closes) {
            EXPECT_FLOAT_EQ(g.Value(series::Speed, 1, 0), 1.0f);
            EXPECT_FLOAT_EQ(g.Value(series::Speed, 1, 1), 3.0f);
            EXPECT_EQ(g.TimeMs(0), kT0);
        } else {
            // One window only, so Speed and AmpAverage are the mean of 1 and 3.
            EXPECT_FLOAT_EQ(g.Value(series::Speed, 1, 0), 2.0f);
            EXPECT_FLOAT_EQ(g.Value(series::AmpAverage, 0, 0), 2.0f);
        }
        // The point takes the last time added to its window.
        EXPECT_EQ(g.TimeMs(n - 1), kT0 + c.offset);
    }
}

TEST(GraphData, PointTimesKeepMilliseconds) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(1, 3, 4, 1));
    Ens a = makeEnsemble(1, 0.f);
    auto s = sensors(0);
    auto v = a.view();
    g.Add(kT0, &v, &s, 0);
    g.Add(kT0 + 1001, &v, &s, 0);
    g.Finish();
    ASSERT_EQ(g.Count(), 2u);
    // Point times are exact milliseconds; Series times are in days, so 1001 ms is 1001 / 86400000
    // of a day and point 0 is 45000 days plus 123 ms.
    EXPECT_EQ(g.TimeMs(1) - g.TimeMs(0), 1001);
    const auto view = g.Series(series::Pressure);
    ASSERT_EQ(view.times.size(), 2u);
    EXPECT_NEAR((view.times[1] - view.times[0]) * 86400000.0, 1001.0, 1e-3);
    EXPECT_NEAR(view.times[0], 45000.0 + 123.0 / 86400000.0, 1e-11);
    EXPECT_EQ(g.FirstTimeMs(), kT0);
}

TEST(GraphData, CellSamplesAreCountedPerCell) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(4, 4, 4, 60));
    auto s = sensors(0);
    // First ensemble: four cells, cell 1 invalid. Second: only two cells of its own.
    Ens a = makeEnsemble(4, 2.0f);
    a.flags[1] = 1;
    a.flags[2] = 3;   // not 1: still a sample
    Ens b = makeEnsemble(2, 4.0f);
    b.flags[1] = 1;
    auto va = a.view(), vb = b.view();
    g.Add(kT0, &va, &s, 0);
    g.Add(kT0 + 1000, &vb, &s, 0);
    // Both ensembles fall in one 60 s window, and each cell is averaged over only the ensembles
    // that gave it a sample.
    ASSERT_EQ(g.Finish(), 1u);
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 0), 3.0f);          // both ensembles
    EXPECT_EQ(g.Value(series::VelBeam1, 1, 0), kMissingValue);       // invalid in every ensemble
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 2, 0), 2.0f);          // only the first has cell 2
    EXPECT_FLOAT_EQ(g.Value(series::CorrAverage, 3, 0), 2.0f);
    // The Direction of a cell with no samples is missing too.
    EXPECT_EQ(g.Value(series::Direction, 1, 0), kMissingValue);
}

TEST(GraphData, FirstCellIsAlwaysAddedWithTheFirstCellFlag) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(2, 3, 2, 1));
    // The fourth argument (first-cell mode) makes cell 0 count even with flag 1, while cell 1 with
    // the same flag stays missing.
    g.SetGeometry(0.5, 1.0, 0.0, true, false, false);
    Ens a = makeEnsemble(2, 7.0f);
    a.flags = {1, 1};
    auto s = sensors(0);
    auto va = a.view();
    g.Add(kT0, &va, &s, 0);
    g.Finish();
    EXPECT_FLOAT_EQ(g.Value(series::Speed, 0, 0), 7.0f);
    EXPECT_EQ(g.Value(series::Speed, 1, 0), kMissingValue);
}

TEST(GraphData, MissingSeriesValuesAreNotAveraged) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(1, 3, 2, 60));
    Ens a = makeEnsemble(1, 1.0f), b = makeEnsemble(1, 5.0f);
    b.values[series::VelBeam1 + 3] = kMissingValue;   // no beam 4 in the second ensemble
    a.values[series::VelBeam1 + 3] = kMissingValue;
    b.values[series::SnrBeam1] = kMissingValue;
    auto s = sensors(0);
    auto va = a.view(), vb = b.view();
    g.Add(kT0, &va, &s, 0);
    g.Add(kT0 + 10, &vb, &s, 0);
    g.Finish();
    // A value missing in every ensemble stays missing; SnrBeam1 is missing only in the second, so
    // the point takes the first's 1, while SnrBeam1+1 averages 1 and 5 to 3.
    EXPECT_EQ(g.Value(series::VelBeam1 + 3, 0, 0), kMissingValue);
    EXPECT_FLOAT_EQ(g.Value(series::SnrBeam1, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(g.Value(series::SnrBeam1 + 1, 0, 0), 3.0f);
}

TEST(GraphData, DirectionIsTheDirectionOfTheMeanVelocity) {
    // (direction and speed of two ensembles) -> expected point direction
    struct Case { double dir1, sp1, dir2, sp2, expected; };
    const Case cases[] = {
        {359.0, 1.0, 1.0, 1.0, 0.0},      // not 180
        {90.0, 1.0, 0.0, 1.0, 45.0},
        {350.0, 1.0, 20.0, 1.0, 5.0},
        {270.0, 2.0, 180.0, 2.0, 225.0},
        {10.0, 0.0, 10.0, 0.0, 0.0},      // still water
    };
    for (const auto& c : cases) {
        CGraphData g;
        ASSERT_TRUE(g.Allocate(1, 3, 2, 60));
        Ens a = makeEnsemble(1, 0.f), b = makeEnsemble(1, 0.f);
        setEastNorth(a, 0, c.sp1 * std::sin(c.dir1 * kPi / 180), c.sp1 * std::cos(c.dir1 * kPi / 180));
        setEastNorth(b, 0, c.sp2 * std::sin(c.dir2 * kPi / 180), c.sp2 * std::cos(c.dir2 * kPi / 180));
        a.values[series::Direction] = static_cast<float>(c.dir1);
        b.values[series::Direction] = static_cast<float>(c.dir2);
        auto s = sensors(0);
        auto va = a.view(), vb = b.view();
        g.Add(kT0, &va, &s, 0);
        g.Add(kT0 + 10, &vb, &s, 0);
        g.Finish();
        const float d = g.Value(series::Direction, 0, 0);
        EXPECT_GE(d, 0.0f);
        EXPECT_LT(d, 360.0f);
        // Wraps the difference into -180 to 180, so 359.999 against an expected 0 counts as close.
        const double diff = std::fmod(std::fabs(d - c.expected) + 180.0, 360.0) - 180.0;
        EXPECT_NEAR(diff, 0.0, 1e-3) << c.dir1 << " + " << c.dir2 << " gave " << d;
    }
    // Exactly zero mean velocity gives 0.
    CGraphData g;
    ASSERT_TRUE(g.Allocate(1, 3, 2, 60));
    Ens a = makeEnsemble(1, 0.f), b = makeEnsemble(1, 0.f);
    setEastNorth(a, 0, 0.5, 0.25);
    setEastNorth(b, 0, -0.5, -0.25);
    auto s = sensors(0);
    auto va = a.view(), vb = b.view();
    g.Add(kT0, &va, &s, 0);
    g.Add(kT0 + 10, &vb, &s, 0);
    g.Finish();
    EXPECT_EQ(g.Value(series::Direction, 0, 0), 0.0f);
}

TEST(GraphData, HeadingIsAveragedAsAnAngle) {
    // Headings are averaged on the circle: 359 and 1 give 0, 350 and 20 give 5, 90 and 180 give
    // 135.
    const double cases[][3] = {{359, 1, 0}, {350, 20, 5}, {90, 180, 135}, {0, 0, 0}, {270, 270, 270}};
    for (const auto& c : cases) {
        CGraphData g;
        ASSERT_TRUE(g.Allocate(1, 3, 2, 60));
        Ens a = makeEnsemble(1, 0.f);
        auto va = a.view();
        auto s1 = sensors(c[0]), s2 = sensors(c[1]);
        g.Add(kT0, &va, &s1, 0);
        g.Add(kT0 + 10, &va, &s2, 0);
        g.Finish();
        const float h = g.Value(series::Heading, 0, 0);
        EXPECT_GE(h, 0.0f);
        EXPECT_LT(h, 360.0f);
        const double diff = std::fmod(std::fabs(h - c[2]) + 180.0, 360.0) - 180.0;
        EXPECT_NEAR(diff, 0.0, 1e-3) << c[0] << " + " << c[1] << " gave " << h;
    }
}

TEST(GraphData, PointSeriesMeansScalesAndStatusCategories) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(1, 3, 4, 60));
    // Analog1 is multiplied by 0.5 and Analog2 by 2, so 100 becomes 50 and 200 becomes 400.
    g.SetAnalogScale(0.5, 2.0);
    Ens a = makeEnsemble(1, 0.f);
    auto va = a.view();
    GraphSensors s1 = sensors(10, 0x10), s2 = sensors(10, 0x21);
    s1.pressure = 10; s2.pressure = 20;
    s1.temperature = 1; s2.temperature = 2;
    s1.battery = 12; s2.battery = 13;
    s1.error = 8; s2.error = 0;
    s1.ensembleCounter = 3; s2.ensembleCounter = 5;
    g.Add(kT0, &va, &s1, 0);
    g.Add(kT0 + 100, &va, &s2, 0);
    // A second window with the first category only.
    GraphSensors s3 = sensors(10, 0x30);
    // 60 s after the first ensemble, past the 59991 ms boundary, so it opens the second point.
    g.Add(kT0 + 60000, &va, &s3, 0);
    ASSERT_EQ(g.Finish(), 2u);
    EXPECT_FLOAT_EQ(g.Value(series::Pressure, 0, 0), 15.0f);
    EXPECT_FLOAT_EQ(g.Value(series::Temperature, 0, 0), 1.5f);
    EXPECT_FLOAT_EQ(g.Value(series::Battery, 0, 0), 12.5f);
    EXPECT_FLOAT_EQ(g.Value(series::Analog1, 0, 0), 50.0f);
    EXPECT_FLOAT_EQ(g.Value(series::Analog2, 0, 0), 400.0f);
    // Status, error and ensemble counter are plain means: (16 + 33) / 2 = 24.5, (8 + 0) / 2 = 4
    // and (3 + 5) / 2 = 4.
    EXPECT_FLOAT_EQ(g.Value(series::StatusCode, 0, 0), (0x10 + 0x21) / 2.0f);
    EXPECT_FLOAT_EQ(g.Value(series::ErrorCode, 0, 0), 4.0f);
    EXPECT_FLOAT_EQ(g.Value(series::EnsembleCounter, 0, 0), 4.0f);
    // Bits 4 and 5 of the last ensemble's status: 0x21 -> bit 5 only -> category 3.
    const float expected0[4] = {kMissingValue, kMissingValue, 3.0f, kMissingValue};
    // 0x30 has bits 4 and 5 set, giving category 4; each point carries its category in one of the
    // four series and missing in the other three.
    const float expected1[4] = {kMissingValue, kMissingValue, kMissingValue, 4.0f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(g.Value(series::StatusCategory1 + k, 0, 0), expected0[k]) << k;
        EXPECT_EQ(g.Value(series::StatusCategory1 + k, 0, 1), expected1[k]) << k;
    }
}

TEST(GraphData, GapModes) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(2, 3, 4, 1));
    Ens a = makeEnsemble(2, 2.0f);
    auto va = a.view();
    auto s = sensors(45, 0x10);
    g.Add(kT0, &va, &s, CGraphData::AddEnsemble);
    // A shown gap takes no ensemble or sensors and makes a point of missing values; the repeat
    // after it must make a point equal to point 0.
    g.Add(kT0 + 1000, nullptr, nullptr, CGraphData::AddGapShown);
    g.Add(kT0 + 2000, &va, &s, CGraphData::AddGapRepeat);
    ASSERT_EQ(g.Finish(), 3u);
    // Checks every numbered series that is a cell or point series, for both cells.
    for (int n = 0; n <= series::MaxNumber; ++n) {
        if (!IsCellSeries(n) && PointSeriesIndex(n) < 0) continue;
        for (unsigned c = 0; c < 2; ++c) {
            EXPECT_EQ(g.Value(n, c, 1), kMissingValue) << "series " << n;
            EXPECT_EQ(g.Value(n, c, 2), g.Value(n, c, 0)) << "series " << n;
        }
    }
    EXPECT_EQ(g.TimeMs(1), kT0 + 1000);
}

TEST(GraphData, CellPositions) {
    struct Case { bool first, down, depth; unsigned cell; double expected; };
    // blanking 0.5, cell size 2, mounting depth 20
    const Case cases[] = {
        {false, false, false, 0, 2.5}, {false, false, false, 3, 8.5}, {true, false, false, 0, 0.5},
        {true, false, false, 3, 6.5},  {false, true, false, 0, -2.5}, {false, false, true, 0, 17.5},
        {false, true, true, 0, 22.5},  {true, true, true, 2, 24.5},
    };
    // Position is blanking + size * (cell + 1), or size * cell in first-cell mode, so cell 3 gives
    // 8.5 or 6.5. The down flag negates it, and depth mode subtracts that from the mounting depth:
    // 20 - 2.5 = 17.5 up, 20 + 2.5 = 22.5 down.
    for (const auto& c : cases) {
        CGraphData g;
        g.SetGeometry(0.5, 2.0, 20.0, c.first, c.down, c.depth);
        EXPECT_DOUBLE_EQ(g.CellPosition(c.cell), c.expected) << c.first << c.down << c.depth << " cell " << c.cell;
    }
}

TEST(GraphData, ProfileSeriesAndRanges) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(3, 3, 5, 1));
    g.SetGeometry(1.0, 1.0, 0.0, false, false, false);
    auto s = sensors(0);
    // Three points one second apart; cell c of point p holds 10c + p.
    for (int p = 0; p < 3; ++p) {
        Ens e = makeEnsemble(3, 0.f);
        for (unsigned c = 0; c < 3; ++c) e.values[c * series::CellSeriesCount + series::AmpBeam1] = 10.f * c + p;
        auto v = e.view();
        g.Add(kT0 + 1000 * p, &v, &s, 0);
    }
    ASSERT_EQ(g.Finish(), 3u);
    ASSERT_EQ(g.Profile(series::AmpBeam1, 1), 3u);
    // With blanking 1 and size 1, cells 0 to 2 sit at 2, 3 and 4, and point 1 holds 1, 11 and 21.
    EXPECT_EQ(g.ProfilePositions(), (std::vector<float>{2.f, 3.f, 4.f}));
    EXPECT_EQ(g.ProfileValues(), (std::vector<float>{1.f, 11.f, 21.f}));
    // Point series have no profile, and point 3 does not exist.
    EXPECT_EQ(g.Profile(series::Pressure, 1), 0u);
    EXPECT_EQ(g.Profile(series::AmpBeam1, 3), 0u);

    const auto v = g.Series(series::AmpBeam1, 2);
    EXPECT_EQ(v.values.size(), 3u);
    EXPECT_EQ(v.values[2], 22.f);
    // Cell 3 is beyond the three cells, and 38 and 47 are not series numbers.
    EXPECT_TRUE(g.Series(series::AmpBeam1, 3).values.empty());
    EXPECT_TRUE(g.Series(38).values.empty());
    EXPECT_TRUE(g.Series(47).values.empty());

    std::vector<float> out(10, -1.f);
    EXPECT_EQ(g.CopyRange(series::AmpBeam1, 1, 5, 1, 5, out.data()), 4u);   // clipped to 2 points x 2 cells
    // Written cell by cell, each cell's points in order: cell 1 at points 1 and 2, then cell 2.
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{11.f, 12.f, 21.f, 22.f}));
    EXPECT_EQ(g.CopyRange(series::AmpBeam1, 3, 1, 0, 1, out.data()), 0u);
    std::vector<double> t(3);
    // Only points 1 and 2 exist from point 1 onward, so two times are copied.
    EXPECT_EQ(g.CopyTimes(1, 9, t.data()), 2u);
    EXPECT_EQ(t[0], g.Time(1));
}

// The series are read while the store fills (a view drawing during the load) and after it:
// every read sees each point counted so far, however often the same block is read.
TEST(GraphData, ReadsWhileFillingSeeEveryCountedPoint) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(2, 3, 300, 1));   // more points than one block of the store
    auto s = sensors(0);
    for (int p = 0; p < 300; ++p) {
        Ens e = makeEnsemble(2, static_cast<float>(p));
        auto v = e.view();
        // Points are a second apart with a 1 s interval, so each Add closes the point before it.
        g.Add(kT0 + 1000 * p, &v, &s, 0);
        // The point before the one just added has closed.
        if (p > 0) {
            ASSERT_EQ(g.Count(), static_cast<size_t>(p)) << p;
            ASSERT_EQ(g.Value(series::AmpBeam1, 1, p - 1), static_cast<float>(p - 1)) << p;
            ASSERT_EQ(g.Series(series::AmpBeam1, 0).values.size(), static_cast<size_t>(p)) << p;
        }
    }
    ASSERT_EQ(g.Finish(), 300u);
    for (int p = 0; p < 300; ++p) ASSERT_EQ(g.Value(series::AmpBeam1, 0, p), static_cast<float>(p)) << p;
    // Reading backwards crosses the block boundaries in the other direction.
    for (int p = 299; p >= 0; --p) ASSERT_EQ(g.Value(series::AmpBeam1, 1, p), static_cast<float>(p)) << p;
}

TEST(GraphData, NeverWritesPastItsSlots) {
    CGraphData g;
    ASSERT_TRUE(g.Allocate(1, 3, 2, 1));
    Ens a = makeEnsemble(1, 1.f);
    auto v = a.view();
    auto s = sensors(0);
    // Ten one-second ensembles go into two slots; the extra ones are dropped.
    for (int i = 0; i < 10; ++i) g.Add(kT0 + 1000 * i, &v, &s, 0);
    EXPECT_EQ(g.Finish(), 2u);
}

TEST(GraphData, RefusesStoresThatCannotExist) {
    // The byte count saturates at the largest size_t instead of wrapping.
    EXPECT_EQ(CGraphData::RequiredBytes(std::numeric_limits<size_t>::max() / 2, 4),
              std::numeric_limits<size_t>::max());
    CGraphData g;
    // The size of this store overflows, so Allocate fails and leaves it with no points and
    // capacity 0.
    EXPECT_FALSE(g.Allocate(1023, 4, std::numeric_limits<size_t>::max() / 1024, 1));
    EXPECT_EQ(g.Count(), 0u);
    EXPECT_EQ(g.Capacity(), 0u);
    // A refused store takes no data and does not crash.
    Ens a = makeEnsemble(1, 1.f);
    auto v = a.view();
    auto s = sensors(0);
    g.Add(kT0, &v, &s, 0);
    EXPECT_EQ(g.Finish(), 0u);
    EXPECT_TRUE(g.Series(0, 0).values.empty());
}

// A whole store, small and large (the large one has its pages faulted in and its blocks
// written on other threads), against means computed here in the plainest way: windows of
// one, two and three ensembles, repeats, shown gaps, flagged cells, missing, non-finite and
// negative-zero values, and reads of the series while the store is still filling.
TEST(GraphData, WholeStoreEqualsPlainMeans) {
    constexpr int S = series::CellSeriesCount;
    for (const unsigned windows : {37u, 3000u}) {
        SCOPED_TRACE(windows);
        const unsigned cells = 32;
        const int interval = 3;   // seconds; ensembles 1 s apart fall into one window
        CGraphData g;
        ASSERT_TRUE(g.Allocate(cells, 4, windows, interval));
        uint32_t seed = 12345;
        // A linear congruential generator with a fixed seed, so every run draws the same store.
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        auto value = [&](unsigned r) -> float {
            // About one value in 23 each is missing, NaN, infinity or negative zero; the rest lie
            // from 0 to just under 100.
            switch (r % 23) {
            case 0: return kMissingValue;
            case 1: return std::numeric_limits<float>::quiet_NaN();
            case 2: return std::numeric_limits<float>::infinity();
            case 3: return -0.0f;
            default: return static_cast<float>(static_cast<int32_t>(r >> 8) % 100000) / 1000.0f;
            }
        };
        // Expected values per window, per cell and series, and the pressure mean.
        std::vector<float> expected(static_cast<size_t>(windows) * cells * S);
        std::vector<float> pressure(windows);
        Ens last = makeEnsemble(cells, 0.0f);
        for (unsigned w = 0; w < windows; ++w) {
            std::vector<double> sum(cells * S, 0.0);
            std::vector<unsigned> n(cells * S, 0);
            double pressureSum = 0;
            unsigned ensembles = 0;
            // One to three adds per window, at whole seconds 0 to 2 into the 3 s window, so all
            // stay in it and the next window's first add closes it.
            const unsigned adds = 1 + next() % 3;
            for (unsigned k = 0; k < adds; ++k) {
                const unsigned pick = next() % 8;
                // One pick in eight is a shown gap and, after the first window, one in eight is a
                // repeat; a repeat hands over last unchanged, so the expected means count its
                // values again.
                const int mode = pick == 0 ? CGraphData::AddGapShown
                                 : pick == 1 && w > 0 ? CGraphData::AddGapRepeat
                                                      : CGraphData::AddEnsemble;
                if (mode == CGraphData::AddEnsemble) {
                    for (auto& v : last.values) v = value(next());
                    // Any cell is flagged 1 with chance 1 in 10, and cell 0 with chance 1 in 4.
                    for (auto& f : last.flags) f = next() % 10 == 0;
                    last.flags[0] = next() % 4 == 0;
                }
                GraphSensors sens = sensors(10.0 * w, 0x10);
                sens.pressure = 100.0 + w + k;
                const GraphEnsemble view = last.view();
                const int64_t t = kT0 + (static_cast<int64_t>(w) * interval + k) * 1000;
                g.Add(t, mode == CGraphData::AddGapShown ? nullptr : &view, mode == CGraphData::AddGapShown ? nullptr : &sens,
                      mode);
                // Shown gaps add nothing to the means or to the pressure.
                if (mode == CGraphData::AddGapShown) continue;
                ++ensembles;
                pressureSum += sens.pressure;
                for (unsigned c = 0; c < cells; ++c) {
                    if (last.flags[c] == 1) continue;
                    for (int s = 0; s < S; ++s) {
                        const float v = last.values[c * S + s];
                        // Missing and non-finite values are skipped, but -0.0 counts as a sample.
                        if (v == kMissingValue || !std::isfinite(v)) continue;
                        sum[c * S + s] += v;
                        ++n[c * S + s];
                    }
                }
            }
            for (unsigned c = 0; c < cells; ++c) {
                for (int s = 0; s < S; ++s)
                    expected[(static_cast<size_t>(w) * cells + c) * S + s] =
                        n[c * S + s] ? static_cast<float>(sum[c * S + s] / n[c * S + s]) : kMissingValue;
                const size_t e = c * S + series::East, no = c * S + series::North;
                // The expected direction is computed here from the mean East and North, which the
                // store must match.
                expected[(static_cast<size_t>(w) * cells + c) * S + series::Direction] =
                    n[e] && n[no] ? static_cast<float>(DirectionDegrees(sum[e] / n[e], sum[no] / n[no])) : kMissingValue;
            }
            // A window of only shown gaps has missing pressure.
            pressure[w] = ensembles ? static_cast<float>(pressureSum / ensembles) : kMissingValue;
            // Reading while the store fills must neither show nor disturb anything unfinished.
            if (w == windows / 2 && w > 0) {
                // Window w is still open here, so only w points are counted.
                ASSERT_EQ(g.Count(), w);
                const float seen = g.Value(series::VelBeam1 + 3, cells - 1, w - 1);
                const float want = expected[(static_cast<size_t>(w - 1) * cells + cells - 1) * S + series::VelBeam1 + 3];
                // Compared as bits, so -0.0 against 0 and NaN patterns must match exactly.
                EXPECT_EQ(std::bit_cast<uint32_t>(seen), std::bit_cast<uint32_t>(want));
            }
        }
        ASSERT_EQ(g.Finish(), windows);
        // The stride between series is at least the point count.
        ASSERT_GE(g.SeriesStride(), windows);
        size_t wrong = 0;
        for (int s = 0; s < S; ++s) {
            for (unsigned c = 0; c < cells; ++c) {
                const auto got = g.Series(s, c).values;
                ASSERT_EQ(got.size(), windows);
                for (unsigned w = 0; w < windows; ++w) {
                    const float want = expected[(static_cast<size_t>(w) * cells + c) * S + s];
                    if (std::bit_cast<uint32_t>(got[w]) != std::bit_cast<uint32_t>(want) && wrong++ < 5)
                        ADD_FAILURE() << "series " << s << " cell " << c << " point " << w << ": " << got[w]
                                      << " != " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        const auto p = g.Series(series::Pressure).values;
        ASSERT_EQ(p.size(), windows);
        for (unsigned w = 0; w < windows; ++w) ASSERT_EQ(p[w], pressure[w]) << "point " << w;
        const auto cat = g.Series(series::StatusCategory1 + 1).values;
        // Status 0x10 puts every point that has an ensemble in category 2; a point of only gaps is
        // missing there as well.
        for (unsigned w = 0; w < windows; ++w) ASSERT_EQ(cat[w], p[w] == kMissingValue ? kMissingValue : 2.0f);
        // Each point time keeps kT0's millisecond part.
        for (unsigned w = 0; w < windows; ++w) ASSERT_EQ(g.TimeMs(w) % 1000, kT0 % 1000);
    }
}

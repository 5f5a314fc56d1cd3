/*
 * Checks the band and axis rules of ChartProperties with table-driven cases. One group covers how
 * a new band layout normalises series counts and height shares and what becomes of the working
 * band. The other covers how per-band axis settings reach only the working band while X and Z
 * settings stay chart-wide. Each layout case builds a fresh object, so nothing carries from one
 * case to the next.
 */
#include "graphs/chart_properties.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using graphs::Axis;
using graphs::ChartProperties;

// A band layout replaces the bands: counts below 0 become 0, missing or non-positive shares
// become equal shares, and the working band set before is kept, clamped to the last band.
TEST(ChartProperties, BandLayoutRules) {
    // bandsBefore and workingBefore set up the state before the layout under test; the want fields
    // describe the state after it.
    struct Case {
        const char* name;
        int bandsBefore, workingBefore;
        std::vector<int> counts;
        std::vector<double> shares;
        std::vector<int> wantCounts;
        std::vector<double> wantShares;
        int wantWorking;
    } cases[] = {
        {"given as is", 3, 1, {2, 3}, {0.25, 0.75}, {2, 3}, {0.25, 0.75}, 1},
        {"negative counts", 1, 0, {-2, 3, -1}, {}, {0, 3, 0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 0},
        {"no shares", 1, 0, {1, 1, 1, 1}, {}, {1, 1, 1, 1}, {0.25, 0.25, 0.25, 0.25}, 0},
        {"bad and missing shares", 1, 0, {1, 1, 1}, {0.5, 0, -1}, {1, 1, 1}, {0.5, 1.0 / 3, 1.0 / 3}, 0},
        {"fewer shares than bands", 1, 0, {1, 2}, {0.6}, {1, 2}, {0.6, 0.5}, 0},
        {"working band clamped", 3, 2, {1, 1}, {}, {1, 1}, {0.5, 0.5}, 1},
        {"working band kept", 3, 1, {1, 1, 1, 1}, {}, {1, 1, 1, 1}, {0.25, 0.25, 0.25, 0.25}, 1},
        {"empty layout is one band", 2, 1, {}, {}, {0}, {1.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartProperties p;
        // Builds a prior layout of bandsBefore one-series bands so that workingBefore is a valid
        // band index when it is set.
        p.SetBandLayout(std::vector<int>(static_cast<std::size_t>(c.bandsBefore), 1), {});
        p.SetWorkingBand(c.workingBefore);
        // Guards the premise: if the prior working band had been rejected, wantWorking would prove
        // nothing about how the relayout keeps or clamps it.
        ASSERT_EQ(p.WorkingBand(), c.workingBefore);
        p.SetBandLayout(c.counts, c.shares);
        EXPECT_EQ(p.BandCount(), static_cast<int>(c.wantCounts.size()));
        EXPECT_EQ(p.SeriesPerBand(), c.wantCounts);
        const std::vector<double> shares = p.HeightShares();
        ASSERT_EQ(shares.size(), c.wantShares.size());
        // EXPECT_DOUBLE_EQ tolerates last-bit differences in the 1/3 shares. In "fewer shares than
        // bands", two bands with shares {0.6} give {0.6, 0.5}: the missing share is 1/2, the equal
        // share for two bands, with no rescaling of the given one.
        for (std::size_t b = 0; b < shares.size(); ++b) EXPECT_DOUBLE_EQ(shares[b], c.wantShares[b]) << "band " << b;
        EXPECT_EQ(p.WorkingBand(), c.wantWorking);
    }
}

// Band axes and right-axis series go to the working band; a working band outside the layout is
// ignored; out-of-range scale controls, types and right-axis counts are clamped.
TEST(ChartProperties, WorkingBandAndAxisRules) {
    ChartProperties p;
    const std::vector<int> counts{2, 2, 1};
    p.SetBandLayout(counts, {});
    p.SetWorkingBand(1);
    // The layout has bands 0..2, so both -1 and 3 fall outside it and must leave band 1 as the
    // working band.
    for (int bad : {-1, 3}) {
        p.SetWorkingBand(bad);
        EXPECT_EQ(p.WorkingBand(), 1) << bad;
    }
    // Left and Right settings and the right-axis series count are written into band 1, the working
    // band; X and Z settings go to the chart-wide axes.
    p.SetAxisTitle(Axis::Left, "Speed");
    p.SetScaleLimits(Axis::Right, -4, 4);
    p.SetRightAxisSeries(1);
    p.SetAxisTitle(Axis::X, "Time");
    p.SetScaleLimits(Axis::Z, 0, 360);
    EXPECT_EQ(p.Bands()[1].left.title, "Speed");
    EXPECT_EQ(p.Bands()[1].right.minimum, -4);
    EXPECT_EQ(p.Bands()[1].right.maximum, 4);
    EXPECT_EQ(p.Bands()[1].rightSeries, 1);
    // Band 0 keeps its defaults, which shows the settings above were not applied to every band.
    EXPECT_EQ(p.Bands()[0].left.title, "");
    EXPECT_EQ(p.Bands()[0].rightSeries, 0);
    EXPECT_EQ(p.XAxis().title, "Time");
    EXPECT_EQ(p.ZAxis().maximum, 360);

    // The same integer is fed to control, type and right-axis count. Control is clamped into
    // ScaleAuto..ScaleManualMinMax and type into ScaleTypeAuto..ScaleTypeLog. The right-axis count
    // is clamped only below, at 0: 9 is kept although band 1 holds two series.
    struct Case { int given, wantControl, wantType, wantRight; } cases[] = {
        {-5, graphs::ScaleAuto, graphs::ScaleTypeAuto, 0},
        {1, graphs::ScaleManualMin, graphs::ScaleTypeLinear, 1},
        {2, graphs::ScaleManualMax, graphs::ScaleTypeLog, 2},
        {3, graphs::ScaleManualMinMax, graphs::ScaleTypeLog, 3},
        {9, graphs::ScaleManualMinMax, graphs::ScaleTypeLog, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // Cases run in order on one object; each call overwrites the value from the case before.
        p.SetScaleControl(Axis::Left, c.given);
        p.SetScaleType(Axis::Left, c.given);
        p.SetRightAxisSeries(c.given);
        EXPECT_EQ(p.Bands()[1].left.control, c.wantControl);
        EXPECT_EQ(p.Bands()[1].left.type, c.wantType);
        EXPECT_EQ(p.Bands()[1].rightSeries, c.wantRight);
    }
}

} // namespace

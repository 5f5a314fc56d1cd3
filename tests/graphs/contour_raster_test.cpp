/*
 * Tests the contour colour path. ContourRampRgb turns an index into one of 64 ramp colours, with
 * index 64 reserved for missing data. ContourColourIndex maps a value within a z range to such an
 * index. ContourRaster renders a ContourSource of columns by cells into an 8-bit index image
 * through a viewport. RenderPixels gives the same image mapped through a palette, and CellAt finds
 * the column and cell under a position. The Grid fixture gives a small source where every cell's
 * index is known ahead of time.
 */
#include "graphs/contour_raster.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using graphs::ContourColourIndex;
using graphs::ContourRampRgb;
using graphs::ContourRaster;
using graphs::ContourSource;
using graphs::ContourViewport;

// Packs the channels as 0xRRGGBB, the same layout ContourRampRgb is compared against.
uint32_t Rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

TEST(ContourRamp, ListedColoursAndBlockBoundaries) {
    // Spot checks at the points where the changing channel switches, plus index 64, which is
    // black.
    struct Case { int index; uint32_t rgb; } cases[] = {
        {0, Rgb(0, 0, 143)},    {7, Rgb(0, 0, 255)},      {8, Rgb(0, 15, 255)},    {9, Rgb(0, 31, 255)},
        {23, Rgb(0, 255, 255)}, {24, Rgb(15, 255, 239)},  {38, Rgb(239, 255, 15)}, {39, Rgb(255, 255, 15)},
        {40, Rgb(255, 255, 0)}, {55, Rgb(255, 15, 0)},    {56, Rgb(255, 0, 0)},    {63, Rgb(143, 0, 0)},
        {64, Rgb(0, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(ContourRampRgb(c.index), c.rgb) << "index " << c.index;
}

// Neighbouring ramp colours differ by 16 in each channel that changes, or by 15 when the step
// starts or ends at 0; for example, index 7 to 8 takes green from 0 to 15, and 8 to 9 takes it
// from 15 to 31.
TEST(ContourRamp, SixtyFourDistinctColoursInSmallSteps) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 64; ++i) {
        const uint32_t c = ContourRampRgb(i);
        seen.insert(c);
        // No ramp colour is black, which keeps index 64 distinguishable from all 64 ramp entries.
        EXPECT_NE(c, 0u) << i;
        if (i == 0) continue;
        const uint32_t p = ContourRampRgb(i - 1);
        int changed = 0;
        for (int shift : {0, 8, 16}) {
            const int a = int((c >> shift) & 0xFF), b = int((p >> shift) & 0xFF);
            if (a != b) {
                ++changed;
                EXPECT_TRUE(std::abs(a - b) == 16 || std::abs(a - b) == 15) << "index " << i;   // 15: to or from 0
            }
        }
        EXPECT_GE(changed, 1) << i;
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(ContourColourIndex, IndexRule) {
    struct Case { float v, min, max; int index; } cases[] = {
        {0.0f, 0.0f, 2.0f, 0},        {2.0f, 0.0f, 2.0f, 63},        {5.0f, 0.0f, 2.0f, 63},
        {-1.0f, 0.0f, 2.0f, 0},       {1.0f, 0.0f, 2.0f, 32},        {0.03125f, 0.0f, 2.0f, 1},
        {0.031f, 0.0f, 2.0f, 0},      {1.99f, 0.0f, 2.0f, 63},       {1.96875f, 0.0f, 2.0f, 63},
        {1.96f, 0.0f, 2.0f, 62},      {-2.0f, -2.0f, 2.0f, 0},       {0.0f, -2.0f, 2.0f, 32},
        {-99999.0f, 0.0f, 2.0f, 64},  {-99999.0f, -1e6f, 1e6f, 64},  {1.0f, 1.0f, 1.0f, 63},
        {0.5f, 1.0f, 1.0f, 0},        {180.0f, 0.0f, 360.0f, 32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContourColourIndex(c.v, c.min, c.max), c.index) << c.v << " in " << c.min << ".." << c.max;
    EXPECT_EQ(ContourColourIndex(std::nanf(""), 0.0f, 1.0f), 64);
}

// 4 columns (10-minute interval) x 3 cells at 1.5, 2.5, 3.5 m.
struct Grid {
    // Values are stored cell by cell: each cell's four columns are contiguous, and cellStride 4
    // steps from one cell to the next.
    std::vector<float> values;
    std::vector<double> times;
    ContourSource src;
    Grid() {
        // interval is ten minutes expressed in days, the unit of the time axis.
        const double day0 = 46000.0, interval = 10.0 / 1440.0;
        for (int i = 0; i < 4; ++i) times.push_back(day0 + i * interval);
        // value = index / 64 of the range 0..64, so each grid cell has a known ramp index
        const float v[3][4] = {{0, 10, 20, 30}, {40, -99999.0f, 50, 63.9f}, {64, 1, 2, 3}};
        for (auto& row : v) values.insert(values.end(), row, row + 4);
        src.values = values.data();
        src.cellStride = 4;
        src.points = 4;
        src.cells = 3;
        src.times = times.data();
        src.intervalDays = interval;
        // The x extent reaches half an interval past the first and last column centres, so each
        // column owns exactly one interval of width.
        src.xStart = times.front() - interval / 2;
        src.xStop = times.back() + interval / 2;
        // Cell centres at 1.5, 2.5 and 3.5 with step 1 make the grid cover 1..4 m.
        src.rowFirstCentre = 1.5;
        src.rowStep = 1.0;
        src.zMin = 0;
        src.zMax = 64;
    }
};

std::vector<uint8_t> Render(const ContourSource& src, const ContourViewport& v) {
    // Prefilled with 0xEE so that any pixel Render fails to write shows up as a mismatch; the row
    // stride passed is the width in bytes.
    std::vector<uint8_t> img(std::size_t(v.width) * v.height, 0xEE);
    ContourRaster r;
    r.Render(src, v, img.data(), std::size_t(v.width));
    return img;
}

TEST(ContourRaster, CellsFillWholePixelBlocksWithOneIndex) {
    Grid g;
    // 8 px per column, 10 px per row, y up (top = 4 m), no margins.
    ContourViewport v{g.src.xStart, g.src.xStop, 4.0, 1.0, 32, 30};
    const auto img = Render(g.src, v);
    // 63.9 truncates to 63, 64 clamps to 63, and the missing value in cell 1, column 1 becomes 64.
    const int expected[3][4] = {{0, 10, 20, 30}, {40, 64, 50, 63}, {63, 1, 2, 3}};
    for (int py = 0; py < 30; ++py)
        for (int px = 0; px < 32; ++px) {
            // py / 10 counts rows from the top, so pixel rows 0..9 show cell 2 (3..4 m) because y
            // grows upward.
            const int cell = 2 - py / 10;   // top row shows the last cell
            ASSERT_EQ(img[py * 32 + px], expected[cell][px / 8]) << px << "," << py;
        }
}

TEST(ContourRaster, InvertedAxisAndBackgroundOutsideTheGrid) {
    Grid g;
    // Profile axis top-down from 0 to 6 m: rows of 1 m per 2 px; the grid covers 1..4 m.
    // x from one interval before the first column to one after the last: 6 columns of 4 px.
    const double iv = g.src.intervalDays;
    ContourViewport v{g.src.xStart - iv, g.src.xStop + iv, 0.0, 6.0, 24, 12};
    const auto img = Render(g.src, v);
    // Samples are taken at pixel centres. For at(5, 3), x is 5.5 px / 4 = 1.375 viewport columns,
    // which is grid column 0, and y is 3.5 px / 2 = 1.75 m, which is in cell 0.
    auto at = [&](int px, int py) { return int(img[py * 24 + px]); };
    EXPECT_EQ(at(1, 1), graphs::kContourBackgroundIndex);    // above 1 m
    EXPECT_EQ(at(1, 3), graphs::kContourBackgroundIndex);    // before the first column
    EXPECT_EQ(at(5, 3), 0);                                   // cell 0 (1..2 m) at the top now
    // For at(9, 5), x is 9.5 / 4 = 2.375, which is grid column 1, and y is 5.5 / 2 = 2.75 m, which
    // is cell 1: the -99999 entry.
    EXPECT_EQ(at(9, 5), 64);                                  // cell 1, column 1: missing -> black
    EXPECT_EQ(at(17, 7), 3);                                  // cell 2, column 3
    EXPECT_EQ(at(21, 7), graphs::kContourBackgroundIndex);   // after the last column
    EXPECT_EQ(at(5, 9), graphs::kContourBackgroundIndex);    // below 4 m
}

// Each pixel spans 100 columns. The centre of pixel px lies at x = 100 * px + 49.5, exactly on the
// edge between columns 100 * px + 49 and 100 * px + 50, and the test expects the later one.
TEST(ContourRaster, ManyPointsPerPixelTakeOneColumnEach) {
    // 1000 columns into 10 px: each pixel shows exactly the column under its centre.
    const std::size_t n = 1000;
    std::vector<float> values(n);
    std::vector<double> times(n);
    for (std::size_t i = 0; i < n; ++i) {
        // With the z range 0..64, each value i % 64 is also its own ramp index.
        values[i] = float(i % 64);
        times[i] = double(i);
    }
    ContourSource s;
    s.values = values.data();
    s.cellStride = n;
    s.points = n;
    s.cells = 1;
    s.times = times.data();
    s.intervalDays = 1.0;
    s.xStart = -0.5;
    s.xStop = n - 0.5;
    s.rowFirstCentre = 0;
    s.rowStep = 1;
    s.zMin = 0;
    s.zMax = 64;
    // The single cell is centred at 0 with step 1, so it covers 0.5..-0.5 and fills all three
    // pixel rows.
    ContourViewport v{-0.5, n - 0.5, 0.5, -0.5, 10, 3};
    const auto img = Render(s, v);
    for (int px = 0; px < 10; ++px) {
        const std::size_t col = std::size_t(50 + 100 * px);   // centre of pixel px
        for (int py = 0; py < 3; ++py) EXPECT_EQ(img[py * 10 + px], col % 64) << px;
    }
}

// RenderPixels must equal the index image looked up in the palette, pixel for pixel. The odd 37 x
// 23 size keeps pixel edges out of line with cell edges, which exercises partial coverage.
TEST(ContourRaster, PixelsAreThePaletteOfTheIndexImage) {
    Grid g;
    const double iv = g.src.intervalDays;
    ContourViewport v{g.src.xStart - iv, g.src.xStop + iv, 4.5, 0.5, 37, 23};
    const auto indices = Render(g.src, v);
    uint32_t palette[graphs::kContourBackgroundIndex + 1];
    // i * 977 with the alpha byte set gives each index, background included, its own palette
    // value.
    for (int i = 0; i <= graphs::kContourBackgroundIndex; ++i) palette[i] = 0xFF000000u | uint32_t(i * 977);
    // Prefilled with 1, which no palette entry equals, so unwritten pixels fail; the stride here
    // is in bytes, 4 per pixel.
    std::vector<uint32_t> pixels(std::size_t(v.width) * v.height, 1u);
    ContourRaster r;
    r.RenderPixels(g.src, v, palette, pixels.data(), std::size_t(v.width) * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], palette[indices[i]]) << i;
}

TEST(ContourRaster, ReadOutCellAndEmptySource) {
    Grid g;
    std::size_t point = 99;
    unsigned cell = 99;
    // 0.49 of an interval past column 2's centre stays inside column 2, and 3.9 m lies in cell 2
    // (3..4 m).
    ASSERT_TRUE(ContourRaster::CellAt(g.src, g.times[2] + g.src.intervalDays * 0.49, 3.9, point, cell));
    EXPECT_EQ(point, 2u);
    EXPECT_EQ(cell, 2u);
    // xStop is the right edge of the grid and counts as outside; 0.99 m lies just below the first
    // cell's lower edge at 1.0 m.
    EXPECT_FALSE(ContourRaster::CellAt(g.src, g.src.xStop, 2.0, point, cell));
    EXPECT_FALSE(ContourRaster::CellAt(g.src, g.times[0], 0.99, point, cell));

    // A default-constructed source gives an image that is background only, with no cells drawn.
    ContourSource empty;
    ContourViewport v{0, 1, 1, 0, 4, 2};
    const auto img = Render(empty, v);
    for (auto b : img) EXPECT_EQ(b, graphs::kContourBackgroundIndex);
}

} // namespace

/*
 * Turns a ContourSource grid into pixels and answers which grid column and row lie under a data
 * position. mapPixels first fills two tables, columns_ and rows_, that map each pixel column and
 * row to a grid point and cell (-1 outside). fill then walks the rows and looks up one colour
 * index per run of pixels that share a grid column, reusing the row above when it shows the same
 * cell. Render writes raw indices through an identity table, and RenderPixels writes 32-bit
 * colours through a caller's palette. ColumnAt and RowAt are also used by the graph for clicks and
 * read-outs.
 */
#include "graphs/contour_raster.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace graphs {

uint32_t ContourRampRgb(int index) {
    auto rgb = [](int r, int g, int b) {
        return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
    };
    if (index < 0 || index >= kContourRampSize) return 0;
    // Worked ends: index 0 gives 0x00008F and index 7 gives 0x0000FF. Index 24 gives (15, 255,
    // 239), and index 63 gives (143, 0, 0).
    if (index < 8) return rgb(0, 0, 143 + 16 * index);                  // blue 143 .. 255
    if (index < 24) return rgb(0, 15 + 16 * (index - 8), 255);          // green 15 .. 255
    if (index < 40) {                                                   // red 15 .. 255, blue 239 .. 15
        const int k = index - 24;
        return rgb(15 + 16 * k, 255, std::max(15, 239 - 16 * k));
    }
    if (index < 56) return rgb(255, 255 - 16 * (index - 40), 0);        // green 255 .. 15
    return rgb(255 - 16 * (index - 56), 0, 0);                          // red 255 .. 143
}

long long ContourRaster::ColumnAt(const ContourSource& src, double x) {
    if (src.points == 0 || !(src.intervalDays > 0.0)) return -1;
    if (!(x >= src.xStart && x < src.xStop)) return -1;
    const double i = std::floor((x - src.xStart) / src.intervalDays);
    // This guards against rounding that would put an x just below xStop into column points.
    if (!(i >= 0.0) || i >= static_cast<double>(src.points)) return -1;
    return static_cast<long long>(i);
}

int ContourRaster::RowAt(const ContourSource& src, double y) {
    if (src.cells == 0 || src.rowStep == 0.0 || !std::isfinite(y)) return -1;
    // Adding 0.5 before floor picks the nearest row centre, and this works for either sign of
    // rowStep. Example: rowFirstCentre 1.5, rowStep -1, y = -0.4 gives (-1.9 / -1) + 0.5 = 2.4, so
    // the row is 2.
    const double k = std::floor((y - src.rowFirstCentre) / src.rowStep + 0.5);
    if (!(k >= 0.0) || k >= static_cast<double>(src.cells)) return -1;
    return static_cast<int>(k);
}

bool ContourRaster::CellAt(const ContourSource& src, double x, double y, std::size_t& point, unsigned& cell) {
    const long long c = ColumnAt(src, x);
    const int r = RowAt(src, y);
    if (c < 0 || r < 0 || !src.values) return false;
    point = static_cast<std::size_t>(c);
    cell = static_cast<unsigned>(r);
    return true;
}

bool ContourRaster::mapPixels(const ContourSource& src, const ContourViewport& view) {
    const auto width = static_cast<std::size_t>(view.width);
    const auto height = static_cast<std::size_t>(view.height);
    columns_.resize(width);
    rows_.resize(height);
    if (!src.values) {
        // With no values every pixel maps to -1, so fill paints only background. The tables are
        // still resized, so fill never indexes past them.
        std::fill(columns_.begin(), columns_.end(), -1LL);
        std::fill(rows_.begin(), rows_.end(), -1);
        return false;
    }
    // Pixel centres to grid columns and rows: one pass over the pixels of each axis.
    const double dx = (view.xRight - view.xLeft) / static_cast<double>(width);
    for (std::size_t px = 0; px < width; ++px)
        columns_[px] = ColumnAt(src, view.xLeft + (static_cast<double>(px) + 0.5) * dx);
    const double dy = (view.yBottom - view.yTop) / static_cast<double>(height);
    for (std::size_t py = 0; py < height; ++py)
        rows_[py] = RowAt(src, view.yTop + (static_cast<double>(py) + 0.5) * dy);
    return true;
}

// Each shown grid cell is read and classified once per row that starts a new cell; rows of the
// same cell are copies of the row above.
constexpr std::size_t kPrefetch = 16;

template <class Pixel>
void ContourRaster::fill(const ContourSource& src, const ContourViewport& view, const Pixel* lut, Pixel* pixels,
                         std::size_t stride) {
    const auto width = static_cast<std::size_t>(view.width);
    const auto height = static_cast<std::size_t>(view.height);
    const Pixel bg = lut[kContourBackgroundIndex];
    const float zMin = src.zMin, zMax = src.zMax;
    // The index rule with a multiplication instead of a division; within a hair of a class
    // boundary the exact rule decides, so the result is always ContourColourIndex's.
    const double range = static_cast<double>(zMax) - static_cast<double>(zMin);
    // With an empty, reversed or NaN range, scale stays 0 and classify defers every value to
    // ContourColourIndex.
    const double scale = range > 0.0 ? kContourRampSize / range : 0.0;
    auto classify = [&](float v) -> int {
        if (!(range > 0.0) || v == kContourMissingValue || std::isnan(v)) return ContourColourIndex(v, zMin, zMax);
        const double t = (static_cast<double>(v) - zMin) * scale;
        // Values past the top of the ramp, by more than the tolerance, are clamped to 63 as in the
        // exact rule.
        if (t >= kContourRampSize - 1 + 1e-9) return kContourRampSize - 1;
        if (t < 1e-9) return t < -1e-9 ? 0 : ContourColourIndex(v, zMin, zMax);
        const int k = static_cast<int>(t);
        const double frac = t - k;
        // Example: zMin 0, zMax 6.4 gives scale 10, and v = 2.35 gives t = 23.5, so the index is
        // 23. A t within 1e-9 of a whole number goes to the exact division instead.
        if (frac < 1e-9 || frac > 1.0 - 1e-9) return ContourColourIndex(v, zMin, zMax);
        return k;
    };
    auto* base = reinterpret_cast<uint8_t*>(pixels);
    for (std::size_t py = 0; py < height; ++py) {
        // stride is in bytes, so each row address is computed on the byte pointer before it is
        // cast back to Pixel.
        Pixel* out = reinterpret_cast<Pixel*>(base + py * stride);
        const int cell = rows_[py];
        if (cell < 0) {
            std::fill(out, out + width, bg);
            continue;
        }
        if (py > 0 && rows_[py - 1] == cell) {   // same cell as the row above
            std::memcpy(out, base + (py - 1) * stride, width * sizeof(Pixel));
            continue;
        }
        const float* values = src.values + static_cast<std::size_t>(cell) * src.cellStride;
        // -2 never occurs in columns_ (whose values are -1 or ≥ 0), so the first pixel of a row
        // always gets a lookup.
        long long previous = -2;
        Pixel pixel = bg;
        for (std::size_t px = 0; px < width; ++px) {
            const long long c = columns_[px];
            // The columns are far apart in memory when many share a pixel: fetch ahead.
            if (px + kPrefetch < width && columns_[px + kPrefetch] >= 0)
                __builtin_prefetch(values + columns_[px + kPrefetch]);
            if (c != previous) {
                previous = c;
                // classify returns 0..65, so lut must have at least kContourBackgroundIndex + 1
                // entries.
                pixel = c < 0 ? bg : lut[classify(values[static_cast<std::size_t>(c)])];
            }
            out[px] = pixel;
        }
    }
}

void ContourRaster::Render(const ContourSource& src, const ContourViewport& view, uint8_t* pixels,
                           std::size_t stride) {
    if (!pixels || view.width <= 0 || view.height <= 0) return;
    // Built once on the first call: entry i holds i, so the 8-bit image receives the colour index
    // itself.
    static const auto identity = [] {
        std::array<uint8_t, kContourBackgroundIndex + 1> lut{};
        for (std::size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint8_t>(i);
        return lut;
    }();
    mapPixels(src, view);
    fill(src, view, identity.data(), pixels, stride);
}

void ContourRaster::RenderPixels(const ContourSource& src, const ContourViewport& view, const uint32_t* palette,
                                 uint32_t* pixels, std::size_t stride) {
    // palette is read through indices 0..65, so it needs 66 entries.
    if (!pixels || !palette || view.width <= 0 || view.height <= 0) return;
    mapPixels(src, view);
    fill(src, view, palette, pixels, stride);
}

} // namespace graphs

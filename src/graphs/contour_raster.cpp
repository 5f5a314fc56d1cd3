#include "graphs/contour_raster.h"

#include <algorithm>
#include <cstring>

namespace graphs {

uint32_t ContourRampRgb(int index) {
    auto rgb = [](int r, int g, int b) {
        return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
    };
    if (index < 0 || index >= kContourRampSize) return 0;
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
    if (!(i >= 0.0) || i >= static_cast<double>(src.points)) return -1;
    return static_cast<long long>(i);
}

int ContourRaster::RowAt(const ContourSource& src, double y) {
    if (src.cells == 0 || src.rowStep == 0.0 || !std::isfinite(y)) return -1;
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

void ContourRaster::Render(const ContourSource& src, const ContourViewport& view, uint8_t* pixels,
                           std::size_t stride) {
    if (!pixels || view.width <= 0 || view.height <= 0) return;
    const auto width = static_cast<std::size_t>(view.width);
    const auto height = static_cast<std::size_t>(view.height);
    const auto bg = static_cast<uint8_t>(kContourBackgroundIndex);
    if (!src.values) {
        for (std::size_t y = 0; y < height; ++y) std::memset(pixels + y * stride, bg, width);
        return;
    }

    // Pixel centres to grid columns and rows: one pass over the pixels of each axis.
    columns_.resize(width);
    const double dx = (view.xRight - view.xLeft) / static_cast<double>(width);
    for (std::size_t px = 0; px < width; ++px)
        columns_[px] = ColumnAt(src, view.xLeft + (static_cast<double>(px) + 0.5) * dx);
    rows_.resize(height);
    const double dy = (view.yBottom - view.yTop) / static_cast<double>(height);
    for (std::size_t py = 0; py < height; ++py)
        rows_[py] = RowAt(src, view.yTop + (static_cast<double>(py) + 0.5) * dy);

    const float zMin = src.zMin, zMax = src.zMax;
    for (std::size_t py = 0; py < height; ++py) {
        uint8_t* out = pixels + py * stride;
        const int cell = rows_[py];
        if (cell < 0) {
            std::memset(out, bg, width);
            continue;
        }
        if (py > 0 && rows_[py - 1] == cell) {   // same cell as the row above
            std::memcpy(out, out - stride, width);
            continue;
        }
        const float* values = src.values + static_cast<std::size_t>(cell) * src.cellStride;
        long long previous = -2;
        uint8_t previousIndex = bg;
        for (std::size_t px = 0; px < width; ++px) {
            const long long c = columns_[px];
            if (c != previous) {
                previous = c;
                previousIndex = c < 0 ? bg
                                      : static_cast<uint8_t>(ContourColourIndex(
                                            values[static_cast<std::size_t>(c)], zMin, zMax));
            }
            out[px] = previousIndex;
        }
    }
}

} // namespace graphs

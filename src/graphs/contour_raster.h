#pragma once
// Contour picture as an 8-bit image of colour indices: each grid cell (one averaging interval by
// one depth cell) gets exactly one of the 64 ramp colours, black for a missing value and a
// background index where no cell lies. No interpolation, no smoothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace graphs {

constexpr int kContourRampSize = 64;
constexpr int kContourMissingIndex = 64;     // -99999: black
constexpr int kContourBackgroundIndex = 65;  // outside the grid: the chart's background
constexpr float kContourMissingValue = -99999.0f;

struct ContourSource {
    const float* values = nullptr;   // cells x points, values[cell * cellStride + point]; -99999 = missing
    std::size_t cellStride = 0;
    std::size_t points = 0;
    unsigned cells = 0;
    const double* times = nullptr;   // OLE dates (days) of the points, regular grid
    double intervalDays = 0;         // one column per averaging interval
    double xStart = 0, xStop = 0;    // columns span first time - interval/2 .. last time + interval/2
    double rowFirstCentre = 0;       // profile-axis position of cell 0 (distance or depth, metres)
    double rowStep = 0;              // signed step from one cell to the next
    bool inverted = false;           // profile axis drawn top-down (down-looking)
    float zMin = 0, zMax = 1;        // colour range
};

// Index 0..63 of a value in the ramp (floor((v-min)/((max-min)/64)) clamped), 64 for -99999 (black).
// A NaN is drawn like a missing value; an empty or reversed range puts everything below min at 0
// and the rest at 63.
inline int ContourColourIndex(float v, float zMin, float zMax) {
    if (v == kContourMissingValue || std::isnan(v)) return kContourMissingIndex;
    const double range = static_cast<double>(zMax) - static_cast<double>(zMin);
    if (!(range > 0.0)) return v < zMin ? 0 : kContourRampSize - 1;
    const double t = (static_cast<double>(v) - zMin) / (range / kContourRampSize);
    if (!(t > 0.0)) return 0;
    if (t >= kContourRampSize - 1) return kContourRampSize - 1;
    return static_cast<int>(t);
}

// RGB (0x00RRGGBB) of ramp index 0..63; 64 and anything else -> black.
uint32_t ContourRampRgb(int index);

// The visible part of the plot: data coordinates at the outer edges of the pixel grid. Either
// axis may run backwards (an inverted profile axis has yTop < yBottom).
struct ContourViewport {
    double xLeft = 0, xRight = 1;
    double yTop = 1, yBottom = 0;
    int width = 0, height = 0;
};

// Fills index images from a source. Keeps its per-column and per-row tables between redraws, so a
// redraw of the same size allocates nothing.
class ContourRaster {
public:
    // Fills `height` rows of `width` bytes, `stride` bytes apart. Every pixel column shows the
    // column whose span holds the pixel's centre, every pixel row the cell whose span holds it, so
    // there is at most one column and one row per pixel; the store is read once per shown grid cell.
    void Render(const ContourSource& src, const ContourViewport& view, uint8_t* pixels, std::size_t stride);
    // The same picture as 32-bit pixels: `palette` gives the pixel of each index 0..65
    // (ramp, missing, background); `stride` in bytes. Saves a conversion when the picture is
    // painted onto a 32-bit surface.
    void RenderPixels(const ContourSource& src, const ContourViewport& view, const uint32_t* palette,
                      uint32_t* pixels, std::size_t stride);

    // Grid cell under a data position; false outside the grid.
    static bool CellAt(const ContourSource& src, double x, double y, std::size_t& point, unsigned& cell);
    // Column (point) and row (cell) of a data position, -1 outside.
    static long long ColumnAt(const ContourSource& src, double x);
    static int RowAt(const ContourSource& src, double y);

private:
    // Maps the pixel centres to grid columns and rows; false when nothing can be drawn.
    bool mapPixels(const ContourSource& src, const ContourViewport& view);
    template <class Pixel>
    void fill(const ContourSource& src, const ContourViewport& view, const Pixel* lut, Pixel* pixels,
              std::size_t stride);

    std::vector<long long> columns_;
    std::vector<int> rows_;
};

} // namespace graphs

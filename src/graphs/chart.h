#pragma once
// The charting component as the graph model sees it. One IChart is one chart window of
// graph kind (stacked y-axis bands over a shared x axis) or contour kind (a colour grid over
// time and the profile axis). The desktop program implements it on a plotting widget; tests
// and the command line use RecordingChart (recording_chart.h).
//
// Conventions
// - Colours are 0x00RRGGBB (see Rgb()).
// - x values are OLE automation dates (days) in time-series and contour charts, distances or
//   values in profile charts. The null data value (always -99999 here) marks points that are
//   not drawn.
// - Per-band operations (axis titles, scales, horizontal annotations tied to a band) act on
//   the working band set with SetWorkingBand. A chart without a band layout has one band, 0.
// - Scale control: 0 automatic, 1 manual minimum, 2 manual maximum, 3 manual minimum and
//   maximum. Scale type: 0 automatic, 1 linear, 2 logarithmic.
// - Series plotting method: 0 line, 2 points. Line style codes: 0 solid, 1 dashed, 2 dotted,
//   3 dash-dot, 4 dash-dot-dot, 5 medium solid, 6 thick solid, 8 thin dotted (reference
//   lines). Point style codes: 0 plus, 1 cross, 2 small dot, 3 filled circle, 4 square,
//   5 filled square, 6 diamond, 7 filled diamond, 8 triangle, 9 filled triangle. Unknown codes
//   draw as 0.
// - Annotation texts may start with inline codes, each "|" followed by one letter, which are
//   not displayed: "|b" bold, "|l" left-aligned, "|T" at the top of a vertical line, "|R" at
//   the right end of a horizontal line. "|TP3" shows "P3" at the top of its line.
// - Nothing here throws; operations with a bad index do nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace graphs {

struct ContourSource; // graphs/contour_raster.h

using Rgb = uint32_t;
constexpr Rgb MakeRgb(int r, int g, int b) {
    return (static_cast<Rgb>(r & 0xFF) << 16) | (static_cast<Rgb>(g & 0xFF) << 8) | static_cast<Rgb>(b & 0xFF);
}
constexpr int RgbRed(Rgb c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int RgbGreen(Rgb c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int RgbBlue(Rgb c) { return static_cast<int>(c & 0xFF); }

namespace colours {
constexpr Rgb White = MakeRgb(255, 255, 255);
constexpr Rgb Black = MakeRgb(0, 0, 0);
constexpr Rgb Green = MakeRgb(0, 255, 0);
constexpr Rgb Blue = MakeRgb(0, 0, 255);
constexpr Rgb Red = MakeRgb(255, 0, 0);
constexpr Rgb Magenta = MakeRgb(255, 0, 255);
constexpr Rgb Cyan = MakeRgb(0, 255, 255);
constexpr Rgb Yellow = MakeRgb(255, 255, 0);
constexpr Rgb LightGrey = MakeRgb(192, 192, 192);
} // namespace colours

constexpr double kNullValue = -99999.0;

enum class ChartKind { Graph = 0, Contour = 1 };

// What the x and y values are. TimeSeries: x are OLE dates (a time axis). XY: plain numbers.
// Profile: x are values, y the profile axis (distance or depth); the data text lists by y.
enum class DataLayout { TimeSeries = 0, XY = 1, Profile = 2 };

// X: the shared x axis. Left, Right: the y axes of the working band. Z: the colour axis of a
// contour chart (ignored by graph charts).
enum class Axis { X = 0, Left = 1, Right = 2, Z = 3 };

enum ScaleControl { ScaleAuto = 0, ScaleManualMin = 1, ScaleManualMax = 2, ScaleManualMinMax = 3 };
enum ScaleType { ScaleTypeAuto = 0, ScaleTypeLinear = 1, ScaleTypeLog = 2 };
enum PlottingMethod { PlotLine = 0, PlotPoints = 2 };

struct ChartRect {
    int left = 0, top = 0, right = 0, bottom = 0; // pixels, right/bottom exclusive
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Empty() const { return right <= left || bottom <= top; }
};

// A line annotation. Horizontal lines lie at a y value of one band; vertical lines at an x
// value across all bands.
struct LineAnnotation {
    double position = 0;
    int band = 0;           // horizontal lines only
    int lineType = 0;       // line style code
    Rgb colour = colours::Black;
    std::string text;       // with inline codes
    bool operator==(const LineAnnotation&) const = default;
};

struct ChartOptions {
    std::string fontFamily = "Arial";
    Rgb deskColour = colours::White;
    std::string helpFile = "Graphs.hlp";
    bool allowZoom = true;
    bool allowPrint = true;
    bool allowExport = true;
    bool allowCustomise = true;
    bool operator==(const ChartOptions&) const = default;
};

// One custom context-menu entry. A separator has the text "|" and no action.
struct ChartMenuItem {
    std::string text;
    bool separator = false;
    bool checkable = false;
    bool checked = false;
    bool operator==(const ChartMenuItem&) const = default;
};

// Quality-control flags over a contour, one per grid cell (flags[cell * points + point], the
// contour's cells and points): suspect (3) cells are hatched, failed (4) ones dimmed, every
// other flag leaves the cell as it is. `legend` says what the flags are.
struct ContourOverlay {
    const uint8_t* flags = nullptr;   // stays valid until the next call or ClearContourOverlay
    std::size_t points = 0;
    unsigned cells = 0;
    std::string legend;
};

// What lies under a pixel: -1 where nothing does.
struct ChartHit {
    int band = -1;
    int series = -1;
    long point = -1;   // nearest point of `series` (or of series 0 when no series is hit)
};

struct ChartModifiers {
    bool shift = false;
};

enum class PictureFormat { Png, Svg, Pdf, Bmp, Jpg };

// Notifications of a chart. Called on the thread that drives the chart.
class IChartListener {
public:
    virtual ~IChartListener() = default;
    // A custom context-menu item was chosen (its index in the list given to SetContextMenu).
    // `pixelX`, `pixelY` is where the menu was opened.
    virtual void OnMenuItem(int /*index*/, int /*pixelX*/, int /*pixelY*/) {}
    // Mouse moved over / clicked in the plotting area of `band`; x, y in plot coordinates of
    // that band (y of the left axis).
    virtual void OnMouseMove(double /*x*/, double /*y*/, int /*band*/, ChartModifiers) {}
    virtual void OnMouseLeave() {}
    virtual void OnMouseClick(double /*x*/, double /*y*/, int /*band*/, ChartModifiers) {}
    // The user zoomed in or undid the zoom.
    virtual void OnZoomChanged(bool /*zoomed*/) {}
};

class IChart {
public:
    virtual ~IChart() = default;

    virtual ChartKind Kind() const = 0;
    virtual void SetListener(IChartListener* listener) = 0;

    // Re-initialise the chart from its properties, reset its image and repaint it.
    virtual void Reinitialize() = 0;
    virtual void ResetImage() = 0;
    virtual void Repaint() = 0;

    // Titles.
    virtual void SetMainTitle(const std::string& text) = 0;
    virtual void SetSubTitle(const std::string& text) = 0;
    virtual void SetXAxisTitle(const std::string& text) = 0;
    virtual std::string MainTitle() const = 0;
    virtual std::string SubTitle() const = 0;
    virtual std::string XAxisTitle() const = 0;

    // Data. SetSeriesCount keeps the data of series below the new count. Each series has its
    // own x values; the spans stay owned by the caller and are copied at most once.
    virtual void SetSeriesCount(int count) = 0;
    virtual int SeriesCount() const = 0;
    virtual void SetPointCount(std::size_t points) = 0;
    virtual std::size_t PointCount() const = 0;
    virtual void SetSeriesData(int series, std::span<const double> x, std::span<const float> y) = 0;
    // x of point `point` of series 0, or the null value when there is none.
    virtual double XValue(std::size_t point) const = 0;
    virtual void SetNullValue(double value) = 0;
    virtual void SetDataLayout(DataLayout layout) = 0;
    // Minimum x distance (in x units) above which two neighbouring points are not joined.
    virtual void SetDataSpacing(double spacing) = 0;

    // Stacked bands: series per band (in series order) and each band's share of the height.
    virtual void SetBandLayout(std::span<const int> seriesPerBand, std::span<const double> heightShares) = 0;
    virtual int BandCount() const = 0;
    virtual void SetWorkingBand(int band) = 0;
    // The last `count` series of the working band are plotted against its right y axis.
    virtual void SetRightAxisSeries(int count) = 0;

    // Axes (Left/Right of the working band).
    virtual void SetAxisTitle(Axis axis, const std::string& text) = 0;
    virtual void SetScaleControl(Axis axis, int control) = 0;
    virtual void SetScaleLimits(Axis axis, double minimum, double maximum) = 0;
    virtual void SetScaleType(Axis axis, int type) = 0;
    // Draw the left y axis top-down (profile axis of a down-looking instrument).
    virtual void SetYInverted(bool inverted) = 0;

    // Series appearance.
    virtual void SetSeriesLabel(int series, const std::string& text) = 0;
    virtual void SetSeriesLineColour(int series, Rgb colour) = 0;
    virtual void SetSeriesPointColour(int series, Rgb colour) = 0;
    virtual void SetSeriesLineStyle(int series, int style) = 0;
    virtual void SetSeriesPointStyle(int series, int style) = 0;
    virtual void SetSeriesMethod(int series, int method) = 0;
    // Indices of the series drawn, and of those in the legend ({-1} = no legend entries).
    virtual void SetDrawnSeries(std::span<const int> series) = 0;
    virtual void SetLegendSeries(std::span<const int> series) = 0;

    // Line annotations: each call replaces the whole list.
    virtual void SetHorizontalAnnotations(std::span<const LineAnnotation> lines) = 0;
    virtual void SetVerticalAnnotations(std::span<const LineAnnotation> lines) = 0;
    virtual void ShowAnnotations(bool show) = 0;
    virtual void SetAnnotationTextSize(int percent) = 0; // 100 = the chart's normal size

    virtual void SetOptions(const ChartOptions& options) = 0;

    // Custom context menu, shown on a right click in the chart.
    virtual void SetContextMenu(std::span<const ChartMenuItem> items) = 0;
    virtual void SetMenuItemChecked(int index, bool checked) = 0;

    // Queries (pixel positions relative to the chart's top-left corner).
    virtual ChartHit HitTest(int pixelX, int pixelY) const = 0;
    virtual ChartRect BandRect(int band) const = 0;
    // Plot coordinates of a pixel in `band` (y of the left axis); false outside every band.
    virtual bool PixelToPlot(int pixelX, int pixelY, int band, double& x, double& y) const = 0;
    // Point nearest the last mouse position over the chart, -1 when none.
    virtual long CurrentPoint() const = 0;
    virtual bool IsZoomed() const = 0;
    virtual void UndoZoom() = 0;

    // Dialogs and output. The dialogs are modal; they return false when cancelled.
    virtual bool ShowCustomizeDialog() = 0;
    // The chart's own export (picture formats PNG, SVG, PDF and the data as text).
    virtual bool ShowExportDialog() = 0;
    virtual bool Print() = 0;
    // Picture to the clipboard; `vector` says whether the user asked for a vector picture or a
    // bitmap (a chart may put both, so that any program can paste it).
    virtual bool CopyPictureToClipboard(bool vector) = 0;
    // The data as text (ChartDataText) to the clipboard or to a file.
    virtual bool CopyDataToClipboard() = 0;
    virtual bool SaveDataToFile(const std::string& path) = 0;
    // Picture of `width` x `height` pixels (0 = the chart's size) to a file.
    virtual bool SavePicture(const std::string& path, PictureFormat format, int width, int height) = 0;

    // The complete presentation state as a versioned block, and back. LoadState ignores a
    // block of another version or size and returns false.
    virtual std::vector<uint8_t> SaveState() const = 0;
    virtual bool LoadState(std::span<const uint8_t> block) = 0;

    // Contour charts: the grid to draw (the source's arrays stay valid until the next call
    // or ClearContour), and the read-out line shown over the plot (empty hides it).
    virtual void SetContour(const ContourSource& source) = 0;
    virtual void ClearContour() = 0;
    virtual void ShowReadout(const std::string& text) = 0;

    // Quality-control flags: an overlay over the contour, and marks on the points of a series
    // whose flag is suspect (3) or fail (4) (one flag per point of the series; empty: none).
    // Charts that cannot show them ignore them.
    virtual void SetContourOverlay(const ContourOverlay& /*overlay*/) {}
    virtual void ClearContourOverlay() {}
    virtual void SetSeriesFlags(int /*series*/, std::span<const uint8_t> /*flags*/) {}
};

// One series of a chart's data for the text export.
struct ChartSeriesData {
    std::string label;
    std::span<const double> x;
    std::span<const float> y;
};

// The data of a chart as text: a header line (the key's name, then the series labels), then
// one line per point: the key, then the value of each series at that point (empty where the
// series has no such point or holds the null value). Tab-separated, "\r\n" line ends.
// TimeSeries: key "Time" = x of the first series as "YYYY-MM-DD HH:MM:SS", values = y.
// XY: key "X" = x of the first series, values = y. Profile: key "Distance" = y of the first
// series, values = x. Other series are matched by point index.
std::string ChartDataText(std::span<const ChartSeriesData> series, DataLayout layout, double nullValue = kNullValue);

} // namespace graphs

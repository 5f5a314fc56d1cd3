/*
 * Implements a chart with no window. Each IChart setter stores its argument, either in `props_`
 * (titles, axes, bands) or in the chart's own fields (series, annotations, options, menu,
 * overlays), and appends a "Name(arguments)" record through `log`. Numbers in these records are
 * formatted by `num`, and spans by `list`. Queries read the stored values back. `HitTest`,
 * `BandRect` and `PixelToPlot` work only from rectangles a test supplies. The export calls build
 * text with `ChartDataText`, while `SavePicture` always fails. `SaveState` and `LoadState`
 * round-trip a fixed 24-byte little-endian block.
 */
#include "graphs/recording_chart.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace graphs {

namespace {

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Returns "?" for a value outside the four enumerators, so a log entry is still written.
const char* axisName(Axis a) {
    switch (a) {
    case Axis::X: return "X";
    case Axis::Left: return "Left";
    case Axis::Right: return "Right";
    case Axis::Z: return "Z";
    }
    return "?";
}

// Joins elements with commas and no spaces, passing each through `num` as a double. An int span
// {1,2} gives "1,2", and an empty span gives "".
template <class T>
std::string list(std::span<const T> v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += ',';
        s += num(static_cast<double>(v[i]));
    }
    return s;
}

// State block: tag, version, payload size, payload.
constexpr uint32_t kStateTag = 0x53434752; // "RGCS"
constexpr uint32_t kStateVersion = 1;

// Appends `v` little-endian, low byte first: 0x0102 becomes 02 01 00 00. `get32` reverses this and
// needs four readable bytes at `p`.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

// `compare(0, n, prefix)` also rejects calls shorter than the prefix. The prefix "SetSeries"
// counts SetSeriesCount, SetSeriesData, SetSeriesLabel and the other SetSeries* calls, and an
// empty prefix counts every call.
int RecordingChart::CountCalls(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls_)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

void RecordingChart::SetListener(IChartListener* listener) { listener_ = listener; }
void RecordingChart::Reinitialize() { log("Reinitialize()"); }
void RecordingChart::ResetImage() { log("ResetImage()"); }
void RecordingChart::Repaint() { log("Repaint()"); }

void RecordingChart::SetMainTitle(const std::string& text) {
    props_.SetMainTitle(text);
    log("SetMainTitle(" + text + ")");
}
void RecordingChart::SetSubTitle(const std::string& text) {
    props_.SetSubTitle(text);
    log("SetSubTitle(" + text + ")");
}
void RecordingChart::SetXAxisTitle(const std::string& text) {
    props_.SetAxisTitle(Axis::X, text);
    log("SetXAxisTitle(" + text + ")");
}

// A negative count is clamped to 0 before both the resize and the log. Growing adds default series
// (black, style 0, no data), and shrinking drops the highest indices.
void RecordingChart::SetSeriesCount(int count) {
    if (count < 0) count = 0;
    series_.resize(static_cast<std::size_t>(count));
    log("SetSeriesCount(" + std::to_string(count) + ")");
}

// Only stored for `PointCount`; the series arrays are not resized to match.
void RecordingChart::SetPointCount(std::size_t points) {
    points_ = points;
    log("SetPointCount(" + std::to_string(points) + ")");
}

// The call is logged before the index check, so a call with a bad index still appears in `Calls()`
// but changes nothing. The lengths of x and y are not checked against each other or against
// `points_`.
void RecordingChart::SetSeriesData(int series, std::span<const double> x, std::span<const float> y) {
    log("SetSeriesData(" + std::to_string(series) + "," + std::to_string(x.size()) + "," + std::to_string(y.size()) +
        ")");
    if (!validSeries(series)) return;
    series_[series].x.assign(x.begin(), x.end());
    series_[series].y.assign(y.begin(), y.end());
}

// X values come from series 0 only. `null_` is returned when there are no series or the point lies
// beyond series 0's x data.
double RecordingChart::XValue(std::size_t point) const {
    if (series_.empty() || point >= series_[0].x.size()) return null_;
    return series_[0].x[point];
}

void RecordingChart::SetNullValue(double value) {
    null_ = value;
    log("SetNullValue(" + num(value) + ")");
}

void RecordingChart::SetDataLayout(DataLayout layout) {
    layout_ = layout;
    log("SetDataLayout(" + std::to_string(static_cast<int>(layout)) + ")");
}

void RecordingChart::SetDataSpacing(double spacing) {
    spacing_ = spacing;
    log("SetDataSpacing(" + num(spacing) + ")");
}

// Logs both spans separated by ';'. For example, bands {2,1} with shares {0.6,0.4} log as
// "SetBandLayout(2,1;0.6,0.4)".
void RecordingChart::SetBandLayout(std::span<const int> seriesPerBand, std::span<const double> heightShares) {
    props_.SetBandLayout(seriesPerBand, heightShares);
    log("SetBandLayout(" + list(seriesPerBand) + ";" + list(heightShares) + ")");
}

void RecordingChart::SetWorkingBand(int band) {
    log("SetWorkingBand(" + std::to_string(band) + ")");
    props_.SetWorkingBand(band);
}

void RecordingChart::SetRightAxisSeries(int count) {
    props_.SetRightAxisSeries(count);
    log("SetRightAxisSeries(" + std::to_string(count) + ")");
}

void RecordingChart::SetAxisTitle(Axis a, const std::string& text) {
    props_.SetAxisTitle(a, text);
    log(std::string("SetAxisTitle(") + axisName(a) + "," + text + ")");
}
void RecordingChart::SetScaleControl(Axis a, int control) {
    props_.SetScaleControl(a, control);
    log(std::string("SetScaleControl(") + axisName(a) + "," + std::to_string(control) + ")");
}
void RecordingChart::SetScaleLimits(Axis a, double minimum, double maximum) {
    props_.SetScaleLimits(a, minimum, maximum);
    log(std::string("SetScaleLimits(") + axisName(a) + "," + num(minimum) + "," + num(maximum) + ")");
}
void RecordingChart::SetScaleType(Axis a, int type) {
    props_.SetScaleType(a, type);
    log(std::string("SetScaleType(") + axisName(a) + "," + std::to_string(type) + ")");
}
void RecordingChart::SetYInverted(bool inverted) {
    props_.SetYInverted(inverted);
    log(std::string("SetYInverted(") + (inverted ? "1" : "0") + ")");
}

void RecordingChart::SetSeriesLabel(int s, const std::string& text) {
    log("SetSeriesLabel(" + std::to_string(s) + "," + text + ")");
    if (validSeries(s)) series_[s].label = text;
}
void RecordingChart::SetSeriesLineColour(int s, Rgb colour) {
    log("SetSeriesLineColour(" + std::to_string(s) + "," + std::to_string(colour) + ")");
    if (validSeries(s)) series_[s].lineColour = colour;
}
void RecordingChart::SetSeriesPointColour(int s, Rgb colour) {
    log("SetSeriesPointColour(" + std::to_string(s) + "," + std::to_string(colour) + ")");
    if (validSeries(s)) series_[s].pointColour = colour;
}
void RecordingChart::SetSeriesLineStyle(int s, int style) {
    log("SetSeriesLineStyle(" + std::to_string(s) + "," + std::to_string(style) + ")");
    if (validSeries(s)) series_[s].lineStyle = style;
}
void RecordingChart::SetSeriesPointStyle(int s, int style) {
    log("SetSeriesPointStyle(" + std::to_string(s) + "," + std::to_string(style) + ")");
    if (validSeries(s)) series_[s].pointStyle = style;
}
void RecordingChart::SetSeriesMethod(int s, int method) {
    log("SetSeriesMethod(" + std::to_string(s) + "," + std::to_string(method) + ")");
    if (validSeries(s)) series_[s].method = method;
}

void RecordingChart::SetDrawnSeries(std::span<const int> s) {
    drawn_.assign(s.begin(), s.end());
    log("SetDrawnSeries(" + list(s) + ")");
}
void RecordingChart::SetLegendSeries(std::span<const int> s) {
    legend_.assign(s.begin(), s.end());
    log("SetLegendSeries(" + list(s) + ")");
}

void RecordingChart::SetHorizontalAnnotations(std::span<const LineAnnotation> lines) {
    hAnn_.assign(lines.begin(), lines.end());
    log("SetHorizontalAnnotations(" + std::to_string(lines.size()) + ")");
}
void RecordingChart::SetVerticalAnnotations(std::span<const LineAnnotation> lines) {
    vAnn_.assign(lines.begin(), lines.end());
    log("SetVerticalAnnotations(" + std::to_string(lines.size()) + ")");
}
void RecordingChart::ShowAnnotations(bool show) {
    annotationsShown_ = show;
    log(std::string("ShowAnnotations(") + (show ? "1" : "0") + ")");
}
void RecordingChart::SetAnnotationTextSize(int percent) {
    annotationTextSize_ = percent;
    log("SetAnnotationTextSize(" + std::to_string(percent) + ")");
}

void RecordingChart::SetOptions(const ChartOptions& options) {
    options_ = options;
    log("SetOptions(" + options.fontFamily + "," + options.helpFile + ")");
}

void RecordingChart::SetContextMenu(std::span<const ChartMenuItem> items) {
    menu_.assign(items.begin(), items.end());
    log("SetContextMenu(" + std::to_string(items.size()) + ")");
}
void RecordingChart::SetMenuItemChecked(int index, bool checked) {
    log("SetMenuItemChecked(" + std::to_string(index) + "," + (checked ? "1" : "0") + ")");
    if (index >= 0 && index < static_cast<int>(menu_.size())) menu_[index].checked = checked;
}

// The loop does not stop at the first match, so where rectangles overlap the highest band index
// wins. `point` is `currentPoint_` whatever the pixel.
ChartHit RecordingChart::HitTest(int px, int py) const {
    ChartHit hit;
    for (std::size_t b = 0; b < rects_.size(); ++b)
        if (rects_[b].Contains(px, py)) hit.band = static_cast<int>(b);
    hit.point = currentPoint_;
    return hit;
}

ChartRect RecordingChart::BandRect(int band) const {
    // An index outside `rects_` gives a default-constructed rectangle, which `PixelToPlot` then
    // rejects through `Empty()`.
    if (band < 0 || band >= static_cast<int>(rects_.size())) return {};
    return rects_[band];
}

bool RecordingChart::PixelToPlot(int px, int py, int band, double& x, double& y) const {
    // Linear mapping of the band rectangle onto the manual x range and the band's left range.
    const ChartRect r = BandRect(band);
    if (r.Empty() || !r.Contains(px, py)) return false;
    const std::vector<BandProperties>& bands = props_.Bands();
    // A band index past the properties' bands uses the last band's left axis.
    const AxisProperties& l = bands[std::min<std::size_t>(band, bands.size() - 1)].left;
    const AxisProperties& xa = props_.XAxis();
    // For example, with a rectangle running from left 0 to right 100 and an x range of 0..10, a
    // pixel x of 25 gives 2.5. The y mapping runs from top down: with top 0, bottom 200 and a left
    // range of 0..50, a pixel y of 50 gives 50 - 50*50/200 = 37.5.
    x = xa.minimum + (xa.maximum - xa.minimum) * (px - r.left) / (r.right - r.left);
    y = l.maximum - (l.maximum - l.minimum) * (py - r.top) / (r.bottom - r.top);
    return true;
}

// Only clears the flag that `IsZoomed` reports; `SetZoomed` sets it.
void RecordingChart::UndoZoom() {
    zoomed_ = false;
    log("UndoZoom()");
}

// Opens nothing. This call and the three after it only log and report success.
bool RecordingChart::ShowCustomizeDialog() {
    log("ShowCustomizeDialog()");
    return true;
}
bool RecordingChart::ShowExportDialog() {
    log("ShowExportDialog()");
    return true;
}
bool RecordingChart::Print() {
    log("Print()");
    return true;
}
bool RecordingChart::CopyPictureToClipboard(bool vector) {
    log(std::string("CopyPictureToClipboard(") + (vector ? "1" : "0") + ")");
    return true;
}

// Builds one ChartSeriesData per series (label, x, y) and formats them with the current layout and
// null value, so the clipboard and the file get the same text.
std::string RecordingChart::DataText() const {
    std::vector<ChartSeriesData> data;
    data.reserve(series_.size());
    for (const SeriesState& s : series_) data.push_back({s.label, s.x, s.y});
    return ChartDataText(data, layout_, null_);
}

bool RecordingChart::CopyDataToClipboard() {
    log("CopyDataToClipboard()");
    // The text is kept in `clipboard_` for `Clipboard()`; no system clipboard is touched.
    clipboard_ = DataText();
    return true;
}

bool RecordingChart::SaveDataToFile(const std::string& path) {
    log("SaveDataToFile(" + path + ")");
    // Binary mode writes the text without newline translation, and `trunc` replaces any existing
    // file. An unopenable path returns false after the call has been logged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string text = DataText();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out.flush());
}

bool RecordingChart::SavePicture(const std::string& path, PictureFormat format, int width, int height) {
    log("SavePicture(" + path + "," + std::to_string(static_cast<int>(format)) + "," + std::to_string(width) + "," +
        std::to_string(height) + ")");
    return false; // no pixels without a window
}

// The recording chart's state block holds what a user could change through the component:
// the annotation text size and the options.
std::vector<uint8_t> RecordingChart::SaveState() const {
    std::vector<uint8_t> payload;
    // The payload is three u32 values, 12 bytes in all, so the whole block is 24 bytes, which is
    // exactly what `LoadState` requires.
    put32(payload, static_cast<uint32_t>(annotationTextSize_));
    put32(payload, options_.deskColour);
    // Permission bits are zoom 1, print 2, export 4 and customise 8. For example, zoom plus export
    // is stored as 5.
    put32(payload, (options_.allowZoom ? 1u : 0u) | (options_.allowPrint ? 2u : 0u) |
                       (options_.allowExport ? 4u : 0u) | (options_.allowCustomise ? 8u : 0u));
    std::vector<uint8_t> block;
    put32(block, kStateTag);
    put32(block, kStateVersion);
    put32(block, static_cast<uint32_t>(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

bool RecordingChart::LoadState(std::span<const uint8_t> block) {
    log("LoadState(" + std::to_string(block.size()) + ")");
    // Any other length, tag, version or payload size is refused before a field changes. The
    // refused attempt is still logged.
    if (block.size() != 24 || get32(block.data()) != kStateTag || get32(block.data() + 4) != kStateVersion ||
        get32(block.data() + 8) != 12)
        return false;
    const uint8_t* p = block.data() + 12;
    annotationTextSize_ = static_cast<int>(get32(p));
    options_.deskColour = get32(p + 4);
    // Font family, help file and the other option fields are not in the block and keep their
    // current values.
    const uint32_t flags = get32(p + 8);
    options_.allowZoom = flags & 1u;
    options_.allowPrint = flags & 2u;
    options_.allowExport = flags & 4u;
    options_.allowCustomise = flags & 8u;
    return true;
}

// Stores the source struct; `ClearContour` drops only the flag and leaves `contour_` as it was.
void RecordingChart::SetContour(const ContourSource& source) {
    hasContour_ = true;
    contour_ = source;
    log("SetContour(" + std::to_string(source.cells) + "," + std::to_string(source.points) + ")");
}

void RecordingChart::ClearContour() {
    hasContour_ = false;
    log("ClearContour()");
}

void RecordingChart::ShowReadout(const std::string& text) {
    readout_ = text;
    log("ShowReadout(" + text + ")");
}

void RecordingChart::SetContourOverlay(const ContourOverlay& overlay) {
    hasOverlay_ = overlay.flags != nullptr;
    // Copies `points * cells` flags from the caller's array. A null array gives an empty vector
    // and `hasOverlay_` false, while the legend is still stored.
    overlayFlags_.assign(overlay.flags, overlay.flags ? overlay.flags + overlay.points * overlay.cells : nullptr);
    overlayLegend_ = overlay.legend;
    log("SetContourOverlay(" + std::to_string(overlay.cells) + "," + std::to_string(overlay.points) + "," +
        overlay.legend + ")");
}

void RecordingChart::ClearContourOverlay() {
    hasOverlay_ = false;
    overlayFlags_.clear();
    overlayLegend_.clear();
    log("ClearContourOverlay()");
}

void RecordingChart::SetSeriesFlags(int series, std::span<const uint8_t> flags) {
    // An empty span removes the series' entry, and a non-empty one replaces it. The index is not
    // checked against `series_`.
    if (flags.empty()) seriesFlags_.erase(series);
    else seriesFlags_[series].assign(flags.begin(), flags.end());
    log("SetSeriesFlags(" + std::to_string(series) + "," + std::to_string(flags.size()) + ")");
}

} // namespace graphs

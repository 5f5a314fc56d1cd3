/*
 * Defines RecordingChart, which implements IChart. Axis, title and band state goes into a
 * ChartProperties member, and the rest goes into the chart's own fields, each setter also logging
 * to `calls_`. The read-back accessors return that recorded state. The geometry a window would
 * provide (band rectangles, zoom state, the point under the mouse) is set through the test
 * controls, and `HitTest`, `BandRect`, `PixelToPlot`, `IsZoomed` and `CurrentPoint` answer only
 * from those values.
 */
#pragma once
// A chart without a window: keeps every property it is given and logs every call, so tests
// and the command line can drive the graph model and read back what it told the chart.
#include <map>
#include <string>
#include <vector>

#include "graphs/chart.h"
#include "graphs/chart_properties.h"
#include "graphs/contour_raster.h"

namespace graphs {

class RecordingChart : public IChart {
public:
    // One entry per series, sized by `SetSeriesCount`. Per-series setters with an index outside
    // this vector leave every entry unchanged.
    struct SeriesState {
        std::string label;
        Rgb lineColour = colours::Black, pointColour = colours::Black;
        int lineStyle = 0, pointStyle = 0, method = 0;
        std::vector<double> x;
        std::vector<float> y;
    };

    // The kind is only reported by `Kind()`. `HeadlessWorkspaceWindows` builds these charts with
    // `Contour` for contour windows and `Graph` for the others.
    explicit RecordingChart(ChartKind kind = ChartKind::Graph) : kind_(kind) {}

    // Every call as "Name(arguments)", in order.
    const std::vector<std::string>& Calls() const { return calls_; }
    // Clears the log but keeps all recorded state, so a test can count the calls of a single step.
    void ClearCalls() { calls_.clear(); }
    // Number of logged calls whose text starts with `prefix`.
    int CountCalls(const std::string& prefix) const;

    // Recorded state.
    const std::vector<SeriesState>& Series() const { return series_; }
    const ChartProperties& Properties() const { return props_; }
    // Returned by value, built by the properties object on each call.
    std::vector<int> SeriesPerBand() const { return props_.SeriesPerBand(); }
    std::vector<double> HeightShares() const { return props_.HeightShares(); }
    const std::vector<BandProperties>& Bands() const { return props_.Bands(); }
    int WorkingBand() const { return props_.WorkingBand(); }
    const AxisProperties& XAxis() const { return props_.XAxis(); }
    const AxisProperties& ZAxis() const { return props_.ZAxis(); }
    const std::vector<int>& DrawnSeries() const { return drawn_; }
    const std::vector<int>& LegendSeries() const { return legend_; }
    const std::vector<LineAnnotation>& HorizontalAnnotations() const { return hAnn_; }
    const std::vector<LineAnnotation>& VerticalAnnotations() const { return vAnn_; }
    bool AnnotationsShown() const { return annotationsShown_; }
    const ChartOptions& Options() const { return options_; }
    const std::vector<ChartMenuItem>& Menu() const { return menu_; }
    // Also the value `XValue` returns for a missing point, and the null marker passed to the data
    // text.
    double NullValue() const { return null_; }
    double DataSpacing() const { return spacing_; }
    DataLayout Layout() const { return layout_; }
    bool YInverted() const { return props_.YInverted(); }
    const std::string& Readout() const { return readout_; }
    // The last overlay (copied) and the flags of each series.
    bool HasOverlay() const { return hasOverlay_; }
    const std::vector<uint8_t>& OverlayFlags() const { return overlayFlags_; }
    const std::string& OverlayLegend() const { return overlayLegend_; }
    // Keyed by series index, and holds only series given non-empty flags.
    const std::map<int, std::vector<uint8_t>>& SeriesFlags() const { return seriesFlags_; }
    bool HasContour() const { return hasContour_; }
    // The last contour source given (its arrays belong to the caller).
    const ContourSource& Contour() const { return contour_; }
    // Only stored and returned here; the recording chart itself never calls it.
    IChartListener* Listener() const { return listener_; }
    // Text the last CopyDataToClipboard put on the "clipboard".
    const std::string& Clipboard() const { return clipboard_; }

    // Test controls: band rectangles for hit tests, the zoom state, the point under the mouse.
    void SetBandRects(std::vector<ChartRect> rects) { rects_ = std::move(rects); }
    void SetZoomed(bool zoomed) { zoomed_ = zoomed; }
    // Reported by `CurrentPoint` and by every `HitTest`. The default is -1.
    void SetCurrentPoint(long point) { currentPoint_ = point; }

    // IChart
    ChartKind Kind() const override { return kind_; }
    void SetListener(IChartListener* listener) override;
    void Reinitialize() override;
    void ResetImage() override;
    void Repaint() override;
    void SetMainTitle(const std::string& text) override;
    void SetSubTitle(const std::string& text) override;
    void SetXAxisTitle(const std::string& text) override;
    std::string MainTitle() const override { return props_.MainTitle(); }
    std::string SubTitle() const override { return props_.SubTitle(); }
    std::string XAxisTitle() const override { return props_.XAxis().title; }
    void SetSeriesCount(int count) override;
    int SeriesCount() const override { return static_cast<int>(series_.size()); }
    void SetPointCount(std::size_t points) override;
    std::size_t PointCount() const override { return points_; }
    void SetSeriesData(int series, std::span<const double> x, std::span<const float> y) override;
    double XValue(std::size_t point) const override;
    void SetNullValue(double value) override;
    void SetDataLayout(DataLayout layout) override;
    void SetDataSpacing(double spacing) override;
    void SetBandLayout(std::span<const int> seriesPerBand, std::span<const double> heightShares) override;
    int BandCount() const override { return props_.BandCount(); }
    void SetWorkingBand(int band) override;
    void SetRightAxisSeries(int count) override;
    void SetAxisTitle(Axis axis, const std::string& text) override;
    void SetScaleControl(Axis axis, int control) override;
    void SetScaleLimits(Axis axis, double minimum, double maximum) override;
    void SetScaleType(Axis axis, int type) override;
    void SetYInverted(bool inverted) override;
    void SetSeriesLabel(int series, const std::string& text) override;
    void SetSeriesLineColour(int series, Rgb colour) override;
    void SetSeriesPointColour(int series, Rgb colour) override;
    void SetSeriesLineStyle(int series, int style) override;
    void SetSeriesPointStyle(int series, int style) override;
    void SetSeriesMethod(int series, int method) override;
    void SetDrawnSeries(std::span<const int> series) override;
    void SetLegendSeries(std::span<const int> series) override;
    void SetHorizontalAnnotations(std::span<const LineAnnotation> lines) override;
    void SetVerticalAnnotations(std::span<const LineAnnotation> lines) override;
    void ShowAnnotations(bool show) override;
    void SetAnnotationTextSize(int percent) override;
    void SetOptions(const ChartOptions& options) override;
    void SetContextMenu(std::span<const ChartMenuItem> items) override;
    void SetMenuItemChecked(int index, bool checked) override;
    ChartHit HitTest(int pixelX, int pixelY) const override;
    ChartRect BandRect(int band) const override;
    bool PixelToPlot(int pixelX, int pixelY, int band, double& x, double& y) const override;
    long CurrentPoint() const override { return currentPoint_; }
    bool IsZoomed() const override { return zoomed_; }
    void UndoZoom() override;
    bool ShowCustomizeDialog() override;
    bool ShowExportDialog() override;
    bool Print() override;
    bool CopyPictureToClipboard(bool vector) override;
    bool CopyDataToClipboard() override;
    bool SaveDataToFile(const std::string& path) override;
    bool SavePicture(const std::string& path, PictureFormat format, int width, int height) override;
    std::vector<uint8_t> SaveState() const override;
    bool LoadState(std::span<const uint8_t> block) override;
    void SetContour(const ContourSource& source) override;
    void ClearContour() override;
    void ShowReadout(const std::string& text) override;
    void SetContourOverlay(const ContourOverlay& overlay) override;
    void ClearContourOverlay() override;
    void SetSeriesFlags(int series, std::span<const uint8_t> flags) override;

    // The chart's data in the text form of the export.
    std::string DataText() const;

private:
    // Takes the text by value and moves it into the log, so built strings are not copied again.
    void log(std::string call) { calls_.push_back(std::move(call)); }
    bool validSeries(int s) const { return s >= 0 && s < static_cast<int>(series_.size()); }

    ChartKind kind_;
    IChartListener* listener_ = nullptr;
    std::vector<std::string> calls_;
    ChartProperties props_;
    std::vector<SeriesState> series_;
    std::size_t points_ = 0;
    double null_ = 0;
    double spacing_ = 0;
    DataLayout layout_ = DataLayout::TimeSeries;
    std::vector<int> drawn_, legend_;
    std::vector<LineAnnotation> hAnn_, vAnn_;
    bool annotationsShown_ = false;
    // A percentage, 100 until set or loaded from a state block.
    int annotationTextSize_ = 100;
    ChartOptions options_;
    std::vector<ChartMenuItem> menu_;
    std::vector<ChartRect> rects_;
    bool zoomed_ = false;
    long currentPoint_ = -1;
    std::string clipboard_;
    std::string readout_;
    bool hasOverlay_ = false;
    std::vector<uint8_t> overlayFlags_;
    std::string overlayLegend_;
    std::map<int, std::vector<uint8_t>> seriesFlags_;
    // Cleared by `ClearContour` without resetting `contour_`, so `Contour()` still returns the
    // last source given.
    bool hasContour_ = false;
    ContourSource contour_;
};

} // namespace graphs

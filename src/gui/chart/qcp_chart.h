#pragma once
// The charting component on QCustomPlot: one widget per chart window, implementing the graph
// model's graphs::IChart.
//
// Graph kind: stacked bands, one QCPAxisRect per band, top to bottom, sharing one x range and
// one margin group so the plotting areas line up; the bands' heights follow the given shares
// (equal shares give plotting areas of equal height). Series are QCPGraphs with adaptive
// sampling; null values become gaps. The last SetRightAxisSeries series of a band are drawn
// against its right axis, which shows when it has a title or series.
//
// Contour kind: one plotting area that shows the grid of a graphs::ContourSource as an image
// (graphs::ContourRaster: one ramp colour per grid cell, no interpolation; the image is kept
// until the view, the size or the source changes), the colour legend bar right of the plotting
// area with the colour scale on the right axis, and the read-out text. Series data given to a
// contour chart is not drawn (the grid comes from the source); their labels name the cells in
// the data text.
//
// x values of time-series and contour charts are OLE dates (days); the axis shows them as
// date and time without any time-zone shift. Series data is converted once when it is handed
// over, so the data layout and the null value must be set before it (the data spacing may
// change later).
#include <qcustomplot.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphs/chart.h"
#include "graphs/chart_properties.h"
#include "graphs/contour_raster.h"
#include "gui/chart/chart_state.h"

namespace gui::chart {

class ContourLayer;

class QcpChart : public QCustomPlot, public graphs::IChart {
    Q_OBJECT
public:
    explicit QcpChart(graphs::ChartKind kind, QWidget* parent = nullptr);
    ~QcpChart() override;

    // Presentation settings (the customisation dialog and the state block).
    const ChartStyle& Style() const { return style_; }
    void SetStyle(const ChartStyle& style);

    // Paints the whole chart at `width` x `height` (0: the widget's size) with a painter that is
    // already active on its device (image, SVG generator, PDF writer, printer).
    void PaintTo(QCPPainter& painter, int width, int height);
    // The chart as an image of `width` x `height` (0: the widget's size).
    QImage RenderImage(int width = 0, int height = 0);
    // The chart as an SVG document.
    QByteArray RenderSvg(int width = 0, int height = 0);
    // The data text of the chart's series (contour: one column per cell).
    std::string DataText() const;

    // The axis rect of a band (null for a bad index); for tests and the views.
    QCPAxisRect* BandAxisRect(int band) const;
    // The rectangle of the contour's legend bar (empty when not drawn).
    QRect LegendBarRect() const { return legendBar_; }

    // IChart
    graphs::ChartKind Kind() const override { return kind_; }
    void SetListener(graphs::IChartListener* listener) override { listener_ = listener; }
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
    void SetPointCount(std::size_t points) override { points_ = points; }
    std::size_t PointCount() const override { return points_; }
    void SetSeriesData(int series, std::span<const double> x, std::span<const float> y) override;
    double XValue(std::size_t point) const override;
    void SetNullValue(double value) override { null_ = value; }
    void SetDataLayout(graphs::DataLayout layout) override;
    void SetDataSpacing(double spacing) override;
    void SetBandLayout(std::span<const int> seriesPerBand, std::span<const double> heightShares) override;
    int BandCount() const override { return props_.BandCount(); }
    void SetWorkingBand(int band) override;
    void SetRightAxisSeries(int count) override;
    void SetAxisTitle(graphs::Axis axis, const std::string& text) override;
    void SetScaleControl(graphs::Axis axis, int control) override;
    void SetScaleLimits(graphs::Axis axis, double minimum, double maximum) override;
    void SetScaleType(graphs::Axis axis, int type) override;
    void SetYInverted(bool inverted) override;
    void SetSeriesLabel(int series, const std::string& text) override;
    void SetSeriesLineColour(int series, graphs::Rgb colour) override;
    void SetSeriesPointColour(int series, graphs::Rgb colour) override;
    void SetSeriesLineStyle(int series, int style) override;
    void SetSeriesPointStyle(int series, int style) override;
    void SetSeriesMethod(int series, int method) override;
    void SetDrawnSeries(std::span<const int> series) override;
    void SetLegendSeries(std::span<const int> series) override;
    void SetHorizontalAnnotations(std::span<const graphs::LineAnnotation> lines) override;
    void SetVerticalAnnotations(std::span<const graphs::LineAnnotation> lines) override;
    void ShowAnnotations(bool show) override;
    void SetAnnotationTextSize(int percent) override;
    void SetOptions(const graphs::ChartOptions& options) override;
    void SetContextMenu(std::span<const graphs::ChartMenuItem> items) override;
    void SetMenuItemChecked(int index, bool checked) override;
    graphs::ChartHit HitTest(int pixelX, int pixelY) const override;
    graphs::ChartRect BandRect(int band) const override;
    bool PixelToPlot(int pixelX, int pixelY, int band, double& x, double& y) const override;
    long CurrentPoint() const override { return currentPoint_; }
    bool IsZoomed() const override { return !zoomStack_.empty(); }
    void UndoZoom() override;
    bool ShowCustomizeDialog() override;
    bool ShowExportDialog() override;
    bool Print() override;
    bool CopyPictureToClipboard(bool vector) override;
    bool CopyDataToClipboard() override;
    bool SaveDataToFile(const std::string& path) override;
    bool SavePicture(const std::string& path, graphs::PictureFormat format, int width, int height) override;
    std::vector<uint8_t> SaveState() const override;
    bool LoadState(std::span<const uint8_t> block) override;
    void SetContour(const graphs::ContourSource& source) override;
    void ClearContour() override;
    void ShowReadout(const std::string& text) override;
    void SetContourOverlay(const graphs::ContourOverlay& overlay) override;
    void ClearContourOverlay() override;
    void SetSeriesFlags(int series, std::span<const uint8_t> flags) override;
    bool HasContourOverlay() const { return hasOverlay_; }
    // Marks of suspect and failed points of a series (for tests): points of each.
    std::pair<int, int> SeriesFlagMarks(int series) const;

    // The context menu as it would be shown (for tests and the views).
    const std::vector<graphs::ChartMenuItem>& MenuItems() const { return menu_; }
    // Builds the context menu; its actions report to the listener with the given position.
    QMenu* BuildContextMenu(QWidget* parent, QPoint position);

protected:
    void updateLayout() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void processRectZoom(QRect rect, QMouseEvent* event) override;

private:
    // "Export Data..." to a file: PNG, SVG, PDF or the data text, chosen in a save dialog.
    bool saveWithFileDialog();
    using AxisModel = graphs::AxisProperties;
    using BandModel = graphs::BandProperties;
    struct SeriesModel {
        std::string label = "Subset";
        graphs::Rgb lineColour = graphs::colours::White, pointColour = graphs::colours::White;
        int lineStyle = 0, pointStyle = 3, method = graphs::PlotLine;
        bool drawn = true, inLegend = true;
        QSharedPointer<QCPGraphDataContainer> data;
        std::vector<std::size_t> gapsBefore;   // original points before which a gap point was added
        std::size_t count = 0;                 // original points
        bool reversed = false;                 // stored in reverse order (profiles drawn downwards)
        // Points flagged suspect and fail by quality control (null: none), drawn as marks.
        QSharedPointer<QCPGraphDataContainer> suspectMarks, failMarks;
    };
    struct ZoomState {
        QCPRange x;
        std::vector<std::pair<QCPRange, QCPRange>> bands;
    };

    // Builds the plot from the properties: clears it, then titles, band rects, legend, the
    // series' graphs (or the contour layer) and the read-out, in rows from the top.
    void rebuild();
    void clearPlot();
    int addTitles(int row);      // the next free row
    int addBandRects(int row);   // one axis rect per band (one for a contour)
    QCPLegend* addLegend(int& row);
    void addSeriesGraphs(QCPLegend* legendBox);
    void addReadout();
    void applyStyle();
    void applyRanges();
    void applyAnnotations();
    void refreshAnnotations();
    void equaliseBands();
    // Auto range from `natural` when given, else from the data on the axis; then the model's limits.
    void setAxisRange(QCPAxis* axis, const AxisModel& model, bool keyAxis,
                      std::optional<QCPRange> natural = std::nullopt);
    bool xIsTime() const;
    QCPRange dataRange(QCPAxis* axis, bool& found) const;
    int bandOfPixel(QPoint p) const;
    int firstSeriesOfBand(int band) const;
    double toKey(double x) const;
    double fromKey(double key) const;
    std::size_t containerIndex(const SeriesModel& s, std::size_t point) const;
    long originalIndex(const SeriesModel& s, int containerIdx) const;
    long nearestPoint(int series, double key) const;
    void convertSeries(SeriesModel& s, std::span<const double> x, std::span<const float> y);
    void insertSpacingGaps(SeriesModel& s);
    ZoomState captureZoom() const;
    void restoreZoom(const ZoomState& z);
    void syncXRanges(const QCPRange& range);
    QFont chartFont(double scale = 1.0, bool bold = false) const;
    bool savePdf(const QString& path, int width, int height);
    void updateContourAxes();

    graphs::ChartKind kind_;
    graphs::IChartListener* listener_ = nullptr;
    ChartStyle style_;
    graphs::ChartOptions options_;
    graphs::ChartProperties props_;
    std::vector<SeriesModel> series_;
    std::size_t points_ = 0;
    double null_ = graphs::kNullValue;
    double spacing_ = 0;
    graphs::DataLayout layout_ = graphs::DataLayout::TimeSeries;
    std::vector<graphs::LineAnnotation> hLines_, vLines_;
    std::vector<graphs::ChartMenuItem> menu_;
    std::string readout_;

    std::vector<QCPAxisRect*> rects_;
    std::vector<QCPGraph*> graphs_;
    QCPMarginGroup* marginGroup_ = nullptr;
    QCPTextElement* titleElement_ = nullptr;
    QCPTextElement* subTitleElement_ = nullptr;
    QCPItemText* readoutItem_ = nullptr;
    ContourLayer* contourLayer_ = nullptr;
    std::vector<int> bandRows_;
    bool hasContour_ = false;
    graphs::ContourSource contour_;
    QRect legendBar_;
    // Quality-control overlay: per grid cell 0.5 (nothing), 1.5 (suspect) or 2.5 (fail), drawn
    // through a second raster of the contour's geometry.
    bool hasOverlay_ = false;
    std::vector<float> overlayValues_;
    std::string overlayLegend_;
    std::vector<QCPAbstractItem*> annotationItems_;
    bool dirty_ = false;   // properties changed since the plot was last built
    bool syncingX_ = false;
    bool equalising_ = false;

    std::vector<ZoomState> zoomStack_;
    QPoint pressPos_;
    bool pressed_ = false;
    long currentPoint_ = -1;

    friend class ContourLayer;
};

} // namespace gui::chart

#pragma once
// The graph model: what a chart shows, kept apart from the charting component so that it can
// be rebuilt, rescaled and saved in a workspace. CPEGraph is one chart, CPEAxis one stacked
// y-axis band, CPESubset one plotted series of a band, CPEAnnotation one line annotation.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphs/chart.h"
#include "platform/archive.h"

namespace graphs {

constexpr const char* kNoDataLabel = "** No data **";
constexpr int kMaxBands = 16;
constexpr const char* kMaxBandsText =
    "The maximum number of stacked axes is 16.\rPlease remove one or more axis\ror open a new window.";

// Which concrete graph a CPEGraph is (its `kind`).
enum GraphKind { KindGeneric = 0, KindTimeSeries = 1, KindProfile = 2, KindContour = 3 };

class CPESubset {
public:
    int seriesNumber = 0;          // store series (CGraphData numbers)
    int subsetIndex = 0;           // index of the series in the chart
    int cell = 0;                  // -1 for per-point series
    bool ownPlottingMethod = false;
    bool drawn = true;
    bool inLegend = true;
    std::string label = "Subset";
    Rgb lineColour = colours::White;
    Rgb pointColour = colours::White;
    int plottingMethod = PlotLine;
    int lineStyle = 0;
    int pointStyle = 3;

    // Records the cell and appends " %d" with cell + base to the label.
    void SetCellLabel(int cell, int base);
    // Sets line and point colour.
    void SetColour(Rgb colour) { lineColour = pointColour = colour; }
    // Pushes label, colours, styles and plotting method to the chart.
    void Apply(IChart& chart) const;
    bool Serialize(platform::CArchive& ar);
};

class CPEAxis {
public:
    int graphType = -1;
    int axisIndex = 0;
    int firstSubset = 0;
    int extraSubsets = 0;
    std::string leftLabel = kNoDataLabel;
    std::string rightLabel = kNoDataLabel;   // empty: the band has no right axis
    int leftScaleType = 0, leftScaleControl = 0;
    double leftMin = 0, leftMax = 100;
    int rightScaleType = 0, rightScaleControl = 0;
    double rightMin = 0, rightMax = 100;
    bool statusLines = false;
    int rightSeries = 0;     // the last series plotted against the right axis (not in the record)
    std::vector<CPESubset> series;

    // Adds a series of store series `number`. Without append only while the band has no
    // appended series; with append the extra-subset count grows. Null when nothing was added.
    CPESubset* AddSeries(int number, bool append = false);
    void SetLeftScale(int type, int control, double minimum, double maximum);
    void SetRightScale(int type, int control, double minimum, double maximum);
    void SetLabels(const std::string& left, const std::string& right);
    bool HasRightAxis() const { return !rightLabel.empty(); }
    // Pushes the band (as working band `axisIndex`) and its series, numbered from `firstSubset`.
    void Apply(IChart& chart, int axisIndex, int firstSubset);
    bool Serialize(platform::CArchive& ar);
};

class CPEAnnotation {
public:
    static constexpr int kHorizontal = 1;   // otherwise vertical
    int index = 0;
    int kind = 0;
    std::string text = "Annotation";
    Rgb colour = colours::White;
    int lineType = 0;
    int shown = 1;
    double position = 0;
    int attribute = 0;                      // band of a horizontal line

    bool IsHorizontal() const { return kind == kHorizontal; }
    LineAnnotation ToLine() const { return {position, attribute, lineType, colour, text}; }
    bool Serialize(platform::CArchive& ar);
};

// What the view does after a context-menu item was handled by the graph.
enum class MenuAction {
    None,
    RefreshView,       // item 0: the view re-runs its update
    FixedScalingDone,  // item 2: done here (scales toggled, chart refreshed)
    OpenScaling,       // item 3: open (or activate) the scaling dialog for the band
    CustomizeDone,     // item 5: the component's customisation dialog was shown
    ExportData,        // item 6: the graph export
    PrintDone,         // item 7: the chart was printed
};

class CPEGraph {
public:
    // Context menu, in order.
    enum MenuItem {
        MenuRefresh = 0, MenuSep1 = 1, MenuFixedScaling = 2, MenuScaling = 3, MenuSep2 = 4,
        MenuCustomize = 5, MenuExport = 6, MenuPrint = 7
    };
    static std::vector<ChartMenuItem> ContextMenuItems();

    CPEGraph() = default;
    virtual ~CPEGraph() = default;
    CPEGraph(const CPEGraph&) = delete;
    CPEGraph& operator=(const CPEGraph&) = delete;

    // Binds the chart (not owned).
    void AttachChart(IChart* chart) { chart_ = chart; }
    // Hands a state block read before a chart was bound to the chart and pushes the
    // annotations. False when there was none or the chart ignored it.
    bool LoadPendingState();
    IChart* Chart() const { return chart_; }

    int kind = KindGeneric;
    int row = 0, column = 0;

    // Fixed defaults of every new chart: help file, switches, x title "Time", empty titles,
    // null value, fonts, desk colour, context menu.
    virtual void InitChart();
    void SetupContextMenu();

    // Adds a band for a graph type, or removes the band that already shows it (toggling).
    // Null when the band was removed, the limit of 16 was hit (after the message) or the
    // concrete graph refused the type.
    CPEAxis* AddGraph(int graphType, int cell = 0);
    // Removes a band (never the last one) and re-applies the layout. False when refused.
    bool RemoveGraph(int axisIndex);
    // Index of the band showing `graphType` (and for per-cell types `cell`), or -1.
    int FindGraph(int graphType, int cell = 0) const;
    void ApplyLayout();
    // Pushes the scales of one band to the chart.
    void ApplyBandScales(int band);
    // Pushes the annotation lists (with the bands' status lines) to the chart.
    void ApplyAnnotations();
    void Refresh();

    void SetXScale(int type, int control, double minimum, double maximum);
    void SetYScale(int type, int control, double minimum, double maximum);
    void SetZScale(int control, double minimum, double maximum);
    void SetXBounds(double lower, double upper) { xLower_ = lower; xUpper_ = upper; }
    void SetYBounds(double lower, double upper) { yLower_ = lower; yUpper_ = upper; }
    void SetZBounds(double lower, double upper) { zLower_ = lower; zUpper_ = upper; }

    // Band under a pixel position (the last band when below all of them), -1 without bands.
    int AxisUnderCursor(int pixelX, int pixelY) const;
    // Nearest point index of an x value, from the chart's first two x values.
    long PointFromX(double x) const;
    // Vertical black line with "|b HH:MM:SS" at a point (-1: the chart's current point).
    void ShowTimeCursor(long point = -1);

    // Context menu: set the check mark of "Fixed scaling" for the band under the cursor
    // before the menu shows, and handle the chosen item.
    void PrepareContextMenu(int band);
    MenuAction HandleMenuItem(int index, int band);
    // Toggles fixed scaling of a band (the menu's check mark) and refreshes.
    void ToggleFixedScaling(int band);
    bool FixedScalingChecked() const { return fixedChecked_; }

    // The graph record of a workspace file.
    bool Serialize(platform::CArchive& ar);

    // Bands and annotations.
    std::vector<std::unique_ptr<CPEAxis>>& Axes() { return axes_; }
    const std::vector<std::unique_ptr<CPEAxis>>& Axes() const { return axes_; }
    CPEAxis* Axis(int i) const {
        return i >= 0 && i < static_cast<int>(axes_.size()) ? axes_[i].get() : nullptr;
    }
    int SeriesTotal() const;
    std::vector<CPEAnnotation>& HorizontalAnnotations() { return hAnnotations_; }
    std::vector<CPEAnnotation>& VerticalAnnotations() { return vAnnotations_; }
    const std::vector<CPEAnnotation>& HorizontalAnnotations() const { return hAnnotations_; }
    const std::vector<CPEAnnotation>& VerticalAnnotations() const { return vAnnotations_; }
    // Adds an annotation (index = its place in its list) and returns it.
    CPEAnnotation& AddAnnotation(bool horizontal, double position, const std::string& text, Rgb colour,
                                 int lineType = 0, int attribute = 0);

    // Scales.
    int xScaleType = 0, xScaleControl = 0;
    double xMin = 0, xMax = 100;
    int yScaleType = 0, yScaleControl = 0;
    double yMin = 0, yMax = 100;
    int zScaleType = 0, zScaleControl = 0;
    double zMin = 0, zMax = 100;
    double XLower() const { return xLower_; }
    double XUpper() const { return xUpper_; }
    double YLower() const { return yLower_; }
    double YUpper() const { return yUpper_; }
    double ZLower() const { return zLower_; }
    double ZUpper() const { return zUpper_; }

    // Axis titles of a graph without bands (captions of the scaling dialog).
    std::string yTitle;
    std::string zTitle;

    // The state block read from a workspace and not yet handed to a chart.
    const std::vector<uint8_t>& PendingState() const { return pendingState_; }

protected:
    // The concrete graph fills a new band (labels, scales, series). False refuses the type.
    virtual bool FillAxis(CPEAxis& axis, int cell);
    // Whether a graph type is shown per cell (so toggling compares the cell too).
    virtual bool IsPerCellType(int /*graphType*/) const { return false; }
    // Lines the concrete graph adds to its annotation lists when they are pushed (selections).
    virtual void ExtraAnnotations(std::vector<LineAnnotation>& /*horizontal*/,
                                  std::vector<LineAnnotation>& /*vertical*/) const {}
    // Before the record is written: bring the annotation lists up to date.
    virtual void OnBeforeStore() {}
    // After a record was read: restore what the record does not carry (graph types).
    virtual void OnRecordLoaded() {}
    // The saved chart state block: a concrete graph may append state of its own (and take it off
    // again before the chart sees the block).
    virtual void OnSaveStateBlock(std::vector<uint8_t>& /*block*/) const {}
    virtual void OnLoadStateBlock(std::vector<uint8_t>& /*block*/) {}
    // The chart kind's axis that holds the right/z scale of a graph without bands.
    virtual graphs::Axis ZAxis() const { return graphs::Axis::Right; }

    IChart* chart_ = nullptr;
    std::vector<std::unique_ptr<CPEAxis>> axes_;
    std::vector<CPEAnnotation> hAnnotations_;
    std::vector<CPEAnnotation> vAnnotations_;
    int timeCursor_ = -1;   // index of the time cursor among the vertical annotations

private:
    static constexpr double kLargest = std::numeric_limits<double>::max();
    double xLower_ = -kLargest, xUpper_ = kLargest;
    double yLower_ = -kLargest, yUpper_ = kLargest;
    double zLower_ = -kLargest, zUpper_ = kLargest;
    bool fixedChecked_ = false;
    std::vector<uint8_t> pendingState_;
};

// Status lines of the "System" band: y = 1..4, style 8, light grey, tied to the band.
std::vector<LineAnnotation> StatusLines(int band);

// Raises a manual minimum to `lower` and lowers a manual maximum to `upper`.
void ClampRange(double& minimum, double& maximum, double lower, double upper);

} // namespace graphs

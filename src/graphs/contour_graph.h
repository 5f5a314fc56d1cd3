#pragma once
// Contour graph: time across, the profile axis up, the value as colour; the place where the
// user picks times (profile selections) and cells (time-series selections).
#include <string>

#include "app/graph_data.h"
#include "graphs/contour_raster.h"
#include "graphs/graph_catalogue.h"
#include "graphs/pe_graph.h"
#include "graphs/qc_overlay.h"
#include "tides/bands.h"

namespace graphs {

class CPEContourGraph : public CPEGraph {
public:
    static constexpr const char* kReadoutFormat = "Time: %s %s, Dist: %7.2f, Value: %7.3f";

    // Selection modes of the window (playback toolbar).
    enum SelectionMode { ModeNone = 0, ModeTimeSeries = 1, ModeProfile = 2 };

    CPEContourGraph() { kind = KindContour; }

    void InitChart() override;
    // Title, y label "Distance (m)", z axis linear with manual range = the series' default
    // range; the next full drawing takes the automatic range unless the range is fixed.
    void SetType(int series);
    int Type() const { return quantity_; }
    // The user fixed the colour range (scaling dialog): no automatic range any more.
    // Not fixed: the next full drawing takes the automatic range again.
    void SetColourRangeFixed(bool fixed) {
        colourFixed_ = fixed;
        if (!fixed) autoPending_ = true;
    }
    bool ColourRangeFixed() const { return colourFixed_; }
    // The data were updated: the next full drawing fits the automatic range to them (unless
    // the range is fixed).
    void DataUpdated() { autoPending_ = true; }
    bool AutoRangePending() const { return autoPending_ && !colourFixed_; }

    // The analysis settings of a tidal quantity (the residual speed); the next SetFrame
    // computes it with them.
    void SetTideSettings(const tides::BandSettings& settings) { tides_.SetSettings(settings); }
    tides::CStoreBands& TideBands() { return tides_; }

    // The grid of a store: columns from first time - interval/2 to last time + interval/2,
    // rows centred on the cell positions.
    static ContourSource Geometry(const app::CGraphData& store, int series, float zMin, float zMax);
    // Axes and ranges only (after an update): x range, y range and y label.
    void SetFrame(const app::CGraphData& store);
    // The full contour: one series per cell ("Cell %d"), the colour grid, the automatic range
    // on the first drawing after SetType; refresh.
    void SetData(const app::CGraphData& store);
    const ContourSource& Source() const { return source_; }
    int CellBase() const { return cellBase_; }

    // Read-out for a plot position; empty outside the grid.
    std::string ReadoutText(double x, double y) const;
    // Shows the read-out of a mouse position (empty hides it).
    void OnMouseMove(double x, double y);

    // Playback marker "|TP" + (point + 1) at the point's time.
    void SetPositionMarker(long point);
    long PositionMarker() const { return marker_; }

    struct ClickResult {
        bool timeSelectionsChanged = false;   // the profile graph must refresh
        bool cellSelectionsChanged = false;   // the time-series graph must refresh
        long movePosition = -1;               // the playback position moves here (profile mode)
    };
    // A click at plot position x, y. Profile mode or no mode without Shift: add (or remove) a
    // time selection; time-series mode or Shift: add (or remove) a cell selection.
    ClickResult OnClick(double x, double y, int mode, bool shift);

    // Quality-control flags over the colours: which ones (saved with the graph) and the run they
    // come from (null: none yet). Both push the overlay to the chart.
    void SetQcOverlay(const QcOverlayChoice& choice);
    const QcOverlayChoice& QcOverlay() const { return qcChoice_; }
    void SetQcResults(std::shared_ptr<const qartod::Results> results);
    const std::vector<uint8_t>& OverlayFlagsShown() const { return overlay_; }

    CAnnotations& TimeSelections() { return times_; }
    CAnnotations& CellSelections() { return cells_; }
    const CAnnotations& TimeSelections() const { return times_; }
    const CAnnotations& CellSelections() const { return cells_; }
    void ClearTimeSelections();
    void ClearCellSelections();

protected:
    graphs::Axis ZAxis() const override { return graphs::Axis::Z; }
    // The selections travel in the graph's annotation lists (attribute = the point or cell).
    void OnBeforeStore() override;
    void OnRecordLoaded() override;
    void ExtraAnnotations(std::vector<LineAnnotation>& horizontal, std::vector<LineAnnotation>& vertical) const override;
    void OnSaveStateBlock(std::vector<uint8_t>& block) const override { AppendQcOverlay(block, qcChoice_); }
    void OnLoadStateBlock(std::vector<uint8_t>& block) override { qcChoice_ = TakeQcOverlay(block); }

private:
    int quantity_ = 0;
    bool colourFixed_ = false;
    bool autoPending_ = true;
    const app::CGraphData* store_ = nullptr;
    ContourSource source_;
    int cellBase_ = 1;
    CAnnotations times_;
    CAnnotations cells_;
    long marker_ = -1;
    QcOverlayChoice qcChoice_;
    std::shared_ptr<const qartod::Results> qcResults_;
    std::vector<uint8_t> overlay_;
    std::string overlayLegend_;
    void pushOverlay();
    Rgb markerColour_ = CAnnotations::kColourPool[0];
    tides::CStoreBands tides_;
    std::vector<float> derived_;   // a tidal quantity, cell by cell (stride = points)
};

} // namespace graphs

#pragma once
// Time-series graph: stacked bands of chosen quantities over time (band types 0 to 38; 35 to 38
// are computed by the tidal analysis).
#include <vector>

#include "app/graph_data.h"
#include "graphs/graph_catalogue.h"
#include "graphs/pe_graph.h"
#include "graphs/qc_overlay.h"
#include "tides/bands.h"

namespace app {
class CContTSDoc;
}

namespace graphs {

class CContTSGraph : public CPEGraph {
public:
    static constexpr const char* kTitle = "Current and sensor data";

    CContTSGraph() { kind = KindTimeSeries; }

    // Title, time layout, then the common defaults.
    void InitChart() override;

    // What new bands are built from: the cell selections (one series per selection in
    // per-selection bands), the base of cell numbers in labels (1 or 0) and the beam count.
    void SetContext(const CAnnotations* cellSelections, int cellBase, int beams);

    // Adds (or, when shown, removes) a band. `cell` is the cell of bands 0 to 5 (the first
    // selected cell when the caller has no other choice).
    CPEAxis* AddGraph(int graphType, int cell = 0) { return CPEGraph::AddGraph(graphType, cell); }
    // Rebuilds the series of every per-selection band from the current cell selections.
    void RebuildSelectionBands();
    // Whether a band of the type is shown (the toolbar button shows pressed).
    bool BandShown(int graphType) const;
    // The first cell selection was made: when no per-selection band exists yet, adds the one
    // that matches the contour's quantity. The band added, or null.
    CPEAxis* AddBandForQuantity(int contourQuantity);
    // Takes over the contour's time range (manual x range).
    void AdoptTimeRange(double xMin, double xMax);

    // Hands the store's series to the chart: x = times (plus `timeOffset` days), y = the series
    // at each series' cell; x axis linear with manual range xStart ... xStop; refresh.
    void SetData(const app::CGraphData& store, double xStart, double xStop, double timeOffset = 0);
    // From a document: its ping store while raw pings are shown (x range = the pings' first
    // and last time), else its time-series store with the loaded start and stop.
    void SetData(app::CContTSDoc& doc);
    // Quality-control results of `store` (null: none): the points they flag suspect or fail are
    // marked on the series of that store at the next SetData.
    void SetQcResults(std::shared_ptr<const qartod::Results> results, const app::CGraphData* store);

    // The analysis settings of the tidal bands (the last ones the user ran); the next SetData
    // computes the bands with them.
    void SetTideSettings(const tides::BandSettings& settings) { tides_.SetSettings(settings); }
    tides::CStoreBands& TideBands() { return tides_; }

protected:
    bool FillAxis(CPEAxis& axis, int cell) override;
    bool IsPerCellType(int graphType) const override;
    void OnRecordLoaded() override;

private:
    const CAnnotations* selections_ = nullptr;
    int base_ = 1;
    int beams_ = 4;
    std::vector<double> shiftedTimes_;
    std::shared_ptr<const qartod::Results> qcResults_;
    const app::CGraphData* qcStore_ = nullptr;
    tides::CStoreBands tides_;
};

// Fills a band from its type: titles, stored ranges, series, status lines.
bool FillTimeSeriesBand(CPEAxis& axis, int cell, const CAnnotations* selections, int base, int beams);
// The band type a band read from a workspace shows, from its titles and first series; -1 when
// none matches.
int InferBandType(const CPEAxis& axis);

} // namespace graphs

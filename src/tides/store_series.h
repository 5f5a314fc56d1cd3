#pragma once
// The tidal analysis and the depth averages on a document's time-series store: the input of
// the fit, depth-averaged velocity series, and the tidal prediction and residual at the
// store's points.
#include <optional>
#include <string>
#include <vector>

#include "app/graph_data.h"
#include "tides/analysis.h"

namespace tides {

// "0-9,12,20-" style list of 0-based cells (a range may be open at its end); nullopt with
// `error` set on a malformed item or a cell beyond `cellCount`. An empty text gives every cell.
std::optional<std::vector<unsigned>> ParseCellList(const std::string& text, unsigned cellCount, std::string& error);

// Times (days, UTC), east and north velocities of `cells`, and the pressure when `pressure`.
// Points that repeat the point before them in every value (gaps filled by the view) count as
// missing.
AnalysisInput InputFromStore(const app::CGraphData& store, const std::vector<unsigned>& cells, bool pressure);

// Depth-averaged velocity per point over the chosen cells that have both components there;
// kMissing where none has. Direction is the compass direction the water flows to.
struct DepthAverage {
    std::vector<float> east, north, speed, direction;
    std::vector<unsigned short> cellsUsed;
};
DepthAverage DepthAverages(const app::CGraphData& store, const std::vector<unsigned>& cells);

// Tidal prediction (constituents only) and residual (data minus prediction, kMissing where the
// data is missing) of east and north velocity for every fitted cell of `a`, at the store's
// points: [cell index in a.cells][point].
struct TideSeries {
    std::vector<std::vector<float>> tideEast, tideNorth, residualEast, residualNorth;
    std::vector<float> tidePressure, residualPressure;   // empty when the pressure was not fitted
};
TideSeries PredictAtStore(const Analysis& a, const app::CGraphData& store);

} // namespace tides

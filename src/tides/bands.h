#pragma once
// Tidal and depth-averaged series of a document's store as series the document's graphs show:
// the analysis run on the store with the user's settings, the residual and the prediction per
// cell, the depth averages per point. Their series numbers follow the store's own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/graph_data.h"
#include "tides/analysis.h"
#include "tides/store_series.h"

namespace tides {

namespace band_series {
constexpr int DepthSpeed = 60;       // per point: the depth average over the chosen cells
constexpr int DepthDirection = 61;
constexpr int DepthEast = 62;
constexpr int DepthNorth = 63;
constexpr int ResidualSpeed = 64;    // per cell: speed of the detided velocity
constexpr int TideSpeed = 65;        // per cell: speed of the tidal prediction
constexpr int First = DepthSpeed, Last = TideSpeed;
} // namespace band_series

inline bool IsBandSeries(int number) { return number >= band_series::First && number <= band_series::Last; }
inline bool IsBandCellSeries(int number) {
    return number == band_series::ResidualSpeed || number == band_series::TideSpeed;
}

// What the analysis behind the series uses: the cells (empty: every cell) and the fit's options.
struct BandSettings {
    std::vector<unsigned> cells;
    AnalysisOptions options;     // default: constituents by the Rayleigh criterion, factor 1
    bool operator==(const BandSettings& o) const {
        return cells == o.cells && options.constituents == o.options.constituents &&
               options.rayleigh == o.options.rayleigh && options.trend == o.options.trend;
    }
};

// The analysis of a store and the series derived from it. Points the analysis leaves out
// (gaps, points the view filled by repeating the one before) have no residual, and a depth
// average only where at least one chosen cell is present.
struct StoreTides {
    bool analysed = false;
    std::string error;               // why not analysed
    Analysis analysis;
    TideSeries series;               // [index in analysis.cells][point]
    DepthAverage depth;
    std::vector<std::vector<float>> residualSpeed, tideSpeed;   // [index in analysis.cells][point]
    // Index of a store cell in analysis.cells, or -1.
    int CellIndex(unsigned cell) const;
};

// Analyses the store with `settings` (the pressure too when it changes). The depth averages
// are there even when the fit fails.
StoreTides AnalyseStore(const app::CGraphData& store, const BandSettings& settings);

// The derived series of one store for the graphs, computed when first asked for and again
// when the store's content or the settings change.
class CStoreBands {
public:
    void SetSettings(const BandSettings& settings);
    const BandSettings& Settings() const { return settings_; }
    // Values of a band series at `cell` (per-point series ignore it), one per store point;
    // empty for another number, a cell not analysed or a failed analysis.
    std::span<const float> Values(const app::CGraphData& store, int number, unsigned cell);
    // The analysis behind the values (brought up to date for `store`).
    const StoreTides& Result(const app::CGraphData& store);
    // Forget the results (the store was filled again).
    void Invalidate() { valid_ = false; }

private:
    BandSettings settings_;
    bool valid_ = false;
    const app::CGraphData* store_ = nullptr;
    uint64_t revision_ = 0;   // of the store the result was computed from
    StoreTides result_;
};

} // namespace tides

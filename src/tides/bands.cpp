/*
 * Turns a store into the graphs' tidal series. AnalyseStore picks the cells, checks whether the
 * pressure ever changes, and computes depth averages. It then runs the fit and masks residuals
 * wherever the input was missing, and derives residual and tide speeds for each analysed cell.
 * CStoreBands keeps one StoreTides, keyed by the store's address and revision, and Result
 * recomputes it when the settings or the store change. Values picks one series out of that cached
 * result.
 */
#include "tides/bands.h"

#include <cmath>
#include <cstring>

namespace tides {

namespace {

bool present(float v) { return v != kMissing && std::isfinite(v); }

// The result has the length of east; a point is kMissing when either component is absent or lies
// past the end of north.
std::vector<float> speedOf(const std::vector<float>& east, const std::vector<float>& north) {
    std::vector<float> s(east.size(), kMissing);
    for (std::size_t p = 0; p < east.size() && p < north.size(); ++p)
        if (present(east[p]) && present(north[p])) s[p] = std::hypot(east[p], north[p]);
    return s;
}

} // namespace

int StoreTides::CellIndex(unsigned cell) const {
    for (std::size_t i = 0; i < analysis.cells.size(); ++i)
        if (analysis.cells[i].cell == cell) return static_cast<int>(i);
    return -1;
}

StoreTides AnalyseStore(const app::CGraphData& store, const BandSettings& settings) {
    StoreTides out;
    if (store.Count() == 0) {
        out.error = "No data loaded.";
        return out;
    }
    // Empty settings mean every store cell; numbers not below store.Cells() are dropped, so a list
    // of only such numbers leaves no cells.
    std::vector<unsigned> cells = settings.cells;
    if (cells.empty())
        for (unsigned c = 0; c < store.Cells(); ++c) cells.push_back(c);
    std::vector<unsigned> kept;
    for (unsigned c : cells)
        if (c < store.Cells()) kept.push_back(c);
    cells = std::move(kept);
    // A pressure series that never changes comes from an instrument without the sensor.
    bool pressure = false;
    const auto p = store.Series(app::series::Pressure).values;
    // The loop stops at the first value that differs from the first; an empty or one-point series
    // counts as unchanging.
    for (std::size_t i = 1; i < p.size() && !pressure; ++i) pressure = p[i] != p[0];
    const AnalysisInput input = InputFromStore(store, cells, pressure);
    const std::size_t n = input.times.size();

    out.depth = DepthAverages(store, cells);
    // A point whose east value is absent in every chosen cell loses all four depth components; the
    // loop stops at the shorter of n and the depth series.
    for (std::size_t k = 0; k < n && k < out.depth.east.size(); ++k) {
        bool any = false;
        for (std::size_t i = 0; i < cells.size() && !any; ++i) any = present(input.east[i * n + k]);
        if (!any) out.depth.east[k] = out.depth.north[k] = out.depth.speed[k] = out.depth.direction[k] = kMissing;
    }

    if (!Analyse(input, settings.options, out.analysis, out.error)) return out;
    out.analysed = true;
    out.series = PredictAtStore(out.analysis, store);
    // Residuals are reset to kMissing wherever the input east or north is absent, so the speeds
    // derived next are missing there too.
    for (std::size_t i = 0; i < out.analysis.cells.size(); ++i) {
        for (std::size_t k = 0; k < n; ++k)
            if (!present(input.east[i * n + k]) || !present(input.north[i * n + k]))
                out.series.residualEast[i][k] = out.series.residualNorth[i][k] = kMissing;
        out.residualSpeed.push_back(speedOf(out.series.residualEast[i], out.series.residualNorth[i]));
        out.tideSpeed.push_back(speedOf(out.series.tideEast[i], out.series.tideNorth[i]));
    }
    return out;
}

void CStoreBands::SetSettings(const BandSettings& settings) {
    // Unchanged settings keep the cached result; changed ones only mark it stale, and the next
    // Result recomputes it.
    if (settings == settings_) return;
    settings_ = settings;
    valid_ = false;
}

const StoreTides& CStoreBands::Result(const app::CGraphData& store) {
    // The result is reused only for the same store object at the same revision.
    if (valid_ && store_ == &store && revision_ == store.Revision()) return result_;
    result_ = AnalyseStore(store, settings_);
    store_ = &store;
    revision_ = store.Revision();
    valid_ = true;
    return result_;
}

std::span<const float> CStoreBands::Values(const app::CGraphData& store, int number, unsigned cell) {
    if (!IsBandSeries(number)) return {};
    const StoreTides& r = Result(store);
    switch (number) {
    case band_series::DepthSpeed: return r.depth.speed;
    case band_series::DepthDirection: return r.depth.direction;
    case band_series::DepthEast: return r.depth.east;
    case band_series::DepthNorth: return r.depth.north;
    default: break;
    }
    // Only ResidualSpeed and TideSpeed reach here. They are empty when the analysis failed, the
    // cell was not analysed, or its fit was not made.
    const int i = r.CellIndex(cell);
    if (!r.analysed || i < 0 || !r.analysis.cells[static_cast<std::size_t>(i)].fitted) return {};
    return number == band_series::ResidualSpeed ? std::span<const float>(r.residualSpeed[static_cast<std::size_t>(i)])
                                                : std::span<const float>(r.tideSpeed[static_cast<std::size_t>(i)]);
}

} // namespace tides

// Reading the store for the tidal analysis and the depth averages.
#include "tides/store_series.h"

#include <cmath>
#include <cstdlib>

#include "common/angles.h"

namespace tides {

namespace {

// NaN and infinities count as absent, the same as the kMissing marker.
bool present(float v) { return v != kMissing && std::isfinite(v); }

// Converts the store's millisecond times to days: 43,200,000 ms becomes 0.5.
std::vector<double> storeDays(const app::CGraphData& store) {
    std::vector<double> t(store.Count());
    for (size_t p = 0; p < t.size(); ++p) t[p] = static_cast<double>(store.TimeMs(p)) / 86400000.0;
    return t;
}

bool parseUnsigned(const std::string& s, unsigned long& out) {
    // Only ASCII digits are allowed, so signs, spaces and empty text fail. The 9-digit limit keeps
    // the value below 10^9, which fits in an unsigned long. "0012" is read as 12.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 9) return false;
    out = std::strtoul(s.c_str(), nullptr, 10);
    return true;
}

} // namespace

std::optional<std::vector<unsigned>> ParseCellList(const std::string& text, unsigned cellCount, std::string& error) {
    std::vector<unsigned> out;
    // Marks cells already taken, so duplicates are dropped and the output keeps the order of first
    // appearance: "5,2-3,3" gives 5, 2, 3.
    std::vector<char> seen(cellCount, 0);
    // An empty text selects every cell, from 0 through cellCount-1. If cellCount is 0 the result
    // is an empty list, not an error.
    if (text.empty()) {
        for (unsigned c = 0; c < cellCount; ++c) out.push_back(c);
        return out;
    }
    size_t start = 0;
    while (true) {
        // An empty item, as in "1,,2" or a trailing comma, fails parseUnsigned and reports an
        // error.
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Only the first dash splits the item, so "3-4-5" leaves "4-5" as the upper bound and
        // fails the digit check. "-5" fails because its lower part is empty.
        const size_t dash = item.find('-');
        unsigned long lo = 0, hi = 0;
        bool ok;
        if (dash == std::string::npos) {
            ok = parseUnsigned(item, lo);
            hi = lo;
        } else {
            ok = parseUnsigned(item.substr(0, dash), lo);
            const std::string rest = item.substr(dash + 1);
            // An open range such as "20-" runs to the last cell. With cellCount 0, hi becomes 0
            // and is then rejected as out of range.
            if (rest.empty()) hi = cellCount ? cellCount - 1 : 0;
            else ok = ok && parseUnsigned(rest, hi);
        }
        // A reversed range such as "9-3" is rejected here, before the range check.
        if (!ok || hi < lo) {
            error = "bad cell list item \"" + item + "\" (cells are 0-based numbers or ranges such as 0-9)";
            return std::nullopt;
        }
        // Since lo <= hi, checking hi alone keeps every cell in range. With 10 cells, "8-12"
        // reports "cell 12 is out of range (the file has 10 cells)".
        if (hi >= cellCount) {
            error = "cell " + std::to_string(hi) + " is out of range (the file has " + std::to_string(cellCount) +
                    " cells)";
            return std::nullopt;
        }
        for (unsigned long c = lo; c <= hi; ++c)
            if (!seen[c]) {
                seen[c] = 1;
                out.push_back(static_cast<unsigned>(c));
            }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

AnalysisInput InputFromStore(const app::CGraphData& store, const std::vector<unsigned>& cells, bool pressure) {
    AnalysisInput in;
    in.times = storeDays(store);
    const size_t n = in.times.size();
    in.cells = cells;
    // The series are laid out cell by cell: cell i's n points occupy indices i*n to (i+1)*n-1 in
    // both east and north.
    in.east.resize(cells.size() * n);
    in.north.resize(cells.size() * n);
    for (size_t i = 0; i < cells.size(); ++i) {
        in.distance.push_back(store.CellPosition(cells[i]));
        store.CopyRange(app::series::East, 0, n, cells[i], 1, in.east.data() + i * n);
        store.CopyRange(app::series::North, 0, n, cells[i], 1, in.north.data() + i * n);
    }
    if (pressure) {
        in.pressure.resize(n);
        // The pressure is read as a single series at index 0.
        store.CopyRange(app::series::Pressure, 0, n, 0, 1, in.pressure.data());
    }
    // With data gaps not shown, the store fills a gap by repeating the point before it, value
    // for value: such points are gaps, not measurements.
    const std::vector<float> all = [&] {
        std::vector<float> v(n);
        // The speed at index 0 is used as one more value that has to repeat before a point counts
        // as a gap.
        store.CopyRange(app::series::Speed, 0, n, 0, 1, v.data());
        return v;
    }();
    // Walks backwards from n-1 down to 1, so each comparison sees the earlier point before it
    // could be overwritten with kMissing. For a run A,A,A, points 2 and 1 become missing and point
    // 0 is kept. Point 0 is never marked, and for n of 0 or 1 the loop does nothing.
    for (size_t p = n; p-- > 1;) {
        // With no pressure, the pressure test passes by default and only the velocities and speed
        // decide.
        bool repeat = in.pressure.empty() || in.pressure[p] == in.pressure[p - 1];
        for (size_t i = 0; i < cells.size() && repeat; ++i)
            repeat = in.east[i * n + p] == in.east[i * n + p - 1] && in.north[i * n + p] == in.north[i * n + p - 1];
        // A point counts as a gap only if every selected cell's east and north, the pressure if
        // present, and the speed all equal the previous point's values.
        if (!repeat || all[p] != all[p - 1]) continue;
        for (size_t i = 0; i < cells.size(); ++i) in.east[i * n + p] = in.north[i * n + p] = kMissing;
        if (!in.pressure.empty()) in.pressure[p] = kMissing;
    }
    return in;
}

DepthAverage DepthAverages(const app::CGraphData& store, const std::vector<unsigned>& cells) {
    const size_t n = store.Count();
    DepthAverage d;
    // The sums are kept in double and divided only once per point at the end.
    std::vector<double> se(n, 0.0), sn(n, 0.0);
    d.cellsUsed.assign(n, 0);
    for (unsigned c : cells) {
        const auto east = store.Series(app::series::East, c).values;
        const auto north = store.Series(app::series::North, c).values;
        // A cell whose series is shorter than the store is skipped entirely and adds to no point's
        // count.
        if (east.size() < n || north.size() < n) continue;
        // A cell adds to a point only where both of its components are present there, so east and
        // north are averaged over the same cells.
        for (size_t p = 0; p < n; ++p)
            if (present(east[p]) && present(north[p])) {
                se[p] += east[p];
                sn[p] += north[p];
                ++d.cellsUsed[p];
            }
    }
    // Points that no cell covers keep kMissing in all four outputs.
    d.east.assign(n, kMissing);
    d.north.assign(n, kMissing);
    d.speed.assign(n, kMissing);
    d.direction.assign(n, kMissing);
    for (size_t p = 0; p < n; ++p) {
        if (!d.cellsUsed[p]) continue;
        // Plain mean over the cells used at this point: east values 0.2 and 0.4 give 0.3.
        const double e = se[p] / d.cellsUsed[p], nn = sn[p] / d.cellsUsed[p];
        d.east[p] = static_cast<float>(e);
        d.north[p] = static_cast<float>(nn);
        // Speed is the magnitude of the mean vector, not the mean of the speeds: e=0.3 and n=0.4
        // give 0.5.
        d.speed[p] = static_cast<float>(std::hypot(e, nn));
        d.direction[p] = static_cast<float>(angles::DirectionDegrees(e, nn));
    }
    return d;
}

TideSeries PredictAtStore(const Analysis& a, const app::CGraphData& store) {
    TideSeries out;
    const std::vector<double> t = storeDays(store);
    const size_t n = t.size();
    std::vector<double> tide(n);
    // The result starts as all kMissing, so points where the data is absent, or beyond the end of
    // a shorter data series, stay missing. Elsewhere it is data minus prediction.
    auto residual = [&](const std::vector<double>& pred, std::span<const float> data) {
        std::vector<float> r(n, kMissing);
        for (size_t p = 0; p < n && p < data.size(); ++p)
            if (present(data[p])) r[p] = static_cast<float>(data[p] - pred[p]);
        return r;
    };
    // One entry per a.cells entry, fitted or not, so indices match a.cells. An unfitted cell's
    // four series are all kMissing.
    for (const CellFit& f : a.cells) {
        std::vector<float> te(n, kMissing), tn(n, kMissing), re(n, kMissing), rn(n, kMissing);
        if (f.fitted) {
            PredictTide(a, f.coefEast, t, tide);
            for (size_t p = 0; p < n; ++p) te[p] = static_cast<float>(tide[p]);
            // Computed before the north prediction reuses `tide`, because that call overwrites the
            // buffer the east residual needs.
            re = residual(tide, store.Series(app::series::East, f.cell).values);
            PredictTide(a, f.coefNorth, t, tide);
            for (size_t p = 0; p < n; ++p) tn[p] = static_cast<float>(tide[p]);
            rn = residual(tide, store.Series(app::series::North, f.cell).values);
        }
        out.tideEast.push_back(std::move(te));
        out.tideNorth.push_back(std::move(tn));
        out.residualEast.push_back(std::move(re));
        out.residualNorth.push_back(std::move(rn));
    }
    // Without a fitted pressure both pressure vectors stay empty; SeriesCsv checks this emptiness.
    if (a.pressure.fitted) {
        PredictTide(a, a.pressure.coef, t, tide);
        out.tidePressure.assign(n, 0.0f);
        for (size_t p = 0; p < n; ++p) out.tidePressure[p] = static_cast<float>(tide[p]);
        out.residualPressure = residual(tide, store.Series(app::series::Pressure, 0).values);
    }
    return out;
}

} // namespace tides

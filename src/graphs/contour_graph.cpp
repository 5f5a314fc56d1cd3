/*
 * Builds a contour view of a store's per-cell series (time across, profile axis up, value as
 * colour) and routes clicks, hover and playback onto that grid. SetType picks the quantity and its
 * default colour range. SetFrame takes the grid geometry from a store into source_, and for tidal
 * quantities it first copies the analysis values into derived_. SetData then runs SetFrame, fits
 * the automatic colour range when one is pending and hands the series and grid to the chart. Time
 * and cell selections live in two CAnnotations lists. Those lists are moved into the base
 * annotation lists before storing and rebuilt from them after loading.
 */
#include "graphs/contour_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "files/system_time.h"

namespace graphs {

namespace {

// Sign of the profile axis for cells going away from the instrument.
double axisSign(const app::CGraphData& store) {
    // Depth axis: down-looking gives +1 and up-looking gives -1. Distance axis: the signs are
    // reversed.
    if (store.DepthAxis()) return store.DownLooking() ? 1.0 : -1.0;
    return store.DownLooking() ? -1.0 : 1.0;
}

} // namespace

void CPEContourGraph::InitChart() {
    CPEGraph::InitChart();
    yTitle = "Distance (m)";
    if (!chart_) return;
    chart_->SetDataLayout(DataLayout::TimeSeries);
}

void CPEContourGraph::SetType(int series) {
    quantity_ = series;
    const std::string title = QuantityTitle(series);
    yTitle = "Distance (m)";
    zTitle = title;
    float lo = 0, hi = 1;
    // lo and hi start at 0 and 1, so a quantity without a default range keeps 0..1.
    DefaultColourRange(series, lo, hi);
    zScaleType = ScaleTypeLinear;
    // Setting autoPending_ makes the next SetData replace this default range with one fitted to
    // the data, unless the range is fixed.
    autoPending_ = true;
    // The source keeps the same range as the z scale, so the raster classifies values against what
    // the axis shows.
    source_.zMin = lo;
    source_.zMax = hi;
    if (chart_) {
        chart_->SetMainTitle(title);
        chart_->SetWorkingBand(0);
        chart_->SetAxisTitle(graphs::Axis::Left, yTitle);
        chart_->SetAxisTitle(graphs::Axis::Z, title);
        chart_->SetScaleType(graphs::Axis::Z, ScaleTypeLinear);
    }
    SetZScale(ScaleManualMinMax, lo, hi);
}

ContourSource CPEContourGraph::Geometry(const app::CGraphData& store, int series, float zMin, float zMax) {
    ContourSource src;
    src.zMin = zMin;
    src.zMax = zMax;
    const std::size_t points = store.Count();
    // With no points, no cells or a series that is not per cell, the source keeps a null values
    // pointer; ColumnAt, CellAt, ReadoutText and OnClick all treat that as "no grid".
    if (points == 0 || store.Cells() == 0 || !app::IsCellSeries(series)) return src;
    const app::CGraphData::SeriesView first = store.Series(series, 0);
    if (first.values.empty()) return src;
    src.values = first.values.data();
    src.cellStride = store.SeriesStride();
    src.points = points;
    src.cells = store.Cells();
    src.times = first.times.data();
    // Example: a 600 s interval gives 600 / 86400 ≈ 0.006944 days. The columns then run from the
    // first time minus 0.003472 to the last time plus 0.003472, one interval wide per point.
    src.intervalDays = store.AveragingIntervalSeconds() / 86400.0;
    src.xStart = first.times.front() - src.intervalDays / 2;
    src.xStop = first.times[points - 1] + src.intervalDays / 2;
    const double sign = axisSign(store);
    src.rowStep = sign * store.CellSize();
    // Example: CellPosition(0) = 2.0, CellSize = 1.0, sign +1 gives rowStep 1.0 and rowFirstCentre
    // 1.5. Cell c is then at 1.5 + c. With sign -1 it is at 2.5 - c.
    src.rowFirstCentre = store.CellPosition(0) - sign * store.CellSize() / 2;
    src.inverted = store.DownLooking();
    return src;
}

void CPEContourGraph::SetFrame(const app::CGraphData& store) {
    store_ = &store;
    // cellBase_ is the number shown for cell 0 in the "Cell" labels and the "|RC" selection texts.
    cellBase_ = store.FirstCellAtBlanking() ? 0 : 1;
    if (tides::IsBandCellSeries(quantity_)) {
        // The store's grid with the analysis' values in place of a store series.
        source_ = Geometry(store, app::series::East, source_.zMin, source_.zMax);
        const std::size_t points = source_.points;
        // Each cell's row is pre-filled with the missing value, so a cell whose analysis returns
        // fewer than points values shows black at the end instead of stale data.
        derived_.assign(points * source_.cells, kContourMissingValue);
        for (unsigned c = 0; c < source_.cells; ++c) {
            const std::span<const float> v = tides_.Values(store, quantity_, c);
            std::copy_n(v.begin(), std::min(points, v.size()), derived_.begin() + static_cast<std::ptrdiff_t>(c * points));
        }
        source_.values = derived_.empty() ? nullptr : derived_.data();
        // derived_ is laid out cell after cell with no padding, so the stride is the point count
        // rather than the store's SeriesStride.
        source_.cellStride = points;
    } else {
        source_ = Geometry(store, quantity_, source_.zMin, source_.zMax);
    }
    yTitle = store.DepthAxis() ? "Depth (m)" : "Distance (m)";
    if (!chart_) return;
    chart_->SetWorkingBand(0);
    chart_->SetAxisTitle(graphs::Axis::Left, yTitle);
    chart_->SetYInverted(source_.inverted);
    if (source_.points > 0) {
        // The y bounds reach half a step beyond the first and last cell centres. Example:
        // rowFirstCentre 1.5, rowStep -1, 10 cells gives a = 2.0 and b = -8.0, so the bounds are
        // -8..2. min/max handles a negative step.
        const double a = source_.rowFirstCentre - source_.rowStep / 2;
        const double b = source_.rowFirstCentre + source_.rowStep * (source_.cells - 0.5);
        SetXBounds(source_.xStart, source_.xStop);
        SetYBounds(std::min(a, b), std::max(a, b));
        SetXScale(ScaleTypeLinear, ScaleManualMinMax, source_.xStart, source_.xStop);
        SetYScale(ScaleTypeLinear, ScaleManualMinMax, std::min(a, b), std::max(a, b));
    }
}

void CPEContourGraph::SetData(const app::CGraphData& store) {
    SetFrame(store);
    if (!chart_) return;
    // autoPending_ is cleared only when AutoColourRange succeeds, so a store with no usable values
    // retries on the next SetData.
    if (autoPending_ && !colourFixed_ && source_.points > 0) {
        float lo = 0, hi = 0;
        if (AutoColourRange(source_.values, source_.cellStride, source_.points, source_.cells, lo, hi)) {
            SetZScale(ScaleManualMinMax, lo, hi);
            autoPending_ = false;
        }
    }
    // The source takes the chart's current z range (zMin, zMax), which the automatic fit or an
    // earlier manual scale has just set.
    source_.zMin = static_cast<float>(zMin);
    source_.zMax = static_cast<float>(zMax);

    chart_->SetDataLayout(DataLayout::TimeSeries);
    chart_->SetPointCount(source_.points);
    chart_->SetSeriesCount(static_cast<int>(source_.cells));
    for (unsigned c = 0; c < source_.cells; ++c) {
        chart_->SetSeriesLabel(static_cast<int>(c), "Cell " + std::to_string(c + cellBase_));
        const std::span<const double> x(source_.times, source_.points);
        // Each series reads its cell's row of the value block: cell c starts at c * cellStride.
        const std::span<const float> y(source_.values + static_cast<std::size_t>(c) * source_.cellStride, source_.points);
        chart_->SetSeriesData(static_cast<int>(c), x, y);
    }
    if (source_.points > 0)
        chart_->SetContour(source_);
    else
        chart_->ClearContour();
    // The overlay is rebuilt after SetFrame because its size comes from the new points and cells.
    pushOverlay();
    ApplyAnnotations();
    Refresh();
}

void CPEContourGraph::SetQcOverlay(const QcOverlayChoice& choice) {
    qcChoice_ = choice;
    pushOverlay();
    if (chart_) chart_->Repaint();
}

void CPEContourGraph::SetQcResults(std::shared_ptr<const qartod::Results> results) {
    qcResults_ = std::move(results);
    pushOverlay();
    if (chart_) chart_->Repaint();
}

void CPEContourGraph::pushOverlay() {
    overlay_.clear();
    overlayLegend_.clear();
    // No flags are computed until both a QC run and a grid exist; an empty overlay_ removes the
    // overlay from the chart.
    if (qcResults_ && source_.values)
        overlay_ = OverlayFlags(*qcResults_, qcChoice_, source_.points, source_.cells, overlayLegend_);
    if (!chart_) return;
    if (overlay_.empty()) chart_->ClearContourOverlay();
    else chart_->SetContourOverlay({overlay_.data(), source_.points, source_.cells, overlayLegend_});
}

std::string CPEContourGraph::ReadoutText(double x, double y) const {
    if (!source_.values || source_.points == 0) return {};
    std::size_t point = 0;
    unsigned cell = 0;
    // CellAt fails when the position lies outside the column or row span, and the read-out is then
    // empty.
    if (!ContourRaster::CellAt(source_, x, y, point, cell)) return {};
    files::CSystemTime t;
    if (!t.SetOleDate(source_.times[point])) return {};
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    // -1 lets strftime's locale date ignore daylight saving. The time of day is formatted
    // separately from the raw fields.
    tm.tm_isdst = -1;
    char date[64] = "", clock[32] = "";
    std::strftime(date, sizeof date, "%x", &tm);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    // Example: rowFirstCentre 1.5, rowStep -1, cell 3 gives a distance of -1.5.
    const double dist = source_.rowFirstCentre + source_.rowStep * cell;
    const float value = source_.values[static_cast<std::size_t>(cell) * source_.cellStride + point];
    char out[192];
    std::snprintf(out, sizeof out, kReadoutFormat, date, clock, dist, static_cast<double>(value));
    return out;
}

void CPEContourGraph::OnMouseMove(double x, double y) {
    if (chart_) chart_->ShowReadout(ReadoutText(x, y));
}

void CPEContourGraph::SetPositionMarker(long point) {
    // An out-of-range point, or no grid, stores -1, and ExtraAnnotations then draws no marker.
    marker_ = (source_.times && point >= 0 && static_cast<std::size_t>(point) < source_.points) ? point : -1;
    ApplyAnnotations();
    if (chart_) chart_->Repaint();
}

void CPEContourGraph::ExtraAnnotations(std::vector<LineAnnotation>& h, std::vector<LineAnnotation>& v) const {
    for (const CAnnotations::Selection& s : times_.Items()) v.push_back({s.position, 0, 0, s.colour, s.text});
    for (const CAnnotations::Selection& s : cells_.Items()) h.push_back({s.position, 0, 0, s.colour, s.text});
    if (marker_ >= 0 && source_.times && static_cast<std::size_t>(marker_) < source_.points)
        v.push_back({source_.times[marker_], 0, 0, markerColour_, "|TP" + std::to_string(marker_ + 1)});
}

CPEContourGraph::ClickResult CPEContourGraph::OnClick(double x, double y, int mode, bool shift) {
    ClickResult r;
    if (!source_.values || source_.points == 0) return r;
    // Shift switches any mode to cell picking. Without Shift, profile mode and no mode both pick
    // times.
    const bool cellClick = mode == ModeTimeSeries || shift;
    if (!cellClick) {
        const long long column = ContourRaster::ColumnAt(source_, x);
        if (column < 0) return r;
        const long point = static_cast<long>(column);
        // A click on a column that is already selected removes it; otherwise it is added. If Add
        // fails (negative result), nothing is reported as changed.
        if (const int i = times_.Find(point); i >= 0)
            times_.Remove(i);
        else if (times_.Add(source_.times[point], point, "|TP" + std::to_string(point + 1)) < 0)
            return r;
        r.timeSelectionsChanged = true;
        // Only profile mode moves the playback position to the clicked point, and it does so
        // whether the time was added or removed.
        if (mode == ModeProfile) r.movePosition = point;
    } else {
        const int row = ContourRaster::RowAt(source_, y);
        if (row < 0) return r;
        if (const int i = cells_.Find(row); i >= 0)
            cells_.Remove(i);
        else if (cells_.Add(source_.rowFirstCentre + source_.rowStep * row, row,
                            "|RC" + std::to_string(row + cellBase_)) < 0)
            return r;
        r.cellSelectionsChanged = true;
    }
    ApplyAnnotations();
    Refresh();
    return r;
}

void CPEContourGraph::OnBeforeStore() {
    // Cell selections go into the horizontal list and time selections into the vertical list. Each
    // carries its stored point or cell as the annotation's integer attribute.
    hAnnotations_.clear();
    vAnnotations_.clear();
    for (const CAnnotations::Selection& s : cells_.Items())
        AddAnnotation(true, s.position, s.text, s.colour, 0, static_cast<int>(s.value));
    for (const CAnnotations::Selection& s : times_.Items())
        AddAnnotation(false, s.position, s.text, s.colour, 0, static_cast<int>(s.value));
}

void CPEContourGraph::OnRecordLoaded() {
    cells_.Clear();
    times_.Clear();
    // The lists are read back in the same horizontal = cell, vertical = time pairing that
    // OnBeforeStore wrote. They are then cleared so they only serve as the stored form.
    for (const CPEAnnotation& a : hAnnotations_) cells_.AddRestored(a.position, a.attribute, a.text, a.colour);
    for (const CPEAnnotation& a : vAnnotations_) times_.AddRestored(a.position, a.attribute, a.text, a.colour);
    hAnnotations_.clear();
    vAnnotations_.clear();
    // A loaded record has no playback position, so the marker is hidden until SetPositionMarker is
    // called.
    marker_ = -1;
}

void CPEContourGraph::ClearTimeSelections() {
    times_.Clear();
    ApplyAnnotations();
}

void CPEContourGraph::ClearCellSelections() {
    cells_.Clear();
    ApplyAnnotations();
}

} // namespace graphs

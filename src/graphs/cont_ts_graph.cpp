/*
 * Builds the bands of the time-series graph from the band catalogue and hands them their data. A
 * band fill clears the band and then adds either one series per cell selection or the catalogue's
 * series for its type, skipping series of beams the instrument lacks. SetContext must come before
 * bands are filled, because FillAxis passes on its selections, cell base and beam count. SetData
 * gives every series the Battery series' times, shifted by the time offset, along with its own
 * values, attaches QC flags that belong to the same store, and then fixes the x range.
 * OnRecordLoaded recovers each band's type and right-axis count from bands read back from a
 * workspace.
 */
#include "graphs/cont_ts_graph.h"

#include <algorithm>
#include <cstring>

#include "app/cont_ts_doc.h"

namespace graphs {

namespace {

double oleOf(const files::CSystemTime& t) {
    double d = 0;
    // A date that cannot be converted becomes 0.0, so SetData then uses day 0 as that end of the
    // range.
    return t.GetOleDate(d) ? d : 0.0;
}

} // namespace

void CContTSGraph::InitChart() {
    CPEGraph::InitChart();
    // The base initialisation can leave no chart, and there is then nothing to set.
    if (!chart_) return;
    chart_->SetDataLayout(DataLayout::TimeSeries);
    chart_->SetMainTitle(kTitle);
}

void CContTSGraph::SetContext(const CAnnotations* cellSelections, int cellBase, int beams) {
    // Only the pointer is kept, so the selections must outlive every later band fill.
    selections_ = cellSelections;
    base_ = cellBase;
    beams_ = beams;
}

bool CContTSGraph::IsPerCellType(int graphType) const {
    const BandSpec* band = FindBandSpec(graphType);
    return band && band->perCell;
}

bool FillTimeSeriesBand(CPEAxis& axis, int cell, const CAnnotations* selections, int base, int beams) {
    const BandSpec* band = FindBandSpec(axis.graphType);
    if (!band) return false;
    // Clearing first makes a refill replace the band's series instead of adding to them.
    axis.series.clear();
    axis.extraSubsets = 0;
    axis.SetLabels(band->leftTitle, band->rightTitle);
    axis.SetLeftScale(ScaleTypeLinear, band->leftControl, band->leftMin, band->leftMax);
    axis.SetRightScale(ScaleTypeLinear, band->rightControl, band->rightMin, band->rightMax);
    axis.statusLines = band->statusLines;
    axis.rightSeries = 0;

    // A per-selection band repeats its first series spec once for each selection, in that
    // selection's colour. Without selections the band stays empty but still counts as filled.
    if (band->perSelection) {
        const BandSeriesSpec& q = band->series.front();
        if (selections) {
            for (const CAnnotations::Selection& sel : selections->Items()) {
                CPESubset* s = axis.AddSeries(q.number);
                // Once AddSeries returns null, the remaining selections get no series.
                if (!s) break;
                s->label = q.label;
                s->SetCellLabel(static_cast<int>(sel.value), base);
                s->SetColour(sel.colour);
                s->plottingMethod = PlotLine;
            }
        }
        return true;
    }

    for (const BandSeriesSpec& q : band->series) {
        // A beam of 0 ties the series to no beam. A beam-4 series is skipped on a three-beam
        // instrument.
        if (q.beam > 0 && q.beam > beams) continue;
        CPESubset* s = axis.AddSeries(q.number);
        if (!s) break;
        s->label = q.label;
        // Only cell series keep the band's cell; the others get -1, which SetData reads as cell 0.
        s->cell = app::IsCellSeries(q.number) ? cell : -1;
        if (q.cellLabel) s->SetCellLabel(cell, base);
        s->SetColour(q.colour);
        s->plottingMethod = q.points ? PlotPoints : PlotLine;
        // Counts the right-flagged series; the chart draws that many of the band's last series
        // against the right axis.
        if (q.right) ++axis.rightSeries;
    }
    return true;
}

bool CContTSGraph::FillAxis(CPEAxis& axis, int cell) { return FillTimeSeriesBand(axis, cell, selections_, base_, beams_); }

void CContTSGraph::RebuildSelectionBands() {
    for (auto& a : axes_) {
        const BandSpec* band = FindBandSpec(a->graphType);
        // The per-selection fill ignores the cell, so 0 is passed. Per-cell bands are left as they
        // are.
        if (band && band->perSelection) FillTimeSeriesBand(*a, 0, selections_, base_, beams_);
    }
    ApplyLayout();
}

bool CContTSGraph::BandShown(int graphType) const {
    for (const auto& a : axes_)
        if (a->graphType == graphType) return true;
    return false;
}

CPEAxis* CContTSGraph::AddBandForQuantity(int contourQuantity) {
    for (const auto& a : axes_) {
        const BandSpec* band = FindBandSpec(a->graphType);
        // While any per-selection band is shown, no band is added.
        if (band && band->perSelection) return nullptr;
    }
    const int type = PerCellBandForQuantity(contourQuantity);
    return type < 0 ? nullptr : AddGraph(type);
}

void CContTSGraph::AdoptTimeRange(double xMin, double xMax) {
    SetXScale(ScaleTypeLinear, ScaleManualMinMax, xMin, xMax);
    Refresh();
}

int InferBandType(const CPEAxis& axis) {
    // A band without series gives -1, so the first type whose titles match is taken.
    const int first = axis.series.empty() ? -1 : axis.series.front().seriesNumber;
    for (int t = 0; t <= kLastBandType; ++t) {
        const BandSpec* band = FindBandSpec(t);
        if (!band || axis.leftLabel != band->leftTitle || axis.rightLabel != band->rightTitle) continue;
        // Bands of one title differ by their first series (velocity bands 1 to 3).
        if (first >= 0 && first != band->series.front().number) continue;
        return t;
    }
    return -1;
}

void CContTSGraph::OnRecordLoaded() {
    for (auto& a : axes_) {
        a->graphType = InferBandType(*a);
        const BandSpec* band = FindBandSpec(a->graphType);
        a->statusLines = band && band->statusLines;
        // Rebuilt from the band's series that the catalogue flags as right-axis series.
        a->rightSeries = 0;
        if (band)
            for (const CPESubset& s : a->series)
                for (const BandSeriesSpec& q : band->series)
                    if (q.number == s.seriesNumber && q.right) ++a->rightSeries;
    }
}

void CContTSGraph::SetData(const app::CGraphData& store, double xStart, double xStop, double timeOffset) {
    if (!chart_) return;
    chart_->SetDataLayout(DataLayout::TimeSeries);
    const std::size_t points = store.Count();
    chart_->SetPointCount(points);
    chart_->SetSeriesCount(SeriesTotal());
    std::span<const double> times;
    if (points > 0) {
        // The Battery series' times serve as x for every series.
        const app::CGraphData::SeriesView any = store.Series(app::series::Battery);
        times = any.times;
        if (timeOffset != 0) {
            // The shifted copy lives in a member, so the span handed to the chart stays valid
            // after this call returns.
            shiftedTimes_.assign(times.begin(), times.end());
            for (double& t : shiftedTimes_) t += timeOffset;
            times = shiftedTimes_;
        }
    }
    for (const auto& a : axes_)
        for (const CPESubset& s : a->series) {
            const unsigned cell = s.cell < 0 ? 0u : static_cast<unsigned>(s.cell);
            const std::span<const float> values = tides::IsBandSeries(s.seriesNumber)
                                                      ? tides_.Values(store, s.seriesNumber, cell)
                                                      : store.Series(s.seriesNumber, cell).values;
            if (values.empty())
                chart_->SetSeriesData(s.subsetIndex, {}, {});
            else
                chart_->SetSeriesData(s.subsetIndex, times.first(std::min(times.size(), values.size())),
                                      values.first(std::min(times.size(), values.size())));
            std::span<const uint8_t> flags;
            // Flags apply only to results of this same store with the same point count; otherwise
            // an empty span clears the marks.
            if (qcResults_ && qcStore_ == &store && qcResults_->points == points)
                flags = SeriesFlags(*qcResults_, s.seriesNumber, cell);
            chart_->SetSeriesFlags(s.subsetIndex, flags);
        }
    // Neighbouring points more than 2.5 averaging intervals apart are not joined. With 600 s
    // intervals this is 2.5 × 600 / 86400 ≈ 0.0174 days, or 25 minutes.
    chart_->SetDataSpacing(2.5 * store.AveragingIntervalSeconds() / 86400.0);
    // The loaded span is the data range a manual x range may not leave.
    SetXBounds(std::min(xStart, xStop) + timeOffset, std::max(xStart, xStop) + timeOffset);
    // The bounds above are sorted, but the shown range keeps start and stop as given.
    SetXScale(ScaleTypeLinear, ScaleManualMinMax, xStart + timeOffset, xStop + timeOffset);
    Refresh();
}

void CContTSGraph::SetQcResults(std::shared_ptr<const qartod::Results> results, const app::CGraphData* store) {
    qcResults_ = std::move(results);
    qcStore_ = store;
}

void CContTSGraph::SetData(app::CContTSDoc& doc) {
    if (doc.rawPings) {
        // An empty ping store falls through to the time-series store.
        if (const app::CGraphData* pings = doc.PingStore(); pings && pings->Count() > 0) {
            SetData(*pings, pings->Time(0), pings->Time(pings->Count() - 1), doc.timeOffset);
            return;
        }
    }
    SetData(doc.TimeSeries(), oleOf(doc.FirstTime()), oleOf(doc.LastTime()), doc.timeOffset);
}

} // namespace graphs

/*
 * Keeps one band, index 0, whose series each stand for one time selection: x is the chosen
 * quantity at that selection's point and y is the cell positions. SetType stores the quantity that
 * both RebuildProfileBand and SetData use. RebuildProfileBand creates the series and re-lays out
 * the chart, and SetData then fills them, so SetData must follow a rebuild for the series count to
 * match the selections. Bands read from a workspace are given their graph type again after
 * loading.
 */
#include "graphs/profile_graph.h"

namespace graphs {

void CProfileGraph::InitChart() {
    CPEGraph::InitChart();
    yTitle = "Distance (m)";
    zTitle.clear();
    if (!chart_) return;
    chart_->SetDataLayout(DataLayout::Profile);
    chart_->SetMainTitle(kNoProfile);
    chart_->SetXAxisTitle(kNoDataLabel);
}

// Any other type makes AddGraph refuse the band. The empty right label means the band has no right
// axis.
bool CProfileGraph::FillAxis(CPEAxis& axis, int) {
    if (axis.graphType != kProfileBand) return false;
    axis.SetLabels("Depth (m)", "");
    axis.SetLeftScale(ScaleTypeLinear, ScaleAuto, 0, 100);
    return true;
}

// The record does not carry graph types, so each band read back is marked as the profile band
// again; otherwise FindGraph would not match it.
void CProfileGraph::OnRecordLoaded() {
    for (auto& a : axes_) a->graphType = kProfileBand;
}

void CProfileGraph::EnsureProfileBand() {
    if (axes_.empty()) AddGraph(kProfileBand);
}

// The quantity is stored before the chart check, so a later rebuild or SetData uses it even when
// no chart is bound yet.
void CProfileGraph::SetType(int series) {
    quantity_ = series;
    const std::string title = QuantityTitle(series);
    if (!chart_) return;
    chart_->SetMainTitle(title);
    chart_->SetXAxisTitle(title);
    if (CPEAxis* a = Axis(0)) a->leftLabel = "Distance (m)";
    chart_->SetWorkingBand(0);
    chart_->SetAxisTitle(graphs::Axis::Left, "Distance (m)");
}

void CProfileGraph::RebuildProfileBand(const CAnnotations& timeSelections) {
    EnsureProfileBand();
    CPEAxis* a = Axis(0);
    if (!a) return;
    // Clearing the series and the extra-subset count lets the non-appending AddSeries add again.
    // For example, three selections give Prof1, Prof2 and Prof3; the loop stops early if AddSeries
    // refuses one.
    a->series.clear();
    a->extraSubsets = 0;
    for (int i = 0; i < timeSelections.Count(); ++i) {
        CPESubset* s = a->AddSeries(quantity_);
        if (!s) break;
        s->label = "Prof" + std::to_string(i + 1);
        s->cell = -1;
        s->SetColour(timeSelections[i].colour);
        s->plottingMethod = PlotLine;
    }
    ApplyLayout();
}

void CProfileGraph::SetData(app::CGraphData& store, const CAnnotations& timeSelections, const std::string& timeText) {
    if (!chart_) return;
    CPEAxis* a = Axis(0);
    // Without a band there are no series, so the loop is skipped and only titles, inversion and
    // subtitle are set.
    const std::size_t n = a ? a->series.size() : 0;
    xs_.resize(n);
    ys_.resize(n);
    chart_->SetDataLayout(DataLayout::Profile);
    chart_->SetPointCount(store.Cells());
    for (std::size_t i = 0; i < n; ++i) {
        CPESubset& s = a->series[i];
        s.seriesNumber = quantity_;
        xs_[i].clear();
        ys_[i].clear();
        // A series with no selection, a negative point or no profile values gets empty vectors,
        // which clears its earlier curve.
        if (static_cast<int>(i) < timeSelections.Count()) {
            const long point = timeSelections[static_cast<int>(i)].value;
            if (point >= 0 && store.Profile(quantity_, static_cast<std::size_t>(point)) > 0) {
                const auto& v = store.ProfileValues();
                xs_[i].assign(v.begin(), v.end());
                ys_[i] = store.ProfilePositions();
            }
        }
        chart_->SetSeriesData(s.subsetIndex, xs_[i], ys_[i]);
    }
    const char* yLabel = store.DepthAxis() ? "Depth (m)" : "Distance (m)";
    yTitle = yLabel;
    if (a) a->leftLabel = yLabel;
    chart_->SetWorkingBand(0);
    chart_->SetAxisTitle(graphs::Axis::Left, yLabel);
    chart_->SetYInverted(store.DownLooking());
    chart_->SetSubTitle(timeText);
    Refresh();
}

// The band's left scale becomes a manual min/max range and is pushed at once.
void CProfileGraph::AdoptProfileRange(double yMin, double yMax) {
    EnsureProfileBand();
    if (CPEAxis* a = Axis(0)) {
        a->SetLeftScale(ScaleTypeLinear, ScaleManualMinMax, yMin, yMax);
        ApplyBandScales(0);
    }
    Refresh();
}

} // namespace graphs

/*
 * Keeps a time-series graph's model in CPEGraph, which owns a list of bands (CPEAxis), each with
 * its subsets (CPESubset), plus horizontal and vertical annotation lists. It mirrors that model
 * into an IChart whenever one is attached. ApplyLayout is the full push: it sets series counts and
 * band shares, then has each band renumber its subsets from a running offset so subset indices
 * stay contiguous across bands. Serialize writes the model and the chart's saved state block. When
 * no chart is attached on load, the block is kept pending until LoadPendingState hands it over.
 */
#include "graphs/pe_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "files/system_time.h"
#include "platform/prompter.h"

namespace graphs {

namespace {

// The same call both stores and loads. On store the current colour is written through v, and on
// load v is read and written back into c.
void exchangeColour(platform::CArchive& ar, Rgb& c) {
    int32_t v = static_cast<int32_t>(c);
    ar.exchange(v);
    c = static_cast<Rgb>(v);
}

void exchangeFlag(platform::CArchive& ar, bool& b) {
    int32_t v = b ? 1 : 0;
    ar.exchange(v);
    b = v != 0;
}

// Smallest record sizes, to refuse counts that the rest of the file cannot hold.
constexpr std::size_t kMinSubsetBytes = 6 * 4 + 1 + 5 * 4;
constexpr std::size_t kMinAxisBytes = 3 * 4 + 2 + 2 * (4 + 4 + 8 + 8) + 2;
constexpr std::size_t kMinAnnotationBytes = 2 * 4 + 1 + 3 * 4 + 8 + 4;

bool countFits(platform::CArchive& ar, std::size_t count, std::size_t minBytes) {
    // Dividing the remaining bytes avoids overflowing count times minBytes. For example, 300 bytes
    // left and minBytes 45 allow at most 6, so a count of 10 fails the archive.
    if (count > ar.remaining() / minBytes) {
        ar.setFailed();
        return false;
    }
    return true;
}

} // namespace

void ClampRange(double& minimum, double& maximum, double lower, double upper) {
    // Each end is only narrowed towards its bound. A minimum above the maximum is not reordered.
    if (minimum < lower) minimum = lower;
    if (maximum > upper) maximum = upper;
}

std::vector<LineAnnotation> StatusLines(int band) {
    static const char* texts[4] = {"|lBad power", "|lBreak", "|lPower up", "|lRTC Alarm"};
    std::vector<LineAnnotation> lines;
    // Four lines at positions 1 to 4 of the given band, one per status flag of the system band.
    for (int i = 0; i < 4; ++i) lines.push_back({static_cast<double>(i + 1), band, 8, colours::LightGrey, texts[i]});
    return lines;
}

// ---- CPESubset

void CPESubset::SetCellLabel(int c, int base) {
    cell = c;
    // The number is appended on every call, so a second call adds a second number. Cell 0 with
    // base 1 turns "Speed" into "Speed 1".
    label += " " + std::to_string(c + base);
}

void CPESubset::Apply(IChart& chart) const {
    chart.SetSeriesLabel(subsetIndex, label);
    chart.SetSeriesLineColour(subsetIndex, lineColour);
    chart.SetSeriesPointColour(subsetIndex, pointColour);
    chart.SetSeriesLineStyle(subsetIndex, lineStyle);
    chart.SetSeriesPointStyle(subsetIndex, pointStyle);
    chart.SetSeriesMethod(subsetIndex, plottingMethod);
}

bool CPESubset::Serialize(platform::CArchive& ar) {
    // The field order here is the record layout, and it is the same for loading and storing.
    ar.exchange(seriesNumber);
    ar.exchange(subsetIndex);
    ar.exchange(cell);
    exchangeFlag(ar, ownPlottingMethod);
    exchangeFlag(ar, drawn);
    exchangeFlag(ar, inLegend);
    ar.exchange(label);
    exchangeColour(ar, lineColour);
    exchangeColour(ar, pointColour);
    ar.exchange(plottingMethod);
    ar.exchange(lineStyle);
    ar.exchange(pointStyle);
    return ar.ok();
}

// ---- CPEAxis

CPESubset* CPEAxis::AddSeries(int number, bool append) {
    // A plain add is refused once any appended subsets exist. Appended subsets are counted in
    // extraSubsets, which is serialized with the band.
    if (!append && extraSubsets > 0) return nullptr;
    if (append) ++extraSubsets;
    CPESubset s;
    s.seriesNumber = number;
    // The index assumes firstSubset is current. ApplyLayout renumbers all subsets anyway, and the
    // returned pointer is invalidated by the next add.
    s.subsetIndex = firstSubset + static_cast<int>(series.size());
    series.push_back(std::move(s));
    return &series.back();
}

void CPEAxis::SetLeftScale(int type, int control, double minimum, double maximum) {
    leftScaleType = type;
    leftScaleControl = control;
    leftMin = minimum;
    leftMax = maximum;
}

void CPEAxis::SetRightScale(int type, int control, double minimum, double maximum) {
    rightScaleType = type;
    rightScaleControl = control;
    rightMin = minimum;
    rightMax = maximum;
}

void CPEAxis::SetLabels(const std::string& left, const std::string& right) {
    leftLabel = left;
    rightLabel = right;
}

void CPEAxis::Apply(IChart& chart, int index, int first) {
    axisIndex = index;
    firstSubset = first;
    chart.SetWorkingBand(index);
    // The chart works on one band at a time, so the working band must be selected before any of
    // the scale and title calls below.
    chart.SetScaleControl(graphs::Axis::Right, rightScaleControl);
    chart.SetScaleControl(graphs::Axis::Left, leftScaleControl);
    chart.SetScaleLimits(graphs::Axis::Left, leftMin, leftMax);
    chart.SetScaleLimits(graphs::Axis::Right, rightMin, rightMax);
    chart.SetAxisTitle(graphs::Axis::Right, rightLabel);
    chart.SetScaleType(graphs::Axis::Right, rightScaleType);
    chart.SetAxisTitle(graphs::Axis::Left, leftLabel);
    chart.SetScaleType(graphs::Axis::Left, leftScaleType);
    // The right-axis series count is capped at the number of series, so a stale count cannot point
    // past the band.
    chart.SetRightAxisSeries(std::min<int>(rightSeries, static_cast<int>(series.size())));
    for (std::size_t i = 0; i < series.size(); ++i) {
        // Renumbering from first keeps subset indices contiguous with those of the preceding
        // bands.
        series[i].subsetIndex = first + static_cast<int>(i);
        series[i].Apply(chart);
    }
}

bool CPEAxis::Serialize(platform::CArchive& ar) {
    ar.exchange(axisIndex);
    ar.exchange(firstSubset);
    ar.exchange(extraSubsets);
    ar.exchange(leftLabel);
    ar.exchange(rightLabel);
    ar.exchange(leftScaleType);
    ar.exchange(leftScaleControl);
    ar.exchange(leftMin);
    ar.exchange(leftMax);
    ar.exchange(rightScaleType);
    ar.exchange(rightScaleControl);
    ar.exchange(rightMin);
    ar.exchange(rightMax);
    if (ar.IsStoring()) {
        ar.writeCount(series.size());
        for (CPESubset& s : series) s.Serialize(ar);
        return ar.ok();
    }
    // On load the stored count is checked against the bytes left before series is cleared, so a
    // bad count leaves the old subsets in place.
    const std::size_t n = ar.readCount();
    if (!ar.ok() || !countFits(ar, n, kMinSubsetBytes)) return false;
    series.clear();
    series.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        CPESubset s;
        // A failing subset stops the read with series holding only the subsets read so far.
        // CPEGraph::Serialize reads into a fresh band, so this partial state is discarded there.
        if (!s.Serialize(ar)) return false;
        series.push_back(std::move(s));
    }
    return ar.ok();
}

// ---- CPEAnnotation

bool CPEAnnotation::Serialize(platform::CArchive& ar) {
    ar.exchange(index);
    ar.exchange(kind);
    ar.exchange(text);
    exchangeColour(ar, colour);
    ar.exchange(lineType);
    ar.exchange(shown);
    ar.exchange(position);
    ar.exchange(attribute);
    return ar.ok();
}

// ---- CPEGraph

std::vector<ChartMenuItem> CPEGraph::ContextMenuItems() {
    // The positions of these items are the Menu indices used by SetupContextMenu and
    // HandleMenuItem; "|" entries are separators.
    return {
        {"Refresh Window", false, false, false}, {"|", true, false, false},
        {"Fixed scaling", false, true, false},   {"Scaling...", false, false, false},
        {"|", true, false, false},                {"Customization...", false, false, false},
        {"Export Data...", false, false, false},  {"Print...", false, false, false},
    };
}

bool CPEGraph::LoadPendingState() {
    if (!chart_) return false;
    bool loaded = false;
    // The pending block is used once and then dropped, whether or not the chart accepts it.
    // Annotations are re-sent in either case.
    if (!pendingState_.empty()) {
        loaded = chart_->LoadState(pendingState_);
        pendingState_.clear();
    }
    ApplyAnnotations();
    return loaded;
}

void CPEGraph::InitChart() {
    if (!chart_) return;
    ChartOptions options;
    options.helpFile = "Graphs.hlp";
    options.allowZoom = options.allowPrint = options.allowExport = options.allowCustomise = true;
    options.fontFamily = "Arial";
    options.deskColour = colours::White;
    chart_->SetOptions(options);
    chart_->SetXAxisTitle("Time");
    chart_->SetMainTitle("");
    chart_->SetSubTitle("");
    // Points holding kNullValue are left undrawn by the chart.
    chart_->SetNullValue(kNullValue);
    SetupContextMenu();
}

void CPEGraph::SetupContextMenu() {
    if (!chart_) return;
    std::vector<ChartMenuItem> items = ContextMenuItems();
    // The menu is rebuilt from scratch, so the fixed-scaling check has to be set again from
    // fixedChecked_ each time.
    items[MenuFixedScaling].checked = fixedChecked_;
    chart_->SetContextMenu(items);
}

int CPEGraph::SeriesTotal() const {
    int n = 0;
    for (const auto& a : axes_) n += static_cast<int>(a->series.size());
    return n;
}

int CPEGraph::FindGraph(int graphType, int cell) const {
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        const CPEAxis& a = *axes_[i];
        if (a.graphType != graphType) continue;
        // Per-cell types can have one band per cell, so a band of that type matches only if one of
        // its subsets shows the given cell.
        if (!IsPerCellType(graphType)) return static_cast<int>(i);
        for (const CPESubset& s : a.series)
            if (s.cell == cell) return static_cast<int>(i);
    }
    return -1;
}

CPEAxis* CPEGraph::AddGraph(int graphType, int cell) {
    const int existing = FindGraph(graphType, cell);
    // Asking again for a band already shown removes it instead, and nullptr is returned.
    // RemoveGraph refuses to remove the only band.
    if (existing >= 0) {
        RemoveGraph(existing);
        return nullptr;
    }
    if (static_cast<int>(axes_.size()) >= kMaxBands) {
        platform::prompter().message(kMaxBandsText, platform::MessageIcon::Warning);
        return nullptr;
    }
    auto axis = std::make_unique<CPEAxis>();
    axis->graphType = graphType;
    axis->axisIndex = static_cast<int>(axes_.size());
    // The new band's subsets will follow all existing ones. FillAxis can veto the band before it
    // joins the list.
    axis->firstSubset = SeriesTotal();
    if (!FillAxis(*axis, cell)) return nullptr;
    axes_.push_back(std::move(axis));
    ApplyLayout();
    return axes_.back().get();
}

bool CPEGraph::FillAxis(CPEAxis&, int) { return true; }

bool CPEGraph::RemoveGraph(int axisIndex) {
    // At least one band always remains, and an out-of-range index is refused without change.
    if (axes_.size() <= 1 || axisIndex < 0 || axisIndex >= static_cast<int>(axes_.size())) return false;
    axes_.erase(axes_.begin() + axisIndex);
    ApplyLayout();
    return true;
}

void CPEGraph::ApplyLayout() {
    if (!chart_) return;
    // The annotations are cleared before the series count and layout change, and ApplyAnnotations
    // re-sends them after the bands are set.
    chart_->SetHorizontalAnnotations({});
    chart_->SetVerticalAnnotations({});

    const int total = SeriesTotal();
    chart_->SetSeriesCount(total);
    std::vector<int> perBand;
    std::vector<double> shares;
    for (const auto& a : axes_) {
        perBand.push_back(static_cast<int>(a->series.size()));
        // Bands share the height equally: with four bands each gets 0.25.
        shares.push_back(1.0 / static_cast<double>(axes_.size()));
    }
    chart_->SetBandLayout(perBand, shares);

    chart_->SetScaleType(graphs::Axis::X, xScaleType);
    chart_->SetScaleControl(graphs::Axis::X, xScaleControl);
    chart_->SetScaleLimits(graphs::Axis::X, xMin, xMax);
    // With no bands, the graph's own y and z scales are given to band 0.
    if (axes_.empty()) {
        chart_->SetWorkingBand(0);
        chart_->SetScaleType(graphs::Axis::Left, yScaleType);
        chart_->SetScaleControl(graphs::Axis::Left, yScaleControl);
        chart_->SetScaleLimits(graphs::Axis::Left, yMin, yMax);
        chart_->SetScaleType(ZAxis(), zScaleType);
        chart_->SetScaleControl(ZAxis(), zScaleControl);
        chart_->SetScaleLimits(ZAxis(), zMin, zMax);
    }

    int first = 0;
    std::vector<int> drawn, legend;
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        CPEAxis& a = *axes_[i];
        // Bands of 2 and 3 subsets get first offsets 0 and 2, so their subsets are numbered 0 to 1
        // and 2 to 4.
        a.Apply(*chart_, static_cast<int>(i), first);
        for (const CPESubset& s : a.series) {
            if (s.drawn) drawn.push_back(s.subsetIndex);
            if (s.inLegend) legend.push_back(s.subsetIndex);
        }
        first += static_cast<int>(a.series.size());
    }
    chart_->SetWorkingBand(0);
    ApplyAnnotations();
    // An empty legend list is sent as the single entry -1 instead of an empty list.
    if (legend.empty()) legend.push_back(-1);
    chart_->SetDrawnSeries(drawn);
    chart_->SetLegendSeries(legend);
}

void CPEGraph::ApplyBandScales(int band) {
    const CPEAxis* a = Axis(band);
    if (!a || !chart_) return;
    chart_->SetWorkingBand(band);
    // Same call order as CPEAxis::Apply, with the working band put back to 0 afterwards for the
    // graph-wide calls.
    chart_->SetScaleControl(graphs::Axis::Right, a->rightScaleControl);
    chart_->SetScaleControl(graphs::Axis::Left, a->leftScaleControl);
    chart_->SetScaleLimits(graphs::Axis::Left, a->leftMin, a->leftMax);
    chart_->SetScaleLimits(graphs::Axis::Right, a->rightMin, a->rightMax);
    chart_->SetScaleType(graphs::Axis::Right, a->rightScaleType);
    chart_->SetScaleType(graphs::Axis::Left, a->leftScaleType);
    chart_->SetWorkingBand(0);
}

void CPEGraph::ApplyAnnotations() {
    if (!chart_) return;
    std::vector<LineAnnotation> h, v;
    for (std::size_t i = 0; i < axes_.size(); ++i)
        if (axes_[i]->statusLines) {
            const auto lines = StatusLines(static_cast<int>(i));
            h.insert(h.end(), lines.begin(), lines.end());
        }
    for (const CPEAnnotation& a : hAnnotations_)
        if (a.shown) h.push_back(a.ToLine());
    for (const CPEAnnotation& a : vAnnotations_)
        if (a.shown) v.push_back(a.ToLine());
    ExtraAnnotations(h, v);
    chart_->SetHorizontalAnnotations(h);
    chart_->SetVerticalAnnotations(v);
    // Annotation display is switched off when neither list has any line.
    chart_->ShowAnnotations(!h.empty() || !v.empty());
}

void CPEGraph::Refresh() {
    if (!chart_) return;
    chart_->Reinitialize();
    chart_->ResetImage();
    chart_->Repaint();
}

void CPEGraph::SetXScale(int type, int control, double minimum, double maximum) {
    // The values are clamped and stored even without a chart, so a later ApplyLayout uses them.
    ClampRange(minimum, maximum, xLower_, xUpper_);
    xScaleType = type;
    xScaleControl = control;
    xMin = minimum;
    xMax = maximum;
    if (!chart_) return;
    chart_->SetScaleType(graphs::Axis::X, type);
    chart_->SetScaleControl(graphs::Axis::X, control);
    chart_->SetScaleLimits(graphs::Axis::X, minimum, maximum);
}

void CPEGraph::SetYScale(int type, int control, double minimum, double maximum) {
    ClampRange(minimum, maximum, yLower_, yUpper_);
    yScaleType = type;
    yScaleControl = control;
    yMin = minimum;
    yMax = maximum;
    if (!chart_) return;
    chart_->SetWorkingBand(0);
    chart_->SetScaleType(graphs::Axis::Left, type);
    chart_->SetScaleControl(graphs::Axis::Left, control);
    chart_->SetScaleLimits(graphs::Axis::Left, minimum, maximum);
}

void CPEGraph::SetZScale(int control, double minimum, double maximum) {
    ClampRange(minimum, maximum, zLower_, zUpper_);
    zScaleControl = control;
    zMin = minimum;
    zMax = maximum;
    if (!chart_) return;
    chart_->SetWorkingBand(0);
    chart_->SetScaleControl(ZAxis(), control);
    chart_->SetScaleLimits(ZAxis(), minimum, maximum);
}

// Only the vertical position matters. Bands with an empty rectangle are skipped, and anything
// below every band falls to the last one.
int CPEGraph::AxisUnderCursor(int, int pixelY) const {
    if (axes_.empty()) return -1;
    if (!chart_) return static_cast<int>(axes_.size()) - 1;
    for (std::size_t i = 0; i < axes_.size(); ++i) {
        const ChartRect r = chart_->BandRect(static_cast<int>(i));
        if (!r.Empty() && pixelY < r.bottom) return static_cast<int>(i);
    }
    return static_cast<int>(axes_.size()) - 1;
}

long CPEGraph::PointFromX(double x) const {
    if (!chart_) return 0;
    const std::size_t points = chart_->PointCount();
    if (points < 2) return 0;
    const double x0 = chart_->XValue(0), x1 = chart_->XValue(1);
    // The comparison is written so that a NaN x value also leads to 0.
    if (!(x1 != x0) || !std::isfinite(x)) return 0;
    // Points are taken as evenly spaced from the first two x values. With x0 = 100, x1 = 100.5 and
    // x = 101.3, the quotient is 2.6, which rounds to point 3.
    const double idx = std::round((x - x0) / (x1 - x0));
    if (idx <= 0) return 0;
    if (idx >= static_cast<double>(points - 1)) return static_cast<long>(points - 1);
    return static_cast<long>(idx);
}

void CPEGraph::ShowTimeCursor(long point) {
    if (!chart_) return;
    if (point < 0) point = chart_->CurrentPoint();
    // The previous cursor is removed first, and the remaining vertical annotations are renumbered
    // so their index matches their position.
    if (timeCursor_ >= 0 && timeCursor_ < static_cast<int>(vAnnotations_.size())) {
        vAnnotations_.erase(vAnnotations_.begin() + timeCursor_);
        for (std::size_t i = 0; i < vAnnotations_.size(); ++i) vAnnotations_[i].index = static_cast<int>(i);
    }
    timeCursor_ = -1;
    // A point outside the chart clears the cursor and leaves none.
    if (point < 0 || static_cast<std::size_t>(point) >= chart_->PointCount()) {
        ApplyAnnotations();
        return;
    }
    const double x = chart_->XValue(static_cast<std::size_t>(point));
    files::CSystemTime t;
    char text[32] = "";
    // If the date does not convert, the text stays empty and the cursor line has only its prefix.
    if (t.SetOleDate(x)) std::snprintf(text, sizeof text, " %02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
    AddAnnotation(false, x, std::string("|b") + text, colours::Black, 0);
    // The cursor is the last vertical annotation, and timeCursor_ records its position for removal
    // next time.
    timeCursor_ = static_cast<int>(vAnnotations_.size()) - 1;
    ApplyAnnotations();
    chart_->ShowAnnotations(true);
}

CPEAnnotation& CPEGraph::AddAnnotation(bool horizontal, double position, const std::string& text, Rgb colour,
                                       int lineType, int attribute) {
    auto& list = horizontal ? hAnnotations_ : vAnnotations_;
    CPEAnnotation a;
    // The index is the annotation's position in its list. The returned reference is invalidated by
    // the next add to the same list.
    a.index = static_cast<int>(list.size());
    a.kind = horizontal ? CPEAnnotation::kHorizontal : 0;
    a.text = text;
    a.colour = colour;
    a.lineType = lineType;
    a.position = position;
    a.attribute = attribute;
    list.push_back(std::move(a));
    return list.back();
}

void CPEGraph::PrepareContextMenu(int band) {
    const CPEAxis* a = Axis(band);
    // The item is checked only when both axes of the band are manual. With no such band it is
    // unchecked.
    fixedChecked_ = a && a->leftScaleControl == ScaleManualMinMax && a->rightScaleControl == ScaleManualMinMax;
    if (chart_) chart_->SetMenuItemChecked(MenuFixedScaling, fixedChecked_);
}

void CPEGraph::ToggleFixedScaling(int band) {
    fixedChecked_ = !fixedChecked_;
    if (chart_) chart_->SetMenuItemChecked(MenuFixedScaling, fixedChecked_);
    if (CPEAxis* a = Axis(band)) {
        const int control = fixedChecked_ ? ScaleManualMinMax : ScaleAuto;
        a->leftScaleControl = control;
        a->rightScaleControl = control;
        ApplyBandScales(band);
    }
    // The graph is refreshed even when the band does not exist and only the check mark changed.
    Refresh();
}

MenuAction CPEGraph::HandleMenuItem(int index, int band) {
    // Fixed scaling, customisation and printing are done here. Refresh, scaling and export are
    // returned for the caller to carry out.
    switch (index) {
    case MenuRefresh: return MenuAction::RefreshView;
    case MenuFixedScaling: ToggleFixedScaling(band); return MenuAction::FixedScalingDone;
    case MenuScaling: return MenuAction::OpenScaling;
    case MenuCustomize:
        // The menu is re-sent first so the customisation dialog sees the current check state.
        SetupContextMenu();
        if (chart_) chart_->ShowCustomizeDialog();
        return MenuAction::CustomizeDone;
    case MenuExport: return MenuAction::ExportData;
    case MenuPrint:
        if (chart_) chart_->Print();
        return MenuAction::PrintDone;
    default: return MenuAction::None;
    }
}

bool CPEGraph::Serialize(platform::CArchive& ar) {
    // OnBeforeStore runs before any field is written, so it can bring the model up to date.
    if (ar.IsStoring()) OnBeforeStore();
    ar.exchange(kind);
    ar.exchange(row);
    ar.exchange(column);
    ar.exchange(xScaleType);
    ar.exchange(xScaleControl);
    ar.exchange(xMin);
    ar.exchange(xMax);

    if (ar.IsStoring()) {
        ar.writeCount(axes_.size());
        for (auto& a : axes_) a->Serialize(ar);
        for (auto* list : {&hAnnotations_, &vAnnotations_}) {
            ar.writeCount(list->size());
            for (CPEAnnotation& a : *list) a.Serialize(ar);
        }
        // A chart's live state is preferred. Without a chart, the block still pending from the
        // last load is written back unchanged.
        std::vector<uint8_t> state = chart_ ? chart_->SaveState() : pendingState_;
        OnSaveStateBlock(state);
        ar.writeUInt32(static_cast<uint32_t>(state.size()));
        ar.writeBytes(state.data(), state.size());
        return ar.ok();
    }

    const std::size_t bands = ar.readCount();
    if (!ar.ok()) return false;
    // More bands than the graph can hold fails the archive before any band is allocated.
    if (bands > static_cast<std::size_t>(kMaxBands)) {
        ar.setFailed();
        return false;
    }
    // Bands, annotations and the state block are read into locals, so a failure leaves the graph's
    // current bands and annotations as they were. The scalar fields above are already overwritten.
    std::vector<std::unique_ptr<CPEAxis>> axes;
    for (std::size_t i = 0; i < bands; ++i) {
        auto a = std::make_unique<CPEAxis>();
        // Each band is checked for its smallest size before it is read.
        if (!countFits(ar, 1, kMinAxisBytes) || !a->Serialize(ar)) return false;
        axes.push_back(std::move(a));
    }
    std::vector<CPEAnnotation> lists[2];
    for (auto& list : lists) {
        const std::size_t n = ar.readCount();
        if (!ar.ok() || !countFits(ar, n, kMinAnnotationBytes)) return false;
        for (std::size_t i = 0; i < n; ++i) {
            CPEAnnotation a;
            if (!a.Serialize(ar)) return false;
            list.push_back(std::move(a));
        }
    }
    const uint32_t stateSize = ar.readUInt32();
    // The size is checked against the bytes left before the buffer is allocated.
    if (!ar.ok() || stateSize > ar.remaining()) {
        ar.setFailed();
        return false;
    }
    std::vector<uint8_t> state(stateSize);
    if (!ar.readBytes(state.data(), state.size())) return false;
    OnLoadStateBlock(state);

    axes_ = std::move(axes);
    hAnnotations_ = std::move(lists[0]);
    vAnnotations_ = std::move(lists[1]);
    // The vertical list has been replaced, so the old cursor position no longer points at a
    // cursor.
    timeCursor_ = -1;
    OnRecordLoaded();
    if (chart_) {
        chart_->LoadState(state);
        pendingState_.clear();
        ApplyAnnotations();
    } else {
        // Without a chart the block waits here until LoadPendingState gives it to the chart.
        pendingState_ = std::move(state);
    }
    return true;
}

} // namespace graphs

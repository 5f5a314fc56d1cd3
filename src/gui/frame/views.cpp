/*
 * Views of a document window, each holding a grid of graphs with one chart widget apiece. A view
 * registers with its document, redraws through the virtual onUpdate, and drops the pointer once
 * detached. Chart notifications reach the view through an Entry listener that carries the graph's
 * index. The contour view is the reference for the others: the time-series and profile views read
 * its cell or time selections and its quantity through the frame. The frame's contour view must
 * therefore exist before they create or rebuild graphs. Clicks on the contour become frame signals
 * for navigation and selection changes.
 */
#include "gui/frame/views.h"

#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "app/cont_ts_doc.h"
#include "app/graph_data.h"
#include "files/system_time.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "graphs/profile_graph.h"
#include "graphs/scaling_dialog.h"
#include "gui/chart/qcp_chart.h"
#include "gui/dialogs/scaling_dlg.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/graph_dialogs.h"
#include "gui/frame/main_frame.h"

namespace gui {

// One graph of a view with its chart widget and the listener that forwards the chart's
// notifications to the view.
struct CPEView::Entry : public graphs::IChartListener {
    // view is the owning view. index is this entry's position in entries_: it is set to
    // GraphCount() before push_back, and entries are only appended or cleared together, so it
    // stays the graph's index.
    CPEView* view = nullptr;
    int index = 0;
    std::unique_ptr<graphs::CPEGraph> graph;
    gui::chart::QcpChart* chart = nullptr;

    // Detaching the listener keeps the chart from calling into a destroyed entry.
    ~Entry() override {
        if (chart) chart->SetListener(nullptr);
    }
    void OnMenuItem(int item, int pixelX, int pixelY) override {
        // A menu or click on a chart makes that graph the view's active one before handling, so
        // the ActiveGraph-based commands act on it. A click also makes the view the frame's active
        // view.
        view->active_ = index;
        view->onMenuItem(index, item, pixelX, pixelY);
    }
    void OnMouseMove(double x, double y, int band, graphs::ChartModifiers m) override {
        view->onMouseMove(index, x, y, band, m);
    }
    void OnMouseLeave() override { view->onMouseLeave(index); }
    void OnMouseClick(double x, double y, int band, graphs::ChartModifiers m) override {
        view->active_ = index;
        view->frame_.SetActiveView(view);
        view->onMouseClick(index, x, y, band, m);
    }
    void OnZoomChanged(bool) override {}
};

namespace {

// Uses the document's beam count, or 4 when there is no document or it reports zero beams.
int beamsOf(const app::CContTSDoc* doc) {
    const unsigned b = doc ? doc->TimeSeries().Beams() : 0;
    return b > 0 ? static_cast<int>(b) : 4;
}

// Returns 0 when the first cell lies at the blanking distance, and otherwise 1. It also returns 1
// without a document.
int cellBaseOf(const app::CContTSDoc* doc) {
    return doc && doc->TimeSeries().FirstCellAtBlanking() ? 0 : 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CPEView

CPEView::CPEView(CChildFrame& frame, app::CContTSDoc& doc, QWidget* parent)
    : QWidget(parent), frame_(frame), doc_(&doc) {
    setMinimumSize(120, 80);
    setFocusPolicy(Qt::ClickFocus);
    // The view registers for updates at once. The destructor or DetachDocument undoes the
    // registration.
    doc.AddView(this);
}

CPEView::~CPEView() {
    // The view unregisters before its graphs are torn down, so no update reaches a half-cleared
    // view.
    if (doc_) doc_->RemoveView(this);
    clearGraphs();
}

// Unregisters and forgets the document. OnDocumentDetached below only forgets it, without calling
// RemoveView, for when the document side ends the link.
void CPEView::DetachDocument() {
    if (doc_) doc_->RemoveView(this);
    doc_ = nullptr;
}

void CPEView::OnDocumentDetached() { doc_ = nullptr; }

// The sending view is ignored. Once detached, updates do nothing.
void CPEView::OnUpdate(app::IView*, long hint) {
    if (doc_) onUpdate(hint);
}

graphs::CPEGraph* CPEView::Graph(int i) const {
    // Returns nullptr outside 0..GraphCount()-1 instead of indexing out of range.
    return i >= 0 && i < GraphCount() ? entries_[static_cast<size_t>(i)]->graph.get() : nullptr;
}

gui::chart::QcpChart* CPEView::Chart(int i) const {
    return i >= 0 && i < GraphCount() ? entries_[static_cast<size_t>(i)]->chart : nullptr;
}

graphs::CPEGraph* CPEView::ActiveGraph() const {
    if (entries_.empty()) return nullptr;
    // active_ is clamped, so a stale index still picks a graph. For example, active_ 3 with two
    // graphs gives graph 1.
    return Graph(std::clamp(active_, 0, GraphCount() - 1));
}

gui::chart::QcpChart* CPEView::ActiveChart() const {
    if (entries_.empty()) return nullptr;
    return Chart(std::clamp(active_, 0, GraphCount() - 1));
}

gui::chart::QcpChart* CPEView::newChart(graphs::ChartKind kind, int index) {
    auto* chart = new gui::chart::QcpChart(kind, this);
    chart->setObjectName(QStringLiteral("Chart%1").arg(index));
    chart->show();
    return chart;
}

// The listener is set before the graph attaches and initialises its chart. The entry is pushed
// before LayoutGraphs so the new chart gets its cell. The returned pointer stays owned by the
// entry until clearGraphs().
graphs::CPEGraph* CPEView::addGraph(std::unique_ptr<graphs::CPEGraph> graph, graphs::ChartKind kind) {
    auto e = std::make_unique<Entry>();
    e->view = this;
    e->index = GraphCount();
    e->chart = newChart(kind, e->index);
    e->graph = std::move(graph);
    e->chart->SetListener(e.get());
    e->graph->AttachChart(e->chart);
    e->graph->InitChart();
    graphs::CPEGraph* g = e->graph.get();
    entries_.push_back(std::move(e));
    LayoutGraphs();
    return g;
}

graphs::CPEGraph* CPEView::addRestoredGraph(std::unique_ptr<graphs::CPEGraph> graph, graphs::ChartKind kind,
                                            int contourQuantity) {
    auto e = std::make_unique<Entry>();
    e->view = this;
    e->index = GraphCount();
    e->chart = newChart(kind, e->index);
    e->graph = std::move(graph);
    e->chart->SetListener(e.get());
    // A contour graph with a known quantity (0 or more) is bound through BindRestoredContour. Any
    // other graph, or a contour with a negative quantity, takes the generic binding.
    if (auto* contour = dynamic_cast<graphs::CPEContourGraph*>(e->graph.get()); contour && contourQuantity >= 0)
        graphs::BindRestoredContour(*contour, *e->chart, contourQuantity);
    else
        graphs::BindRestoredGraph(*e->graph, *e->chart);
    graphs::CPEGraph* g = e->graph.get();
    entries_.push_back(std::move(e));
    LayoutGraphs();
    return g;
}

void CPEView::clearGraphs() {
    // The scaling dialog works on a graph: it goes first.
    if (scaling_) delete scaling_.data();
    for (auto& e : entries_) {
        // Each chart has its listener and its graph's chart pointer cleared before it is deleted,
        // so neither side keeps a dangling pointer.
        if (e->chart) {
            e->chart->SetListener(nullptr);
            e->graph->AttachChart(nullptr);
            delete e->chart;
            e->chart = nullptr;
        }
    }
    entries_.clear();
    active_ = 0;
}

// Rows and columns are clamped to at least 1, so division by zero cannot happen. For example,
// width 300, height 200, 2 rows, 3 columns and cell (1, 2) give x 200, y 100 and a size of 100 by
// 100. Integer division can leave the last pixels unused: at width 301, pixel 300 belongs to no
// cell.
QRect CPEView::CellRect(int row, int column, int rows, int columns, int width, int height) {
    rows = std::max(rows, 1);
    columns = std::max(columns, 1);
    return QRect(width * column / columns, height * row / rows, width / columns, height / rows);
}

void CPEView::LayoutGraphs() {
    // The grid is as large as the highest row and column any graph claims. Cells that no graph
    // uses stay blank.
    int rows = 1, columns = 1;
    for (const auto& e : entries_) {
        rows = std::max(rows, e->graph->row + 1);
        columns = std::max(columns, e->graph->column + 1);
    }
    for (const auto& e : entries_)
        e->chart->setGeometry(CellRect(e->graph->row, e->graph->column, rows, columns, width(), height()));
}

void CPEView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutGraphs();
}

bool CPEView::IsZoomed() const {
    const gui::chart::QcpChart* c = ActiveChart();
    return c && c->IsZoomed();
}

void CPEView::UndoZoom() {
    if (gui::chart::QcpChart* c = ActiveChart()) c->UndoZoom();
}

void CPEView::ExportGraph() {
    if (gui::chart::QcpChart* c = ActiveChart()) c->ShowExportDialog();
}

void CPEView::PrintGraph() {
    if (gui::chart::QcpChart* c = ActiveChart()) c->Print();
}

void CPEView::onMenuItem(int graphIndex, int item, int pixelX, int pixelY) {
    graphs::CPEGraph* g = Graph(graphIndex);
    if (!g) return;
    const int band = g->AxisUnderCursor(pixelX, pixelY);
    // The axis under the cursor becomes the band for the menu item. The graph's answer decides
    // whether the view reloads, opens scaling or exports.
    switch (g->HandleMenuItem(item, band)) {
    case graphs::MenuAction::RefreshView: OnUpdate(nullptr, 1); break;
    case graphs::MenuAction::OpenScaling: openScaling(graphIndex, band); break;
    case graphs::MenuAction::ExportData: Chart(graphIndex)->ShowExportDialog(); break;
    default: break;
    }
}

void CPEView::openScaling(int graphIndex, int band) {
    graphs::CPEGraph* g = Graph(graphIndex);
    if (!g) return;
    std::string xCaption;
    // A time-series graph with a document gets a caption built from the document's first and last
    // time. Otherwise the chart's own x title is used, or an empty caption without a chart. The
    // current dialog is passed in and the returned one kept in scaling_.
    if (g->kind == graphs::KindTimeSeries && doc_) xCaption = graphs::TimeAxisCaption(doc_->FirstTime(), doc_->LastTime());
    else xCaption = g->Chart() ? g->Chart()->XAxisTitle() : std::string();
    scaling_ = OpenScalingDialog(this, scaling_.data(), *g, band, xCaption,
                                 g->kind == graphs::KindTimeSeries);
}

// ---------------------------------------------------------------------------------------------
// Contour view

CPEContourView::CPEContourView(CChildFrame& frame, app::CContTSDoc& doc, bool pings, QWidget* parent)
    : CPEView(frame, doc, parent), pings_(pings) {
    setObjectName(pings ? QStringLiteral("RawPingsView") : QStringLiteral("ContourView"));
}

graphs::CPEContourGraph* CPEContourView::ContourGraph() const {
    return dynamic_cast<graphs::CPEContourGraph*>(Graph(0));
}

const app::CGraphData* CPEContourView::store() const {
    if (!doc_) return nullptr;
    // The raw-pings view reads the ping store and the contour view the time series. It returns
    // nullptr without a document.
    return pings_ ? doc_->PingStore() : &doc_->TimeSeries();
}

void CPEContourView::CreateInitialGraph() {
    // Returns early if a contour graph already exists, so calling this twice does not add a second
    // one.
    if (ContourGraph()) return;
    auto* g = static_cast<graphs::CPEContourGraph*>(
        addGraph(std::make_unique<graphs::CPEContourGraph>(), graphs::ChartKind::Contour));
    graphs::DataTraits traits;
    // The beam count comes from the document when it reports beams, and otherwise from the
    // application's numberOfBeams setting.
    traits.beams = doc_ && doc_->TimeSeries().Beams() > 0 ? beamsOf(doc_) : frame_.main().App().numberOfBeams;
    quantity_ = graphs::InitialContourQuantity(traits);
    g->SetType(quantity_);
    // Provisional ranges until the first update.
    g->SetXScale(graphs::ScaleTypeLinear, graphs::ScaleManualMinMax, 32000, 32001);
    g->SetYScale(graphs::ScaleTypeLinear, graphs::ScaleManualMinMax, 0, -40);
    g->ApplyLayout();
    g->Refresh();
    // When data is already loaded, the provisional ranges are replaced at once by a full update.
    if (doc_ && doc_->PointCount() > 0) onUpdate(1);
}

void CPEContourView::AdoptRestored(std::unique_ptr<graphs::CPEContourGraph> graph, int quantity) {
    clearGraphs();
    quantity_ = quantity;
    addRestoredGraph(std::move(graph), graphs::ChartKind::Contour, quantity);
}

void CPEContourView::SetQuantity(int series) {
    quantity_ = series;
    if (graphs::CPEContourGraph* g = ContourGraph()) {
        g->SetType(series);
        // With data, SetData redraws with the new quantity. Without data, only a refresh is done.
        if (const app::CGraphData* s = store(); s && s->Count() > 0) g->SetData(*s);
        else g->Refresh();
    }
}

void CPEContourView::SetTideSettings(const tides::BandSettings& settings) {
    graphs::CPEContourGraph* g = ContourGraph();
    if (!g) return;
    g->SetTideSettings(settings);
    // Only tide band quantities depend on these settings, so only they reload.
    if (tides::IsBandSeries(quantity_)) onUpdate(1);
}

const graphs::CAnnotations& CPEContourView::TimeSelections() const {
    const graphs::CPEContourGraph* g = ContourGraph();
    return g ? g->TimeSelections() : none_;
}

const graphs::CAnnotations& CPEContourView::CellSelections() const {
    const graphs::CPEContourGraph* g = ContourGraph();
    return g ? g->CellSelections() : none_;
}

int CPEContourView::FirstSelectedCell() const {
    const graphs::CAnnotations& cells = CellSelections();
    // Returns -1 without a cell selection, and otherwise the first selection's value cast to int.
    return cells.Empty() ? -1 : static_cast<int>(cells[0].value);
}

void CPEContourView::ClearTimeSelections() {
    if (graphs::CPEContourGraph* g = ContourGraph()) {
        g->ClearTimeSelections();
        g->Refresh();
    }
}

void CPEContourView::ClearCellSelections() {
    if (graphs::CPEContourGraph* g = ContourGraph()) {
        g->ClearCellSelections();
        g->Refresh();
    }
}

void CPEContourView::MovePositionMarker(int point) {
    graphs::CPEContourGraph* g = ContourGraph();
    // The raw-pings view shows no position marker.
    if (!g || pings_) return;
    g->SetPositionMarker(point);
    g->Refresh();
}

void CPEContourView::onUpdate(long) {
    graphs::CPEContourGraph* g = ContourGraph();
    const app::CGraphData* s = store();
    // Does nothing without a graph, a store or points.
    if (!g || !s || s->Count() == 0) return;
    if (g->Type() != quantity_) g->SetType(quantity_);
    g->DataUpdated();
    g->SetFrame(*s);
    g->SetData(*s);
    const graphs::ContourSource& src = g->Source();
    xMin_ = src.xStart;
    xMax_ = src.xStop;
    // The y range spans all cell centres plus half a step on each side. For example, first centre
    // 2, step 0.5 and 10 cells give last 6.5, so the range is 1.75 to 6.75. A negative step such
    // as first -1, step -1 and 3 cells gives last -3 and the range -3.5 to -0.5.
    const double last = src.rowFirstCentre + src.rowStep * (src.cells > 0 ? src.cells - 1 : 0);
    yMin_ = std::min(src.rowFirstCentre, last) - std::fabs(src.rowStep) / 2;
    yMax_ = std::max(src.rowFirstCentre, last) + std::fabs(src.rowStep) / 2;
    // Only the contour view moves the marker, updates the frame's buttons and title, and emits the
    // ranges. The raw-pings view stops after loading data and ranges.
    if (!pings_) {
        if (doc_) g->SetPositionMarker(doc_->Position());
        g->Refresh();
        frame_.ApplyButtonRules();
        frame_.UpdateWindowTitle();
        emit frame_.contourRanges(xMin_, xMax_, yMin_, yMax_);
    }
}

void CPEContourView::onMouseMove(int, double x, double y, int, graphs::ChartModifiers) {
    if (graphs::CPEContourGraph* g = ContourGraph()) g->OnMouseMove(x, y);
}

void CPEContourView::onMouseLeave(int) {
    if (graphs::CPEContourGraph* g = ContourGraph()) g->OnMouseMove(graphs::kNullValue, graphs::kNullValue);
}

void CPEContourView::onMouseClick(int, double x, double y, int, graphs::ChartModifiers m) { ClickAt(x, y, m.shift); }

void CPEContourView::ClickAt(double x, double y, bool shift) {
    graphs::CPEContourGraph* g = ContourGraph();
    // The raw-pings view ignores clicks. A negative movePosition means the click does not
    // navigate.
    if (!g || pings_) return;
    const graphs::CPEContourGraph::ClickResult r = g->OnClick(x, y, mode_, shift);
    if (r.movePosition >= 0) emit frame_.navigate(static_cast<int>(r.movePosition));
    if (r.timeSelectionsChanged) emit frame_.timeSelectionsChanged();
    if (r.cellSelectionsChanged) emit frame_.cellSelectionsChanged();
}

void CPEContourView::onMenuItem(int graphIndex, int item, int pixelX, int pixelY) {
    graphs::CPEContourGraph* g = ContourGraph();
    // Only the export item is taken over here; every other item goes to the base handling.
    if (g && item == graphs::CPEGraph::MenuExport) {
        // The contour draws part of its picture itself: the program's own export dialog.
        RunContourExport(this, *g, *Chart(graphIndex));
        return;
    }
    CPEView::onMenuItem(graphIndex, item, pixelX, pixelY);
}

// ---------------------------------------------------------------------------------------------
// Time-series view

CContTSView::CContTSView(CChildFrame& frame, app::CContTSDoc& doc, QWidget* parent) : CPEView(frame, doc, parent) {
    setObjectName(QStringLiteral("TimeSeriesView"));
}

// Returns nullptr when the active graph is not a time-series graph.
graphs::CContTSGraph* CContTSView::TimeSeriesGraph() const { return dynamic_cast<graphs::CContTSGraph*>(ActiveGraph()); }

void CContTSView::CreateInitialGraph() {
    if (GraphCount() > 0) return;
    auto* g = static_cast<graphs::CContTSGraph*>(
        addGraph(std::make_unique<graphs::CContTSGraph>(), graphs::ChartKind::Graph));
    // Needs the frame's contour view, whose cell selections give the graph its context, so that
    // view must be created first.
    g->SetContext(&frame_.ContourView()->CellSelections(), cellBaseOf(doc_), beamsOf(doc_));
    g->AddGraph(7);
    g->AddGraph(8);
    if (doc_ && doc_->PointCount() > 0) RefreshData(frame_.RawPingsShown());
}

void CContTSView::AdoptRestored(std::vector<std::unique_ptr<graphs::CContTSGraph>> graphs) {
    clearGraphs();
    for (auto& g : graphs) {
        g->SetContext(&frame_.ContourView()->CellSelections(), cellBaseOf(doc_), beamsOf(doc_));
        addRestoredGraph(std::move(g), graphs::ChartKind::Graph);
    }
}

bool CContTSView::HasBand(int graphType) const {
    const graphs::CContTSGraph* g = TimeSeriesGraph();
    return g && g->BandShown(graphType);
}

void CContTSView::ToggleBand(int graphType, int cell, const graphs::CAnnotations& cellSelections) {
    graphs::CContTSGraph* g = TimeSeriesGraph();
    if (!g) return;
    // The x scale is saved before new data is loaded and restored afterwards.
    const int xType = g->xScaleType, xControl = g->xScaleControl;
    const double xMin = g->xMin, xMax = g->xMax;
    g->SetContext(&cellSelections, cellBaseOf(doc_), beamsOf(doc_));
    g->SetTideSettings(tideSettings_);
    g->AddGraph(graphType, cell);
    if (doc_ && doc_->PointCount() > 0) g->SetData(*doc_);
    // The x range stays what it was.
    g->SetXScale(xType, xControl, xMin, xMax);
    g->Refresh();
}

void CContTSView::RebuildCellBands(const graphs::CAnnotations& cellSelections) {
    for (graphs::CContTSGraph* g : TimeSeriesGraphs()) {
        g->SetContext(&cellSelections, cellBaseOf(doc_), beamsOf(doc_));
        // The first cell selection brings the band of the contour's quantity.
        if (cellSelections.Count() == 1 && g == TimeSeriesGraph())
            g->AddBandForQuantity(frame_.ContourView()->Quantity());
        g->RebuildSelectionBands();
    }
}

void CContTSView::AdoptXRange(double xMin, double xMax) {
    for (graphs::CContTSGraph* g : TimeSeriesGraphs()) g->AdoptTimeRange(xMin, xMax);
}

void CContTSView::RefreshData(bool) {
    if (!doc_ || doc_->PointCount() == 0) return;
    for (graphs::CContTSGraph* g : TimeSeriesGraphs()) {
        g->SetContext(&frame_.ContourView()->CellSelections(), cellBaseOf(doc_), beamsOf(doc_));
        g->SetTideSettings(tideSettings_);
        g->SetData(*doc_);
    }
}

void CContTSView::SetTideSettings(const tides::BandSettings& settings) {
    // The settings are stored so later ToggleBand and RefreshData calls apply them too.
    tideSettings_ = settings;
    RefreshData(frame_.RawPingsShown());
}

void CContTSView::onUpdate(long) { RefreshData(frame_.RawPingsShown()); }

// ---------------------------------------------------------------------------------------------
// Profile view

CProfileView::CProfileView(CChildFrame& frame, app::CContTSDoc& doc, QWidget* parent) : CPEView(frame, doc, parent) {
    setObjectName(QStringLiteral("ProfileView"));
}

graphs::CProfileGraph* CProfileView::ProfileGraph() const { return dynamic_cast<graphs::CProfileGraph*>(ActiveGraph()); }

void CProfileView::CreateInitialGraph() {
    if (GraphCount() > 0) return;
    auto* g = static_cast<graphs::CProfileGraph*>(
        addGraph(std::make_unique<graphs::CProfileGraph>(), graphs::ChartKind::Graph));
    g->EnsureProfileBand();
    // The profile quantity starts from the contour view's quantity, so the contour view must
    // exist.
    quantity_ = frame_.ContourView()->Quantity();
    // The profiles of a tidal contour show the measured speed.
    if (tides::IsBandSeries(quantity_)) quantity_ = app::series::Speed;
    g->SetType(quantity_);
    g->ApplyLayout();
    g->Refresh();
}

void CProfileView::AdoptRestored(std::vector<std::unique_ptr<graphs::CProfileGraph>> graphs) {
    clearGraphs();
    for (auto& g : graphs) {
        // quantity_ ends as the type of the last restored graph.
        quantity_ = g->Type();
        addRestoredGraph(std::move(g), graphs::ChartKind::Graph);
    }
}

void CProfileView::SetQuantity(int series) {
    quantity_ = series;
    for (graphs::CProfileGraph* g : ProfileGraphs()) g->SetType(series);
}

void CProfileView::RebuildProfileBand(const graphs::CAnnotations& timeSelections) {
    for (graphs::CProfileGraph* g : ProfileGraphs()) {
        if (g->Type() != quantity_) g->SetType(quantity_);
        g->RebuildProfileBand(timeSelections);
    }
}

void CProfileView::AdoptYRange(double yMin, double yMax) {
    for (graphs::CProfileGraph* g : ProfileGraphs()) g->AdoptProfileRange(yMin, yMax);
}

std::string CProfileView::positionText() const {
    if (!doc_ || doc_->PointCount() == 0) return std::string();
    files::CSystemTime t;
    // Returns an empty string when there is no data or the time at the document position cannot be
    // converted.
    if (!t.SetOleDate(doc_->TimeSeries().Time(static_cast<size_t>(doc_->Position())))) return std::string();
    return t.Format();
}

// The argument is not used; the data is redrawn at the document's current position.
void CProfileView::ShowPosition(int) { RefreshData(); }

void CProfileView::RefreshData() {
    if (!doc_ || doc_->PointCount() == 0) return;
    const graphs::CAnnotations& times = frame_.ContourView()->TimeSelections();
    for (graphs::CProfileGraph* g : ProfileGraphs()) g->SetData(doc_->TimeSeries(), times, positionText());
}

void CProfileView::onUpdate(long) {
    // The profile band is rebuilt from the current time selections before the data is loaded into
    // it.
    RebuildProfileBand(frame_.ContourView()->TimeSelections());
    RefreshData();
}

} // namespace gui

/*
 * Writes and reads the profile documents of a workspace as five lists, of which only the raw and
 * processed lists ever hold documents. Each record has a class name, a title, 44 reserved bytes, a
 * window count, and per window a contour graph, its quantity, then counted time-series and profile
 * graphs. On reading, every count is checked against the bytes left, and all lists are parsed
 * before `windows_` opens any document. A failed open discards the documents this load opened.
 * `HeadlessWorkspaceWindows` provides the windows without a UI: it owns documents newest first,
 * with charts from a factory or RecordingChart.
 */
#include "graphs/workspace_documents.h"

#include <algorithm>
#include <array>

namespace graphs {

namespace {

// Smallest sizes of the records, to refuse counts the rest of the file cannot hold.
constexpr std::size_t kMinGraphBytes = 5 * 4 + 2 * 8 + 3 * 2 + 4;
// Evaluates to 58 bytes: a 46-byte graph plus three int32 values.
constexpr std::size_t kMinWindowBytes = kMinGraphBytes + 3 * 4;
// Evaluates to 1 + 44 + 8 + 58 = 111 bytes.
constexpr std::size_t kMinDocumentBytes = 1 + 44 + 2 * 4 + kMinWindowBytes;

// List order of the file: HTML pages, raw profiles, bursts, processed profiles, processed bursts.
constexpr int kRawList = 1;
constexpr int kProcessedList = 3;

// Dividing the remaining bytes avoids overflowing `n * minBytes`. For example, with 100 bytes left
// and 46 per graph, at most 2 graphs are accepted. A rejected count marks the archive failed, so
// later reads fail as well.
bool readCount32(platform::CArchive& ar, std::size_t minBytes, std::size_t& count) {
    const int32_t n = ar.readInt32();
    if (!ar.ok() || n < 0 || static_cast<std::size_t>(n) > ar.remaining() / minBytes) {
        ar.setFailed();
        return false;
    }
    count = static_cast<std::size_t>(n);
    return true;
}

template <class Graph>
bool readGraphs(platform::CArchive& ar, std::vector<std::unique_ptr<Graph>>& out) {
    std::size_t n = 0;
    if (!readCount32(ar, kMinGraphBytes, n)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        auto g = std::make_unique<Graph>();
        // A failed graph is dropped, but earlier graphs stay in `out`; the caller discards them
        // along with the whole load.
        if (!g->Serialize(ar)) return false;
        out.push_back(std::move(g));
    }
    return true;
}

template <class Graph>
bool writeGraphs(platform::CArchive& ar, const std::vector<Graph*>& graphs) {
    // The count is written before the pointers are checked, so a null graph leaves a truncated
    // record and returns false.
    ar.writeInt32(static_cast<int32_t>(graphs.size()));
    for (Graph* g : graphs)
        if (!g || !g->Serialize(ar)) return false;
    return ar.ok();
}

} // namespace

const char* ProfileDocClassName(ProfileDocKind kind) {
    // Any kind other than Raw gets the processed name. The reader recognises only these two
    // strings.
    return kind == ProfileDocKind::Raw ? "CContTSDoc" : "CContTSProcDoc";
}

// The chart is attached before any step that uses it. This follows the same order as
// `BindRestoredContour`, minus its `SetType`.
void BindRestoredGraph(CPEGraph& graph, IChart& chart) {
    graph.AttachChart(&chart);
    graph.InitChart();
    graph.LoadPendingState();
    graph.SetupContextMenu();
    graph.ApplyLayout();
    graph.Refresh();
}

void BindRestoredContour(CPEContourGraph& graph, IChart& chart, int quantity) {
    graph.AttachChart(&chart);
    graph.InitChart();
    graph.LoadPendingState();
    graph.SetupContextMenu();
    graph.SetType(quantity);
    graph.ApplyLayout();
    graph.Refresh();
}

bool CWorkspaceDocuments::WriteDocument(platform::CArchive& ar, DocumentGraphs& doc) {
    // A document with no window is refused before anything is written, which matches the reader's
    // rule of at least one window.
    if (doc.windows.empty()) return false;
    ar.writeString(doc.title);
    const std::array<uint8_t, 44> reserved{};
    ar.writeBytes(reserved.data(), reserved.size());
    const int32_t w = static_cast<int32_t>(doc.windows.size());
    ar.writeInt32(w);
    // Written as three times the window count; the reader skips this value.
    ar.writeInt32(3 * w);
    for (WindowGraphs& win : doc.windows) {
        if (!win.contour || !win.contour->Serialize(ar)) return false;
        ar.writeInt32(win.contourQuantity);
        if (!writeGraphs(ar, win.timeSeries) || !writeGraphs(ar, win.profiles)) return false;
    }
    return ar.ok();
}

bool CWorkspaceDocuments::ReadDocument(platform::CArchive& ar, RestoredDocument& doc) {
    doc.title = ar.readString();
    std::array<uint8_t, 44> reserved{};
    if (!ar.readBytes(reserved.data(), reserved.size())) return false;
    const int32_t w = ar.readInt32();
    ar.readInt32(); // 3 x W, not used
    // At least one window is required, and at most as many as the remaining bytes can hold at 58
    // bytes each.
    if (!ar.ok() || w < 1 || static_cast<std::size_t>(w) > ar.remaining() / kMinWindowBytes) {
        ar.setFailed();
        return false;
    }
    doc.windows.clear();
    for (int32_t i = 0; i < w; ++i) {
        RestoredWindow win;
        win.contour = std::make_unique<CPEContourGraph>();
        if (!win.contour->Serialize(ar)) return false;
        // The quantity is taken as read, without a range check, and is later passed to `SetType`.
        win.contourQuantity = ar.readInt32();
        if (!ar.ok() || !readGraphs(ar, win.timeSeries) || !readGraphs(ar, win.profiles)) return false;
        doc.windows.push_back(std::move(win));
    }
    return ar.ok();
}

bool CWorkspaceDocuments::SerializeDocumentLists(platform::CArchive& ar) {
    if (ar.IsStoring()) {
        for (int list = 0; list < 5; ++list) {
            // Lists 0, 2 and 4 are written as empty counts, so the file always holds five counts
            // in the order the reader expects.
            if (list != kRawList && list != kProcessedList) {
                ar.writeInt32(0);
                continue;
            }
            const ProfileDocKind kind = list == kRawList ? ProfileDocKind::Raw : ProfileDocKind::Processed;
            std::vector<DocumentGraphs> docs = windows_.DocumentsToSave(kind);
            // A document without a window has nothing to restore.
            docs.erase(std::remove_if(docs.begin(), docs.end(), [](const DocumentGraphs& d) { return d.windows.empty(); }),
                       docs.end());
            ar.writeInt32(static_cast<int32_t>(docs.size()));
            for (DocumentGraphs& d : docs) {
                ar.writeString(ProfileDocClassName(kind));
                if (!WriteDocument(ar, d)) return false;
            }
        }
        return ar.ok();
    }

    // Everything is read before anything opens.
    std::vector<std::vector<RestoredDocument>> lists(5);
    for (int list = 0; list < 5; ++list) {
        std::size_t n = 0;
        if (!readCount32(ar, kMinDocumentBytes, n)) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string name = ar.readString();
            if (!ar.ok()) return false;
            RestoredDocument doc;
            if (name == ProfileDocClassName(ProfileDocKind::Raw))
                doc.kind = ProfileDocKind::Raw;
            else if (name == ProfileDocClassName(ProfileDocKind::Processed))
                doc.kind = ProfileDocKind::Processed;
            else {
                // Records carry no length: another document type cannot be skipped.
                ar.setFailed();
                return false;
            }
            if (!ReadDocument(ar, doc)) return false;
            lists[list].push_back(std::move(doc));
        }
    }
    for (auto& list : lists)
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (!windows_.OpenDocument(std::move(*it))) {
                // Removes what this load has opened so far, so a failed load leaves no partial
                // workspace.
                windows_.DiscardOpenedDocuments();
                return false;
            }
    return true;
}

// ---- Headless

HeadlessWorkspaceWindows::HeadlessWorkspaceWindows(ChartFactory factory) : factory_(std::move(factory)) {}

std::unique_ptr<IChart> HeadlessWorkspaceWindows::makeChart(ChartKind kind) const {
    // A factory that returns null falls back to a RecordingChart of the same kind.
    if (factory_)
        if (std::unique_ptr<IChart> chart = factory_(kind)) return chart;
    return std::make_unique<RecordingChart>(kind);
}

namespace {

// The chart is owned by `charts`, and the graph keeps only a pointer to it. That pointer stays
// valid when either vector grows, because each object lives on the heap behind a unique_ptr.
template <class Graph>
Graph& addGraph(std::unique_ptr<IChart> chart, std::vector<std::unique_ptr<IChart>>& charts,
                std::vector<std::unique_ptr<Graph>>& graphs) {
    charts.push_back(std::move(chart));
    graphs.push_back(std::make_unique<Graph>());
    Graph& g = *graphs.back();
    g.AttachChart(charts.back().get());
    g.InitChart();
    return g;
}

} // namespace

HeadlessWorkspaceWindows::Window& HeadlessWorkspaceWindows::AddWindow(Document& doc, int quantity) {
    auto win = std::make_unique<Window>();
    win->contourChart = makeChart(ChartKind::Contour);
    win->contour = std::make_unique<CPEContourGraph>();
    win->contour->AttachChart(win->contourChart.get());
    win->contour->InitChart();
    win->contour->SetType(quantity);
    win->contour->ApplyLayout();
    win->contourQuantity = quantity;
    // While `loading_` is set, a window gets only its contour; the time-series and profile graphs
    // then come from the file.
    if (!loading_) {
        CContTSGraph& ts = addGraph(makeChart(ChartKind::Graph), win->timeSeriesCharts, win->timeSeries);
        ts.AddGraph(7);
        ts.AddGraph(8);
        CProfileGraph& prof = addGraph(makeChart(ChartKind::Graph), win->profileCharts, win->profiles);
        prof.EnsureProfileBand();
        prof.SetType(quantity);
    }
    doc.windows.push_back(std::move(win));
    return *doc.windows.back();
}

// New documents go to the front, so `Documents` and saving list the newest first. `d` stays valid
// after the move because the document lives on the heap.
HeadlessWorkspaceWindows::Document& HeadlessWorkspaceWindows::AddDocument(ProfileDocKind kind, const std::string& title,
                                                                          int quantity) {
    auto doc = std::make_unique<Document>();
    doc->kind = kind;
    doc->title = title;
    Document& d = *doc;
    docs_.insert(docs_.begin(), std::move(doc));
    AddWindow(d, quantity);
    return d;
}

std::vector<HeadlessWorkspaceWindows::Document*> HeadlessWorkspaceWindows::Documents(ProfileDocKind kind) {
    std::vector<Document*> out;
    for (auto& d : docs_)
        if (d->kind == kind) out.push_back(d.get());
    return out;
}

// The graph pointers point into the live windows and are valid only while those documents stay in
// `docs_`.
std::vector<DocumentGraphs> HeadlessWorkspaceWindows::DocumentsToSave(ProfileDocKind kind) {
    std::vector<DocumentGraphs> out;
    for (Document* d : Documents(kind)) {
        DocumentGraphs dg;
        dg.title = d->title;
        for (auto& w : d->windows) {
            WindowGraphs wg;
            wg.contour = w->contour.get();
            wg.contourQuantity = w->contourQuantity;
            for (auto& g : w->timeSeries) wg.timeSeries.push_back(g.get());
            for (auto& g : w->profiles) wg.profiles.push_back(g.get());
            dg.windows.push_back(std::move(wg));
        }
        out.push_back(std::move(dg));
    }
    return out;
}

bool HeadlessWorkspaceWindows::OpenDocument(RestoredDocument restored) {
    // A restore with no window is refused before anything changes.
    if (restored.windows.empty()) return false;
    auto doc = std::make_unique<Document>();
    doc->kind = restored.kind;
    doc->title = restored.title;
    for (RestoredWindow& rw : restored.windows) {
        auto win = std::make_unique<Window>();
        win->contourChart = makeChart(ChartKind::Contour);
        win->contour = std::move(rw.contour);
        win->contourQuantity = rw.contourQuantity;
        BindRestoredContour(*win->contour, *win->contourChart, rw.contourQuantity);
        for (auto& g : rw.timeSeries) {
            win->timeSeriesCharts.push_back(makeChart(ChartKind::Graph));
            BindRestoredGraph(*g, *win->timeSeriesCharts.back());
            win->timeSeries.push_back(std::move(g));
        }
        for (auto& g : rw.profiles) {
            win->profileCharts.push_back(makeChart(ChartKind::Graph));
            BindRestoredGraph(*g, *win->profileCharts.back());
            win->profiles.push_back(std::move(g));
        }
        doc->windows.push_back(std::move(win));
    }
    docs_.insert(docs_.begin(), std::move(doc));
    // Counts documents opened since the last discard, so `DiscardOpenedDocuments` knows how many
    // to remove from the front.
    ++opened_;
    return true;
}

void HeadlessWorkspaceWindows::DiscardOpenedDocuments() {
    // `min` keeps the erase within `docs_` even if documents were removed since they were opened.
    const std::size_t n = std::min(opened_, docs_.size());
    docs_.erase(docs_.begin(), docs_.begin() + static_cast<std::ptrdiff_t>(n));
    opened_ = 0;
}

} // namespace graphs

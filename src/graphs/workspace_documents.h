#pragma once
// The document lists of a workspace file: for every open profile document its title and, per
// window in opening order, the contour graph with its quantity, the time-series graphs and the
// profile graphs. Writing asks the front end for its documents and windows; reading parses
// every list completely first and only then hands the documents to the front end, so a file
// that fails part-way opens nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/vesker_gui_doc.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "graphs/profile_graph.h"
#include "graphs/recording_chart.h"
#include "platform/archive.h"

namespace graphs {

// The two document types this program writes.
enum class ProfileDocKind { Raw = 0, Processed = 1 };
const char* ProfileDocClassName(ProfileDocKind kind);  // "CContTSDoc", "CContTSProcDoc"

// A window's three views, as they are written.
struct WindowGraphs {
    CPEContourGraph* contour = nullptr;          // required
    int contourQuantity = 0;
    std::vector<CContTSGraph*> timeSeries;       // in the order they were added
    std::vector<CProfileGraph*> profiles;
};

struct DocumentGraphs {
    std::string title;
    std::vector<WindowGraphs> windows;           // in the order the windows were opened; at least 1
};

// A window's graphs as read from a file, not yet bound to charts.
struct RestoredWindow {
    std::unique_ptr<CPEContourGraph> contour;
    int contourQuantity = 0;
    std::vector<std::unique_ptr<CContTSGraph>> timeSeries;
    std::vector<std::unique_ptr<CProfileGraph>> profiles;
};

struct RestoredDocument {
    ProfileDocKind kind = ProfileDocKind::Raw;
    std::string title;                           // as saved; the load sets the title again
    std::vector<RestoredWindow> windows;         // at least 1
};

// What the front end does for the workspace file.
class IWorkspaceWindows {
public:
    virtual ~IWorkspaceWindows() = default;
    // Writing: the open documents of a type, newest first, with their windows and graphs.
    virtual std::vector<DocumentGraphs> DocumentsToSave(ProfileDocKind kind) = 0;
    // Reading: creates a document of `doc.kind` with its first window, opens the further
    // windows and gives each window its graphs (see BindRestoredGraph). Documents are handed
    // over oldest first, so that the newest comes first again in the template's list. False
    // when the document or a window cannot be created.
    virtual bool OpenDocument(RestoredDocument doc) = 0;
    // Reading failed after some documents were opened: close the ones opened by this read.
    virtual void DiscardOpenedDocuments() = 0;
    // The workspace-loading flag (new views make no initial graphs while it is set).
    virtual void BeginWorkspaceLoading() {}
    virtual void EndWorkspaceLoading() {}
};

// Binds a graph read from a workspace to its new chart: defaults, the saved chart state,
// context menu, (contour: the quantity as when the user picks it), layout, refresh.
void BindRestoredGraph(CPEGraph& graph, IChart& chart);
void BindRestoredContour(CPEContourGraph& graph, IChart& chart, int quantity);

// The document lists of the workspace file over an IWorkspaceWindows.
class CWorkspaceDocuments : public app::IWorkspaceDocuments {
public:
    explicit CWorkspaceDocuments(IWorkspaceWindows& windows) : windows_(windows) {}
    bool SerializeDocumentLists(platform::CArchive& ar) override;
    void BeginWorkspaceLoading() override { windows_.BeginWorkspaceLoading(); }
    void EndWorkspaceLoading() override { windows_.EndWorkspaceLoading(); }

    // One profile document record.
    static bool WriteDocument(platform::CArchive& ar, DocumentGraphs& doc);
    static bool ReadDocument(platform::CArchive& ar, RestoredDocument& doc);

private:
    IWorkspaceWindows& windows_;
};

// Documents without windows: the graph models on charts made by a factory (recording charts
// unless another factory is given, e.g. charts that draw into pictures). For tests and the
// command line.
class HeadlessWorkspaceWindows : public IWorkspaceWindows {
public:
    using ChartFactory = std::function<std::unique_ptr<IChart>(ChartKind)>;

    struct Window {
        std::unique_ptr<IChart> contourChart;
        std::unique_ptr<CPEContourGraph> contour;
        int contourQuantity = 0;
        std::vector<std::unique_ptr<IChart>> timeSeriesCharts;
        std::vector<std::unique_ptr<CContTSGraph>> timeSeries;
        std::vector<std::unique_ptr<IChart>> profileCharts;
        std::vector<std::unique_ptr<CProfileGraph>> profiles;
    };

    explicit HeadlessWorkspaceWindows(ChartFactory factory = {});
    // The recording chart behind a chart of this object (null with another factory).
    static RecordingChart* Recording(const std::unique_ptr<IChart>& chart) {
        return dynamic_cast<RecordingChart*>(chart.get());
    }
    struct Document {
        ProfileDocKind kind = ProfileDocKind::Raw;
        std::string title;
        std::vector<std::unique_ptr<Window>> windows;
    };

    // A new document (newest first) with one window holding the initial graphs of a new
    // window: contour of `quantity`, time series with "Sensors" and "Attitude", a profile graph.
    Document& AddDocument(ProfileDocKind kind, const std::string& title, int quantity = 0);
    // Another window on a document, with the initial graphs.
    Window& AddWindow(Document& doc, int quantity = 0);

    // Documents of a type, newest first.
    std::vector<Document*> Documents(ProfileDocKind kind);
    std::size_t DocumentCount() const { return docs_.size(); }

    std::vector<DocumentGraphs> DocumentsToSave(ProfileDocKind kind) override;
    bool OpenDocument(RestoredDocument doc) override;
    void DiscardOpenedDocuments() override;
    void BeginWorkspaceLoading() override { loading_ = true; opened_ = 0; }
    void EndWorkspaceLoading() override { loading_ = false; }
    bool Loading() const { return loading_; }

private:
    std::unique_ptr<IChart> makeChart(ChartKind kind) const;

    ChartFactory factory_;
    std::vector<std::unique_ptr<Document>> docs_;  // newest first
    std::size_t opened_ = 0;                      // documents opened by the current read
    bool loading_ = false;
};

} // namespace graphs

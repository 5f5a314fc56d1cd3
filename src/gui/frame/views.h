#pragma once
// The graph-hosting views of a document window. A view holds a grid of graphs; every graph
// owns one chart widget, sized to an equal cell of the grid. The contour view is the window's
// main view and the place where selections are made; the time-series and profile views follow
// it through the window's messages.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/document.h"
#include "graphs/chart.h"
#include "graphs/graph_catalogue.h"
#include "platform/archive.h"
#include "tides/bands.h"

namespace app {
class CContTSDoc;
class CGraphData;
}
namespace graphs {
class CPEGraph;
class CContTSGraph;
class CProfileGraph;
class CPEContourGraph;
class CScalingDialog;
}
namespace gui::chart {
class QcpChart;
}

namespace gui {

class CChildFrame;
class CScalingDlg;

class CPEView : public QWidget, public app::IView {
    Q_OBJECT
public:
    CPEView(CChildFrame& frame, app::CContTSDoc& doc, QWidget* parent);
    ~CPEView() override;

    app::CContTSDoc* Document() const { return doc_; }
    CChildFrame& Frame() const { return frame_; }
    // The document is going away: stop drawing it.
    void DetachDocument();

    int GraphCount() const { return static_cast<int>(entries_.size()); }
    graphs::CPEGraph* Graph(int i) const;
    // The view's graphs of one concrete kind, in the order they were added.
    template <class G>
    std::vector<G*> GraphsOf() const {
        std::vector<G*> out;
        for (int i = 0; i < GraphCount(); ++i)
            if (auto* g = dynamic_cast<G*>(Graph(i))) out.push_back(g);
        return out;
    }
    gui::chart::QcpChart* Chart(int i) const;
    // The graph the user last clicked, else the first; null without graphs.
    graphs::CPEGraph* ActiveGraph() const;
    gui::chart::QcpChart* ActiveChart() const;

    // Every graph in an equal cell of a rows x columns grid sized to the largest row and
    // column in use.
    void LayoutGraphs();
    // Chart geometry of a graph in a view of `width` x `height`.
    static QRect CellRect(int row, int column, int rows, int columns, int width, int height);

    bool IsZoomed() const;
    void UndoZoom();
    void ExportGraph();
    void PrintGraph();

    virtual void CreateInitialGraph() = 0;

    // app::IView
    void OnUpdate(app::IView* sender, long hint) override;
    void OnDocumentDetached() override;

protected:
    struct Entry;
    // Takes a new graph, makes its chart widget, binds them and applies the chart defaults.
    graphs::CPEGraph* addGraph(std::unique_ptr<graphs::CPEGraph> graph, graphs::ChartKind kind);
    // Takes a graph read from a workspace: binds it to a new chart with its saved state.
    graphs::CPEGraph* addRestoredGraph(std::unique_ptr<graphs::CPEGraph> graph, graphs::ChartKind kind,
                                       int contourQuantity = -1);
    gui::chart::QcpChart* newChart(graphs::ChartKind kind, int index);
    void clearGraphs();
    virtual void onUpdate(long hint) = 0;
    // A graph's context-menu item was chosen.
    virtual void onMenuItem(int graphIndex, int item, int pixelX, int pixelY);
    virtual void onMouseMove(int /*graphIndex*/, double /*x*/, double /*y*/, int /*band*/, graphs::ChartModifiers) {}
    virtual void onMouseLeave(int /*graphIndex*/) {}
    virtual void onMouseClick(int /*graphIndex*/, double /*x*/, double /*y*/, int /*band*/, graphs::ChartModifiers) {}
    void resizeEvent(QResizeEvent* e) override;
    void openScaling(int graphIndex, int band);

    CChildFrame& frame_;
    app::CContTSDoc* doc_;
    std::vector<std::unique_ptr<Entry>> entries_;
    int active_ = 0;
    QPointer<CScalingDlg> scaling_;
};

// The contour of one store series over time and the profile axis; selections are made here.
class CPEContourView : public CPEView {
    Q_OBJECT
public:
    // `pings`: the raw-pings contour of the third pane (draws the ping store).
    CPEContourView(CChildFrame& frame, app::CContTSDoc& doc, bool pings, QWidget* parent);

    graphs::CPEContourGraph* ContourGraph() const;
    int Quantity() const { return quantity_; }
    void SetQuantity(int series);
    // Settings of the tidal quantity (residual speed); redrawn now when it is shown.
    void SetTideSettings(const tides::BandSettings& settings);
    void SetSelectionMode(int mode) { mode_ = mode; }
    int SelectionMode() const { return mode_; }

    // The selections of the contour graph (empty ones without a graph).
    const graphs::CAnnotations& TimeSelections() const;
    const graphs::CAnnotations& CellSelections() const;
    int TimeSelectionCount() const { return TimeSelections().Count(); }
    int CellSelectionCount() const { return CellSelections().Count(); }
    // 0-based cell of the first cell selection, -1 without one.
    int FirstSelectedCell() const;
    // A click at plot position x, y as the mouse makes it (the window's mode, Shift).
    void ClickAt(double x, double y, bool shift = false);
    void ClearTimeSelections();
    void ClearCellSelections();
    // The playback marker "|TP" + (point + 1).
    void MovePositionMarker(int point);
    // The last update's ranges (time, profile axis).
    double XMin() const { return xMin_; }
    double XMax() const { return xMax_; }
    double YMin() const { return yMin_; }
    double YMax() const { return yMax_; }

    void CreateInitialGraph() override;
    void AdoptRestored(std::unique_ptr<graphs::CPEContourGraph> graph, int quantity);

protected:
    void onUpdate(long hint) override;
    void onMouseMove(int graphIndex, double x, double y, int band, graphs::ChartModifiers) override;
    void onMouseLeave(int graphIndex) override;
    void onMouseClick(int graphIndex, double x, double y, int band, graphs::ChartModifiers) override;
    void onMenuItem(int graphIndex, int item, int pixelX, int pixelY) override;

private:
    const app::CGraphData* store() const;

    bool pings_;
    int quantity_ = 0;
    int mode_ = 0;
    graphs::CAnnotations none_;
    double xMin_ = 32000, xMax_ = 32001, yMin_ = 0, yMax_ = -40;
};

// Stacked bands of quantities over time.
class CContTSView : public CPEView {
    Q_OBJECT
public:
    CContTSView(CChildFrame& frame, app::CContTSDoc& doc, QWidget* parent);

    graphs::CContTSGraph* TimeSeriesGraph() const;
    // Adds or removes the band of a graph type; the x range stays as it was.
    void ToggleBand(int graphType, int cell, const graphs::CAnnotations& cellSelections);
    bool HasBand(int graphType) const;
    // Per-cell bands get one series per cell selection; the first selection adds the band
    // that matches the contour's quantity when no per-cell band exists yet.
    void RebuildCellBands(const graphs::CAnnotations& cellSelections);
    void AdoptXRange(double xMin, double xMax);
    void RefreshData(bool pings);
    // Settings of the tidal bands of every graph of the view (recomputed now when shown).
    void SetTideSettings(const tides::BandSettings& settings);
    const tides::BandSettings& TideSettings() const { return tideSettings_; }

    void CreateInitialGraph() override;
    void AdoptRestored(std::vector<std::unique_ptr<graphs::CContTSGraph>> graphs);
    std::vector<graphs::CContTSGraph*> TimeSeriesGraphs() const { return GraphsOf<graphs::CContTSGraph>(); }

protected:
    void onUpdate(long hint) override;

private:
    tides::BandSettings tideSettings_;
};

// Profiles at the selected times against distance or depth.
class CProfileView : public CPEView {
    Q_OBJECT
public:
    CProfileView(CChildFrame& frame, app::CContTSDoc& doc, QWidget* parent);

    graphs::CProfileGraph* ProfileGraph() const;
    void SetQuantity(int series);
    void RebuildProfileBand(const graphs::CAnnotations& timeSelections);
    void AdoptYRange(double yMin, double yMax);
    void ShowPosition(int point);
    void RefreshData();

    void CreateInitialGraph() override;
    void AdoptRestored(std::vector<std::unique_ptr<graphs::CProfileGraph>> graphs);
    std::vector<graphs::CProfileGraph*> ProfileGraphs() const { return GraphsOf<graphs::CProfileGraph>(); }

protected:
    void onUpdate(long hint) override;
    std::string positionText() const;
    int quantity_ = 0;
};

} // namespace gui

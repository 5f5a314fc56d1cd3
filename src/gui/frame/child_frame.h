#pragma once
// One document window: the contour view in the middle, the "Timeseries" and "Profile" panes,
// the raw-pings pane, the "Current" and "Profile" toolbars, playback and the selection modes.
// The messages that keep the three graphs consistent are signals of the window, delivered
// through its event queue.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <map>
#include <vector>

#include "app/cont_ts_doc.h"
#include "graphs/workspace_documents.h"
#include "qartod/config.h"
#include "qartod/run.h"
#include "tides/bands.h"

class QAction;
class QDockWidget;
class QToolBar;

namespace gui {

class CMainFrame;
class CPEView;
class CPEContourView;
class CContTSView;
class CProfileView;
struct GraphButton;

class CChildFrame : public QMainWindow {
    Q_OBJECT
public:
    enum PlaybackState { Stopped = 0, Playing = 1, Paused = 2 };
    enum SelectionMode { NoSelection = 0, CellSelection = 1, TimeSelection = 2 };

    // Toolbar identifiers.
    static constexpr int kCurrentToolbar = 208;
    static constexpr int kProfileToolbar = 210;
    static constexpr int kAnalogInputsButton = 33001;

    CChildFrame(CMainFrame& main, app::CContTSDoc& doc, QWidget* parent = nullptr);
    ~CChildFrame() override;

    app::CContTSDoc& Document() { return *doc_; }
    CMainFrame& main() const { return main_; }
    const app::CContTSDoc* DocumentPointer() const { return doc_; }
    bool IsProcessed() const;
    // The document is going away: stop playback and forget it.
    void DetachFromDocument();

    CPEContourView* ContourView() const { return contour_; }
    CContTSView* TimeSeriesView() const { return timeSeries_; }
    CProfileView* ProfileView() const { return profile_; }
    CPEContourView* RawPingsView() const { return pingsContour_; }
    QDockWidget* TimeSeriesPane() const { return tsDock_; }
    QDockWidget* ProfilePane() const { return profileDock_; }
    QDockWidget* RawPingsPane() const { return pingsDock_; }
    QToolBar* CurrentToolbar() const { return currentBar_; }
    QToolBar* ProfileToolbar() const { return profileBar_; }
    // A button of toolbar 208 or 210 by command id; null when absent (removed).
    QAction* ToolbarButton(int id) const;

    QToolBar* TidesToolbar() const { return tidesBar_; }
    // The tidal bands take the settings of the user's last analysis; with `show` the
    // depth-averaged speed band (and the residual speed band when cells are selected) is added
    // and the time-series pane brought up.
    void ApplyTideSettings(const tides::BandSettings& settings, bool show);

    // The view the user last worked in; the contour view at first.
    CPEView* ActiveView() const;
    void SetActiveView(CPEView* view);

    // Graphs a new window starts with (not while a workspace is read).
    void CreateInitialGraphs();
    // Re-runs the update of all views (data reloaded).
    void RefreshAll();
    void UpdateWindowTitle();
    // The window's layout (pane sizes, toolbar positions) is kept in the settings for the next
    // window: stored when the user closes a window and when the program ends, taken by every
    // new window when it first shows.
    static constexpr const char* kLayoutKey = "NormalLayout/DocumentWindow";
    void SaveLayout() const;

    // Commands of the document window.
    struct CommandState {
        bool enabled = false;
        bool checked = false;
    };
    CommandState QueryCommand(int id) const;
    void OnCommand(int id);
    void UpdateCommandUI();
    bool HasActiveGraph() const;
    void ExportActiveGraph();
    void PrintActiveGraph();

    // Activation: toolbar buttons for the instrument and beams, the sheets pointed here.
    void OnActivate();
    // Removes the buttons the loaded data cannot use (KELPA: analog inputs; fewer than four
    // beams: the beam-4 buttons).
    void ApplyButtonRules();

    int Playback() const { return playback_; }
    int SelectionModeValue() const { return selectionMode_; }
    bool RawPingsShown() const { return rawPingsShown_; }
    bool TimerActive() const { return timer_.isActive(); }
    // One timer tick (Next, stopping at the end).
    void PlaybackTick();
    // Navigates to a point as message 2025 does.
    void NavigateTo(int point);

    // Quality control (QARTOD) of the window's document: the dialog, a run (its flags go to the
    // contour overlay, the time-series marks and the Properties pane) and the last run's results
    // (null before one). Runs again after a reload, and after a workspace brought back a contour
    // that showed flags.
    void OnQualityControl();
    std::shared_ptr<const qartod::Results> RunQualityControl(const qartod::Config& config);
    const qartod::Results* QcResults() const { return qcResults_.get(); }

    // The graphs of the three views as a workspace writes them, and graphs read from a
    // workspace taken over by the views.
    graphs::WindowGraphs SavedGraphs() const;
    void AdoptRestored(graphs::RestoredWindow window);

signals:
    void titleChanged(const QString& title);
    // 2024: the contour's x range (time) and y range (profile axis) after an update.
    void contourRanges(double xMin, double xMax, double yMin, double yMax);
    // 2025: go to a point.
    void navigate(int point);
    // 2026: the cell selections changed.
    void cellSelectionsChanged();
    // 2027: a time selection or the position changed.
    void timeSelectionsChanged();
    // 2028: rebuild the profile band.
    void profileChanged();
    // The playback position after a navigation.
    void positionChanged(int point);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void createToolbars();
    void addBandButtons(QToolBar& bar, const std::vector<GraphButton>& buttons);
    void createPanes();
    void onCurrentButton(int graphType);
    void onProfileButton(int series);
    void onContourRanges(double xMin, double xMax, double yMin, double yMax);
    void onNavigate(int point);
    void onCellSelections();
    void onTimeSelections();
    void onProfileChanged();
    void afterNavigation();
    void stopPlayback();
    void toggleRawPings();
    bool singleBeam() const;
    int beams() const;

    CMainFrame& main_;
    app::CContTSDoc* doc_;
    CPEContourView* contour_ = nullptr;
    CContTSView* timeSeries_ = nullptr;
    CProfileView* profile_ = nullptr;
    CPEContourView* pingsContour_ = nullptr;
    QDockWidget* tsDock_ = nullptr;
    QDockWidget* profileDock_ = nullptr;
    QDockWidget* pingsDock_ = nullptr;
    QToolBar* currentBar_ = nullptr;
    QToolBar* profileBar_ = nullptr;
    QToolBar* tidesBar_ = nullptr;
    QAction* residualContour_ = nullptr;
    std::map<int, QAction*> currentButtons_;   // command id -> button
    std::map<int, QAction*> profileButtons_;
    QPointer<CPEView> activeView_;
    QTimer timer_;
    int playback_ = Stopped;
    int selectionMode_ = NoSelection;
    bool rawPingsShown_ = false;
    bool closingFromDocument_ = false;
    bool sized_ = false;
    void refreshQualityControl();
    qartod::Config qcConfig_ = qartod::DefaultConfig();
    std::shared_ptr<const qartod::Results> qcResults_;
};

// Buttons of toolbar 208: command id, graph type, text.
struct GraphButton {
    int id;
    int graphType;
    const char* text;
};
const std::vector<GraphButton>& CurrentToolbarButtons();
// Buttons of toolbar 210: command id, store series of the contour quantity, text.
const std::vector<GraphButton>& ProfileToolbarButtons();
// Buttons of the "Tides" toolbar (bands of the tidal analysis): command id, graph type, text.
const std::vector<GraphButton>& TidesToolbarButtons();

} // namespace gui

// The program end to end on real widgets: open a raw file through the load dialog, the
// document window and its graphs, a cell selection, playback, processing, saving the
// workspace and opening it again; messages of bad input; command states.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QComboBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QLineEdit>
#include <QToolBar>
#include <gtest/gtest.h>
#include <netcdf.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "app/application.h"
#include "app/cont_ts_proc_doc.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "graphs/graph_catalogue.h"
#include "graphs/profile_graph.h"
#include "gui/chart/chart_export.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/depth_cell_dlg.h"
#include "gui/dialogs/proc_settings_psh.h"
#include "gui/dialogs/proc_pages.h"
#include "gui/frame/child_frame.h"
#include "gui/dialogs/deployment_dlg.h"
#include "gui/frame/commands.h"
#include "gui/frame/main_frame.h"
#include "gui/frame/text_progress_ctrl.h"
#include "gui/frame/views.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"
#include "synth/synth.h"
#include "window_test_helpers.h"

namespace {

using guitest::settle;
using guitest::bandTypes;

namespace fs = std::filesystem;
using gui::CChildFrame;
using gui::CMainFrame;

// Answers modal dialogs as they appear: each step gets the active modal widget and returns
// true when it has dealt with it.
class ModalScript : public QObject {
public:
    using Step = std::function<bool(QWidget*)>;
    // Each timer tick runs poll(). A QTimer also fires inside the nested event loop of a modal
    // dialog's exec(), so the script can answer a dialog while the command that opened it is still
    // blocked inside that call.
    ModalScript() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this]() { poll(); });
        timer_.start();
    }
    // Steps are kept in order. Each one is used up only when it returns true, so a step that does
    // not recognise the current modal widget stays at the front.
    void then(Step s) { steps_.push_back(std::move(s)); }
    // True once every queued step has accepted a widget. The tests check it after a command to
    // prove that the expected dialog really appeared.
    bool done() const { return steps_.empty(); }
    std::vector<QString> seen;   // titles of the modal widgets handled

private:
    // Only the front step is tried, once per 10 ms tick, against the active modal widget. Nothing
    // happens while no modal widget is up or no steps remain.
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || steps_.empty()) return;
        Step s = steps_.front();
        // The title is recorded before the step decides. A widget that the step declines is
        // therefore recorded again on every tick it stays up, so seen may hold repeats.
        seen.push_back(w->windowTitle());
        // A false return leaves the step queued, and it is tried again on the next tick against
        // whatever modal widget is then active.
        if (s(w)) steps_.pop_front();
    }
    // Owned by the script. Destroying the script at the end of its block stops the polling, so a
    // finished script never answers a later test's dialogs.
    QTimer timer_;
    std::deque<Step> steps_;
};

// Spins the event loop until `pred` holds (or a generous limit passes).
bool waitFor(const std::function<bool()>& pred, int limitMs = 20000) {
    // The predicate is checked before any events are processed, so a condition that already holds
    // returns at once without spinning the loop.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // With the default limit of 20000 ms, the wait gives up after about twenty seconds and
        // reports false so the caller's ASSERT fails instead of hanging.
        if (t.elapsed() > limitMs) return false;
        // Each pass processes events for at most 20 ms. This lets timers, such as the playback
        // timer, fire between checks of the predicate.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A short deployment: ten averaged profiles, no bursts, so the one plan file is preselected.
synth::Deployment tenProfiles() {
    // The tests depend on the result: the raw document must hold exactly ten points, as the
    // PointCount checks and the playback trace 3, 6, 9, 0 require.
    synth::Deployment d = synth::scenario("tiny", 1);
    // Only the first segment's length is changed. The rest of the named scenario stays as the
    // synth library builds it.
    d.segments[0].durationSeconds = 600;
    d.segments[0].plans[0].burst.enabled = false;
    return d;
}

// Each test gets a fresh temporary directory with a synthetic raw file in it, a shown main frame
// bound to app_, and a scripted prompter that records messages and questions for the checks.
class FrameFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings are cleared first. Layouts, themes and recent files written by an
        // earlier test or run then cannot change this test's window, and the layout test reads
        // only what its own run stored.
        QSettings().clear();
        raw_ = QString::fromStdString((dir_ / "ten.kelpa").string());
        // A failing ASSERT in SetUp ends the test before any frame exists, so no test runs without
        // its raw file.
        ASSERT_TRUE(synth::writeRawFile(raw_.toStdString(), tenProfiles()).ok);
        frame_ = std::make_unique<CMainFrame>(app_);
        frame_->resize(1200, 800);
        frame_->show();
        // The processing and view settings sheets exist only after this call. Tests read their
        // Target() and press their buttons.
        frame_->CreateSettingsSheets();
        // Replaces the save-changes question. The title asked about is recorded and saveAnswer_ is
        // returned. With the default No, closing or replacing a modified workspace discards it
        // without any dialog.
        frame_->askSaveChanges = [this](const QString& title) {
            saveQuestions_.push_back(title);
            return saveAnswer_;
        };
        // Messages and questions from the program go to prompter_ from here on. messages() reads
        // them back.
        platform::setPrompter(&prompter_);
    }
    void TearDown() override {
        // The frame is destroyed before the prompter is detached, so anything it reports while
        // closing still goes to prompter_.
        frame_.reset();
        platform::setPrompter(nullptr);
    }

    // Open Data File with the real load dialog, confirmed with OK.
    app::CVeskerGUIApp::OpenResult openRaw() {
        // The hook stands in for the file dialog. It reads raw_ when called, so tests that
        // reassign raw_ before openRaw() load their own file.
        frame_->chooseDataFile = [this]() { return raw_; };
        // The script must exist before Execute. The load dialog runs modally inside Execute, and
        // the script's timer accepts it from within that nested loop.
        ModalScript script;
        script.then([](QWidget* w) {
            auto* dlg = qobject_cast<gui::CLoadDataDlg*>(w);
            if (!dlg) return false;
            // Kept in a function-local static because the step lambda captures nothing. The value
            // persists across tests, so it is read only right after openRaw().
            loadDialogTitle() = dlg->windowTitle();
            dlg->accept();
            return true;
        });
        frame_->Execute(gui::ID_FILE_OPEN_DATA);
        settle();
        // The result is judged by whether the application now holds a raw document, not by
        // anything the command returns.
        return app_.RawDocument() ? app::CVeskerGUIApp::OpenResult::Loaded : app::CVeskerGUIApp::OpenResult::Cancelled;
    }
    static QString& loadDialogTitle() {
        static QString t;
        return t;
    }
    // Questions are left out, so only plain messages count. Entries build up until
    // prompter_.clear(), which is why tests clear the prompter before each step whose messages
    // they check.
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& e : prompter_.entries())
            if (!e.question) m.push_back(e.text);
        return m;
    }

    testsupport::TempDir dir_;
    QString raw_;
    platform::ScriptedPrompter prompter_;
    // Declared before frame_ because the frame is built on this application object. Members are
    // destroyed in reverse order, so the frame always goes before app_.
    app::CVeskerGUIApp app_;
    std::unique_ptr<CMainFrame> frame_;
    // The answer askSaveChanges returns. Tests set it to Cancel or Yes before a command that may
    // ask.
    CMainFrame::SaveAnswer saveAnswer_ = CMainFrame::SaveAnswer::No;
    // Titles passed to askSaveChanges, in the order they were asked, so a test can count the
    // questions and check the workspace name.
    std::vector<QString> saveQuestions_;
};

TEST_F(FrameFlow, MainWindowArrangement) {
    // The bracketed part names the workspace. It stays "Untitled" until the workspace is saved or
    // opened from a file.
    EXPECT_EQ(frame_->windowTitle(), "TidalisViewer - [Untitled] - v1.01.17");
    EXPECT_EQ(frame_->CompanyPane()->text(), "Quillmere AS");
    EXPECT_EQ(frame_->PropertiesPane()->windowTitle(), "Properties");
    EXPECT_EQ(frame_->HelpPane()->windowTitle(), "Help");
    EXPECT_EQ(frame_->MdiArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_EQ(frame_->TabPosition(), QTabWidget::South);

    // Toolbars and their commands in order; every command has an icon.
    auto ids = [this](const char* name) {
        std::vector<int> out;
        // The toolbar is looked up by object name. A missing toolbar gives an empty list, which
        // then fails the comparison instead of crashing.
        auto* bar = frame_->findChild<QToolBar*>(name);
        if (!bar) return out;
        for (QAction* a : bar->actions())
            if (!a->isSeparator()) {
                // Each toolbar action carries its command id in data(), which makes the list
                // comparable with the command tables.
                out.push_back(a->data().toInt());
                EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
            }
        return out;
    };
    // Both the order and the set of commands must match the table exactly, separators aside.
    EXPECT_EQ(ids("Standard"), gui::StandardToolbar());
    EXPECT_EQ(ids("Data"), gui::DataToolbar());

    // Menu texts and shortcuts as the command table gives them.
    struct Row { int id; const char* text; const char* shortcut; };
    // An empty shortcut means the command has none. An empty QKeySequence converts to an empty
    // string, which the check compares against.
    const Row rows[] = {
        {gui::ID_FILE_NEW, "&New Workspace", "Ctrl+N"},
        {gui::ID_FILE_OPEN, "&Open Workspace...", "Ctrl+O"},
        {gui::ID_FILE_SAVE_WORKSPACE, "&Save Workspace", "Ctrl+S"},
        {gui::ID_FILE_SAVE_WORKSPACE_AS, "Save Workspace &As...", ""},
        {gui::ID_FILE_OPEN_DATA, "Open &Data File...", ""},
        {gui::ID_FILE_LOAD_PLAN, "Load Measurement P&lan...", ""},
        {gui::ID_PROC_SETTINGS, "&Settings...", ""},
        {gui::ID_PROC_START, "S&tart", ""},
        {gui::ID_HELP_CONTENTS, "&Contents and Index", "F1"},
        {gui::ID_REFRESH, "&Refresh Window", "F5"},
        {gui::ID_APP_ABOUT, "&About TidalisViewer...", ""},
    };
    for (const Row& r : rows) {
        QAction* a = frame_->Action(r.id);
        // ASSERT stops before a missing action is dereferenced in the checks below.
        ASSERT_NE(a, nullptr) << r.id;
        EXPECT_EQ(a->text(), r.text);
        EXPECT_EQ(a->shortcut().toString(), r.shortcut) << r.text;
    }
}

TEST_F(FrameFlow, CommandStatesWithoutData) {
    // Enabled states are refreshed by UpdateCommandUI, so they are brought up to date before they
    // are read.
    frame_->UpdateCommandUI();
    const int disabled[] = {gui::ID_FILE_LOAD_PLAN, gui::ID_FILE_EXPORT_PROCESSED, gui::ID_PROC_SETTINGS,
                            gui::ID_PROC_START, gui::ID_SHOW_TABS, gui::ID_PLAY_PLAY, gui::ID_SHOW_RAW_PINGS,
                            gui::ID_ZOOM_OUT, gui::ID_WINDOW_NEW};
    // These commands need a loaded document, a processed result or a window to act on.
    for (int id : disabled) EXPECT_FALSE(frame_->Action(id)->isEnabled()) << id;
    // These commands stay available with no data at all.
    for (int id : {gui::ID_FILE_NEW, gui::ID_FILE_OPEN, gui::ID_FILE_OPEN_DATA, gui::ID_APP_ABOUT})
        EXPECT_TRUE(frame_->Action(id)->isEnabled()) << id;
}

TEST_F(FrameFlow, ProgressPaneDrawsItsTextOverTheBar) {
    frame_->ShowProgress("Reading raw profile data...  ");
    gui::CTextProgressCtrl* p = frame_->ProgressPane();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width(), 300);
    EXPECT_EQ(p->Text(), "Reading raw profile data...  ");
    EXPECT_EQ(p->minimum(), 0);
    EXPECT_EQ(p->maximum(), 100);
    // A positive value sets the bar directly: 40 gives 40. The next call shows that 0 is handled
    // differently.
    frame_->SetProgress(40);
    EXPECT_EQ(p->value(), 40);
    frame_->SetProgress(0);   // one step
    EXPECT_EQ(p->value(), 41);
    // A new text replaces the pane with a fresh one at 0.
    frame_->ShowProgress("Processing data...  ");
    // The value reads 0 even though the previous bar stood at 41, which shows the pane was
    // replaced rather than relabelled.
    EXPECT_EQ(frame_->ProgressPane()->value(), 0);
    frame_->HideProgress();
    // Hiding removes the pane entirely rather than only making it invisible.
    EXPECT_EQ(frame_->ProgressPane(), nullptr);
}

// The whole road of a data set through the windows.
TEST_F(FrameFlow, OpenSelectPlayProcessSaveAndReopen) {
    // The ModalScript in openRaw() accepts the load dialog, so this run takes the dialog's default
    // choices.
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    EXPECT_EQ(loadDialogTitle(), "Load Measurement Plan File");
    // GoogleTest evaluates the streamed part only when the check fails, so front() is called only
    // on a non-empty list.
    EXPECT_TRUE(messages().empty()) << messages().front();

    // One document window with the initial graphs.
    ASSERT_EQ(frame_->ChildFrames().size(), 1u);
    CChildFrame* child = frame_->ActiveChild();
    ASSERT_NE(child, nullptr);
    // A reference into the child's document. It is used only while this window and its document
    // are alive.
    app::CContTSDoc& doc = child->Document();
    ASSERT_EQ(doc.PointCount(), 10);
    // Loading data does not name the workspace, so the title stays as before.
    EXPECT_EQ(frame_->windowTitle(), "TidalisViewer - [Untitled] - v1.01.17");
    EXPECT_EQ(child->ContourView()->GraphCount(), 1);
    ASSERT_NE(child->ContourView()->ContourGraph(), nullptr);
    EXPECT_EQ(child->ContourView()->Quantity(), 0);
    ASSERT_EQ(child->TimeSeriesView()->GraphCount(), 1);
    EXPECT_EQ(bandTypes(*child->TimeSeriesView()->TimeSeriesGraph()), (std::vector<int>{7, 8}));
    ASSERT_EQ(child->ProfileView()->GraphCount(), 1);
    EXPECT_EQ(bandTypes(*child->ProfileView()->ProfileGraph()), (std::vector<int>{51}));
    EXPECT_EQ(child->TimeSeriesPane()->windowTitle(), "Timeseries");
    EXPECT_EQ(child->ProfilePane()->windowTitle(), "Profile");
    // The raw-pings pane starts hidden, and the processing sheet exists but is not shown. Both
    // settings sheets are already pointed at the new document.
    EXPECT_FALSE(child->RawPingsPane()->isVisible());
    EXPECT_FALSE(frame_->ProcessingSheet()->isVisible());
    EXPECT_EQ(frame_->ProcessingSheet()->Target(), &doc);
    EXPECT_EQ(frame_->ViewSettingsSheet()->Target(), &doc);
    // The progress pane is gone once loading has finished.
    EXPECT_EQ(frame_->ProgressPane(), nullptr);

    // KELPA data: no "Analog inputs" button; four beams keep the beam-4 buttons.
    EXPECT_EQ(child->ToolbarButton(gui::CChildFrame::kAnalogInputsButton), nullptr);
    EXPECT_NE(child->ToolbarButton(32979), nullptr);
    EXPECT_NE(child->ToolbarButton(33013), nullptr);

    // Without a cell selection only "Status", "System" and "Ensemble counter" are enabled.
    child->UpdateCommandUI();
    EXPECT_TRUE(child->ToolbarButton(32990)->isEnabled());
    // The button 32968 is later shown to add and remove the band of the contour's quantity. With
    // no cell selected it is disabled.
    EXPECT_FALSE(child->ToolbarButton(32968)->isEnabled());

    // A cell selection (Shift-click on the contour) adds the band of the contour's quantity.
    const graphs::ContourSource& src = child->ContourView()->ContourGraph()->Source();
    // The click is placed in data coordinates. x is the time of point 4. y is the first row centre
    // plus two row steps, the middle of row 2, away from row borders, so the selected cell must be
    // 2.
    const double x = src.times[4];
    const double y = src.rowFirstCentre + src.rowStep * 2;
    // The last argument is the Shift state. True makes a cell selection here; the same spot with
    // false later makes a time selection.
    child->ContourView()->ClickAt(x, y, true);
    settle();
    ASSERT_EQ(child->ContourView()->CellSelectionCount(), 1);
    EXPECT_EQ(child->ContourView()->FirstSelectedCell(), 2);
    // Band 13 is added after the initial 7 and 8, not in place of them.
    EXPECT_EQ(bandTypes(*child->TimeSeriesView()->TimeSeriesGraph()), (std::vector<int>{7, 8, 13}));
    EXPECT_TRUE(child->ToolbarButton(32968)->isEnabled());
    EXPECT_TRUE(child->ToolbarButton(32968)->isChecked());
    // The same button again removes the band.
    child->ToolbarButton(32968)->trigger();
    // Triggering the checked button removes the band, and triggering it again brings it back. The
    // button works as an on/off toggle for that band.
    EXPECT_EQ(bandTypes(*child->TimeSeriesView()->TimeSeriesGraph()), (std::vector<int>{7, 8}));
    child->ToolbarButton(32968)->trigger();
    EXPECT_EQ(bandTypes(*child->TimeSeriesView()->TimeSeriesGraph()), (std::vector<int>{7, 8, 13}));

    // A time selection adds a profile.
    child->ContourView()->ClickAt(x, y, false);
    settle();
    EXPECT_EQ(child->ContourView()->TimeSelectionCount(), 1);
    EXPECT_EQ(child->ProfileView()->ProfileGraph()->Axis(0)->series.size(), 1u);

    // Playback with interval 3 on ten points: 3, 6, 9, then back to 0 and stopped.
    doc.ViewSettings().playbackInterval = 3;
    doc.ViewSettings().playbackRate = 5;
    std::vector<int> visited;
    // Every position change is recorded, so the list proves that no other position was visited.
    QObject::connect(child, &CChildFrame::positionChanged, [&visited](int p) { visited.push_back(p); });
    frame_->UpdateCommandUI();
    ASSERT_TRUE(frame_->Action(gui::ID_PLAY_PLAY)->isEnabled());
    frame_->Execute(gui::ID_PLAY_PLAY);
    EXPECT_EQ(child->Playback(), CChildFrame::Playing);
    frame_->UpdateCommandUI();
    // While playing, the Play command shows as checked.
    EXPECT_TRUE(frame_->Action(gui::ID_PLAY_PLAY)->isChecked());
    // Playback advances on a timer, so the test spins the event loop until the frame reports
    // Stopped.
    ASSERT_TRUE(waitFor([child]() { return child->Playback() == CChildFrame::Stopped; }));
    EXPECT_EQ(visited, (std::vector<int>{3, 6, 9, 0}));
    EXPECT_EQ(doc.Position(), 0);
    EXPECT_FALSE(child->TimerActive());
    // Next on the last point returns to the first.
    frame_->Execute(gui::ID_PLAY_LAST);
    EXPECT_EQ(doc.Position(), 9);
    frame_->Execute(gui::ID_PLAY_NEXT);
    EXPECT_EQ(doc.Position(), 0);

    // Process: the processed document opens in its own window.
    frame_->UpdateCommandUI();
    ASSERT_TRUE(frame_->Action(gui::ID_PROC_START)->isEnabled());
    // Processing is carried out on the active document window, which is the raw one here.
    frame_->Execute(gui::ID_PROC_START);
    settle();
    EXPECT_TRUE(messages().empty()) << messages().front();
    ASSERT_NE(app_.ProcessedDocument(), nullptr);
    EXPECT_EQ(frame_->ChildFrames().size(), 2u);
    // The processed document gets exactly one window of its own, beside the raw window.
    EXPECT_EQ(frame_->FramesOf(app_.ProcessedDocument()).size(), 1u);
    EXPECT_GT(app_.ProcessedDocument()->PointCount(), 0);
    frame_->UpdateCommandUI();
    // Exporting processed data becomes possible only once a processed document exists.
    EXPECT_TRUE(frame_->Action(gui::ID_FILE_EXPORT_PROCESSED)->isEnabled());

    // A second window on the raw document, with a band of its own.
    for (CChildFrame* f : frame_->FramesOf(app_.RawDocument()))
        frame_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(f->parentWidget()));
    frame_->Execute(gui::ID_WINDOW_NEW);
    settle();
    const std::vector<CChildFrame*> rawFrames = frame_->FramesOf(app_.RawDocument());
    ASSERT_EQ(rawFrames.size(), 2u);
    // Only the second raw window gets band 10 and quantity 1. The two windows then differ, and the
    // reopened workspace must restore each window's own state.
    rawFrames[1]->TimeSeriesView()->TimeSeriesGraph()->AddGraph(10);
    rawFrames[1]->ContourView()->SetQuantity(1);

    // Save the workspace.
    const QString ws = QString::fromStdString((dir_ / "set.qpw").string());
    ASSERT_TRUE(frame_->SaveWorkspaceTo(ws));
    EXPECT_TRUE(fs::exists(ws.toStdString()));
    // A successful save clears the modified flag. The title then shows the file name, and the file
    // goes to the front of the recent list.
    EXPECT_FALSE(app_.Workspace()->IsModified());
    EXPECT_EQ(frame_->windowTitle(), "TidalisViewer - [set.qpw] - v1.01.17");
    EXPECT_EQ(frame_->RecentFiles().front(), ws);

    // What the windows showed.
    struct WindowShape {
        int quantity;
        std::vector<std::vector<int>> tsBands;
        size_t profiles;
        bool operator==(const WindowShape&) const = default;
    };
    auto shapes = [](CMainFrame& f, app::CContTSDoc* d) {
        std::vector<WindowShape> out;
        for (CChildFrame* c : f.FramesOf(d)) {
            WindowShape s{c->ContourView()->Quantity(), {}, c->ProfileView()->ProfileGraphs().size()};
            for (graphs::CContTSGraph* g : c->TimeSeriesView()->TimeSeriesGraphs()) s.tsBands.push_back(bandTypes(*g));
            out.push_back(s);
        }
        return out;
    };
    const std::vector<WindowShape> rawBefore = shapes(*frame_, app_.RawDocument());
    const std::vector<WindowShape> procBefore = shapes(*frame_, app_.ProcessedDocument());
    ASSERT_EQ(rawBefore.size(), 2u);
    // Guards the premise of the reopen check: the second raw window differs from the first.
    EXPECT_EQ(rawBefore[1].quantity, 1);

    // A fresh program opens the workspace: the same windows with the same graphs.
    frame_.reset();
    app::CVeskerGUIApp app2;
    CMainFrame frame2(app2);
    frame2.resize(1200, 800);
    frame2.show();
    frame2.CreateSettingsSheets();
    // The scripted prompter is attached before the second program can report anything.
    platform::setPrompter(&prompter_);
    ASSERT_TRUE(frame2.OpenWorkspaceFile(ws));
    settle();
    EXPECT_TRUE(messages().empty()) << messages().front();
    ASSERT_NE(app2.RawDocument(), nullptr);
    ASSERT_NE(app2.ProcessedDocument(), nullptr);
    EXPECT_EQ(app2.RawDocument()->PointCount(), 10);
    // Both documents must come back with their windows in the same order and with the same
    // quantities, bands and profile counts.
    EXPECT_EQ(shapes(frame2, app2.RawDocument()), rawBefore);
    EXPECT_EQ(shapes(frame2, app2.ProcessedDocument()), procBefore);
    // Three windows in all: the two on the raw document and the one on the processed document.
    EXPECT_EQ(frame2.ChildFrames().size(), 3u);
    EXPECT_EQ(frame2.windowTitle(), "TidalisViewer - [set.qpw] - v1.01.17");

    // Closing with a modified workspace asks first; Cancel keeps the program open.
    frame2.askSaveChanges = [this](const QString& title) {
        saveQuestions_.push_back(title);
        return CMainFrame::SaveAnswer::Cancel;
    };
    // The test needs a modified workspace to get the close question, so it asserts that first.
    ASSERT_TRUE(app2.Workspace()->IsModified());
    // QWidget::close() returns false when the close is refused, and the window stays open.
    EXPECT_FALSE(frame2.close());
    ASSERT_EQ(saveQuestions_.size(), 1u);
    EXPECT_EQ(saveQuestions_[0], "set.qpw");
    // Answering No discards the changes, so the second close goes through without saving.
    frame2.askSaveChanges = [](const QString&) { return CMainFrame::SaveAnswer::No; };
    EXPECT_TRUE(frame2.close());
    platform::setPrompter(nullptr);
}

TEST_F(FrameFlow, BadInputShowsItsMessageAndTheProgramGoesOn) {
    // A file that is no data file.
    const QString junk = QString::fromStdString((dir_ / "notes.txt").string());
    // Plain text written under a .txt name, which the open command must refuse.
    std::ofstream(junk.toStdString()) << "not a data file";
    frame_->chooseDataFile = [junk]() { return junk; };
    // No ModalScript is set up. The test expects the file to be refused with a message before any
    // load dialog appears.
    frame_->Execute(gui::ID_FILE_OPEN_DATA);
    ASSERT_EQ(messages().size(), 1u);
    // The exact text of the application's constant is required, as a single message.
    EXPECT_EQ(messages()[0], app::CVeskerGUIApp::kInvalidDataFileText);
    EXPECT_TRUE(frame_->ChildFrames().empty());
    EXPECT_EQ(frame_->ProgressPane(), nullptr);

    // A workspace of the wrong format.
    prompter_.clear();
    const QString bad = QString::fromStdString((dir_ / "bad.qpw").string());
    // Twelve bytes that are not a workspace file.
    std::ofstream(bad.toStdString(), std::ios::binary) << "XXXXXXXXXXXX";
    EXPECT_FALSE(frame_->OpenWorkspaceFile(bad));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], app::CVeskerGUIDoc::kInvalidWorkspaceText);
    // A refused workspace leaves the title, and so the current workspace, as it was.
    EXPECT_EQ(frame_->windowTitle(), "TidalisViewer - [Untitled] - v1.01.17");

    // The program still opens data.
    prompter_.clear();
    // The earlier failures leave no state behind that stops a normal open.
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    EXPECT_EQ(frame_->ChildFrames().size(), 1u);
}

TEST_F(FrameFlow, ReplacingAModifiedWorkspaceAsksFirst) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    ASSERT_TRUE(app_.Workspace()->IsModified());
    // Cancel keeps everything.
    saveAnswer_ = CMainFrame::SaveAnswer::Cancel;
    // With Cancel, the new-workspace command asks once and then changes nothing: the window and
    // the raw document remain.
    frame_->Execute(gui::ID_FILE_NEW);
    ASSERT_EQ(saveQuestions_.size(), 1u);
    EXPECT_EQ(saveQuestions_[0], "Untitled");
    EXPECT_EQ(frame_->ChildFrames().size(), 1u);
    EXPECT_NE(app_.RawDocument(), nullptr);
    // Yes saves first (Save As for an unnamed workspace), then starts the new one.
    const QString ws = QString::fromStdString((dir_ / "asked.qpw").string());
    // Stands in for the Save As dialog. It checks that the suggested name ends in "Untitled.qpw"
    // and returns a path in the temporary directory.
    frame_->chooseWorkspaceToSave = [ws](const QString& suggested) {
        EXPECT_TRUE(suggested.endsWith("Untitled.qpw")) << suggested.toStdString();
        return ws;
    };
    saveAnswer_ = CMainFrame::SaveAnswer::Yes;
    // With Yes, an unnamed workspace is saved through Save As first. Only then is it replaced by
    // an empty, unmodified one.
    frame_->Execute(gui::ID_FILE_NEW);
    settle();
    EXPECT_TRUE(fs::exists(ws.toStdString()));
    EXPECT_TRUE(frame_->ChildFrames().empty());
    EXPECT_EQ(app_.RawDocument(), nullptr);
    EXPECT_EQ(frame_->windowTitle(), "TidalisViewer - [Untitled] - v1.01.17");
    EXPECT_FALSE(app_.Workspace()->IsModified());
}

TEST_F(FrameFlow, PlaybackCommandsAndTheirChecks) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    CChildFrame* child = frame_->ActiveChild();
    ASSERT_NE(child, nullptr);
    app::CContTSDoc& doc = child->Document();
    // From position 0, two Next steps reach 2 and Previous goes back to 1.
    frame_->Execute(gui::ID_PLAY_NEXT);
    frame_->Execute(gui::ID_PLAY_NEXT);
    EXPECT_EQ(doc.Position(), 2);
    frame_->Execute(gui::ID_PLAY_PREVIOUS);
    EXPECT_EQ(doc.Position(), 1);
    frame_->Execute(gui::ID_PLAY_PLAY);
    // No events are processed between Play and Pause, so the timer has not fired and the position
    // is still 1.
    frame_->Execute(gui::ID_PLAY_PAUSE);   // before the first tick
    EXPECT_EQ(child->Playback(), CChildFrame::Paused);
    EXPECT_FALSE(child->TimerActive());
    EXPECT_EQ(doc.Position(), 1);
    frame_->UpdateCommandUI();
    EXPECT_TRUE(frame_->Action(gui::ID_PLAY_PAUSE)->isChecked());
    EXPECT_FALSE(frame_->Action(gui::ID_PLAY_PLAY)->isChecked());
    // Stop, unlike Pause, also resets the position to the first point.
    frame_->Execute(gui::ID_PLAY_STOP);
    EXPECT_EQ(child->Playback(), CChildFrame::Stopped);
    EXPECT_EQ(doc.Position(), 0);

    // Selection modes toggle and show their checks.
    frame_->Execute(gui::ID_SELECT_PROFILE);
    frame_->UpdateCommandUI();
    EXPECT_EQ(child->SelectionModeValue(), CChildFrame::TimeSelection);
    EXPECT_TRUE(frame_->Action(gui::ID_SELECT_PROFILE)->isChecked());
    // The selection modes exclude each other: choosing the time-series mode unchecks the profile
    // mode.
    frame_->Execute(gui::ID_SELECT_TIMESERIES);
    frame_->UpdateCommandUI();
    EXPECT_EQ(child->SelectionModeValue(), CChildFrame::CellSelection);
    EXPECT_FALSE(frame_->Action(gui::ID_SELECT_PROFILE)->isChecked());
    // Choosing the active mode again switches it off, leaving no selection mode.
    frame_->Execute(gui::ID_SELECT_TIMESERIES);
    EXPECT_EQ(child->SelectionModeValue(), CChildFrame::NoSelection);
    // Clearing needs something to clear.
    frame_->UpdateCommandUI();
    // Nothing was selected in this test, so neither clear command has anything to act on.
    EXPECT_FALSE(frame_->Action(gui::ID_CLEAR_PROFILES)->isEnabled());
    EXPECT_FALSE(frame_->Action(gui::ID_CLEAR_TIMESERIES)->isEnabled());
}

TEST_F(FrameFlow, ClosingWindowsClosesTheDocumentWithItsLastWindow) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    frame_->Execute(gui::ID_WINDOW_NEW);
    settle();
    app::CContTSDoc* doc = app_.RawDocument();
    ASSERT_EQ(frame_->FramesOf(doc).size(), 2u);
    // Playback runs in the window that closes: it stops with it.
    frame_->Execute(gui::ID_PLAY_PLAY);
    qobject_cast<QMdiSubWindow*>(frame_->FramesOf(doc)[1]->parentWidget())->close();
    settle();
    // Closing one of two windows keeps the document alive and unchanged.
    ASSERT_EQ(app_.RawDocument(), doc);
    ASSERT_EQ(frame_->FramesOf(doc).size(), 1u);
    qobject_cast<QMdiSubWindow*>(frame_->FramesOf(doc)[0]->parentWidget())->close();
    // Closing the last window releases the document. That may take more event processing, so the
    // check polls rather than reading at once.
    ASSERT_TRUE(waitFor([this]() { return app_.RawDocument() == nullptr; }));
    EXPECT_TRUE(frame_->ChildFrames().empty());
    EXPECT_EQ(frame_->ViewSettingsSheet()->Target(), nullptr);
    // The workspace stays and still saves; the data set can be loaded again.
    const QString ws = QString::fromStdString((dir_ / "empty.qpw").string());
    // A workspace without any document can still be saved.
    EXPECT_TRUE(frame_->SaveWorkspaceTo(ws));
    frame_->UpdateCommandUI();
    // Loading a plan stays possible after the document is gone. The same load dialog then restores
    // the data set in one new window.
    ASSERT_TRUE(frame_->Action(gui::ID_FILE_LOAD_PLAN)->isEnabled());
    ModalScript script;
    script.then([](QWidget* w) {
        auto* dlg = qobject_cast<gui::CLoadDataDlg*>(w);
        if (!dlg) return false;
        dlg->accept();
        return true;
    });
    frame_->Execute(gui::ID_FILE_LOAD_PLAN);
    settle();
    EXPECT_NE(app_.RawDocument(), nullptr);
    EXPECT_EQ(frame_->ChildFrames().size(), 1u);
}

TEST_F(FrameFlow, SaveFailureKeepsTheEarlierWorkspace) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    const QString ws = QString::fromStdString((dir_ / "keep.qpw").string());
    ASSERT_TRUE(frame_->SaveWorkspaceTo(ws));
    // The size of the good save, compared again after the failed one.
    const auto size = fs::file_size(ws.toStdString());
    // The temporary file cannot be made: the save fails with a message naming the file.
    fs::create_directory(ws.toStdString() + ".tmp");
    prompter_.clear();
    EXPECT_FALSE(frame_->SaveWorkspaceTo(ws));
    ASSERT_EQ(messages().size(), 1u);
    // rfind with position 0 is a starts-with test: the message must begin with the workspace path
    // followed by "\r".
    EXPECT_EQ(messages()[0].rfind(ws.toStdString() + "\r", 0), 0u) << messages()[0];
    // An unchanged size shows that the failed save left the earlier file in place.
    EXPECT_EQ(fs::file_size(ws.toStdString()), size);
}

TEST_F(FrameFlow, ExportNetCdfWritesTheActiveDocument) {
    // Before data is loaded, the export command must not be both enabled and visible.
    EXPECT_FALSE(frame_->Action(gui::ID_FILE_EXPORT_NETCDF)->isEnabled() &&
                 frame_->Action(gui::ID_FILE_EXPORT_NETCDF)->isVisible());
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    frame_->UpdateCommandUI();
    ASSERT_TRUE(frame_->Action(gui::ID_FILE_EXPORT_NETCDF)->isEnabled());

    // The suggested name is the plan file's with ".nc"; the file is written there.
    QString suggestedName;
    const QString dest = QString::fromStdString((dir_ / "out.nc").string());
    // Stands in for the save dialog. It records the suggested name and returns the path to write.
    frame_->chooseNetCdfFile = [&](const QString& suggested) {
        suggestedName = suggested;
        return dest;
    };
    prompter_.clear();
    frame_->Execute(gui::ID_FILE_EXPORT_NETCDF);
    settle();
    EXPECT_TRUE(suggestedName.endsWith(".nc")) << suggestedName.toStdString();
    // The stem of the suggested name must end in "_A0" and the extension must be ".nc".
    EXPECT_TRUE(fs::path(suggestedName.toStdString()).stem().string().ends_with("_A0")) << suggestedName.toStdString();
    ASSERT_TRUE(fs::exists(dest.toStdString()));
    std::ifstream in(dest.toStdString(), std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // An HDF5 file starts with one non-ASCII byte followed by "HDF". The first byte is skipped and
    // the next three are compared.
    EXPECT_EQ(std::string(magic + 1, 3), "HDF");   // NetCDF-4 files are HDF5 files
    // No deployment record: written, with a warning naming what IOOS-1.2 needs.
    ASSERT_EQ(messages().size(), 1u);
    // The export still succeeds, and its one message is this warning.
    EXPECT_NE(messages()[0].find("IOOS-1.2 also needs creator_country"), std::string::npos) << messages()[0];

    // An unwritable destination: one message naming it, nothing written, the program goes on.
    prompter_.clear();
    // The parent directory "missing" does not exist, so the file cannot be created.
    const QString bad = QString::fromStdString((dir_ / "missing" / "x.nc").string());
    frame_->chooseNetCdfFile = [&](const QString&) { return bad; };
    frame_->Execute(gui::ID_FILE_EXPORT_NETCDF);
    settle();
    ASSERT_EQ(messages().size(), 1u);
    // The single message must start with the path it failed to write.
    EXPECT_EQ(messages()[0].rfind(bad.toStdString(), 0), 0u) << messages()[0];
    EXPECT_FALSE(fs::exists(bad.toStdString()));

    // Cancelled file dialog: nothing happens.
    prompter_.clear();
    // An empty string is how the hook reports a cancelled dialog. No file is written and no
    // message appears.
    frame_->chooseNetCdfFile = [](const QString&) { return QString(); };
    frame_->Execute(gui::ID_FILE_EXPORT_NETCDF);
    settle();
    EXPECT_TRUE(messages().empty());
}

TEST_F(FrameFlow, AveragedDataSetCannotBeProcessed) {
    // The same synthetic deployment as the default, written under another name. The test then
    // requires the workspace to report Averaged().
    raw_ = QString::fromStdString((dir_ / "ten_avgd_.kelpa").string());
    ASSERT_TRUE(synth::writeRawFile(raw_.toStdString(), tenProfiles()).ok);
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    ASSERT_TRUE(app_.Workspace()->Averaged());
    frame_->UpdateCommandUI();
    // For this data set, processing, its settings and the raw pings are unavailable, while view
    // settings and plan loading stay available.
    EXPECT_FALSE(frame_->Action(gui::ID_PROC_START)->isEnabled());
    EXPECT_FALSE(frame_->Action(gui::ID_PROC_SETTINGS)->isEnabled());
    EXPECT_FALSE(frame_->Action(gui::ID_SHOW_RAW_PINGS)->isEnabled());
    EXPECT_TRUE(frame_->Action(gui::ID_VIEW_SETTINGS)->isEnabled());
    EXPECT_TRUE(frame_->Action(gui::ID_FILE_LOAD_PLAN)->isEnabled());
}

TEST_F(FrameFlow, ThreeBeamDataLosesTheBeamFourButtons) {
    synth::Deployment d = synth::scenario("threebeam", 1);
    raw_ = QString::fromStdString((dir_ / "three.kelpa").string());
    ASSERT_TRUE(synth::writeRawFile(raw_.toStdString(), d).ok);
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    CChildFrame* child = frame_->ActiveChild();
    ASSERT_NE(child, nullptr);
    // With the three-beam scenario these six buttons are not created at all, rather than only
    // being disabled.
    for (int id : {32979, 32983, 32988, 33013, 33017, 33022}) EXPECT_EQ(child->ToolbarButton(id), nullptr) << id;
    // These buttons remain, so the window still has its other per-beam controls.
    for (int id : {32978, 33012}) EXPECT_NE(child->ToolbarButton(id), nullptr) << id;
}

TEST_F(FrameFlow, TabMenuAlignsAndHidesTheTabs) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    frame_->Execute(gui::ID_ALIGN_TOP);
    EXPECT_EQ(frame_->TabPosition(), QTabWidget::North);
    frame_->UpdateCommandUI();
    // Top and bottom alignment show as exclusive checks.
    EXPECT_TRUE(frame_->Action(gui::ID_ALIGN_TOP)->isChecked());
    EXPECT_FALSE(frame_->Action(gui::ID_ALIGN_BOTTOM)->isChecked());
    frame_->Execute(gui::ID_HIDE_TABS);
    // Hiding the tabs unchecks Show Tabs, and Show Tabs brings them back.
    EXPECT_FALSE(frame_->TabsShown());
    frame_->UpdateCommandUI();
    EXPECT_FALSE(frame_->Action(gui::ID_SHOW_TABS)->isChecked());
    frame_->Execute(gui::ID_SHOW_TABS);
    EXPECT_TRUE(frame_->TabsShown());

    // The layout is stored on close and comes back.
    frame_->SaveLayout();
    QSettings s;
    EXPECT_TRUE(s.contains("CommandBars/State"));
    EXPECT_TRUE(s.contains("NormalLayout/WindowPlacement"));
    // The tab position is stored as the integer value of the Qt enum.
    EXPECT_EQ(s.value("NormalLayout/TabPosition").toInt(), static_cast<int>(QTabWidget::North));
}


TEST_F(FrameFlow, PerCellBandsAskForTheirCellEveryTime) {
    // Twenty cells: the per-cell buttons ask which cell, and the band of that cell comes or goes.
    synth::Deployment d = tenProfiles();
    // The default plan is widened to twenty cells, enough for cell numbers 12 and 5.
    d.segments[0].plans[0].average.cells = 20;
    raw_ = QString::fromStdString((dir_ / "twenty.kelpa").string());
    ASSERT_TRUE(synth::writeRawFile(raw_.toStdString(), d).ok);
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    CChildFrame* child = frame_->ActiveChild();
    ASSERT_NE(child, nullptr);
    const app::CGraphData& store = child->Document().TimeSeries();
    ASSERT_EQ(store.Cells(), 20u);
    // A cell selection enables the buttons (and adds the speed band of that cell).
    const graphs::ContourSource& src = child->ContourView()->ContourGraph()->Source();
    // The same mid-row-2 click as in the main flow, with Shift, to make a cell selection.
    child->ContourView()->ClickAt(src.times[4], src.rowFirstCentre + src.rowStep * 2, true);
    settle();
    child->UpdateCommandUI();
    QAction* speedDirection = child->ToolbarButton(32993);   // band type 0
    ASSERT_TRUE(speedDirection->isEnabled());

    // The cells of the "Speed/Direction" bands, in band order.
    auto bandCells = [child]() {
        // Gathers the cell index of the first series on each axis of graph type 0, in axis order.
        std::vector<int> cells;
        for (const auto& a : child->TimeSeriesView()->TimeSeriesGraph()->Axes())
            if (a->graphType == 0) cells.push_back(a->series.front().cell);
        return cells;
    };
    auto index = [&store](int number) {
        // Turns a cell number as typed in the dialog into the store's cell index. It uses the cell
        // count and the first cell at blanking, so expected values follow the dialog's own rule.
        return gui::CDepthCellDlg::CellIndexFor(number, static_cast<int>(store.Cells()), store.FirstCellAtBlanking());
    };
    struct Step {
        int number;        // the cell number entered; 0: Cancel
        std::vector<int> numbersAfter;
    };
    // Trace: entering 12 adds its band and 5 adds a second one. Cancel changes nothing. Entering
    // 12 again removes its band, leaving 5, and entering 5 again leaves none. A cell already shown
    // is removed.
    const Step steps[] = {{12, {12}}, {5, {12, 5}}, {0, {12, 5}}, {12, {5}}, {5, {}}};
    for (const Step& step : steps) {
        ModalScript script;
        // step is captured by reference. The script is destroyed at the end of each pass, before
        // step moves to the next element.
        script.then([&step](QWidget* w) {
            auto* dlg = qobject_cast<gui::CDepthCellDlg*>(w);
            if (!dlg) return false;
            if (step.number == 0) {
                dlg->reject();
            } else {
                dlg->CellEdit()->setValue(step.number);
                dlg->accept();
            }
            return true;
        });
        speedDirection->trigger();
        settle();
        // A script that is not done means the button changed bands without asking for a cell.
        EXPECT_TRUE(script.done()) << "no cell was asked for at step " << step.number;
        std::vector<int> expected;
        for (int n : step.numbersAfter) expected.push_back(index(n));
        EXPECT_EQ(bandCells(), expected) << "after step " << step.number;
        // The button shows as checked exactly while at least one band of this type is shown.
        EXPECT_EQ(speedDirection->isChecked(), !expected.empty());
    }
}

TEST_F(FrameFlow, ContourFitsItsColourRangeAfterEveryUpdate) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    CChildFrame* child = frame_->ActiveChild();
    ASSERT_NE(child, nullptr);
    graphs::CPEContourGraph* g = child->ContourView()->ContourGraph();
    ASSERT_NE(g, nullptr);
    // Recomputes the range the graph should fit from its current source data.
    auto fitted = [g]() {
        const graphs::ContourSource& src = g->Source();
        float lo = 0, hi = 0;
        EXPECT_TRUE(graphs::AutoColourRange(src.values, src.cellStride, src.points, src.cells, lo, hi));
        return std::pair<double, double>(lo, hi);
    };
    // The range the graph actually uses.
    auto range = [g]() { return std::pair<double, double>(g->zMin, g->zMax); };
    // The first drawing of the freshly loaded raw data fits.
    EXPECT_EQ(range(), fitted());

    struct Case {
        const char* what;
        std::function<void()> update;
    };
    const Case cases[] = {
        {"view settings applied",
         [this, child]() {
             // Opens the view settings, sets samples to 2 and presses OK so the settings are
             // applied to the document.
             frame_->Execute(gui::ID_VIEW_SETTINGS);
             gui::CProcSettingsPsh* sheet = frame_->ViewSettingsSheet();
             sheet->AveragingPage()->samplesEdit->setText("2");
             sheet->OkButton()->click();
         }},
        {"data gaps shown", [this]() { frame_->Execute(gui::ID_SHOW_DATA_GAPS); }},
        {"window refreshed", [this]() { frame_->Execute(gui::ID_REFRESH); }},
    };
    for (const Case& c : cases) {
        // A range left from other data.
        g->SetZScale(graphs::ScaleManualMinMax, -999, 999);
        c.update();
        settle();
        EXPECT_EQ(range(), fitted()) << c.what;
    }
    // A range the user fixed stays.
    g->SetColourRangeFixed(true);
    g->SetZScale(graphs::ScaleManualMinMax, -5, 5);
    frame_->Execute(gui::ID_SHOW_DATA_GAPS);
    settle();
    const std::pair<double, double> fixedRange(-5, 5);
    EXPECT_EQ(range(), fixedRange);

    // Processing again into the same processed window fits the new data.
    frame_->Execute(gui::ID_PROC_START);
    settle();
    ASSERT_NE(app_.ProcessedDocument(), nullptr);
    ASSERT_EQ(frame_->FramesOf(app_.ProcessedDocument()).size(), 1u);
    graphs::CPEContourGraph* pg = frame_->FramesOf(app_.ProcessedDocument())[0]->ContourView()->ContourGraph();
    pg->SetZScale(graphs::ScaleManualMinMax, -999, 999);
    // The raw window is made active again so the second run starts from the raw document.
    for (CChildFrame* f : frame_->FramesOf(app_.RawDocument()))
        frame_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(f->parentWidget()));
    frame_->Execute(gui::ID_PROC_START);
    settle();
    ASSERT_EQ(frame_->FramesOf(app_.ProcessedDocument()).size(), 1u);
    // The graph pointer is read again after processing instead of reusing the earlier one.
    pg = frame_->FramesOf(app_.ProcessedDocument())[0]->ContourView()->ContourGraph();
    const graphs::ContourSource& src = pg->Source();
    float lo = 0, hi = 0;
    ASSERT_TRUE(graphs::AutoColourRange(src.values, src.cellStride, src.points, src.cells, lo, hi));
    const std::pair<double, double> newRange(lo, hi);
    EXPECT_EQ(std::make_pair(pg->zMin, pg->zMax), newRange);
    EXPECT_TRUE(messages().empty()) << messages().front();
}

TEST_F(FrameFlow, DocumentWindowLayoutAndThemeComeBackInTheNextRun) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    CChildFrame* child = frame_->ActiveChild();
    ASSERT_NE(child, nullptr);
    settle();
    // The user makes the time series low and the profile wide, moves the "Profile" toolbar to
    // the top, picks another theme, and ends the program.
    child->resizeDocks({child->TimeSeriesPane()}, {150}, Qt::Vertical);
    child->resizeDocks({child->ProfilePane()}, {420}, Qt::Horizontal);
    // Toolbars are found by the object name "Toolbar" followed by their number.
    QToolBar* profileBar = child->findChild<QToolBar*>(QStringLiteral("Toolbar%1").arg(CChildFrame::kProfileToolbar));
    ASSERT_NE(profileBar, nullptr);
    // Moves the existing toolbar to the top area rather than adding a new one.
    child->addToolBar(Qt::TopToolBarArea, profileBar);
    settle();
    // Sizes are read after settle() so they reflect the finished layout.
    const int tsHeight = child->TimeSeriesPane()->height();
    const int profileWidth = child->ProfilePane()->width();
    frame_->Execute(gui::ID_THEME_2000);
    // The close must succeed. With the default No answer nothing is saved, and closing stores the
    // layout for the next frame.
    ASSERT_TRUE(frame_->close());
    frame_.reset();

    app::CVeskerGUIApp app2;
    CMainFrame frame2(app2);
    // The stored layout is restored before the frame is shown.
    frame2.RestoreLayout();
    frame2.show();
    platform::setPrompter(&prompter_);
    EXPECT_EQ(frame2.Theme(), gui::ID_THEME_2000);
    frame2.chooseDataFile = [this]() { return raw_; };
    ModalScript script;
    script.then([](QWidget* w) {
        auto* dlg = qobject_cast<gui::CLoadDataDlg*>(w);
        if (dlg) dlg->accept();
        return dlg != nullptr;
    });
    frame2.Execute(gui::ID_FILE_OPEN_DATA);
    settle();
    CChildFrame* again = frame2.ActiveChild();
    ASSERT_NE(again, nullptr);
    settle();
    // A tolerance of two pixels allows for rounding when the dock sizes are restored.
    EXPECT_NEAR(again->TimeSeriesPane()->height(), tsHeight, 2);
    EXPECT_NEAR(again->ProfilePane()->width(), profileWidth, 2);
    QToolBar* bar = again->findChild<QToolBar*>(QStringLiteral("Toolbar%1").arg(CChildFrame::kProfileToolbar));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(again->toolBarArea(bar), Qt::TopToolBarArea);
    // The raw-pings pane stays closed.
    EXPECT_FALSE(again->RawPingsPane()->isVisible());
    frame2.SetTheme(gui::ID_THEME_2003);
}

TEST_F(FrameFlow, PrintingUsesThePageSetUpUntilTheProgramEnds) {
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    settle();
    // The prints go to a PDF file, so that the page can be looked at.
    QPrinter& printer = gui::chart::ProgramPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const fs::path pdf = dir_ / "print.pdf";

    // Print Setup: A5, portrait (the contour is wider than high, so a print left to itself
    // would turn the page).
    ModalScript setup;
    setup.then([&printer](QWidget* w) {
        auto* dlg = qobject_cast<QPageSetupDialog*>(w);
        if (!dlg) return false;
        EXPECT_EQ(dlg->printer(), &printer);
        // The page-setup dialog's own widgets are found by object name. A missing widget is
        // reported, but the dialog is still accepted so the command can return.
        auto* sizes = dlg->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
        auto* portrait = dlg->findChild<QRadioButton*>(QStringLiteral("portrait"));
        EXPECT_NE(sizes, nullptr);
        EXPECT_NE(portrait, nullptr);
        // MatchStartsWith because the page-size entries may carry more text after "A5".
        if (sizes) sizes->setCurrentIndex(sizes->findText(QStringLiteral("A5"), Qt::MatchStartsWith));
        if (portrait) portrait->click();
        dlg->accept();
        return true;
    });
    frame_->Execute(gui::ID_FILE_PRINT_SETUP);
    // Execute returns only after the modal dialog closes, so an unfinished script here means the
    // dialog never appeared.
    ASSERT_TRUE(setup.done());
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A5);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

    // Two prints: both on the set-up page.
    for (int i = 0; i < 2; ++i) {
        // The old PDF is removed so the existence check proves this print wrote the file.
        std::filesystem::remove(pdf);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        ModalScript print;
        print.then([&printer](QWidget* w) {
            auto* dlg = qobject_cast<QPrintDialog*>(w);
            if (!dlg) return false;
            EXPECT_EQ(dlg->printer(), &printer);
            dlg->accept();
            return true;
        });
        frame_->Execute(gui::ID_FILE_PRINT);
        ASSERT_TRUE(print.done());
        ASSERT_TRUE(fs::exists(pdf)) << "print " << i;
        std::ifstream in(pdf, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A5 portrait: 420 x 595 points.
        const std::regex box(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(bytes, m, box)) << "print " << i;
        // A5 is 148 by 210 mm. At 72 points per inch that is about 419.5 by 595.3 points, checked
        // within one point.
        EXPECT_NEAR(std::stod(m[1]), 419.5, 1.0) << "print " << i;
        EXPECT_NEAR(std::stod(m[2]), 595.3, 1.0) << "print " << i;
    }
    // The output file name is cleared so the shared printer no longer writes into the temporary
    // directory.
    printer.setOutputFileName(QString());
}

// File > Deployment...: the dialog's record is kept beside the data set, shown in the properties
// pane and used by Export NetCDF..., which asks whether to turn directions to true north.
TEST_F(FrameFlow, DeploymentRecordReachesThePropertiesAndTheNetCdfExport) {
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ASSERT_EQ(openRaw(), app::CVeskerGUIApp::OpenResult::Loaded);
    frame_->UpdateCommandUI();
    ASSERT_TRUE(frame_->Action(gui::ID_FILE_DEPLOYMENT)->isEnabled());
    // Stands in for running the dialog modally. It fills three editors, accepts, and reports
    // whether the dialog ended as accepted.
    frame_->runDeploymentDialog = [](gui::CDeploymentDlg& dlg) {
        qobject_cast<QLineEdit*>(dlg.Editor("station_id"))->setText("KB01");
        // Degrees and decimal minutes: 48 + 12.5/60 = 48.208333, the decimal value the properties
        // pane shows.
        qobject_cast<QLineEdit*>(dlg.Editor("latitude"))->setText("48 12.5 N");
        qobject_cast<QLineEdit*>(dlg.Editor("magnetic_declination"))->setText("-1.5");
        dlg.accept();
        return dlg.result() == QDialog::Accepted;
    };
    prompter_.clear();
    frame_->Execute(gui::ID_FILE_DEPLOYMENT);
    settle();
    EXPECT_TRUE(messages().empty());
    // The record is stored beside the raw file, named after its stem "ten".
    ASSERT_TRUE(fs::exists(dir_ / "ten.deployment.json"));

    // The properties pane shows the record.
    QTreeWidgetItem* category = nullptr;
    // Every tree widget in the frame is searched for a top-level item labelled "Deployment".
    for (auto* grid : frame_->findChildren<QTreeWidget*>())
        for (int i = 0; i < grid->topLevelItemCount(); ++i)
            if (grid->topLevelItem(i)->text(0) == "Deployment") category = grid->topLevelItem(i);
    ASSERT_NE(category, nullptr);
    QStringList rows;
    // Each child row is turned into "name=value" from its first two columns.
    for (int i = 0; i < category->childCount(); ++i) rows << category->child(i)->text(0) + "=" + category->child(i)->text(1);
    EXPECT_TRUE(rows.contains("Station id=KB01")) << rows.join("; ").toStdString();
    EXPECT_TRUE(rows.contains("Latitude=48.208333 (48\u00B0 12.500' N)")) << rows.join("; ").toStdString();

    // Export NetCDF...: Yes to the true-north question.
    const QString dest = QString::fromStdString((dir_ / "true.nc").string());
    frame_->chooseNetCdfFile = [&](const QString&) { return dest; };
    prompter_.clear();
    // The queued true answers the export's question with Yes.
    prompter_.queueAnswer(true);
    frame_->Execute(gui::ID_FILE_EXPORT_NETCDF);
    settle();
    ASSERT_FALSE(prompter_.entries().empty());
    EXPECT_TRUE(prompter_.entries()[0].question);
    // The question must quote the declination entered in the dialog.
    EXPECT_NE(prompter_.entries()[0].text.find("-1.5"), std::string::npos) << prompter_.entries()[0].text;
    int nc = -1;
    // The file is opened read-only with the netCDF C library to read its global attributes.
    ASSERT_EQ(nc_open(dest.toStdString().c_str(), NC_NOWRITE, &nc), NC_NOERR);
    size_t len = 0;
    ASSERT_EQ(nc_inq_attlen(nc, NC_GLOBAL, "direction_reference", &len), NC_NOERR);
    // Text attributes are not nul-terminated, so the string is sized to the attribute's length
    // before the text is read into it.
    std::string reference(len, '\0');
    nc_get_att_text(nc, NC_GLOBAL, "direction_reference", reference.data());
    EXPECT_EQ(reference, "true north");
    nc_close(nc);
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace

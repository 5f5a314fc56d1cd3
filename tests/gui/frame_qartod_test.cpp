// Quality control (QARTOD) in the program, on real widgets: the dialog's run over the active
// document, the flags over the contour and on the time series, the Properties pane's category,
// a bad threshold refused, and the overlay back after the workspace is opened again.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/application.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "gui/chart/qcp_chart.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/qartod_dlg.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/commands.h"
#include "gui/frame/main_frame.h"
#include "gui/frame/views.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"
#include "synth/synth.h"
#include "window_test_helpers.h"

namespace {

using guitest::settle;

namespace fs = std::filesystem;
using gui::CChildFrame;
using gui::CMainFrame;

// Runs `step` on each modal widget that shows until it returns true.
class ModalStep : public QObject {
public:
    // The timer starts in the constructor, so the object must exist before the call that opens the
    // modal dialog. A modal dialog runs its own event loop, so the 10 ms ticks are still handled
    // while that call has not returned, and that is how the step reaches the dialog.
    explicit ModalStep(std::function<bool(QWidget*)> step) : step_(std::move(step)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this]() {
            QWidget* w = QApplication::activeModalWidget();
            // A tick does nothing when no modal widget is up or the step has already succeeded. A
            // step that returns false, for example on a dialog of another type, is tried again on
            // the next tick. After the first true, done_ stays set and later ticks never call the
            // step again.
            if (w && !done_ && step_(w)) done_ = true;
        });
        timer_.start();
    }
    // Tests assert on this to tell a step that ran apart from a dialog that never appeared.
    bool done() const { return done_; }

private:
    std::function<bool(QWidget*)> step_;
    QTimer timer_;
    bool done_ = false;
};

// The test relies on this scenario yielding ten profiles. The Properties line's pass and fail
// counts add up to 10, and the contour overlay holds ten flags per cell.
synth::Deployment tenProfiles() {
    synth::Deployment d = synth::scenario("tiny", 1);
    d.segments[0].durationSeconds = 600;
    d.segments[0].plans[0].burst.enabled = false;
    return d;
}

// Returns the first top-level row whose first column equals name exactly, or nullptr when none
// does.
QTreeWidgetItem* category(QTreeWidget& grid, const QString& name) {
    for (int i = 0; i < grid.topLevelItemCount(); ++i)
        if (grid.topLevelItem(i)->text(0) == name) return grid.topLevelItem(i);
    return nullptr;
}

class FrameQartod : public ::testing::Test {
protected:
    // Clearing the settings keeps recent files and layouts left by earlier tests from changing the
    // new frame. Each test gets its own raw file in its own temporary folder.
    void SetUp() override {
        QSettings().clear();
        raw_ = QString::fromStdString((dir_.path() / "ten.kelpa").string());
        ASSERT_TRUE(synth::writeRawFile(raw_.toStdString(), tenProfiles()).ok);
    }
    // Unhooks the scripted prompter, because prompter_ is destroyed with this fixture and later
    // code must not report to it.
    void TearDown() override { platform::setPrompter(nullptr); }

    // askSaveChanges answers No, so replacing or destroying the frame never opens a save question.
    // The prompter is installed after the frame is built because the frame installs its own, which
    // would otherwise replace the scripted one.
    std::unique_ptr<CMainFrame> newFrame(app::CVeskerGUIApp& app) {
        auto f = std::make_unique<CMainFrame>(app);
        f->resize(1200, 800);
        f->show();
        f->CreateSettingsSheets();
        f->askSaveChanges = [](const QString&) { return CMainFrame::SaveAnswer::No; };
        platform::setPrompter(&prompter_);   // the frame installs its own
        return f;
    }
    // chooseDataFile stands in for the file dialog, and the ModalStep accepts the load dialog with
    // its defaults. settle lets the queued work finish before the test reads the child window.
    void openRaw(CMainFrame& frame) {
        frame.chooseDataFile = [this]() { return raw_; };
        ModalStep accept([](QWidget* w) {
            auto* dlg = qobject_cast<gui::CLoadDataDlg*>(w);
            if (dlg) dlg->accept();
            return dlg != nullptr;
        });
        frame.Execute(gui::ID_FILE_OPEN_DATA);
        settle();
    }
    // The pitch series of the window's time series and its chart.
    static std::pair<gui::chart::QcpChart*, int> pitchSeries(CChildFrame& c) {
        // Only CContTSGraph graphs are searched. The chart and subset index of the first axis
        // series numbered Pitch are returned, or {nullptr, -1} when no band shows pitch.
        gui::CContTSView* v = c.TimeSeriesView();
        for (int i = 0; i < v->GraphCount(); ++i)
            if (auto* g = dynamic_cast<graphs::CContTSGraph*>(v->Graph(i)))
                for (const auto& a : g->Axes())
                    for (const auto& s : a->series)
                        if (s.seriesNumber == app::series::Pitch) return {v->Chart(i), s.subsetIndex};
        return {nullptr, -1};
    }

    testsupport::TempDir dir_;
    QString raw_;
    platform::ScriptedPrompter prompter_;
};

} // namespace

TEST_F(FrameQartod, RunShowsFlagsOnContourTimeSeriesAndPropertiesAndTheWorkspaceKeepsTheOverlay) {
    app::CVeskerGUIApp app;
    auto frame = newFrame(app);
    openRaw(*frame);
    CChildFrame* child = frame->ActiveChild();
    ASSERT_NE(child, nullptr);
    // Refreshes the actions' enabled state for the newly opened document before isEnabled is read.
    frame->UpdateCommandUI();
    ASSERT_TRUE(frame->Action(gui::ID_QUALITY_CONTROL)->isEnabled());
    EXPECT_EQ(frame->Action(gui::ID_QUALITY_CONTROL)->text(), "&Quality control (QARTOD)...");
    auto [chart, pitch] = pitchSeries(*child);
    ASSERT_NE(chart, nullptr) << "the first time-series band shows the pitch";

    // The dialog: the built-in set, one more row that fails every pitch above 0.5 degrees in
    // magnitude, a bad threshold first (refused with a message, nothing run), then Run.
    QStringList overlayItems;
    int countRows = 0;
    // The dialog is rejected inside the step, so the combo items and the count rows are copied
    // into captured locals while it is still open, and are checked after Execute returns.
    ModalStep drive([&](QWidget* w) {
        auto* dlg = qobject_cast<gui::CQartodDlg*>(w);
        if (!dlg) return false;
        EXPECT_EQ(dlg->windowTitle(), "Quality control (QARTOD)");
        EXPECT_EQ(dlg->Table()->rowCount(), 8);   // the built-in set
        EXPECT_EQ(dlg->Status()->text(), "Not run yet.");
        QTableWidget* t = dlg->Table();
        // The extra row goes after the eight built-in rows, at index 8, and the later row-count
        // check expects 9.
        const int row = t->rowCount();
        t->insertRow(row);
        t->setItem(row, 0, new QTableWidgetItem("pitch"));
        t->setItem(row, 1, new QTableWidgetItem("gross_range_test"));
        t->setItem(row, 2, new QTableWidgetItem("fail_span: [0.5, -0.5]"));
        // A span whose minimum is above its maximum makes Run return false and produces the first
        // prompter message. Reversing the bounds on the next line lets Run succeed.
        EXPECT_FALSE(dlg->Run());
        t->item(row, 2)->setText("fail_span: [-0.5, 0.5]");
        EXPECT_TRUE(dlg->Run());
        // A configuration file with a number no double holds: refused with a message, the table kept.
        const fs::path overflow = dir_.path() / "overflow.json";
        // 1e400 is beyond the range of a double, so LoadFile fails with the second prompter
        // message. The row count staying at row + 1 shows the table was not replaced.
        std::ofstream(overflow) << R"({"speed": {"qartod": {"gross_range_test": {"fail_span": [0, 1e400]}}}})";
        EXPECT_FALSE(dlg->LoadFile(QString::fromStdString(overflow.string())));
        EXPECT_EQ(t->rowCount(), row + 1);
        for (int i = 0; i < dlg->OverlayBox()->count(); ++i) overlayItems << dlg->OverlayBox()->itemText(i);
        EXPECT_EQ(dlg->OverlayBox()->currentText(), "Aggregate of speed");
        countRows = dlg->Counts()->topLevelItemCount();
        // Rejecting only closes the dialog. The successful Run has already applied its flags to
        // the window, and the checks below read them.
        dlg->reject();
        return true;
    });
    frame->Execute(gui::ID_QUALITY_CONTROL);
    settle();
    ASSERT_TRUE(drive.done());
    // Exactly two messages are expected, in order: the reversed span, then the JSON overflow.
    ASSERT_EQ(prompter_.entries().size(), 2u);
    EXPECT_EQ(prompter_.entries()[0].text,
              "the table, pitch.qartod.gross_range_test.fail_span: the span [0.5, -0.5] has its minimum above its maximum");
    EXPECT_EQ(prompter_.entries()[1].text,
              (dir_.path() / "overflow.json").string() + ": not valid JSON (number overflow parsing '1e400')");
    EXPECT_EQ(countRows, 3);   // speed, direction, pitch
    EXPECT_TRUE(overlayItems.contains("speed: echo_intensity_test"));
    EXPECT_TRUE(overlayItems.contains("Aggregate of pitch"));

    // The contour shows the aggregate of speed; the pitch band marks its failed points.
    graphs::CPEContourGraph* contour = child->ContourView()->ContourGraph();
    ASSERT_NE(contour, nullptr);
    EXPECT_EQ(contour->QcOverlay().mode, graphs::QcOverlayChoice::Aggregate);
    // The overlay holds one flag per cell and profile, which is Cells() times the ten profiles.
    EXPECT_EQ(contour->OverlayFlagsShown().size(), child->Document().TimeSeries().Cells() * 10u);
    gui::chart::QcpChart* contourChart = child->ContourView()->Chart(0);
    ASSERT_NE(contourChart, nullptr);
    EXPECT_TRUE(contourChart->HasContourOverlay());
    std::tie(chart, pitch) = pitchSeries(*child);
    const auto& pitchValues = child->Document().TimeSeries().Series(app::series::Pitch).values;
    // Counts pitch values whose magnitude exceeds 0.5, and these must match the chart's flag
    // marks. The ASSERT_GT keeps the test from passing vacuously when no value fails. If 3 of the
    // 10 exceed, the test expects 3 marks and the line "7 pass, 0 suspect, 3 fail, 0 not
    // evaluated, 0 missing".
    int beyond = 0;
    for (float v : pitchValues) beyond += std::fabs(v) > 0.5f;
    ASSERT_GT(beyond, 0) << "the synthetic pitch stays within 0.5 degrees";
    EXPECT_EQ(chart->SeriesFlagMarks(pitch).second, beyond);

    // The Properties pane's category.
    auto* grid = qobject_cast<QTreeWidget*>(frame->PropertiesPane()->widget());
    ASSERT_NE(grid, nullptr);
    QTreeWidgetItem* qc = category(*grid, "Quality control");
    ASSERT_NE(qc, nullptr);
    // Three rows, one per evaluated variable; the third is pitch.
    ASSERT_EQ(qc->childCount(), 3);
    EXPECT_EQ(qc->child(2)->text(0), "pitch (aggregate)");
    EXPECT_EQ(qc->child(2)->text(1), QStringLiteral("%1 pass, 0 suspect, %2 fail, 0 not evaluated, 0 missing")
                                         .arg(10 - beyond)
                                         .arg(beyond));

    // The workspace keeps the overlay; opening it runs the saved configuration again.
    const QString ws = QString::fromStdString((dir_.path() / "qc.qpw").string());
    ASSERT_TRUE(frame->SaveWorkspaceTo(ws));
    // The first frame is destroyed before the second application and frame are built, so the
    // restored state can come only from the saved workspace file.
    frame.reset();
    app::CVeskerGUIApp app2;
    auto frame2 = newFrame(app2);
    ASSERT_TRUE(frame2->OpenWorkspaceFile(ws));
    settle();
    // at(0) throws if reopening made no window for the raw document, so a missing window fails the
    // test.
    CChildFrame* restored = frame2->FramesOf(app2.RawDocument()).at(0);
    graphs::CPEContourGraph* contour2 = restored->ContourView()->ContourGraph();
    EXPECT_EQ(contour2->QcOverlay().mode, graphs::QcOverlayChoice::Aggregate);
    EXPECT_EQ(contour2->QcOverlay().variable, "speed");
    ASSERT_NE(restored->QcResults(), nullptr);
    EXPECT_EQ(restored->QcResults()->variables.size(), 3u);
    EXPECT_TRUE(restored->ContourView()->Chart(0)->HasContourOverlay());
}

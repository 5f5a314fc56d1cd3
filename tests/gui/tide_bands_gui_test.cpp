// The tidal bands in the document window: the "Tides" toolbar adds the depth-averaged and
// residual bands to the time-series graph, and "Show in document" of the tidal analysis dialog
// hands its settings to them.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/application.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/tidal_analysis_dlg.h"
#include "gui/frame/child_frame.h"
#include "gui/frame/commands.h"
#include "gui/frame/main_frame.h"
#include "gui/frame/views.h"
#include "platform/prompter.h"
#include "support/plan_fixture.h"
#include "support/temp_dir.h"
#include "synth/synth.h"
#include "tides/bands.h"
#include "tides/constituents.h"
#include "window_test_helpers.h"

namespace {

using guitest::settle;
using guitest::bandTypes;

using gui::CChildFrame;
using gui::CMainFrame;

// Answers the modal dialogs in turn as they appear.
class ModalSteps : public QObject {
public:
    using Step = std::function<bool(QWidget*)>;
    // Polls every 10 ms for the active modal widget and offers it to the front step only. A step
    // returns true once it has dealt with the dialog, which pops it. It returns false to keep
    // waiting, for example when some other dialog is on top. The timer keeps firing inside a
    // dialog's nested event loop, so steps run while the code that opened the dialog is still
    // blocked.
    ModalSteps() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this]() {
            QWidget* w = QApplication::activeModalWidget();
            // With no modal widget or no steps left, a tick does nothing, so an object whose steps
            // are all used stays harmless until it is destroyed.
            if (w && !steps_.empty() && steps_.front()(w)) steps_.pop_front();
        });
        timer_.start();
    }
    // Steps are answered in the order they were added, one dialog per step.
    void then(Step s) { steps_.push_back(std::move(s)); }
    // True once every step has handled a dialog; a test checks it after the blocking call to prove
    // the expected dialog really appeared.
    bool done() const { return steps_.empty(); }

private:
    QTimer timer_;
    std::deque<Step> steps_;
};

// Each test gets a fresh main frame with the synthetic tidal channel loaded, and the child frame
// of that document is kept for the tests to work on.
class TideBandsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Wipes the stored application settings, so window layout and choices from earlier runs
        // cannot change what the tests see.
        QSettings().clear();
        const synth::Deployment d = testsupport::TidalChannel();
        const QString raw = QString::fromStdString((dir_.path() / "channel.kelpa").string());
        ASSERT_TRUE(synth::writeRawFile(raw.toStdString(), d).ok);
        // Messages go to the scripted prompter from before the frame exists until after it is
        // destroyed in TearDown.
        platform::setPrompter(&prompter_);
        frame_ = std::make_unique<CMainFrame>(app_);
        frame_->resize(1200, 800);
        frame_->show();
        // Replaces the file chooser, so the open command takes the synthetic file without a file
        // dialog.
        frame_->chooseDataFile = [raw]() { return raw; };
        // Lives only for SetUp: its timer accepts the load dialog that opens while Execute blocks.
        ModalSteps steps;
        steps.then([](QWidget* w) {
            auto* dlg = qobject_cast<gui::CLoadDataDlg*>(w);
            if (dlg) dlg->accept();
            return dlg != nullptr;
        });
        frame_->Execute(gui::ID_FILE_OPEN_DATA);
        settle();
        child_ = frame_->ActiveChild();
        ASSERT_NE(child_, nullptr);
        // The tests below rely on a loaded document of more than 400 points.
        ASSERT_GT(child_->Document().PointCount(), 400);
    }
    void TearDown() override {
        // The frame goes first, while the scripted prompter is still installed, so nothing it does
        // on closing reaches a null prompter.
        frame_.reset();
        platform::setPrompter(nullptr);
    }
    graphs::CContTSGraph& graph() { return *child_->TimeSeriesView()->TimeSeriesGraph(); }
    // Clicks the contour at the time of the 11th point and at the centre of the given cell's row,
    // rowFirstCentre + rowStep * cell; cell 3 lands at rowFirstCentre + 3 * rowStep.
    void selectCell(int cell) {
        const graphs::ContourSource& src = child_->ContourView()->ContourGraph()->Source();
        child_->ContourView()->ClickAt(src.times[10], src.rowFirstCentre + src.rowStep * cell, true);
        settle();
    }

    // Members are destroyed in reverse order, so the temporary directory is removed only after the
    // app and frame that use its file are gone.
    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    app::CVeskerGUIApp app_;
    std::unique_ptr<CMainFrame> frame_;
    // Not owned; it points into the frame held by frame_ and is valid only while that frame lives.
    CChildFrame* child_ = nullptr;
};

} // namespace

TEST_F(TideBandsWindow, TidesToolbarAddsTheBandsWithTheirValues) {
    ASSERT_NE(child_->TidesToolbar(), nullptr);
    EXPECT_EQ(child_->TidesToolbar()->windowTitle(), "Tides");
    QAction* depth = child_->ToolbarButton(graphs::kDepthSpeedCommand);
    QAction* residual = child_->ToolbarButton(graphs::kResidualSpeedCommand);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(residual, nullptr);
    child_->UpdateCommandUI();
    EXPECT_TRUE(depth->isEnabled());
    // The residual band belongs to one cell, so its button stays disabled until a cell is picked.
    EXPECT_FALSE(residual->isEnabled());   // no cell selected yet

    depth->trigger();
    // The depth-averaged band is appended after the two bands already on the graph.
    EXPECT_EQ(bandTypes(graph()), (std::vector<int>{7, 8, graphs::kDepthSpeedBand}));
    EXPECT_TRUE(depth->isChecked());
    selectCell(3);
    ASSERT_TRUE(residual->isEnabled());
    residual->trigger();
    const std::vector<int> types = bandTypes(graph());
    ASSERT_EQ(types.back(), graphs::kResidualSpeedBand);
    // The band just added is the last axis, which is why its index is the type count minus one.
    const graphs::CPEAxis& band = *graph().Axis(static_cast<int>(types.size()) - 1);
    EXPECT_EQ(band.leftLabel, "Residual speed (m/s)");
    ASSERT_EQ(band.series.size(), 1u);
    EXPECT_EQ(band.series[0].cell, 3);
    // The graph's values are the analysis of the document's store with the default settings.
    const app::CGraphData& store = child_->Document().TimeSeries();
    // Empty options are the analysis defaults, the same settings the toolbar's bands use when no
    // dialog has set any.
    const tides::StoreTides expected = tides::AnalyseStore(store, {});
    ASSERT_TRUE(expected.analysed) << expected.error;
    const auto shown = graph().TideBands().Values(store, tides::band_series::ResidualSpeed, 3);
    // The analysis keeps its cells at positions given by CellIndex, so the cell number is mapped
    // before indexing.
    const auto& want = expected.residualSpeed[static_cast<std::size_t>(expected.CellIndex(3))];
    ASSERT_EQ(shown.size(), want.size());
    // Exact equality, not a tolerance: the graph must show the very numbers of this analysis.
    for (std::size_t p = 0; p < want.size(); ++p) ASSERT_EQ(shown[p], want[p]) << p;
    // Pressed again, the button takes its band away.
    depth->trigger();
    // The depth band is gone and the residual band is still the last one.
    EXPECT_EQ(bandTypes(graph()), (std::vector<int>{7, 8, 13, graphs::kResidualSpeedBand}));

    // The residual speed as the contour, and back to the measured speed; the profiles keep
    // showing a measured quantity.
    QAction* contour = child_->ToolbarButton(graphs::kResidualContourCommand);
    ASSERT_NE(contour, nullptr);
    // Switching the contour to the residual speed while cell 3 is selected.
    contour->trigger();
    EXPECT_EQ(child_->ContourView()->Quantity(), tides::band_series::ResidualSpeed);
    EXPECT_TRUE(contour->isChecked());
    const graphs::ContourSource& src = child_->ContourView()->ContourGraph()->Source();
    ASSERT_EQ(src.points, store.Count());
    // The contour source stores cell c at c * cellStride, so point p of cell 3 is at 3 *
    // cellStride + p, and it must hold the same value as the analysis.
    for (std::size_t p = 0; p < src.points; ++p) ASSERT_EQ(src.values[3 * src.cellStride + p], want[p]) << p;
    EXPECT_EQ(child_->ProfileView()->ProfileGraph()->Type(), app::series::Speed);
    // A second press toggles the contour back to the measured speed and unchecks the button.
    contour->trigger();
    EXPECT_EQ(child_->ContourView()->Quantity(), app::series::Speed);
    EXPECT_FALSE(contour->isChecked());
}

TEST_F(TideBandsWindow, ShowInDocumentHandsTheDialogsSettingsToTheBands) {
    selectCell(2);
    // Looked up by object name, so renaming the action breaks this test before anything else.
    QAction* tides = frame_->findChild<QAction*>(QStringLiteral("TidalAnalysisAction"));
    ASSERT_NE(tides, nullptr);
    ModalSteps steps;
    // Returns false for any other modal widget, so the step waits for the analysis dialog.
    steps.then([](QWidget* w) {
        auto* dlg = qobject_cast<gui::CTidalAnalysisDlg*>(w);
        if (!dlg) return false;
        // Typed as M2 then K1; the settings checked below list K1 first, so the typed order is not
        // what is kept.
        dlg->ConstituentsEdit()->setText(QStringLiteral("M2,K1"));
        // A failed analysis still consumes the step and closes the dialog, so the test fails on
        // the expectations below instead of hanging in the modal loop.
        if (!dlg->Analyse()) {
            dlg->reject();
            return true;
        }
        EXPECT_TRUE(dlg->ShowInDocumentButton()->isEnabled());
        dlg->ShowInDocumentButton()->click();
        return true;
    });
    tides->trigger();
    settle();
    // Proves the analysis dialog opened and the step ran.
    ASSERT_TRUE(steps.done());
    const std::vector<int> types = bandTypes(graph());
    // One click of Show in document adds both tidal bands.
    EXPECT_EQ(types, (std::vector<int>{7, 8, 13, graphs::kDepthSpeedBand, graphs::kResidualSpeedBand}));
    const tides::BandSettings& s = child_->TimeSeriesView()->TideSettings();
    EXPECT_EQ(s.options.constituents,
              (std::vector<int>{*tides::FindConstituent("K1"), *tides::FindConstituent("M2")}));
    EXPECT_TRUE(child_->TimeSeriesPane()->isVisible());
    const app::CGraphData& store = child_->Document().TimeSeries();
    // The bands' analysis uses the two constituents from the dialog, not the default set.
    EXPECT_EQ(graph().TideBands().Result(store).analysis.constituents.size(), 2u);
}

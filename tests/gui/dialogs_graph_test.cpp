// The scaling dialog and the contour view's export dialog over the graph model's logic.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "dialogs_fixture.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/recording_chart.h"
#include "gui/dialogs/scaling_dlg.h"
#include "gui/dialogs/graph_export_dlg.h"

namespace {

using graphs::CPEExportDlg;

// The graph is attached to a recording chart and initialised before the bands are added. The
// prompter member is declared before scoped, so it exists when scoped installs it.
struct ScalingDialog : ::testing::Test {
    graphs::RecordingChart chart;
    graphs::CContTSGraph graph;
    graphs::CAnnotations cells;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};

    void SetUp() override {
        graph.AttachChart(&chart);
        graph.InitChart();
        graph.SetContext(&cells, 1, 4);
        graph.AddGraph(1);   // velocity: no right axis
        graph.AddGraph(7);   // heading with tilt on the right
    }
};

// The third constructor argument becomes the title of group 2. Because band 0 has no right axis,
// group 1 is titled "N/A" and its controls are disabled. The checked scale control in group 0 is
// the one whose index equals the band's leftScaleControl.
TEST_F(ScalingDialog, BandWithoutRightAxisShowsNotApplicableAndDisabled) {
    gui::CScalingDlg dlg(graph, 0, "Time (a - b)");
    EXPECT_EQ(dlg.windowTitle(), "Scaling");
    EXPECT_FALSE(dlg.isModal());
    EXPECT_EQ(dlg.Group(0).box->title(), "Velocity (m/s)");
    EXPECT_EQ(dlg.Group(1).box->title(), "N/A");
    EXPECT_EQ(dlg.Group(2).box->title(), "Time (a - b)");
    EXPECT_FALSE(dlg.Group(1).control[0]->isEnabled());
    EXPECT_FALSE(dlg.Group(1).minimum->isEnabled());
    EXPECT_TRUE(dlg.Group(0).control[3]->isEnabled());
    EXPECT_EQ(dlg.Group(0).control[3]->text(), "Min / Max");
    EXPECT_EQ(dlg.Group(0).type[2]->text(), "Log");
    EXPECT_TRUE(dlg.Group(0).control[graph.Axis(0)->leftScaleControl]->isChecked());
}

// Apply writes the control indices and limits into band 1: control[3] becomes leftScaleControl 3
// and control[1] becomes rightScaleControl 1. It then updates the chart band, reinitialises the
// chart once and emits Applied once.
TEST_F(ScalingDialog, ApplyStoresTheValuesInTheBandAndRefreshesTheChart) {
    gui::CScalingDlg dlg(graph, 1, "");
    EXPECT_EQ(dlg.Group(1).box->title(), "Temperature (degC)");
    QSignalSpy applied(&dlg, &gui::CScalingDlg::Applied);
    dlg.Group(0).control[3]->setChecked(true);
    dlg.Group(0).minimum->setText("10");
    dlg.Group(0).maximum->setText("350");
    dlg.Group(1).control[1]->setChecked(true);
    dlg.Group(1).minimum->setText("-5");
    chart.ClearCalls();
    dlg.ApplyButton()->click();
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(graph.Axis(1)->leftScaleControl, 3);
    EXPECT_EQ(graph.Axis(1)->leftMin, 10);
    EXPECT_EQ(graph.Axis(1)->leftMax, 350);
    EXPECT_EQ(graph.Axis(1)->rightScaleControl, 1);
    EXPECT_EQ(graph.Axis(1)->rightMin, -5);
    EXPECT_EQ(chart.Bands()[1].left.maximum, 350);
    EXPECT_EQ(chart.CountCalls("Reinitialize"), 1);

    // A value that is not a number is refused and nothing changes.
    dlg.Group(0).maximum->setText("lots");
    // A non-numeric limit gives one "Please enter a number." prompt. Applied is not emitted again,
    // leftMax stays 350 and the chart is not reinitialised.
    chart.ClearCalls();
    dlg.ApplyButton()->click();
    EXPECT_EQ(applied.count(), 1);
    ASSERT_EQ(prompter.entries().size(), 1u);
    EXPECT_EQ(prompter.entries()[0].text, "Please enter a number.");
    EXPECT_EQ(graph.Axis(1)->leftMax, 350);
    EXPECT_EQ(chart.CountCalls("Reinitialize"), 0);
}

// logic_ is declared before dlg_, so it is built with the contour defaults before the dialog binds
// to it. The clicks below change logic_ directly.
class GraphExportDialog : public ::testing::Test {
protected:
    static CPEExportDlg contourDefaults() {
        CPEExportDlg d;
        d.SetContourDefaults();
        return d;
    }
    // An unchecked cast, so it must only be used with controls that are buttons.
    QAbstractButton* button(CPEExportDlg::Control c) { return static_cast<QAbstractButton*>(dlg_.Control(c)); }
    CPEExportDlg logic_ = contourDefaults();
    gui::CGraphExportDlg dlg_{logic_};
};

TEST_F(GraphExportDialog, OpensWithTheContourDefaults) {
    EXPECT_EQ(dlg_.windowTitle(), "Dialog");
    EXPECT_TRUE(button(CPEExportDlg::RadioEmf)->isChecked());
    EXPECT_TRUE(button(CPEExportDlg::RadioClipboard)->isChecked());
    EXPECT_TRUE(button(CPEExportDlg::RadioMillimeters)->isChecked());
    // The DPI list has seven entries, with 300 selected.
    EXPECT_EQ(static_cast<QComboBox*>(dlg_.Control(CPEExportDlg::ListDpi))->currentText(), "300");
    EXPECT_EQ(static_cast<QComboBox*>(dlg_.Control(CPEExportDlg::ListDpi))->count(), 7);
    EXPECT_TRUE(dlg_.Control(CPEExportDlg::ButtonHelp)->isHidden());
    // JPG and PNG can never be chosen.
    EXPECT_FALSE(button(CPEExportDlg::RadioJpg)->isEnabled());
    EXPECT_FALSE(button(CPEExportDlg::RadioPng)->isEnabled());
    EXPECT_FALSE(button(CPEExportDlg::RadioFile)->isEnabled());
    EXPECT_EQ(button(CPEExportDlg::ButtonExport)->text(), "&Export");
}

TEST_F(GraphExportDialog, ControlsFollowTheChoices) {
    // Printer with BMP: "&Print..." and "Full Page".
    button(CPEExportDlg::RadioBmp)->click();
    button(CPEExportDlg::RadioPrinter)->click();
    EXPECT_EQ(logic_.format, CPEExportDlg::FormatBmp);
    EXPECT_EQ(logic_.destination, CPEExportDlg::DestPrinter);
    EXPECT_EQ(button(CPEExportDlg::ButtonExport)->text(), "&Print...");
    EXPECT_EQ(button(CPEExportDlg::RadioPixels)->text(), "Full Page");
    EXPECT_TRUE(dlg_.Control(CPEExportDlg::CheckLargeFont)->isHidden());

    // Text / Data: the size group's controls go, the printer is off, a file can be chosen.
    button(CPEExportDlg::RadioText)->click();
    // Text/Data disables the printer, so the destination moves to the clipboard and the file
    // destination becomes available.
    EXPECT_EQ(logic_.destination, CPEExportDlg::DestClipboard);
    EXPECT_TRUE(button(CPEExportDlg::RadioClipboard)->isChecked());
    EXPECT_FALSE(button(CPEExportDlg::RadioPrinter)->isEnabled());
    EXPECT_TRUE(dlg_.Control(CPEExportDlg::RadioMillimeters)->isHidden());
    EXPECT_TRUE(dlg_.Control(CPEExportDlg::EditWidth)->isHidden());
    EXPECT_TRUE(button(CPEExportDlg::RadioFile)->isEnabled());
    button(CPEExportDlg::RadioFile)->click();
    EXPECT_EQ(logic_.destination, CPEExportDlg::DestFile);
    EXPECT_TRUE(dlg_.Control(CPEExportDlg::ButtonBrowse)->isEnabled());
    // The file name is read-only, so it can only be set through Browse.
    EXPECT_TRUE(static_cast<QLineEdit*>(dlg_.Control(CPEExportDlg::EditFileName))->isReadOnly());
    // Text format with a file destination maps to TextToFile.
    EXPECT_EQ(graphs::ExportActionFor(logic_), graphs::GraphExportAction::TextToFile);

    // Back to EMF: a file destination falls back to the clipboard at once.
    button(CPEExportDlg::RadioEmf)->click();
    // EMF cannot go to a file, so the destination falls back to the clipboard as soon as EMF is
    // chosen.
    EXPECT_EQ(logic_.destination, CPEExportDlg::DestClipboard);
    EXPECT_TRUE(button(CPEExportDlg::RadioClipboard)->isChecked());
    EXPECT_EQ(graphs::ExportActionFor(logic_), graphs::GraphExportAction::VectorToClipboard);

    // Export accepts the dialog; the export itself is left to whoever reads the chosen action.
    button(CPEExportDlg::ButtonExport)->click();
    EXPECT_EQ(dlg_.result(), QDialog::Accepted);
}

} // namespace

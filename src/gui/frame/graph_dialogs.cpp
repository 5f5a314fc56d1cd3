/*
 * Opens the graph dialogs for the views. The Scaling dialog is modeless and deletes itself when
 * closed. The caller passes back the pointer it got last time, so a second request brings that
 * dialog forward instead of opening another. The contour export runs a modal dialog over a
 * CPEExportDlg that holds the choices, turns them into an action and performs it on the chart.
 */
#include "gui/frame/graph_dialogs.h"

#include <QApplication>
#include <QPointer>

#include "graphs/contour_graph.h"
#include "graphs/export_dlg.h"
#include "gui/chart/qcp_chart.h"
#include "gui/dialogs/scaling_dlg.h"
#include "gui/dialogs/graph_export_dlg.h"
#include "platform/prompter.h"

namespace gui {

CScalingDlg* OpenScalingDialog(QWidget* view, CScalingDlg* open, graphs::CPEGraph& graph, int band,
                               const std::string& xCaption, bool /*timeSeries*/) {
    // An open dialog is shown again, raised and given focus, and is returned unchanged.
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* dlg = new CScalingDlg(graph, band, xCaption, view);
    // The dialog deletes itself when the user closes it.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setModal(false);
    dlg->show();
    return dlg;
}

void RunContourExport(QWidget* view, graphs::CPEContourGraph& graph, gui::chart::QcpChart& chart) {
    graphs::CPEExportDlg logic;
    logic.SetContourDefaults();
    CGraphExportDlg dlg(logic, view);
    if (dlg.exec() != QDialog::Accepted) return;
    const graphs::GraphExportAction action = graphs::ExportActionFor(logic);
    // Cancelling the dialog, or a choice that maps to no action, ends the export without any
    // message.
    if (action == graphs::GraphExportAction::None) return;
    // The picture is taken from what is on screen: draw the contour completely first.
    graph.Refresh();
    // User input is excluded so that only the pending repaint of the contour runs and the user
    // cannot change the graph before the picture is taken.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The message begins with the file name when one was chosen; with no file name it is only the
    // generic sentence.
    if (!graphs::PerformGraphExport(chart, action, logic.fileName))
        platform::prompter().message(logic.fileName.empty() ? std::string("The graph could not be exported.")
                                                            : logic.fileName + "\rThe graph could not be exported.",
                                     platform::MessageIcon::Error);
}

} // namespace gui

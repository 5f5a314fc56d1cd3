#pragma once
// The graph dialogs as the views open them: the modeless "Scaling" dialog of a band (one per
// view; a second request brings the open one forward) and the contour's own export dialog.
#include <QWidget>
#include <string>

namespace graphs {
class CPEGraph;
class CPEContourGraph;
}
namespace gui::chart {
class QcpChart;
}

namespace gui {

class CScalingDlg;

// Opens the scaling dialog for `band` of `graph`, or activates `open` when it is still there.
// Returns the dialog that is open now.
CScalingDlg* OpenScalingDialog(QWidget* view, CScalingDlg* open, graphs::CPEGraph& graph, int band,
                               const std::string& xCaption, bool timeSeries);

// "Export Data..." of the contour: the export dialog, then the chosen output.
void RunContourExport(QWidget* view, graphs::CPEContourGraph& graph, gui::chart::QcpChart& chart);

} // namespace gui

#pragma once
// The contour view's export dialog over the graph-export logic.
#include <QDialog>

#include "graphs/export_dlg.h"

class QButtonGroup;
class QHBoxLayout;
class QVBoxLayout;

namespace gui {

// The contour view's export dialog over the graph-export logic: format, destination, size
// (shown, never used), file name and DPI. Exec() returns Accepted on "&Export" / "&Print...";
// the caller then performs graphs::ExportActionFor(logic).
class CGraphExportDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGraphExportDlg(graphs::CPEExportDlg& logic, QWidget* parent = nullptr);

    // The widget of one control of the logic.
    QWidget* Control(graphs::CPEExportDlg::Control c) const { return widgets_[c]; }
    graphs::CPEExportDlg& Logic() { return logic_; }

private:
    // The dialog in steps: the "Export", "Export Destination" and "Export Size" groups, the
    // buttons, then the controls connected to the logic.
    QString text(graphs::CPEExportDlg::Control c) const;
    QButtonGroup* addExportGroup(QHBoxLayout* top);
    QButtonGroup* addDestinationGroup(QHBoxLayout* top);
    QButtonGroup* addSizeGroup(QVBoxLayout* layout);
    void addButtons(QVBoxLayout* layout);
    void connectControls(QButtonGroup* formatGroup, QButtonGroup* destGroup, QButtonGroup* unitGroup);
    void sync();
    void browse();

    graphs::CPEExportDlg& logic_;
    QWidget* widgets_[graphs::CPEExportDlg::ControlCount] = {};
    bool syncing_ = false;
};

} // namespace gui

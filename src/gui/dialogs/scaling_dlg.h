#pragma once
// The "Scaling" dialog of one band of a graph.
#include <QDialog>
#include <string>

#include "graphs/pe_graph.h"
#include "graphs/scaling_dialog.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace gui {

// "Scaling" of one band of a graph (or of a graph without bands): left y axis, right y or z
// axis ("N/A" and disabled without one), x axis. Modeless: the view keeps one open and
// activates it on a second request; it must close it before the graph goes away.
class CScalingDlg : public QDialog {
    Q_OBJECT
public:
    CScalingDlg(graphs::CPEGraph& graph, int band, const std::string& xCaption, QWidget* parent = nullptr);

    struct GroupControls {
        QGroupBox* box;
        QRadioButton* control[4];   // "Auto", "Min", "Max", "Min / Max"
        QRadioButton* type[3];      // "Auto", "Linear", "Log"
        QLineEdit* minimum;
        QLineEdit* maximum;
    };
    const GroupControls& Group(int index) const { return groups_[index]; }
    const graphs::CScalingDlgLogic& Logic() const { return logic_; }
    QPushButton* ApplyButton() const { return applyButton_; }

    // "Apply": false (after the conversion message) when a value is not a number.
    bool Apply();

signals:
    // The graph was rescaled and refreshed.
    void Applied();

private:
    graphs::CPEGraph& graph_;
    graphs::CScalingDlgLogic logic_;
    GroupControls groups_[3];
    QPushButton* applyButton_;
};

} // namespace gui

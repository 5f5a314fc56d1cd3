// "Scaling": the scale controls, types and limits of the three axes of a band.
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "gui/dialogs/scaling_dlg.h"
#include "gui/dialogs/proc_pages.h"
#include "platform/prompter.h"

namespace gui {

// logic_.Load fills the three groups before any widget is built, since captions, limits, choices
// and enabled state all come from it.
CScalingDlg::CScalingDlg(graphs::CPEGraph& graph, int band, const std::string& xCaption, QWidget* parent)
    : QDialog(parent), graph_(graph) {
    setWindowTitle(QString::fromLatin1(graphs::CScalingDlgLogic::kTitle));
    setModal(false);
    logic_.Load(graph, band, xCaption);
    auto* layout = new QVBoxLayout(this);
    for (int g = 0; g < 3; ++g) {
        const graphs::CScalingDlgLogic::Group& src = logic_.groups[g];
        GroupControls& c = groups_[g];
        c.box = new QGroupBox(QString::fromStdString(src.caption), this);
        auto* grid = new QGridLayout(c.box);
        auto* controlGroup = new QButtonGroup(c.box);
        const char* controlTexts[4] = {"Auto", "Min", "Max", "Min / Max"};
        for (int i = 0; i < 4; ++i) {
            c.control[i] = new QRadioButton(QString::fromLatin1(controlTexts[i]), c.box);
            // Each button's id is its index, the same index as in src.control and in the values
            // Apply stores.
            controlGroup->addButton(c.control[i], i);
            grid->addWidget(c.control[i], 0, i);
        }
        auto* typeGroup = new QButtonGroup(c.box);
        const char* typeTexts[3] = {"Auto", "Linear", "Log"};
        for (int i = 0; i < 3; ++i) {
            c.type[i] = new QRadioButton(QString::fromLatin1(typeTexts[i]), c.box);
            typeGroup->addButton(c.type[i], i);
            grid->addWidget(c.type[i], 1, i);
        }
        // The limits are shown with up to ten significant digits, so the text keeps the value's
        // precision.
        c.minimum = new QLineEdit(QString::number(src.minimum, 'g', 10), c.box);
        c.maximum = new QLineEdit(QString::number(src.maximum, 'g', 10), c.box);
        auto* limits = new QHBoxLayout;
        limits->addWidget(new QLabel(QStringLiteral("Min:"), c.box));
        limits->addWidget(c.minimum);
        limits->addWidget(new QLabel(QStringLiteral("Max:"), c.box));
        limits->addWidget(c.maximum);
        grid->addLayout(limits, 2, 0, 1, 4);
        // An index outside a group's range leaves none of its buttons checked.
        if (src.control >= 0 && src.control < 4) c.control[src.control]->setChecked(true);
        if (src.type >= 0 && src.type < 3) c.type[src.type]->setChecked(true);
        // Without such an axis every control of the group is off.
        const auto children = c.box->findChildren<QWidget*>();
        for (QWidget* w : children) w->setEnabled(src.enabled);
        layout->addWidget(c.box);
    }
    auto* buttons = new QDialogButtonBox(this);
    applyButton_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    auto* ok = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    ok->setDefault(true);
    layout->addWidget(buttons);
    connect(applyButton_, &QPushButton::clicked, this, [this] { Apply(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        if (Apply()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Closing hides the dialog without deleting it, so the view can keep one and show it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

// The groups are copied into `values` and filled there. A bad field therefore returns before
// logic_ or the graph changes. A disabled group is copied unchanged, and a group with no checked
// button keeps its previous choice. Both limits must parse as finite numbers; on failure the
// message is shown and that field is focused and selected.
bool CScalingDlg::Apply() {
    graphs::CScalingDlgLogic::Group values[3];
    for (int g = 0; g < 3; ++g) {
        values[g] = logic_.groups[g];
        if (!logic_.groups[g].enabled) continue;
        const GroupControls& c = groups_[g];
        for (int i = 0; i < 4; ++i)
            if (c.control[i]->isChecked()) values[g].control = i;
        for (int i = 0; i < 3; ++i)
            if (c.type[i]->isChecked()) values[g].type = i;
        for (auto [edit, out] : {std::pair{c.minimum, &values[g].minimum}, std::pair{c.maximum, &values[g].maximum}}) {
            bool ok = false;
            const double v = edit->text().trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(v)) {
                platform::prompter().message(kEnterNumberText, platform::MessageIcon::Error);
                edit->setFocus();
                edit->selectAll();
                return false;
            }
            *out = v;
        }
    }
    // Only when all three groups have passed are they committed and applied to the graph.
    for (int g = 0; g < 3; ++g) logic_.groups[g] = values[g];
    logic_.Apply(graph_);
    emit Applied();
    return true;
}

} // namespace gui

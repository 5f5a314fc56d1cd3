// The contour view's export dialog: every control follows the graph-export logic's state.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/dialogs/graph_export_dlg.h"
#include "gui/dialogs/dialog_helpers.h"

namespace gui {

using XL = graphs::CPEExportDlg;

// Builds the three control groups and the buttons first, because every later step reads widgets_.
// Connecting the handlers last matters: filling the DPI combo box selects its first item and emits
// currentIndexChanged, and that would overwrite logic_.dpiIndex with 0 if the handler were already
// connected.
CGraphExportDlg::CGraphExportDlg(XL& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
    setWindowTitle(QString::fromLatin1(XL::kCaption));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    QButtonGroup* formatGroup = addExportGroup(top);
    QButtonGroup* destGroup = addDestinationGroup(top);
    layout->addLayout(top);
    QButtonGroup* unitGroup = addSizeGroup(layout);
    addButtons(layout);

    // The logic is initialised before the first sync(), so the first sync() shows the logic's
    // starting state.
    logic_.OnInitDialog();
    // This cast relies on addSizeGroup having stored a QComboBox under ListDpi.
    auto* dpiList = static_cast<QComboBox*>(widgets_[XL::ListDpi]);
    for (const char* item : XL::kDpiItems) dpiList->addItem(QString::fromLatin1(item));
    sync();
    connectControls(formatGroup, destGroup, unitGroup);
}

// Gives each widget its starting caption; sync() later replaces captions with the text in the
// logic's State.
QString CGraphExportDlg::text(XL::Control c) const { return QString::fromStdString(logic_.Text(c)); }

QButtonGroup* CGraphExportDlg::addExportGroup(QHBoxLayout* top) {
    auto* exportBox = new QGroupBox(text(XL::GroupExport), this);
    auto* ev = new QVBoxLayout(exportBox);
    auto* formatGroup = new QButtonGroup(this);
    // The format radios are created from the run of Control values RadioEmf..RadioText. Each
    // button's id is its offset from RadioEmf, so RadioEmf gets id 0 and the next radio gets id 1.
    // SelectFormat receives that id, and sync() compares the same offset with logic_.format.
    for (int c = XL::RadioEmf; c <= XL::RadioText; ++c) {
        auto* r = new QRadioButton(text(XL::Control(c)), exportBox);
        formatGroup->addButton(r, c - XL::RadioEmf);
        ev->addWidget(r);
        // widgets_ is indexed by Control value, so sync() can walk every control by number.
        widgets_[c] = r;
    }
    widgets_[XL::GroupExport] = exportBox;
    top->addWidget(exportBox);
    return formatGroup;
}

QButtonGroup* CGraphExportDlg::addDestinationGroup(QHBoxLayout* top) {
    auto* destBox = new QGroupBox(text(XL::GroupDestination), this);
    auto* dv = new QVBoxLayout(destBox);
    auto* destGroup = new QButtonGroup(this);
    // Destination ids are offsets from RadioClipboard, and they line up with logic_.destination in
    // sync().
    for (int c = XL::RadioClipboard; c <= XL::RadioPrinter; ++c) {
        auto* r = new QRadioButton(text(XL::Control(c)), destBox);
        destGroup->addButton(r, c - XL::RadioClipboard);
        dv->addWidget(r);
        widgets_[c] = r;
    }
    auto* fileRow = new QHBoxLayout;
    auto* fileEdit = new QLineEdit(destBox);
    auto* browse = new QPushButton(text(XL::ButtonBrowse), destBox);
    // Browse cannot become the default button when it takes focus, so Enter still goes to the
    // Export button.
    browse->setAutoDefault(false);
    // Stretch factor 1 gives the file-name edit all the spare width in its row.
    fileRow->addWidget(fileEdit, 1);
    fileRow->addWidget(browse);
    dv->addLayout(fileRow);
    dv->addStretch();
    widgets_[XL::EditFileName] = fileEdit;
    widgets_[XL::ButtonBrowse] = browse;
    widgets_[XL::GroupDestination] = destBox;
    // The destination group takes the extra horizontal space; the export group keeps its natural
    // width.
    top->addWidget(destBox, 1);
    return destGroup;
}

QButtonGroup* CGraphExportDlg::addSizeGroup(QVBoxLayout* layout) {
    auto* sizeBox = new QGroupBox(text(XL::GroupSize), this);
    auto* sg = new QGridLayout(sizeBox);
    auto* unitGroup = new QButtonGroup(this);
    // The unit radios fill row 0, one per column, in columns 0..3; rows 1 and 2 span those four
    // columns.
    for (int c = XL::RadioPixels; c <= XL::RadioPoints; ++c) {
        auto* r = new QRadioButton(text(XL::Control(c)), sizeBox);
        unitGroup->addButton(r, c - XL::RadioPixels);
        sg->addWidget(r, 0, c - XL::RadioPixels);
        widgets_[c] = r;
    }
    auto* widthLabel = new QLabel(text(XL::LabelWidth), sizeBox);
    // The width and height edits get their text only here. sync() sets text only on buttons,
    // labels and group boxes, so these edits keep whatever the user typed.
    auto* widthEdit = new QLineEdit(QString::number(logic_.width), sizeBox);
    auto* slash = new QLabel(text(XL::LabelSlash), sizeBox);
    auto* heightEdit = new QLineEdit(QString::number(logic_.height), sizeBox);
    auto* unitLabel = new QLabel(text(XL::LabelUnit), sizeBox);
    auto* largeFont = new QCheckBox(text(XL::CheckLargeFont), sizeBox);
    auto* dpiLabel = new QLabel(text(XL::LabelDpi), sizeBox);
    auto* dpiList = new QComboBox(sizeBox);
    auto* sizeRow = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{widthLabel, widthEdit, slash, heightEdit, unitLabel})
        sizeRow->addWidget(w);
    sizeRow->addStretch();
    // Spans the four columns used by the unit radios in row 0.
    sg->addLayout(sizeRow, 1, 0, 1, 4);
    auto* extraRow = new QHBoxLayout;
    extraRow->addWidget(largeFont);
    extraRow->addStretch();
    extraRow->addWidget(dpiLabel);
    extraRow->addWidget(dpiList);
    sg->addLayout(extraRow, 2, 0, 1, 4);
    widgets_[XL::LabelWidth] = widthLabel;
    widgets_[XL::EditWidth] = widthEdit;
    widgets_[XL::LabelSlash] = slash;
    widgets_[XL::EditHeight] = heightEdit;
    widgets_[XL::LabelUnit] = unitLabel;
    widgets_[XL::CheckLargeFont] = largeFont;
    widgets_[XL::LabelDpi] = dpiLabel;
    widgets_[XL::ListDpi] = dpiList;
    widgets_[XL::GroupSize] = sizeBox;
    layout->addWidget(sizeBox);
    return unitGroup;
}

void CGraphExportDlg::addButtons(QVBoxLayout* layout) {
    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton(text(XL::ButtonHelp), this);
    auto* exportButton = new QPushButton(text(XL::ButtonExport), this);
    auto* cancel = new QPushButton(text(XL::ButtonCancel), this);
    // Enter in the dialog triggers Export, which accepts.
    exportButton->setDefault(true);
    buttons->addWidget(help);
    buttons->addStretch();
    buttons->addWidget(exportButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    widgets_[XL::ButtonHelp] = help;
    widgets_[XL::ButtonExport] = exportButton;
    widgets_[XL::ButtonCancel] = cancel;
}

void CGraphExportDlg::connectControls(QButtonGroup* formatGroup, QButtonGroup* destGroup, QButtonGroup* unitGroup) {
    auto* largeFont = static_cast<QCheckBox*>(widgets_[XL::CheckLargeFont]);
    auto* dpiList = static_cast<QComboBox*>(widgets_[XL::ListDpi]);
    auto* widthEdit = static_cast<QLineEdit*>(widgets_[XL::EditWidth]);
    auto* heightEdit = static_cast<QLineEdit*>(widgets_[XL::EditHeight]);
    auto* browse = static_cast<QPushButton*>(widgets_[XL::ButtonBrowse]);
    auto* help = static_cast<QPushButton*>(widgets_[XL::ButtonHelp]);
    auto* exportButton = static_cast<QPushButton*>(widgets_[XL::ButtonExport]);
    auto* cancel = static_cast<QPushButton*>(widgets_[XL::ButtonCancel]);
    // idClicked fires only on clicks, not on the setChecked calls inside sync(), so these group
    // handlers need no syncing_ guard.
    connect(formatGroup, &QButtonGroup::idClicked, this, [this](int id) {
        logic_.SelectFormat(id);
        sync();
    });
    connect(destGroup, &QButtonGroup::idClicked, this, [this](int id) {
        logic_.SelectDestination(id);
        sync();
    });
    connect(unitGroup, &QButtonGroup::idClicked, this, [this](int id) {
        logic_.SelectSizeUnit(id);
        sync();
    });
    // toggled also fires when sync() calls setChecked. Without the guard, each sync() would write
    // the value back into the logic and call sync() again.
    connect(largeFont, &QCheckBox::toggled, this, [this](bool on) {
        if (syncing_) return;
        logic_.largeFont = on;
        logic_.UpdateControls();
        sync();
    });
    // setCurrentIndex in sync() emits currentIndexChanged, so the same guard applies here.
    connect(dpiList, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (syncing_) return;
        logic_.dpiIndex = i;
        logic_.UpdateControls();
        sync();
    });
    // One handler pattern serves both edits; value points straight at logic_.width or
    // logic_.height.
    for (auto [edit, value] : {std::pair{widthEdit, &logic_.width}, std::pair{heightEdit, &logic_.height}}) {
        // The structured bindings are copied in through init-captures, so each lambda keeps its
        // own edit and target.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit = edit, value = value] {
            bool ok = false;
            const double v = edit->text().toDouble(&ok);
            // If the text does not parse as a number (for example "abc"), the logic value stays
            // unchanged. UpdateControls and sync() still run.
            if (ok) *value = v;
            logic_.UpdateControls();
            sync();
        });
    }
    connect(browse, &QPushButton::clicked, this, &CGraphExportDlg::browse);
    connect(help, &QPushButton::clicked, this, [] { OpenHelp(QStringLiteral("graphs.html")); });
    connect(exportButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Pushes the logic's state into every widget: visibility, enabled state, caption, read-only flag,
// and then the checked or selected values. syncing_ is set for the whole pass so the toggled and
// currentIndexChanged handlers ignore the signals this pass causes.
void CGraphExportDlg::sync() {
    syncing_ = true;
    for (int i = 0; i < XL::ControlCount; ++i) {
        QWidget* w = widgets_[i];
        // Control values that never got a widget stay null in widgets_ and are skipped.
        if (!w) continue;
        const XL::ControlState& s = logic_.State(XL::Control(i));
        w->setVisible(s.shown);
        w->setEnabled(s.enabled);
        const QString text = QString::fromStdString(s.text);
        // QLineEdit matches none of these three casts, so its text is never set here; only its
        // read-only flag is applied below.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setReadOnly(s.readOnly);
    }
    // Only called with radio-button indices, so the cast holds.
    auto check = [this](int control, bool on) { static_cast<QRadioButton*>(widgets_[control])->setChecked(on); };
    // Checks, in each group, the one radio whose offset from the group's first radio equals the
    // logic's value. The bounds 6, 3 and 4 are those offsets. For example, logic_.format == 2
    // checks RadioEmf + 2 and unchecks the others.
    for (int f = 0; f < 6; ++f) check(XL::RadioEmf + f, logic_.format == f);
    for (int d = 0; d < 3; ++d) check(XL::RadioClipboard + d, logic_.destination == d);
    for (int u = 0; u < 4; ++u) check(XL::RadioPixels + u, logic_.sizeUnit == u);
    static_cast<QCheckBox*>(widgets_[XL::CheckLargeFont])->setChecked(logic_.largeFont);
    static_cast<QComboBox*>(widgets_[XL::ListDpi])->setCurrentIndex(logic_.dpiIndex);
    // The file name is rewritten on every sync(), so a path chosen in browse() appears in the
    // edit.
    static_cast<QLineEdit*>(widgets_[XL::EditFileName])->setText(QString::fromStdString(logic_.fileName));
    syncing_ = false;
}

// Opens a save-mode file chooser for .dat or .txt files and stores the picked path in the logic.
void CGraphExportDlg::browse() {
    QFileDialog dlg(this);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(QStringLiteral("Data Files (*.dat *.txt)"));
    dlg.setDefaultSuffix(QStringLiteral("dat"));
    dlg.selectFile(QStringLiteral("*.dat"));
    // Passing false turns the overwrite prompt back on, so choosing an existing file asks for
    // confirmation.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    // Cancelling, or getting no selection, leaves logic_.fileName as it was.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    logic_.fileName = dlg.selectedFiles().first().toStdString();
    logic_.UpdateControls();
    sync();
}

} // namespace gui

// "Load Measurement Plan File": the plan files of a data set, one group each, and the span.
#include <QTreeWidget>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <filesystem>

#include "export/export_selection.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/dialog_helpers.h"
#include "platform/prompter.h"

namespace gui {
namespace {

// Group rows keep their list index and full path on column 0.
constexpr int kIndexRole = Qt::UserRole;       // group: index in the list
constexpr int kPathRole = Qt::UserRole + 1;    // group: full path
// This role has two jobs. It marks a row as editable for the itemChanged handler, and it holds the
// text that accept() restores when the time span is refused.
constexpr int kOriginalRole = Qt::UserRole + 2; // time rows: the text first shown

// Only the value column of an editable row opens an editor.
class ValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Column 0 holds labels; it never opens an editor, even on rows flagged ItemIsEditable.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() != 1) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

// Compares case-insensitively through QString, so "Plan.DAT" matches "plan.dat".
bool equalsNoCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

CLoadDataDlg::CLoadDataDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Load Measurement Plan File"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select measurement plan file to open:"), this));

    grid_ = new QTreeWidget(this);
    grid_->setColumnCount(2);
    grid_->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    // Labels get 100 pixels beside the tree's indentation.
    grid_->setIndentation(12);
    // With indentation 12 the label column is 100 + 2 * 12 = 124 pixels wide.
    grid_->setColumnWidth(0, 100 + 2 * grid_->indentation());
    grid_->setItemDelegate(new ValueDelegate(grid_));
    // AnyKeyPressed lets typing on a selected value start an edit.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid_->setAlternatingRowColors(false);
    grid_->setUniformRowHeights(true);
    grid_->header()->setStretchLastSection(true);
    layout->addWidget(grid_, 1);
    // Edited values are shown in bold.
    connect(grid_, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem* item, int column) {
        // Only value cells that carry an original text, which are the two time rows, are tracked.
        if (column != 1 || !item->data(1, kOriginalRole).isValid()) return;
        QFont f = item->font(1);
        const bool modified = item->text(1) != item->data(1, kOriginalRole).toString();
        // setFont emits itemChanged again. This check ends that second call, because by then the
        // boldness already matches.
        if (f.bold() != modified) {
            f.setBold(modified);
            item->setFont(1, f);
        }
    });
    // A click on a row's value column edits it at once.
    connect(grid_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        // Read-only rows such as "File name" and "Type" ignore the click.
        if (column == 1 && (item->flags() & Qt::ItemIsEditable)) grid_->editItem(item, 1);
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CLoadDataDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CLoadDataDlg::reject);
    layout->addWidget(buttons);

    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { OpenHelp(QStringLiteral("load-dialog.html")); });
    resize(520, 420);
}

// Builds the "Type" caption. kind 1 gives a vertical beam when beamCount is 1 and slanted beams
// otherwise; kind 2 gives interleaved; any other kind gives the averaged profile. The last
// character of the file stem then adds a suffix: "plan1.dat" adds " - Alternate", and "planA.dat"
// adds " - Merged". The check for 'A' is case-sensitive.
QString CLoadDataDlg::TypeText(const files::CDataFile& entry) {
    QString text;
    switch (entry.kind) {
    case 1:
        text = entry.beamCount == 1 ? QStringLiteral("Burst - vertical beam") : QStringLiteral("Burst - slanted beams");
        break;
    case 2:
        text = QStringLiteral("Interleaved Burst - vertical beam");
        break;
    default:
        text = QStringLiteral("Current profile - averaged");
        break;
    }
    const std::string base = std::filesystem::path(entry.path).stem().string();
    if (!base.empty() && base.back() == '1') text += QStringLiteral(" - Alternate");
    else if (!base.empty() && base.back() == 'A') text += QStringLiteral(" - Merged");
    return text;
}

// Rebuilds the tree from scratch and clears any earlier choice, so a cancelled run returns nothing
// stale.
void CLoadDataDlg::SetPlanFiles(const files::CDataFileList& list, const std::string& preselect) {
    entries_ = list;
    choice_ = {};
    grid_->clear();
    QTreeWidgetItem* selected = nullptr;
    int index = 0;
    QFont bold = grid_->font();
    bold.setBold(true);
    for (const files::CDataFile& e : entries_) {
        auto* group = new QTreeWidgetItem(grid_);
        group->setText(0, QString::fromStdString(std::filesystem::path(e.path).stem().string()));
        group->setFirstColumnSpanned(true);
        group->setFont(0, bold);
        // The position in entries_, which accept() uses to find the file's record.
        group->setData(0, kIndexRole, index);
        group->setData(0, kPathRole, QString::fromStdString(e.path));
        group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Every group gets exactly four rows, in this order. accept() depends on that count and
        // reads the times from children 2 and 3.
        auto addRow = [group](const QString& label, const QString& value, bool editable) {
            auto* row = new QTreeWidgetItem(group, {label, value});
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (editable) {
                flags |= Qt::ItemIsEditable;
                row->setData(1, kOriginalRole, value);
            }
            row->setFlags(flags);
        };
        addRow(QStringLiteral("File name"), QString::fromStdString(e.path), false);
        addRow(QStringLiteral("Type"), TypeText(e), false);
        addRow(QStringLiteral("Start time"), FormatLocaleDateTime(e.firstTime), true);
        addRow(QStringLiteral("Stop time"), FormatLocaleDateTime(e.lastTime), true);
        if (equalsNoCase(e.path, preselect)) selected = group;   // the last match wins
        ++index;
    }
    grid_->expandAll();
    // With no match the first group is chosen. With an empty list, topLevelItem(0) is null and
    // nothing gets selected.
    if (!selected) selected = grid_->topLevelItem(0);
    if (selected) {
        grid_->setCurrentItem(selected);
        grid_->scrollToItem(selected);
    }
}

// Returns nullopt on Cancel; choice_ is filled only by a successful accept().
std::optional<app::LoadChoice> CLoadDataDlg::ChooseLoad(const files::CDataFileList& list, const std::string& preselect) {
    SetPlanFiles(list, preselect);
    if (exec() != QDialog::Accepted) return std::nullopt;
    return choice_;
}

void CLoadDataDlg::accept() {
    QTreeWidgetItem* item = grid_->currentItem();
    if (!item) return;
    // A selected child row stands for its group.
    if (item->parent()) item = item->parent();
    if (item->childCount() != 4) return;
    // An open editor commits its text first.
    if (QWidget* editor = grid_->focusWidget(); editor && editor != grid_) grid_->setFocus();

    QTreeWidgetItem* startRow = item->child(2);
    QTreeWidgetItem* stopRow = item->child(3);
    const auto start = ParseLocaleDateTime(startRow->text(1));
    const auto stop = ParseLocaleDateTime(stopRow->text(1));
    // Text that does not parse keeps the dialog open after the error message.
    if (!start || !stop) {
        platform::prompter().message(kInvalidDateText, platform::MessageIcon::Error);
        return;
    }
    const int index = item->data(0, kIndexRole).toInt();
    auto it = entries_.begin();
    // Steps forward to the entry whose position was stored in kIndexRole.
    std::advance(it, index);
    const files::CDataFile& e = *it;
    if (!exporting::IsValidTimeWindow(*start, *stop, e.firstTime, e.lastTime)) {
        platform::prompter().message(kInvalidSpanText, platform::MessageIcon::Error);
        // A refused span puts both times back to their original text; itemChanged then removes the
        // bold.
        for (QTreeWidgetItem* row : {startRow, stopRow}) row->setText(1, row->data(1, kOriginalRole).toString());
        return;
    }
    // The chosen span is stored together with the file's full range.
    choice_.path = e.path;
    choice_.fileFirst = e.firstTime;
    choice_.fileLast = e.lastTime;
    choice_.start = *start;
    choice_.stop = *stop;
    QDialog::accept();
}

} // namespace gui

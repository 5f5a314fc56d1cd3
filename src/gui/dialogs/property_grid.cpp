// The "Properties" dock: categories and rows of the loaded file, with the expanded state of the
// statistics remembered across reloads.
#include <QFontMetrics>
#include <QHeaderView>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <functional>

#include "export/properties_grid.h"
#include "gui/dialogs/property_grid.h"

namespace gui {

CPropertyGrid::CPropertyGrid(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("propertyGrid"));
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    // A narrow step per level: the names of the statistics sit three levels deep.
    setIndentation(14);
    // Once the user has moved the divider it stays where it was put.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (section == 0 && !fitting_) dividerMoved_ = true;
    });
}

int CPropertyGrid::NameColumnWidth() const {
    // Every name, shown or collapsed, with its indentation and the item's margins.
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    int widest = 0;
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        for (int i = 0; i < item->childCount(); ++i) {
            const QTreeWidgetItem* child = item->child(i);
            // Category rows span both columns: they never cut at the divider.
            if (!child->isFirstColumnSpanned()) {
                const QFontMetrics fm(child->font(0));
                const int indent = indentation() * (depth + (rootIsDecorated() ? 1 : 0));
                widest = std::max(widest, indent + fm.horizontalAdvance(child->text(0)) + margin);
            }
            walk(child, depth + 1);
        }
    };
    walk(invisibleRootItem(), 0);
    return widest;
}

void CPropertyGrid::fitNameColumn() {
    if (dividerMoved_) return;
    // The names whole; the values keep a little room (their full text is in the tooltip).
    const int available = viewport()->width();
    const int width = std::min(NameColumnWidth(), available - kMinValueWidth);
    fitting_ = true;
    setColumnWidth(0, std::max(width, available / 3));
    fitting_ = false;
}

CPropertyGrid& CPropertyGrid::Instance() {
    static CPropertyGrid* grid = new CPropertyGrid;
    return *grid;
}

QTreeWidgetItem* CPropertyGrid::Category(const QString& name) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->text(0) == name) return topLevelItem(i);
    return nullptr;
}

void CPropertyGrid::ShowDataFileInfo(const files::CFileInfo& info) {
    // What was expanded before the rows are replaced.
    auto expanded = [this](const char* name) {
        const QTreeWidgetItem* c = Category(QString::fromLatin1(name));
        return c && c->isExpanded();
    };
    auto groupExpanded = [this](const char* a, const char* b) {
        const QTreeWidgetItem* stats = Category(QString::fromLatin1(exporting::kStatisticsCategory));
        if (!stats) return false;
        for (int i = 0; i < stats->childCount(); ++i) {
            const QTreeWidgetItem* g = stats->child(i);
            if ((g->text(0) == QLatin1String(a) || g->text(0) == QLatin1String(b)) && g->childCount() > 0)
                return g->isExpanded();
        }
        return false;
    };
    const bool statsExpanded = expanded(exporting::kStatisticsCategory);
    const bool headExpanded = expanded("Head Configuration");
    const bool dataExpanded = groupExpanded("Current Data", "Profile Data");
    clear();

    QFont bold = font();
    bold.setBold(true);
    for (const exporting::PropertyCategory& cat : exporting::PropertyGridCategories(info)) {
        auto* c = new QTreeWidgetItem(this, {QString::fromStdString(cat.name)});
        c->setFirstColumnSpanned(true);
        c->setFont(0, bold);
        for (const exporting::PropertyRow& row : cat.rows) {
            auto* r = new QTreeWidgetItem(c, {QString::fromStdString(row.label), QString::fromStdString(row.value)});
            r->setToolTip(1, r->text(1));
            for (const exporting::PropertyRow& sub : row.children) {
                auto* s = new QTreeWidgetItem(r, {QString::fromStdString(sub.label), QString::fromStdString(sub.value)});
                s->setToolTip(1, s->text(1));
            }
            if (!row.children.empty()) r->setExpanded(dataExpanded);
        }
        if (cat.name == exporting::kStatisticsCategory) c->setExpanded(statsExpanded);
        else if (cat.name == exporting::kSystemCategory) c->setExpanded(headExpanded);
        else c->setExpanded(false);
    }
    fitNameColumn();
}

void CPropertyGrid::resizeEvent(QResizeEvent* e) {
    QTreeWidget::resizeEvent(e);
    fitNameColumn();
}

} // namespace gui

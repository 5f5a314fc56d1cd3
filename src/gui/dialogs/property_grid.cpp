// The "Properties" dock: categories and rows of the loaded file, with the expanded state of the
// statistics remembered across reloads.
#include <QHeaderView>
#include <QResizeEvent>

#include "export/properties_grid.h"
#include "gui/dialogs/dialogs.h"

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
}

void CPropertyGrid::resizeEvent(QResizeEvent* e) {
    QTreeWidget::resizeEvent(e);
    // The divider sits in the middle.
    setColumnWidth(0, viewport()->width() / 2);
}

} // namespace gui

// "Quality control" rows of the Properties pane.
#include "gui/dialogs/qartod_properties.h"

namespace gui {

namespace {

// The five counts go into one line, for example "120 pass, 3 suspect, 0 fail, 2 not evaluated, 0
// missing".
QString countsText(const std::vector<qartod::Flag>& flags) {
    const qartod::FlagCounts n = qartod::Count(flags);
    return QStringLiteral("%1 pass, %2 suspect, %3 fail, %4 not evaluated, %5 missing")
        .arg(n.pass)
        .arg(n.suspect)
        .arg(n.fail)
        .arg(n.notEvaluated)
        .arg(n.missing);
}

} // namespace

void ShowQualityControl(QTreeWidget& grid, const qartod::Results& results) {
    const QString name = QString::fromLatin1(kQualityControlCategory);
    // The loop counts down so that taking an item does not shift the ones still to be checked.
    // Every earlier copy of the category is deleted, and the new one goes at the end.
    for (int i = grid.topLevelItemCount() - 1; i >= 0; --i)
        if (grid.topLevelItem(i)->text(0) == name) delete grid.takeTopLevelItem(i);
    auto* category = new QTreeWidgetItem(&grid, {name});
    category->setFirstColumnSpanned(true);
    QFont bold = grid.font();
    bold.setBold(true);
    category->setFont(0, bold);
    for (const qartod::VariableResult& v : results.variables) {
        auto* row = new QTreeWidgetItem(category, {QString::fromLatin1(v.variable->name) + QStringLiteral(" (aggregate)"),
                                                   countsText(v.aggregate)});
        row->setToolTip(1, row->text(1));
        for (const qartod::TestResult& t : v.tests) {
            auto* test = new QTreeWidgetItem(row, {QString::fromLatin1(t.test.definition->name), countsText(t.flags)});
            test->setToolTip(1, test->text(1));
        }
    }
    category->setExpanded(true);
}

} // namespace gui

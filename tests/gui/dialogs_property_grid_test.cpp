// The properties dock's tree: the rows of the loaded file and the expansion memory.
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>

#include "app/cont_ts_doc.h"
#include "dialogs_fixture.h"
#include "export/properties_grid.h"
#include "gui/dialogs/property_grid.h"

namespace {

using PropertyGrid = dlgtest::LoadedApp;

// The tree must match exporting::PropertyGridCategories row for row: three categories, and the
// same labels, values and child counts in the same order as the export uses.
TEST_F(PropertyGrid, ShowsTheRowsOfTheLoadedFile) {
    gui::CPropertyGrid grid;
    const files::CFileInfo& info = app_.RawDocument()->FileInfo();
    grid.ShowDataFileInfo(info);
    EXPECT_EQ(grid.headerItem()->text(0), "Property");
    EXPECT_EQ(grid.headerItem()->text(1), "Value");
    const auto cats = exporting::PropertyGridCategories(info);
    ASSERT_EQ(cats.size(), 3u);
    ASSERT_EQ(grid.topLevelItemCount(), 3);
    for (int c = 0; c < 3; ++c) {
        QTreeWidgetItem* cat = grid.topLevelItem(c);
        EXPECT_EQ(cat->text(0).toStdString(), cats[c].name);
        ASSERT_EQ(cat->childCount(), static_cast<int>(cats[c].rows.size()));
        for (int r = 0; r < cat->childCount(); ++r) {
            EXPECT_EQ(cat->child(r)->text(0).toStdString(), cats[c].rows[r].label);
            EXPECT_EQ(cat->child(r)->text(1).toStdString(), cats[c].rows[r].value);
            EXPECT_EQ(cat->child(r)->childCount(), static_cast<int>(cats[c].rows[r].children.size()));
        }
    }
    QTreeWidgetItem* stats = grid.Category("Data File Statistics");
    ASSERT_NE(stats, nullptr);
    // The first statistics row shows only the file name taken from info.path, not the folder.
    EXPECT_EQ(stats->child(0)->text(1).toStdString(), std::filesystem::path(info.path).filename().string());
    // The fifth statistics row is a group whose value is the count of valid measurements with "
    // samples" appended, and whose rows begin with "# Valid meas".
    QTreeWidgetItem* group = stats->child(4);
    EXPECT_EQ(group->text(0), "Profile Data");
    EXPECT_EQ(group->text(1), QString("%1 samples").arg(info.profileInfo.validMeasurements));
    EXPECT_EQ(group->child(0)->text(0), "# Valid meas");
}

// Refilling the tree keeps the expansion state of "Data File Statistics" and of its sub-groups
// only. The other categories come back collapsed whatever the user did, and a collapsed statistics
// category also stays collapsed.
TEST_F(PropertyGrid, StatisticsKeepTheirExpansionTheOthersDoNot) {
    gui::CPropertyGrid grid;
    const files::CFileInfo& info = app_.RawDocument()->FileInfo();
    grid.ShowDataFileInfo(info);
    // First fill: nothing was expanded before.
    EXPECT_FALSE(grid.Category("Data File Statistics")->isExpanded());
    grid.Category("Data File Statistics")->setExpanded(true);
    grid.Category("Data File Statistics")->child(4)->setExpanded(true);
    grid.Category("System Information")->setExpanded(true);
    grid.Category("Deployment configuration")->setExpanded(true);
    grid.ShowDataFileInfo(info);
    EXPECT_TRUE(grid.Category("Data File Statistics")->isExpanded());
    EXPECT_TRUE(grid.Category("Data File Statistics")->child(4)->isExpanded());
    EXPECT_FALSE(grid.Category("System Information")->isExpanded());
    EXPECT_FALSE(grid.Category("Deployment configuration")->isExpanded());
    grid.Category("Data File Statistics")->setExpanded(false);
    grid.ShowDataFileInfo(info);
    EXPECT_FALSE(grid.Category("Data File Statistics")->isExpanded());
}

TEST_F(PropertyGrid, NamesShowWholeAtThePaneWidthAndTheDividerMoves) {
    gui::CPropertyGrid grid;
    grid.resize(250, 400);   // the pane's default width
    // The widget is shown and events are processed before measuring, so the column widths reflect
    // a real layout at 250 px.
    grid.show();
    grid.ShowDataFileInfo(app_.RawDocument()->FileInfo());
    for (int c = 0; c < grid.topLevelItemCount(); ++c) grid.topLevelItem(c)->setExpanded(true);
    QApplication::processEvents();
    // Every name, however deep, fits its column.
    const int nameWidth = grid.columnWidth(0);
    // What an item view keeps beside its text (the style's text margin on both sides).
    const int textMargins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
    int checked = 0;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem* row = item->child(i);
            // Rows that span both columns have no separate name cell, so they cannot overflow
            // column 0 and are skipped.
            if (!row->isFirstColumnSpanned()) {
                // The width a name needs is one indentation step per level, counting the top level
                // as one, plus the text advance in the row's own font, plus the margins. For
                // example, indentation 20 at depth 1, a 90 px text and 6 px of margins need 40 +
                // 90 + 6 = 136 px.
                const int needed = grid.indentation() * (depth + 1) + QFontMetrics(row->font(0)).horizontalAdvance(row->text(0)) +
                                   textMargins;
                EXPECT_LE(needed, nameWidth) << row->text(0).toStdString();
                ++checked;
            }
            walk(row, depth + 1);
        }
    };
    walk(grid.invisibleRootItem(), 0);
    // Makes sure the walk really measured rows, so the width check cannot pass on an empty tree.
    EXPECT_GT(checked, 20);
    // The values keep room of their own.
    EXPECT_GE(grid.viewport()->width() - nameWidth, gui::CPropertyGrid::kMinValueWidth);

    // The user drags the divider: it stays through resizes and reloads.
    grid.header()->resizeSection(0, 90);
    // Resizing the section by hand counts as a user drag. From then on neither a wider pane nor a
    // reload may recompute the 90 px name column.
    EXPECT_TRUE(grid.DividerMoved());
    grid.resize(400, 400);
    QApplication::processEvents();
    EXPECT_EQ(grid.columnWidth(0), 90);
    grid.ShowDataFileInfo(app_.RawDocument()->FileInfo());
    EXPECT_EQ(grid.columnWidth(0), 90);
}

} // namespace

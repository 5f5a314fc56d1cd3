// The properties dock's tree: the rows of the loaded file and the expansion memory.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/cont_ts_doc.h"
#include "dialogs_fixture.h"
#include "export/properties_grid.h"
#include "gui/dialogs/dialogs.h"

namespace {

using PropertyGrid = dlgtest::LoadedApp;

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
    EXPECT_EQ(stats->child(0)->text(1).toStdString(), std::filesystem::path(info.path).filename().string());
    QTreeWidgetItem* group = stats->child(4);
    EXPECT_EQ(group->text(0), "Profile Data");
    EXPECT_EQ(group->text(1), QString("%1 samples").arg(info.profileInfo.validMeasurements));
    EXPECT_EQ(group->child(0)->text(0), "# Valid meas");
}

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

} // namespace

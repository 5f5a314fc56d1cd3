// Startup, about, tips and data-validation dialogs on the real widgets.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTextStream>
#include <gtest/gtest.h>

#include "dialogs_fixture.h"
#include "gui/dialogs/startup_dlg.h"
#include "gui/dialogs/about_dlg.h"
#include "gui/dialogs/tip_dlg.h"
#include "gui/dialogs/data_validation_dlg.h"

namespace {

class StartupDialog : public ::testing::Test {
protected:
    // The StartupDlg settings group is removed before and after each test, so stored choices never
    // leak between tests or runs.
    void SetUp() override { QSettings().remove("StartupDlg"); }
    void TearDown() override { QSettings().remove("StartupDlg"); }
};

TEST_F(StartupDialog, TextsAndTheNegatedShowSetting) {
    // The constructor's path is shown in the workspace field and returned by WorkspacePath.
    gui::CStartupDlg dlg("/ws/last.qpw");
    EXPECT_EQ(dlg.windowTitle(), "Welcome to TidalisViewer");
    EXPECT_EQ(dlg.DataFileRadio()->text(), "&Open a data file");
    EXPECT_EQ(dlg.WorkspaceRadio()->text(), "Open an existing &workspace");
    EXPECT_EQ(dlg.ShowCheck()->text(), "&Show this dialog each time TidalisViewer is started.");
    EXPECT_EQ(dlg.WorkspaceEdit()->text(), "/ws/last.qpw");
    // Nothing stored yet: shown at start-up, data file selected.
    EXPECT_TRUE(gui::CStartupDlg::ShowAtStartup());
    EXPECT_TRUE(dlg.ShowCheck()->isChecked());
    EXPECT_TRUE(dlg.DataFileRadio()->isChecked());

    dlg.ShowCheck()->setChecked(false);
    dlg.WorkspaceRadio()->setChecked(true);
    dlgtest::standardButton(&dlg, QDialogButtonBox::Ok)->click();
    QSettings s;
    // StartUp stores the negation of the check box: unchecked is stored as 1, which makes
    // ShowAtStartup false. Selection 1 is the workspace choice.
    EXPECT_EQ(s.value("StartupDlg/StartUp").toInt(), 1);
    EXPECT_EQ(s.value("StartupDlg/Selection").toInt(), 1);
    EXPECT_FALSE(gui::CStartupDlg::ShowAtStartup());
    EXPECT_EQ(dlg.Selection(), gui::CStartupDlg::OpenWorkspace);
    EXPECT_EQ(dlg.WorkspacePath(), "/ws/last.qpw");

    // The next dialog shows the stored state.
    gui::CStartupDlg again;
    EXPECT_FALSE(again.ShowCheck()->isChecked());
    EXPECT_TRUE(again.WorkspaceRadio()->isChecked());
}

// Selection is preset to 1. Cancel still writes StartUp, but Selection keeps 1 even though the
// data-file radio was checked.
TEST_F(StartupDialog, CancelStoresOnlyTheShowSetting) {
    QSettings().setValue("StartupDlg/Selection", 1);
    gui::CStartupDlg dlg;
    dlg.DataFileRadio()->setChecked(true);
    dlg.ShowCheck()->setChecked(false);
    dlgtest::standardButton(&dlg, QDialogButtonBox::Cancel)->click();
    QSettings s;
    EXPECT_EQ(s.value("StartupDlg/StartUp").toInt(), 1);
    EXPECT_EQ(s.value("StartupDlg/Selection").toInt(), 1);

    gui::CStartupDlg::SetShowAtStartup(true);
    // SetShowAtStartup(true) stores 0, again the negation.
    EXPECT_EQ(QSettings().value("StartupDlg/StartUp").toInt(), 0);
}

TEST(AboutDialog, NameVersionDescriptionAndLinks) {
    gui::CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "TidalisViewer");
    EXPECT_EQ(gui::CAboutDlg::VersionLine(), "TidalisViewer v1.01.17 (x64)");
    QStringList texts;
    int links = 0;
    for (QLabel* l : dlg.findChildren<QLabel*>()) {
        texts << l->text();
        // Only labels that open external links and contain an anchor are counted; exactly two
        // must.
        if (l->openExternalLinks() && l->text().contains("<a href=")) ++links;
    }
    EXPECT_TRUE(texts.contains("TidalisViewer v1.01.17 (x64)"));
    EXPECT_TRUE(texts.contains("Current data display and analysis program."));
    EXPECT_EQ(links, 2);
    // The version label is found by its object name, "versionLine", and its font must be bold.
    EXPECT_TRUE(dlg.findChild<QLabel*>("versionLine")->font().bold());
}

TEST(TipDialog, CreatesTheTipsFileOnceAndStepsThroughTheTips) {
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    // The tips file is created in an empty temporary folder with four default tips, one per line.
    const QString path = gui::CTipDlg::EnsureTipsFile(folder);
    EXPECT_TRUE(path.endsWith("/RollisTips.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), "Tip #1\nTip #2\nTip #3\nTip #4\n");
    }
    gui::CTipDlg dlg(path);
    EXPECT_EQ(dlg.Tips(), QStringList({"Tip #1", "Tip #2", "Tip #3", "Tip #4"}));
    EXPECT_EQ(dlg.CurrentTip(), "Tip #1");
    auto* next = dlgtest::buttonNamed(&dlg, "&Next Tip");
    ASSERT_NE(next, nullptr);
    // Four clicks on Next Tip wrap back to the first tip, and a fifth click moves on to the
    // second.
    for (int i = 0; i < 4; ++i) next->click();
    EXPECT_EQ(dlg.CurrentTip(), "Tip #1");   // wraps round
    next->click();
    EXPECT_EQ(dlg.CurrentTip(), "Tip #2");

    // An existing file is the user's: it is left as it is.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream(&f) << "Own tip\n\n";
    }
    // An existing file is not overwritten. Blank lines are dropped when reading, so "Own tip\n\n"
    // yields one tip.
    gui::CTipDlg::EnsureTipsFile(folder);
    gui::CTipDlg own(path);
    EXPECT_EQ(own.Tips(), QStringList({"Own tip"}));

    // A folder that cannot be written: no file, no failure.
    const QString missing = gui::CTipDlg::EnsureTipsFile(folder + "/no/such/folder");
    // For a folder that does not exist, a path is still returned, but no file is created there and
    // no error is raised.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(DataValidationDialog, ShowsTheLevelsAndCopiesThemBackOnOk) {
    app::CVeskerGUIApp app;
    {
        // The inner scope destroys the first dialog before the second is built on the same app.
        gui::CDataValidationDlg dlg(app);
        EXPECT_EQ(dlg.windowTitle(), "Data validation");
        EXPECT_EQ(dlg.ChecksumEdit()->value(), 50);
        EXPECT_EQ(dlg.SynchEdit()->value(), 10);
        EXPECT_EQ(dlg.TimeGapEdit()->value(), 500);
        EXPECT_EQ(dlg.SnrEdit()->value(), 10);
        // The SNR field holds the app's level of 10 but is hidden.
        EXPECT_TRUE(dlg.SnrEdit()->isHidden());
        dlg.ChecksumEdit()->setValue(7);
        dlgtest::standardButton(&dlg, QDialogButtonBox::Cancel)->click();
        // Cancel leaves the app's levels untouched.
        EXPECT_EQ(app.checksumErrorWarningLevel, 50);
    }
    gui::CDataValidationDlg dlg(app);
    dlg.ChecksumEdit()->setValue(7);
    dlg.SynchEdit()->setValue(8);
    dlg.TimeGapEdit()->setValue(9);
    dlgtest::standardButton(&dlg, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(app.checksumErrorWarningLevel, 7);
    EXPECT_EQ(app.outOfSynchWarningLevel, 8);
    EXPECT_EQ(app.timeGapWarningLevel, 9);
    // OK copies the three visible fields, and the hidden SNR level keeps its 10.
    EXPECT_EQ(app.snrThresholdWarningLevel, 10);
}

} // namespace

// The load dialog, the depth-cell dialog and the locale date-time texts, on the real widgets.
#include <QTreeWidget>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "dialogs_fixture.h"
#include "gui/dialogs/dialog_helpers.h"
#include "gui/dialogs/load_data_dlg.h"
#include "gui/dialogs/depth_cell_dlg.h"

namespace {

using files::CSystemTime;

// Every entry spans exactly one day, 2025-03-01 10:00:00 to 2025-03-02 10:00:00, so the span rules
// below can probe both ends. The kind, the beam count and the file name together choose the Type
// text the dialog shows, as the expected list in the first test records.
files::CDataFile entry(const std::string& path, int kind, int beams = 4) {
    files::CDataFile e;
    e.path = path;
    e.kind = kind;
    e.beamCount = beams;
    e.firstTime = CSystemTime(2025, 3, 1, 10, 0, 0);
    e.lastTime = CSystemTime(2025, 3, 2, 10, 0, 0);
    return e;
}

// Finds a group's row by its label rather than by position, and returns null when no row carries
// that label.
QTreeWidgetItem* row(QTreeWidgetItem* group, const QString& label) {
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->text(0) == label) return group->child(i);
    return nullptr;
}

class LoadDialog : public ::testing::Test {
protected:
    void SetUp() override {
        list_ = {entry("/d/site_A0.prf", 0), entry("/d/site_A1.prf", 0), entry("/d/site_AA.prf", 0),
                 entry("/d/site_B0.prf", 1, 1), entry("/d/site_B1.prf", 1, 4), entry("/d/site_I0.prf", 2, 1)};
    }
    // Turns the selected item into its group: a row gives its parent, a top-level group gives
    // itself, and no selection stays null.
    QTreeWidgetItem* current() const {
        QTreeWidgetItem* i = dlg_.Grid()->currentItem();
        return i && i->parent() ? i->parent() : i;
    }
    void clickOk() { dlgtest::standardButton(&dlg_, QDialogButtonBox::Ok)->click(); }

    files::CDataFileList list_;
    gui::CLoadDataDlg dlg_;
    platform::ScriptedPrompter prompter_;
    // Routes every message box to prompter_ while the fixture lives. It is declared after
    // prompter_, so it is constructed after it and destroyed before it.
    platform::ScopedPrompter scope_{prompter_};
};

TEST_F(LoadDialog, ShowsOneGroupPerPlanFileWithItsFourRows) {
    dlg_.SetPlanFiles(list_, "");
    EXPECT_EQ(dlg_.windowTitle(), "Load Measurement Plan File");
    QTreeWidget* grid = dlg_.Grid();
    EXPECT_EQ(grid->headerItem()->text(0), "Property");
    EXPECT_EQ(grid->headerItem()->text(1), "Value");
    ASSERT_EQ(grid->topLevelItemCount(), 6);
    const QStringList types = {"Current profile - averaged",
                               "Current profile - averaged - Alternate",
                               "Current profile - averaged - Merged",
                               "Burst - vertical beam",
                               "Burst - slanted beams - Alternate",
                               "Interleaved Burst - vertical beam"};
    for (int i = 0; i < 6; ++i) {
        QTreeWidgetItem* g = grid->topLevelItem(i);
        ASSERT_EQ(g->childCount(), 4);
        EXPECT_TRUE(g->isExpanded());
        EXPECT_EQ(g->child(0)->text(0), "File name");
        EXPECT_EQ(g->child(1)->text(0), "Type");
        EXPECT_EQ(g->child(2)->text(0), "Start time");
        EXPECT_EQ(g->child(3)->text(0), "Stop time");
        EXPECT_EQ(g->child(1)->text(1), types[i]) << i;
        // File name and type are read-only, the times editable.
        EXPECT_FALSE(g->child(0)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(g->child(1)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(g->child(2)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(g->child(3)->flags() & Qt::ItemIsEditable);
    }
    // A group is labelled with the file name without folder or extension: "/d/site_AA.prf" gives
    // "site_AA", while the full path stays in the File name row.
    EXPECT_EQ(grid->topLevelItem(2)->text(0), "site_AA");
    EXPECT_EQ(grid->topLevelItem(2)->child(0)->text(1), "/d/site_AA.prf");
}

TEST_F(LoadDialog, PreselectsTheLastCaseInsensitiveMatchElseTheFirst) {
    // Adds a seventh group (index 6) whose path equals index 3 when compared case-insensitively.
    list_.push_back(entry("/d/SITE_B0.PRF", 1, 1));   // a second group with the same path
    // Both index 3 and index 6 match "/D/Site_B0.prf" when case is ignored; the later one, 6, must
    // be selected. A path with no match falls back to group 0.
    dlg_.SetPlanFiles(list_, "/D/Site_B0.prf");
    EXPECT_EQ(dlg_.Grid()->indexOfTopLevelItem(current()), 6);
    dlg_.SetPlanFiles(list_, "/d/site_A1.prf");
    EXPECT_EQ(dlg_.Grid()->indexOfTopLevelItem(current()), 1);
    dlg_.SetPlanFiles(list_, "/elsewhere/x.kelpa");
    EXPECT_EQ(dlg_.Grid()->indexOfTopLevelItem(current()), 0);
}

TEST_F(LoadDialog, OkWithTheTimesAsShownReturnsTheChosenFileAndSpan) {
    // site_B0 is group 3. Selecting its Type row (child 1) must still pick that group, because the
    // OK handler reads the group through the selected row's parent.
    dlg_.SetPlanFiles(list_, "/d/site_B0.prf");
    // A sub-item selected counts for its group.
    dlg_.Grid()->setCurrentItem(current()->child(1));
    clickOk();
    EXPECT_EQ(dlg_.result(), QDialog::Accepted);
    EXPECT_TRUE(prompter_.entries().empty());
    EXPECT_EQ(dlg_.Choice().path, "/d/site_B0.prf");
    // Every entry shares the same times, so list_.front() serves as the expected first record of
    // any chosen file.
    EXPECT_EQ(dlg_.Choice().fileFirst, list_.front().firstTime);
    EXPECT_EQ(dlg_.Choice().start, CSystemTime(2025, 3, 1, 10, 0, 0));
    EXPECT_EQ(dlg_.Choice().stop, CSystemTime(2025, 3, 2, 10, 0, 0));
}

// A span is accepted only when start is not before the file's first record, stop is not after its
// last, and stop is at least a second after start. In the cases, 400 ms apart is refused and 1 s
// apart is accepted. The whole file, with both ends equal to the bounds, passes, so the bounds are
// inclusive.
TEST_F(LoadDialog, SpanRules) {
    struct Case {
        CSystemTime start, stop;
        bool accepted;
    };
    const Case cases[] = {
        {CSystemTime(2025, 3, 1, 12, 0, 0), CSystemTime(2025, 3, 1, 12, 0, 0), false},      // equal
        {CSystemTime(2025, 3, 1, 12, 0, 0), CSystemTime(2025, 3, 1, 12, 0, 0, 400), false}, // within half a second
        {CSystemTime(2025, 3, 1, 12, 0, 0), CSystemTime(2025, 3, 1, 12, 0, 1), true},       // one second apart
        {CSystemTime(2025, 3, 1, 13, 0, 0), CSystemTime(2025, 3, 1, 12, 0, 0), false},      // reversed
        {CSystemTime(2025, 3, 1, 9, 59, 59), CSystemTime(2025, 3, 1, 12, 0, 0), false},     // before the first record
        {CSystemTime(2025, 3, 1, 12, 0, 0), CSystemTime(2025, 3, 2, 10, 0, 1), false},      // after the last record
        {CSystemTime(2025, 3, 1, 10, 0, 0), CSystemTime(2025, 3, 2, 10, 0, 0), true},       // the whole file
    };
    for (const Case& c : cases) {
        // The result and the message log are reset each round, so an accepted case cannot leave
        // QDialog::Accepted or a message behind for the next case. SetPlanFiles also refills the
        // rows with the file's own times.
        dlg_.setResult(QDialog::Rejected);
        prompter_.clear();
        dlg_.SetPlanFiles(list_, "/d/site_A0.prf");
        QTreeWidgetItem* g = current();
        // The times are written through FormatLocaleDateTime, so the dialog parses them back in
        // the current locale, just as it would parse text the user typed.
        row(g, "Start time")->setText(1, gui::FormatLocaleDateTime(c.start));
        row(g, "Stop time")->setText(1, gui::FormatLocaleDateTime(c.stop));
        clickOk();
        // The ISO form of both times labels any failing case in the test output.
        const std::string what = c.start.ToIso8601(true) + " " + c.stop.ToIso8601(true);
        EXPECT_EQ(dlg_.result() == QDialog::Accepted, c.accepted) << what;
        if (c.accepted) {
            EXPECT_TRUE(prompter_.entries().empty()) << what;
            EXPECT_EQ(dlg_.Choice().start, c.start) << what;
            EXPECT_EQ(dlg_.Choice().stop, c.stop) << what;
        } else {
            ASSERT_EQ(prompter_.entries().size(), 1u) << what;
            EXPECT_EQ(prompter_.entries()[0].text, "Please enter a valid time span.");
            EXPECT_EQ(prompter_.entries()[0].icon, platform::MessageIcon::Error);
            // Both fields are back at the file's first and last record.
            EXPECT_EQ(row(g, "Start time")->text(1), gui::FormatLocaleDateTime(list_.front().firstTime)) << what;
            EXPECT_EQ(row(g, "Stop time")->text(1), gui::FormatLocaleDateTime(list_.front().lastTime)) << what;
        }
    }
}

// Text that cannot be parsed gets a different message from a bad span. Unlike a bad span, it
// leaves the typed text in place instead of resetting the field to the file's time.
TEST_F(LoadDialog, UnreadableTimeKeepsTheDialogOpenWithTheText) {
    dlg_.SetPlanFiles(list_, "");
    QTreeWidgetItem* g = current();
    row(g, "Stop time")->setText(1, "tomorrow noon");
    clickOk();
    EXPECT_NE(dlg_.result(), QDialog::Accepted);
    ASSERT_EQ(prompter_.entries().size(), 1u);
    EXPECT_EQ(prompter_.entries()[0].text, "Please enter a valid date and/or time.");
    EXPECT_EQ(row(g, "Stop time")->text(1), "tomorrow noon");
}

TEST_F(LoadDialog, ServesAsTheApplicationsLoadChooser) {
    gui::CLoadDataDlg* dlg = &dlg_;
    // ChooseLoad runs the dialog modally. The zero-delay timer fires only once that event loop is
    // running, and then clicks OK (or Cancel below) on the live dialog.
    QTimer::singleShot(0, dlg, [dlg] { dlgtest::standardButton(dlg, QDialogButtonBox::Ok)->click(); });
    app::ILoadChooser& chooser = dlg_;
    const auto choice = chooser.ChooseLoad(list_, "/d/site_I0.prf");
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->path, "/d/site_I0.prf");

    QTimer::singleShot(0, dlg, [dlg] { dlgtest::standardButton(dlg, QDialogButtonBox::Cancel)->click(); });
    // Cancel yields an empty optional rather than a choice.
    EXPECT_FALSE(chooser.ChooseLoad(list_, "").has_value());
}

TEST(LocaleDateTime, TextsReadBackUnchangedInSeveralLocales) {
    // The times include milliseconds (678 and 1), so the locale text must carry milliseconds for
    // the round trip to compare equal.
    const CSystemTime times[] = {CSystemTime(2025, 3, 1, 0, 0, 0), CSystemTime(2025, 12, 31, 23, 59, 59),
                                 CSystemTime(1999, 1, 2, 13, 4, 5, 678), CSystemTime(2031, 7, 9, 12, 0, 0, 1)};
    // Keeps the process-wide default locale, because setDefault changes it for every later test as
    // well.
    const QLocale saved;
    for (const char* name : {"C", "en_US", "de_DE", "fr_FR", "ja_JP", "en_GB"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        for (const CSystemTime& t : times) {
            const QString text = gui::FormatLocaleDateTime(t);
            const auto back = gui::ParseLocaleDateTime(text);
            ASSERT_TRUE(back.has_value()) << name << " " << text.toStdString();
            EXPECT_EQ(*back, t) << name << " " << text.toStdString();
            // Formatting the parsed value must reproduce the same text, so the text is a fixed
            // point in every locale listed.
            EXPECT_EQ(gui::FormatLocaleDateTime(*back), text);
        }
        EXPECT_FALSE(gui::ParseLocaleDateTime("").has_value());
        // Text that is empty or cannot be parsed yields no value in every locale rather than a
        // partly read time.
        EXPECT_FALSE(gui::ParseLocaleDateTime("31/31/2025 10:00:00 x").has_value());
    }
    QLocale::setDefault(saved);
}

TEST(DepthCellDialog, RangeDistanceAndResult) {
    {
        // First cell at the blanking distance: cells count from 0.
        gui::CDepthCellDlg dlg(20, true, 2.0, 1.5, 0.0, 0);
        // With the second argument true, cells run from 0 to count-1. The distance is the fourth
        // argument plus the cell times the third: cell 0 gives 1.5 + 0 × 2.0 = 1.50, and cell 3
        // gives 1.5 + 3 × 2.0 = 7.50.
        EXPECT_EQ(dlg.windowTitle(), "Depth cell");
        EXPECT_EQ(dlg.CellEdit()->minimum(), 0);
        EXPECT_EQ(dlg.CellEdit()->maximum(), 19);
        EXPECT_EQ(dlg.DistanceEdit()->text(), "1.50");
        dlg.CellEdit()->setValue(3);
        EXPECT_EQ(dlg.DistanceEdit()->text(), "7.50");
        EXPECT_EQ(dlg.CellIndex(), 3);
    }
    {
        // With false, cells are numbered 1 to 20 while CellIndex stays 0-based (20 gives 19). The
        // distance still uses the shown number: cell 1 gives 1.5 + 1 × 2.0 = 3.50, and typed 4
        // gives 1.5 + 4 × 2.0 = 9.50.
        gui::CDepthCellDlg dlg(20, false, 2.0, 1.5, 0.0, 1);
        EXPECT_EQ(dlg.CellEdit()->minimum(), 1);
        EXPECT_EQ(dlg.CellEdit()->maximum(), 20);
        EXPECT_EQ(dlg.DistanceEdit()->text(), "3.50");
        dlg.CellEdit()->setValue(20);
        EXPECT_EQ(dlg.CellIndex(), 19);
        // Typed numbers update the distance as well.
        dlg.CellEdit()->selectAll();
        QTest::keyClicks(dlg.CellEdit(), "4");
        EXPECT_EQ(dlg.DistanceEdit()->text(), "9.50");
    }
    {
        // A depth shows the distance below the surface.
        gui::CDepthCellDlg dlg(20, false, 2.0, 1.5, 30.0, 2);
        // A depth of 30 turns the distance into 30 − (1.5 + 2 × 2.0) = 24.50.
        EXPECT_EQ(dlg.DistanceEdit()->text(), "24.50");
    }
    {
        // Never beyond cell 128.
        gui::CDepthCellDlg dlg(300, false, 1.0, 0.5, 0.0, 500);
        // A count of 300 is capped at 128, and the initial cell 500 is clamped to that maximum.
        EXPECT_EQ(dlg.CellEdit()->maximum(), 128);
        EXPECT_EQ(dlg.CellNumber(), 128);
    }
    {
        gui::CDepthCellDlg dlg(20, false, 2.0, 1.5, 0.0, 5);
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.reject(); });
        // Run returns -1 when rejected. When accepted it returns the 0-based index, so cell 5
        // gives 4.
        EXPECT_EQ(dlg.Run(), -1);
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.accept(); });
        EXPECT_EQ(dlg.Run(), 4);
    }
}

} // namespace

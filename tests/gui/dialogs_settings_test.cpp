// The settings sheets on a loaded data set: pages per page set, titles, control mapping,
// validation, and what applying does to the workspace and the document.
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include "app/cont_ts_doc.h"
#include "dialogs_fixture.h"
#include "gui/dialogs/proc_settings_psh.h"
#include "gui/dialogs/proc_pages.h"

namespace {

// Runs on LoadedApp, which provides app_ with a loaded document and the messages() log that the
// tests check.
class SettingsSheet : public dlgtest::LoadedApp {
protected:
    app::CContTSDoc& doc() { return *app_.RawDocument(); }
    // The tab captions in order, which identify which page set the sheet was built with.
    QStringList captions(const gui::CProcSettingsPsh& s) {
        QStringList out;
        for (int i = 0; i < s.Pages()->count(); ++i) out << s.Pages()->tabText(i);
        return out;
    }
};

TEST_F(SettingsSheet, PageSetsTitlesAndTheProcessButton) {
    gui::CProcSettingsPsh sheet(app_, 4);
    EXPECT_EQ(sheet.windowTitle(), "Processing Settings");
    EXPECT_FALSE(sheet.isModal());
    // The constructor alone sets a plain title. Reconfigure retitles the sheet from the document
    // and rebuilds its pages, so one sheet can switch between page set 4 and page set 51.
    sheet.Reconfigure(doc(), 4);
    EXPECT_EQ(captions(sheet), QStringList({"Current Data Quality Control"}));
    EXPECT_EQ(sheet.ApplyButton()->text(), "Process");
    EXPECT_EQ(sheet.HelpButton()->text(), "&Help");
    EXPECT_EQ(sheet.windowTitle(), QString("Processing settings - [%1]").arg(QString::fromStdString(doc().GetTitle())));

    // Page set 51 gives the four view pages. It has no quality-control page, so CurrentPage is
    // null and Apply keeps its normal text.
    sheet.Reconfigure(doc(), 51);
    EXPECT_EQ(captions(sheet), QStringList({"Averaging", "Analog Inputs", "Playback Control", "Profile"}));
    EXPECT_EQ(sheet.CurrentPage(), nullptr);
    EXPECT_NE(sheet.ApplyButton()->text(), "Process");
    EXPECT_EQ(sheet.Pages()->currentIndex(), 0);
    EXPECT_EQ(sheet.windowTitle(), QString("View settings - [%1]").arg(QString::fromStdString(doc().GetTitle())));
    // Pages show the document's settings.
    EXPECT_EQ(sheet.PlaybackPage()->rateEdit->text(), "500");
    // The fields start from the document's view settings, not from empty text.
    EXPECT_EQ(sheet.PlaybackPage()->intervalEdit->text(), "1");
    EXPECT_TRUE(sheet.AveragingPage()->modeRadio[0]->isChecked());
    EXPECT_EQ(sheet.ProfilePage()->depthEdit->text(), QString::number(doc().ViewSettings().mountingDepth));
}

TEST_F(SettingsSheet, QualityControlPageMapsBeamsPercentAndWholeNumbers) {
    processing::CProfProcParam& ws = app_.Workspace()->ProcParam();
    struct BeamCase {
        bool active;
        int mask;
        int radio;
    };
    // Each case rebuilds the sheet from the workspace. Masks 5, 14, 13, 11 and 7 select radios 0
    // to 4 in that order, and an inactive selection selects radio 0 whatever the mask.
    for (const BeamCase c : {BeamCase{true, 5, 0}, BeamCase{true, 14, 1}, BeamCase{true, 13, 2},
                             BeamCase{true, 11, 3}, BeamCase{true, 7, 4}, BeamCase{false, 14, 0}}) {
        ws.beamSelectionActive = c.active;
        ws.beamMask = c.mask;
        gui::CProcSettingsPsh sheet(app_, 4);
        sheet.Reconfigure(doc(), 4);
        EXPECT_TRUE(sheet.CurrentPage()->beamRadio[c.radio]->isChecked()) << c.mask;
    }
    gui::CProcSettingsPsh sheet(app_, 4);
    sheet.Reconfigure(doc(), 4);
    gui::CProcCurrentPpg* page = sheet.CurrentPage();
    // Only "Use all beams" is offered.
    EXPECT_FALSE(page->beamRadio[0]->isHidden());
    // Radios 1 to 4 are hidden but still exist, so a stored mask can check one of them and Apply
    // can read it back.
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(page->beamRadio[i]->isHidden());
    EXPECT_EQ(page->beamRadio[4]->text(), "Reject beam &4");
    EXPECT_EQ(page->sideLobeEdit->text(), "90");
    EXPECT_EQ(page->variationEdit->text(), "5");

    page->beamRadio[3]->setChecked(true);
    page->sideLobeEdit->setText("85");
    page->bottomRadio->setChecked(true);
    page->correlationEdit->setText("40");
    page->snrCheck->setChecked(false);
    page->pressureEdit->setText("0.25");
    // Apply copies the page into the workspace. Radio 3 gives mask 11 and makes the selection
    // active. The percentage 85 is stored as 0.85 in both side-lobe fractions, and bottomRadio
    // sets the side-lobe reference to 1.
    ASSERT_TRUE(sheet.Apply(false));
    EXPECT_TRUE(ws.beamSelectionActive);
    EXPECT_EQ(ws.beamMask, 11);
    EXPECT_DOUBLE_EQ(ws.sideLobeFraction, 0.85);
    EXPECT_DOUBLE_EQ(ws.sideLobeFraction2, 0.85);
    EXPECT_EQ(ws.sideLobeReference, 1);
    EXPECT_EQ(ws.correlationThreshold, 40);
    EXPECT_FALSE(ws.snrOn);
    EXPECT_DOUBLE_EQ(ws.pressureOffset, 0.25);

    page->beamRadio[0]->setChecked(true);
    // One field that is not a whole number makes the whole Apply fail. The mask stays at the 11
    // from the previous Apply, so no field is written partly.
    page->variationEdit->setText("3.5");   // a whole number only
    EXPECT_FALSE(sheet.Apply(false));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Please enter an integer.");
    EXPECT_EQ(ws.beamMask, 11);            // nothing applied
}

// Every keystroke is validated. A lone "-" is allowed as the start of a number; it shows no
// message and stores nothing. "-12.5" lands in the sheet's ParamCopy only, and the extra "x"
// produces exactly one message.
TEST_F(SettingsSheet, CompassOffsetIsTakenWhileTypingExceptALoneMinus) {
    gui::CProcSettingsPsh sheet(app_, 4);
    sheet.Reconfigure(doc(), 4);
    QLineEdit* compass = sheet.CurrentPage()->compassEdit;
    compass->setFocus();
    compass->clear();
    QTest::keyClicks(compass, "-");
    EXPECT_TRUE(messages().empty());
    QTest::keyClicks(compass, "12.5");
    EXPECT_TRUE(messages().empty());
    EXPECT_DOUBLE_EQ(sheet.ParamCopy().compassOffset, -12.5);
    // The workspace changes only when the sheet applies.
    EXPECT_DOUBLE_EQ(app_.Workspace()->ProcParam().compassOffset, 0.0);
    QTest::keyClicks(compass, "x");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Please enter a number.");
}

// Takes the focus from a field while its message is shown, as a message box does.
class FocusStealingPrompter : public platform::ScriptedPrompter {
public:
    QWidget* field = nullptr;
    Qt::FocusReason reason = Qt::ActiveWindowFocusReason;
    // Records the message, then sends a FocusOut to the field, the way a real message box takes
    // focus. The cap of five entries ends the recursion that a field re-validating on that
    // FocusOut would cause, so such a loop shows up as a wrong count instead of a hang.
    void message(const std::string& text, platform::MessageIcon icon) override {
        ScriptedPrompter::message(text, icon);
        if (entries().size() > 5) return;   // a loop would be cut here and fail below
        QFocusEvent out(QEvent::FocusOut, reason);
        if (field) QApplication::sendEvent(field, &out);
    }
};

// Leaving the field with Tab takes the typed value. A FocusOut caused by the message itself
// (window activation or another reason) must not validate the field again, so invalid text gives
// exactly one message.
TEST_F(SettingsSheet, CompassOffsetIsTakenOnLeavingTheFieldWithoutAMessageLoop) {
    gui::CProcSettingsPsh sheet(app_, 4);
    sheet.Reconfigure(doc(), 4);
    QLineEdit* compass = sheet.CurrentPage()->compassEdit;
    compass->setText("7.5");
    QFocusEvent tabOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(compass, &tabOut);
    EXPECT_DOUBLE_EQ(sheet.ParamCopy().compassOffset, 7.5);

    for (Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
        FocusStealingPrompter stealing;
        stealing.field = compass;
        stealing.reason = reason;
        platform::ScopedPrompter scoped(stealing);
        compass->setText("abc");
        QApplication::sendEvent(compass, &tabOut);
        EXPECT_EQ(stealing.entries().size(), 1u) << reason;
    }
}

TEST_F(SettingsSheet, PlaybackRangeIsCheckedWithAClearMessage) {
    gui::CProcSettingsPsh sheet(app_, 1);
    sheet.Reconfigure(doc(), 51);
    sheet.Pages()->setCurrentIndex(2);
    // 40000 lies outside 0–32768. Switching tabs is then refused and the sheet stays on page 2
    // with a single message. OK is refused too and returns to page 2, so the stored rate stays
    // 500.
    sheet.PlaybackPage()->rateEdit->setText("40000");
    // Leaving the page is refused, and so is applying.
    sheet.Pages()->setCurrentIndex(3);
    EXPECT_EQ(sheet.Pages()->currentIndex(), 2);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Please enter an integer between 0 and 32768.");
    sheet.Pages()->setCurrentIndex(0);
    sheet.OkButton()->click();
    EXPECT_EQ(sheet.Pages()->currentIndex(), 2);
    EXPECT_EQ(doc().ViewSettings().playbackRate, 500);
    // Both ends of the range are accepted; the last Apply leaves 32768 stored.
    for (const char* ok : {"0", "32768"}) {
        sheet.PlaybackPage()->rateEdit->setText(ok);
        EXPECT_TRUE(sheet.Apply(false)) << ok;
    }
    EXPECT_EQ(doc().ViewSettings().playbackRate, 32768);
}

// OK validates, stores the view settings, reloads the document and hides the sheet. It emits
// Applied once with false, which marks a view-settings apply rather than a processing run.
TEST_F(SettingsSheet, OkStoresTheViewSettingsReloadsTheDocumentAndHides) {
    gui::CProcSettingsPsh sheet(app_, 1);
    sheet.Reconfigure(doc(), 51);
    sheet.show();
    QSignalSpy applied(&sheet, &gui::CProcSettingsPsh::Applied);
    const int pointsBefore = doc().PointCount();
    sheet.AveragingPage()->samplesEdit->setText("2");
    sheet.PlaybackPage()->intervalEdit->setText("3");
    sheet.AnalogPage()->scale1Edit->setText("2.5");
    // The checked box is stored as the integer 1 in downLooking.
    sheet.ProfilePage()->downCheck->setChecked(true);
    sheet.OkButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    ASSERT_EQ(applied.count(), 1);
    EXPECT_FALSE(applied.at(0).at(0).toBool());
    const app::CViewSettings& vs = doc().ViewSettings();
    EXPECT_EQ(vs.samples, 2);
    EXPECT_EQ(vs.playbackInterval, 3);
    EXPECT_DOUBLE_EQ(vs.analogScale1, 2.5);
    EXPECT_EQ(vs.downLooking, 1);
    // Averaging over two samples halves the points of the reloaded store.
    EXPECT_LT(doc().PointCount(), pointsBefore);
    EXPECT_TRUE(messages().empty());
}

// Cancel hides the sheet and discards the edited rate, so the document keeps 500.
TEST_F(SettingsSheet, CancelAppliesNothing) {
    gui::CProcSettingsPsh sheet(app_, 1);
    sheet.Reconfigure(doc(), 51);
    sheet.show();
    sheet.PlaybackPage()->rateEdit->setText("100");
    sheet.CancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(doc().ViewSettings().playbackRate, 500);
}

// The Process button runs processing even when nothing was edited. Applied carries true, and the
// workspace then holds processed data with its own document.
TEST_F(SettingsSheet, ProcessRunsEvenWithUnchangedValues) {
    gui::CProcSettingsPsh sheet(app_, 4);
    sheet.Reconfigure(doc(), 4);
    QSignalSpy applied(&sheet, &gui::CProcSettingsPsh::Applied);
    ASSERT_FALSE(app_.Workspace()->ProcessedPresent());
    sheet.ApplyButton()->click();
    ASSERT_EQ(applied.count(), 1);
    EXPECT_TRUE(applied.at(0).at(0).toBool());
    EXPECT_TRUE(app_.Workspace()->ProcessedPresent());
    EXPECT_NE(app_.ProcessedDocument(), nullptr);
}

TEST_F(SettingsSheet, ForgetsADocumentThatCloses) {
    gui::CProcSettingsPsh sheet(app_, 1);
    sheet.Reconfigure(doc(), 51);
    sheet.show();
    // When the document closes, the sheet drops its target, hides itself and removes every page,
    // so no page keeps a stale document.
    sheet.DocumentClosing(&doc());
    EXPECT_EQ(sheet.Target(), nullptr);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.Pages()->count(), 0);
}

TEST_F(SettingsSheet, ApplyingSettingsLeavesTheWorkspaceUnmodified) {
    // Only loading data marks the workspace modified; settings alone never do.
    struct Case {
        const char* what;
        int pages;
        std::function<void(gui::CProcSettingsPsh&)> edit;
    };
    const Case cases[] = {
        {"view settings", 51, [](gui::CProcSettingsPsh& s) { s.PlaybackPage()->intervalEdit->setText("2"); }},
        {"quality control", 4, [](gui::CProcSettingsPsh& s) { s.CurrentPage()->sideLobeEdit->setText("85"); }},
    };
    // The modified flag is cleared before each case. OK must still leave it false after both view
    // and quality-control edits are stored.
    for (const Case& c : cases) {
        app_.Workspace()->SetModifiedFlag(false);
        gui::CProcSettingsPsh sheet(app_, c.pages);
        sheet.Reconfigure(doc(), c.pages);
        sheet.show();
        c.edit(sheet);
        sheet.OkButton()->click();
        EXPECT_FALSE(sheet.isVisible()) << c.what;
        EXPECT_FALSE(app_.Workspace()->IsModified()) << c.what;
    }
    // The settings themselves were taken.
    EXPECT_EQ(doc().ViewSettings().playbackInterval, 2);
    EXPECT_DOUBLE_EQ(app_.Workspace()->ProcParam().sideLobeFraction, 0.85);
    EXPECT_TRUE(messages().empty());
}

} // namespace

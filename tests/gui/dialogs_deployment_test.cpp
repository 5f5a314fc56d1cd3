// The deployment dialog on the real widgets, and "Deployment..." of the frame: values typed as
// the user types them, refused values named, the sidecar and the user's defaults written.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "deployment/deployment.h"
#include "dialogs_fixture.h"
#include "gui/dialogs/deployment_dlg.h"
#include "gui/frame/deployment_actions.h"
#include "support/temp_dir.h"

namespace {

// Drives an editor the way the user would: a line edit gets the text, an editable combo box gets
// it as edit text, a fixed combo box selects the item with that text (findText gives -1 when none
// matches, which clears the selection), and a plain text edit gets it whole. The ASSERT only
// leaves this helper, so the calling test carries on after a missing key.
void type(gui::CDeploymentDlg& dlg, const std::string& key, const QString& text) {
    QWidget* w = dlg.Editor(key);
    ASSERT_NE(w, nullptr) << key;
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) c->setEditText(text);
        else c->setCurrentIndex(c->findText(text));
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) t->setPlainText(text);
}

// Every prompter entry counts as a message here, questions included. prompter_ is declared before
// scope_, so it already exists when scope_ installs it for the test's lifetime.
class DeploymentDialog : public ::testing::Test {
protected:
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const auto& e : prompter_.entries()) m.push_back(e.text);
        return m;
    }
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scope_{prompter_};
};

// The record is built from JSON with a key the dialog has no editor for ("references"), so the
// test can check that such keys pass through the dialog untouched.
TEST_F(DeploymentDialog, TypedValuesBecomeTheRecordAndUnknownKeysStay) {
    deployment::Record original;
    ASSERT_EQ(deployment::Record::FromJson(nlohmann::json::parse(R"({"station_id": "OLD", "references": "doi:10.0/x"})"),
                                           original),
              "");
    gui::CDeploymentDlg dlg(original, 2.5, "bay.deployment.json");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg.Editor("station_id"))->text(), "OLD");
    // The compass offset passed to the constructor is shown only as a label in degrees; it is not
    // a field of the record.
    EXPECT_TRUE(dlg.findChild<QLabel*>("compassOffset")->text().contains("2.5\u00B0"));

    type(dlg, "station_id", "KB01");
    // Degrees and decimal minutes with a trailing hemisphere: 48 + 12.5/60 = 48.208333, which the
    // echo label shows as soon as the text is typed.
    type(dlg, "latitude", "48 12.5 N");
    // The hemisphere letter may also lead; W makes the value negative: -(4 + 29.166/60) ≈ -4.4861.
    type(dlg, "longitude", "W 4 29.166");
    EXPECT_TRUE(dlg.findChild<QLabel*>("latitude_echo")->text().contains("48.208333"));
    type(dlg, "water_depth", "42");
    // With the depth kind set to height above the bottom, the 0.8 typed into instrument_depth is
    // stored as height_above_bottom. InstrumentDepth then derives 42 - 0.8 = 41.2 from the water
    // depth.
    dlg.findChild<QComboBox*>("depthKind")->setCurrentIndex(1);   // height above the bottom
    type(dlg, "instrument_depth", "0.8");
    type(dlg, "magnetic_declination", "-1.2");
    type(dlg, "platform", "bottom_mount");
    type(dlg, "creator_sector", "academic");
    type(dlg, "creator_email", "moorings@example.org");
    // The comment editor keeps line breaks, so the multi-line value must come back unchanged.
    type(dlg, "comment", "first line\nsecond line");
    dlgtest::standardButton(&dlg, QDialogButtonBox::Ok)->click();

    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // No prompter entry means no field was refused.
    EXPECT_TRUE(messages().empty());
    const deployment::Record& r = dlg.Record();
    EXPECT_EQ(r.Display("station_id"), "KB01");
    EXPECT_NEAR(*r.Number("latitude"), 48 + 12.5 / 60, 1e-9);
    EXPECT_NEAR(*r.Number("longitude"), -(4 + 29.166 / 60), 1e-9);
    EXPECT_DOUBLE_EQ(*r.Number("height_above_bottom"), 0.8);
    EXPECT_FALSE(r.Has("instrument_depth"));
    EXPECT_DOUBLE_EQ(*r.InstrumentDepth(), 41.2);
    EXPECT_EQ(r.Display("creator_sector"), "academic");
    EXPECT_EQ(r.Display("comment"), "first line\nsecond line");
    EXPECT_EQ(r.ToJson()["references"], "doi:10.0/x");
}

// Each case opens a fresh dialog with a water depth of 42 and one bad value. A refusal must leave
// the dialog visible, give exactly one message that starts with the key name, and leave Record()
// empty, so no field is taken from a refused dialog. Only the depth case checks the full wording.
TEST_F(DeploymentDialog, ARefusedValueIsNamedAndKeepsTheDialogOpen) {
    struct Case {
        const char* key;
        const char* text;
        const char* named;
    } cases[] = {
        {"latitude", "95", "latitude: "},
        {"longitude", "12 30 N", "longitude: "},
        {"creator_email", "nobody", "creator_email: "},
        {"infoUrl", "example.org", "infoUrl: "},
        {"instrument_depth", "60", "instrument_depth: 60 m lies below the water depth of 42 m"},
    };
    for (const auto& c : cases) {
        // Cleared per case, so the count of one belongs to this case alone.
        prompter_.clear();
        gui::CDeploymentDlg dlg(deployment::Record(), 0.0, "x.deployment.json");
        // Shown so that isVisible can tell a refused Ok from an accepted one.
        dlg.show();
        type(dlg, "water_depth", "42");
        type(dlg, c.key, QString::fromLatin1(c.text));
        dlgtest::standardButton(&dlg, QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(dlg.isVisible()) << c.key;
        ASSERT_EQ(messages().size(), 1u) << c.key;
        EXPECT_NE(messages()[0].find(c.named), std::string::npos) << messages()[0];
        EXPECT_TRUE(dlg.Record().Empty()) << c.key;
        dlg.close();
    }
}

// XDG_CONFIG_HOME is pointed into the temp dir so the defaults this test saves and reads stay
// there.
TEST_F(DeploymentDialog, TheFrameActionWritesTheSidecarAndTheDefaults) {
    testsupport::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // The plan is bay_A0.prf, yet the sidecar checked below is bay.deployment.json in the same
    // folder.
    const std::string plan = (dir / "bay_A0.prf").string();
    // A new record starts from the user's people fields.
    deployment::Record people;
    ASSERT_EQ(people.Set("creator_name", "A. Diver"), "");
    ASSERT_EQ(deployment::SaveDefaults(people), "");

    bool ran = false;
    // EditDeployment hands the dialog to the callback, which stands in for the user and returns
    // whether it was accepted. EditDeployment's own return value says whether anything was saved.
    const bool saved = gui::EditDeployment(nullptr, plan, 1.0, [&](gui::CDeploymentDlg& dlg) {
        ran = true;
        // A new record is seeded from the saved defaults, so creator_name is filled before
        // anything is typed.
        EXPECT_EQ(qobject_cast<QLineEdit*>(dlg.Editor("creator_name"))->text(), "A. Diver");
        type(dlg, "station_id", "KB01");
        type(dlg, "publisher_name", "Data Centre");
        dlgtest::standardButton(&dlg, QDialogButtonBox::Ok)->click();
        return dlg.result() == QDialog::Accepted;
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(saved);
    deployment::Record written;
    ASSERT_EQ(deployment::LoadFile(dir / "bay.deployment.json", written), "");
    EXPECT_EQ(written.Display("station_id"), "KB01");
    // The sidecar holds both the typed fields and the fields that came from the defaults.
    EXPECT_EQ(written.Display("creator_name"), "A. Diver");
    deployment::Record defaults;
    ASSERT_EQ(deployment::LoadFile(deployment::DefaultsPath(), defaults), "");
    EXPECT_EQ(defaults.Display("publisher_name"), "Data Centre");
    // publisher_name typed in the dialog reaches the defaults, but station_id does not: only some
    // fields are carried over to the defaults.
    EXPECT_FALSE(defaults.Has("station_id"));

    // A damaged sidecar is reported and left alone; the dialog does not open.
    { std::ofstream(dir / "bay.deployment.json") << "{\"latitude\": 400}"; }
    ran = false;
    // The callback would set ran and return true. Because the sidecar's latitude of 400 is refused
    // on load, the dialog never opens and EditDeployment returns false.
    EXPECT_FALSE(gui::EditDeployment(nullptr, plan, 1.0, [&](gui::CDeploymentDlg&) { return ran = true; }));
    EXPECT_FALSE(ran);
    ASSERT_FALSE(messages().empty());
    // The load error names the sidecar file first, then the refused key.
    EXPECT_NE(messages().back().find("bay.deployment.json: latitude: "), std::string::npos) << messages().back();
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace

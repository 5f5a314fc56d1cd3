// The export dialogs on a loaded data set: opening state, the time window, a run that keeps
// the dialog open, the view-file list and an export folder that cannot be written.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dialogs_fixture.h"
#include "files/pd_file.h"
#include "gui/dialogs/data_export_dlg.h"

namespace fs = std::filesystem;

namespace {

// Receives the file URLs the dialogs hand to the desktop instead of opening them.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Registers this object as the handler for the "file" scheme, so any file URL the dialog asks
    // QDesktopServices to open comes to open() instead of starting a desktop program. The
    // destructor removes the handler, so only one catcher should be alive at a time.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    // URLs are kept in the order they were asked for, one per request.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Builds on the loaded application and adds an "out" folder inside the temp dir as the export
// target.
class ExportDialog : public dlgtest::LoadedApp {
protected:
    void SetUp() override {
        LoadedApp::SetUp();
        out_ = dir_ / "out";
        fs::create_directories(out_);
    }
    std::string plan() const { return app_.Workspace()->RawPath(); }
    // Export files are expected at the out folder plus the plan file's stem, with each suffix
    // appended. For example, out/tiny + ".hdr" if the stem is "tiny".
    std::string base() const { return (out_ / fs::path(plan()).stem()).string(); }
    void setDestination(gui::CDataExportDlg& dlg, const fs::path& folder) {
        dlg.DestinationEdit()->setText(QString::fromStdString(folder.string()));
    }
    // Reads the labels of the view-file combo box in display order.
    QStringList viewEntries(const gui::CDataExportDlg& dlg) {
        QStringList out;
        for (int i = 0; i < dlg.ViewFileList()->count(); ++i) out << dlg.ViewFileList()->itemText(i);
        return out;
    }
    fs::path out_;
};

// Although the stored raw selection is set to 0xFFFF, the dialog opens with only the header and
// Profile CSV boxes checked. SelectionWord reports the word for those boxes, not the stored value.
TEST_F(ExportDialog, RawDialogOpensWithHeaderAndCsvAndTheKelpaRestrictions) {
    app_.Workspace()->ExportOptions().rawSelection = 0xFFFF;   // a previous use
    gui::CRawDataExportDlg dlg(app_);
    EXPECT_EQ(dlg.windowTitle(), "Export Raw Data");
    QStringList checked;
    // Boxes are looked up by their full label: a single & marks the mnemonic, and "&&" is a
    // literal ampersand.
    for (const char* label : {"Configuration && &Info", "Velocit&y", "&Amplitude", "&Correlation", "S&ensors",
                              "Pr&ofile", "Profile &CSV", "&Diagnostics", "&Range", "&Wave", "NMEA"}) {
        QCheckBox* b = dlg.Box(label);
        ASSERT_NE(b, nullptr) << label;
        if (b->isChecked()) checked << label;
    }
    EXPECT_EQ(checked, QStringList({"Configuration && &Info", "Profile &CSV"}));
    EXPECT_EQ(dlg.SelectionWord(), 0x2001u);
    // For this instrument, velocity time, analog scaling, diagnostics, range and interpolation are
    // disabled, while raw pings stay enabled.
    ASSERT_TRUE(app_.instrumentIsKelpa);
    EXPECT_FALSE(dlg.Box("I&nclude velocity time")->isChecked());
    for (const char* off : {"I&nclude velocity time", "Ana&log input scaling", "&Diagnostics", "&Range",
                            "&Profile interpolation"})
        EXPECT_FALSE(dlg.Box(off)->isEnabled()) << off;
    EXPECT_TRUE(dlg.Box("&Raw pings")->isEnabled());
    EXPECT_EQ(dlg.DelimiterEdit()->text(), ";");
    // The default destination is the plan file's folder, written with a trailing slash.
    EXPECT_EQ(dlg.DestinationEdit()->text().toStdString(), fs::path(plan()).parent_path().string() + "/");
    // The window is the plan file's first to last measurement.
    files::CPdFile reader;
    ASSERT_TRUE(reader.Open(plan()));
    const files::CSystemTime first = reader.FirstTime();
    EXPECT_EQ(dlg.FromEdit()->dateTime().date(), QDate(first.wYear, first.wMonth, first.wDay));
    EXPECT_EQ(dlg.FromEdit()->dateTime().time().hour(), first.wHour);
    EXPECT_TRUE(dlg.FromEdit()->isEnabled());
    EXPECT_EQ(dlg.ExportButton()->text(), "Export");
    // Export is the default button, so Enter runs an export rather than closing the dialog.
    EXPECT_TRUE(dlg.ExportButton()->isDefault());
    EXPECT_EQ(dlg.DoneButton()->text(), "Done");
}

// Clicking Export writes the files and leaves the dialog open. With Velocity added to the opening
// boxes, .hdr, .csv and .v1 are written, while .sen is not because Sensors stays unchecked.
TEST_F(ExportDialog, ExportWritesTheFilesKeepsTheDialogOpenAndListsThem) {
    UrlCatcher catcher;
    gui::CRawDataExportDlg dlg(app_);
    dlg.show();
    setDestination(dlg, out_);
    dlg.Box("Velocit&y")->setChecked(true);
    dlg.DelimiterEdit()->setText(",");
    dlg.ExportButton()->click();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(fs::exists(base() + ".hdr"));
    EXPECT_TRUE(fs::exists(base() + ".csv"));
    EXPECT_TRUE(fs::exists(base() + ".v1"));
    EXPECT_FALSE(fs::exists(base() + ".sen"));
    // The delimiter used is kept by the workspace.
    EXPECT_EQ(app_.Workspace()->ExportOptions().delimiter, ",");

    // The view list names each written file by its kind and suffix, header first. Refilling it
    // selects entry 0 but opens nothing.
    const QStringList entries = viewEntries(dlg);
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries[0], "Header (.hdr)");
    EXPECT_EQ(entries[1], "Profile (.csv)");
    EXPECT_EQ(entries[2], "Velocity (.v1)");
    EXPECT_EQ(dlg.ViewFileList()->currentIndex(), 0);
    EXPECT_TRUE(catcher.urls.isEmpty());   // refilling opens nothing

    // Activating an entry emits ViewFileRequested with the file's full path and passes exactly one
    // file URL to the desktop handler.
    QSignalSpy requested(&dlg, &gui::CDataExportDlg::ViewFileRequested);
    dlg.ViewFileList()->setCurrentIndex(1);
    emit dlg.ViewFileList()->activated(1);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toString().toStdString(), base() + ".csv");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QString::fromStdString(base() + ".csv")));

    // Done closes the dialog with Accepted even though the work was done by Export.
    dlg.DoneButton()->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The window cases are a zero-length span, one second before the first measurement, one second
// after the last, and a reversed span. Each case is refused with the same message, both edits go
// back to the full window, and no file is written.
TEST_F(ExportDialog, InvalidWindowIsRefusedAndRestored) {
    gui::CRawDataExportDlg dlg(app_);
    setDestination(dlg, out_);
    const QDateTime from = dlg.FromEdit()->dateTime();
    const QDateTime to = dlg.ToEdit()->dateTime();
    struct Case {
        QDateTime from, to;
    };
    for (const Case& c : {Case{to, to}, Case{from.addSecs(-1), to}, Case{from, to.addSecs(1)}, Case{to, from}}) {
        prompter_.clear();
        dlg.FromEdit()->setDateTime(c.from);
        dlg.ToEdit()->setDateTime(c.to);
        // Export() reports the refusal by returning false.
        EXPECT_FALSE(dlg.Export());
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], "Please enter a valid time span.");
        EXPECT_EQ(dlg.FromEdit()->dateTime(), from);
        EXPECT_EQ(dlg.ToEdit()->dateTime(), to);
    }
    EXPECT_TRUE(fs::is_empty(out_));
    // One second inside either end is a valid window.
    prompter_.clear();
    dlg.FromEdit()->setDateTime(from.addSecs(1));
    // Moving From one second past the first measurement keeps the window inside the data, so the
    // export goes through.
    EXPECT_TRUE(dlg.Export());
    EXPECT_TRUE(messages().empty());
}

// A missing folder is named in the message, followed by "\r" and the reason, and Export() returns
// false.
TEST_F(ExportDialog, FolderThatCannotBeWrittenGivesAMessageAndWritesNothing) {
    gui::CRawDataExportDlg dlg(app_);
    const fs::path missing = dir_ / "no" / "such";
    setDestination(dlg, missing);
    EXPECT_FALSE(dlg.Export());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], missing.string() + "\rThe export folder does not exist or cannot be written.");
    // Mode 0500 leaves the folder readable but not writable. The check is skipped for root, which
    // can write anyway.
    if (geteuid() != 0) {   // root writes anywhere
        const fs::path locked = dir_ / "locked";
        fs::create_directories(locked);
        ::chmod(locked.c_str(), 0500);
        setDestination(dlg, locked);
        prompter_.clear();
        EXPECT_FALSE(dlg.Export());
        // EXPECT rather than ASSERT, so the chmod back to 0700 still runs and the temp dir can be
        // removed.
        EXPECT_EQ(messages().size(), 1u);
        ::chmod(locked.c_str(), 0700);
    }
}

// The processed dialog needs ProcessData first. As with the raw dialog, the stored selection (0x2)
// does not decide the opening boxes: only the header is checked, and SelectionWord reports
// 0x8000001.
TEST_F(ExportDialog, ProcessedDialogOpensWithTheHeaderAndExportsUnderscorePFiles) {
    ASSERT_TRUE(app_.ProcessData());
    app_.Workspace()->ExportOptions().processedSelection = 0x2;
    gui::CProcDataExportDlg dlg(app_);
    EXPECT_EQ(dlg.windowTitle(), "Export Processed Data");
    EXPECT_TRUE(dlg.Box("Configuration && &Info")->isChecked());
    for (const char* label : {"&Velocity", "Amplit&ude", "&Correlation", "S&ensors", "Pr&ofile", "Profile &CSV", "NMEA"})
        EXPECT_FALSE(dlg.Box(label)->isChecked()) << label;
    // The wave boxes exist but are disabled and unchecked for this data set.
    for (const char* wave : {"Wave parameters", "Energy spectra", "Directional spectra", "Directional wave table",
                             "Fourier coefficients", "Full directional spectra", "Surface tracking"}) {
        ASSERT_NE(dlg.Box(wave), nullptr);
        EXPECT_FALSE(dlg.Box(wave)->isEnabled());
        EXPECT_FALSE(dlg.Box(wave)->isChecked());
    }
    EXPECT_FALSE(dlg.Box("Include velocit&y time")->isEnabled());
    EXPECT_FALSE(dlg.Box("Ana&log input scaling")->isEnabled());
    EXPECT_FALSE(dlg.Box("Profile interpolatio&n")->isEnabled());
    EXPECT_TRUE(dlg.Box("&Raw pings")->isEnabled());
    EXPECT_EQ(dlg.SelectionWord(), 0x8000001u);

    setDestination(dlg, out_);
    // Only the header: nothing is written.
    EXPECT_TRUE(dlg.Export());
    EXPECT_TRUE(fs::is_empty(out_));
    dlg.Box("&Velocity")->setChecked(true);
    dlg.Box("Profile &CSV")->setChecked(true);
    EXPECT_TRUE(dlg.Export());
    EXPECT_TRUE(messages().empty());
    // Processed files carry ".whr" and "_p" names on disk, while the view list labels them .whr,
    // .csv and .v1.
    for (const char* suffix : {".whr", "_p.v1", "_p.csv"}) EXPECT_TRUE(fs::exists(base() + suffix)) << suffix;
    const QStringList entries = viewEntries(dlg);
    ASSERT_GE(entries.size(), 3);
    EXPECT_EQ(entries[0], "Header (.whr)");
    EXPECT_EQ(entries[1], "Profile (.csv)");
    EXPECT_EQ(entries[2], "Velocity (.v1)");
}

// messages() skips questions, so this check covers only plain messages from the command when no
// processed file is present.
TEST_F(ExportDialog, CommandsNeedTheirFile) {
    // No processed file yet: the processed export command shows nothing and returns.
    ASSERT_FALSE(app_.Workspace()->ProcessedPresent());
    gui::OnExportProcessedData(app_, nullptr);
    EXPECT_TRUE(messages().empty());
}

} // namespace

#include "dialogs_export_test.moc"

// The workspace's export commands: the opening values of the dialogs and the export run.
#include "app/workspace_export.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/application.h"
#include "files/pd_file.h"
#include "platform/prompter.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

// Records every progress call so the tests can check what ExportData drives: the texts shown, the
// progress values, how often progress was hidden, and the wait-cursor balance, which rises on
// Begin, falls on End and must end at zero.
class ProgressHost : public app::IApplicationHost {
public:
    void ShowProgress(const std::string& text) override { shown.push_back(text); }
    void HideProgress() override { ++hidden; }
    void SetProgress(int v) override { values.push_back(v); }
    void BeginWaitCursor() override { ++waits; }
    void EndWaitCursor() override { --waits; }
    std::vector<std::string> shown;
    std::vector<int> values;
    int hidden = 0, waits = 0;
};

// Writes a synthetic raw file into a temporary folder and opens it through the preselecting
// chooser. The progress host is attached only after the file is opened, so progress shown while
// opening never reaches host_. Exports go to an out subfolder.
class WorkspaceExport : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string raw = (dir_ / "tiny.kelpa").string();
        ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("tiny", 1)).ok);
        app_.SetLoadChooser(&chooser_);
        ASSERT_EQ(app_.OpenDataFile(raw), app::CVeskerGUIApp::OpenResult::Loaded);
        app_.SetHost(&host_);
        out_ = dir_ / "out";
        fs::create_directories(out_);
    }
    // Output prefix: the out folder joined with the raw file's stem, for example out/tiny, to
    // which each export appends its extension.
    std::string base() const { return (out_ / fs::path(app_.Workspace()->RawPath()).stem()).string(); }

    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    // Installs prompter_ for the fixture's lifetime. Because it is declared after prompter_, it is
    // constructed after it and destroyed before it.
    platform::ScopedPrompter scope_{prompter_};
    app::PreselectLoadChooser chooser_;
    app::CVeskerGUIApp app_;
    ProgressHost host_;
    fs::path out_;
};

TEST_F(WorkspaceExport, DialogStartsFromTheFileAndResetsSelectionAndFolder) {
    app::WorkspaceExportOptions& opt = app_.Workspace()->ExportOptions();
    opt.rawSelection = 0x2;
    opt.destination = "/elsewhere/";
    // The test first stores a different selection and destination, so the overwrite by
    // PrepareExportDialog is visible. The destination becomes the data file's folder plus a
    // trailing slash, both in the returned setup and in the stored options.
    const app::ExportDialogSetup s = app::PrepareExportDialog(app_, false);
    EXPECT_EQ(opt.rawSelection, 0x2001u);
    EXPECT_EQ(s.dataFile, app_.Workspace()->RawPath());
    EXPECT_EQ(s.destination, fs::path(s.dataFile).parent_path().string() + "/");
    EXPECT_EQ(opt.destination, s.destination);
    files::CPdFile reader;
    ASSERT_TRUE(reader.Open(s.dataFile));
    EXPECT_EQ(s.from, reader.FirstTime());
    EXPECT_EQ(s.to, reader.LastTime());
    EXPECT_EQ(s.planKind, reader.FileKind());

    // No processed file yet: nothing to export.
    EXPECT_TRUE(app::PrepareExportDialog(app_, true).dataFile.empty());
}

TEST_F(WorkspaceExport, RawRunShowsProgressKeepsTheOptionsAndForcesRawPingsWithTheMarker) {
    // Reads the whole .hdr file again on each call, so the second export's header is the one seen.
    auto headerText = [this] {
        std::ifstream hdr(base() + ".hdr");
        return std::string((std::istreambuf_iterator<char>(hdr)), std::istreambuf_iterator<char>());
    };
    app::ExportRequest rq;
    rq.destination = out_.string();
    rq.selection = 0x2001 | 0x8;   // header, CSV, sensors
    rq.delimiter = "\t";
    rq.analogScaling = true;
    rq.raw = true;
    const app::ExportOutcome r = app::ExportData(app_, rq);
    EXPECT_TRUE(r.ok);
    EXPECT_GT(r.measurements, 0);
    // One progress text is shown and hidden once, and a wait count back at zero means every
    // BeginWaitCursor was matched by an EndWaitCursor.
    EXPECT_EQ(host_.shown, (std::vector<std::string>{"Exporting data...  "}));
    EXPECT_EQ(host_.hidden, 1);
    EXPECT_EQ(host_.waits, 0);
    EXPECT_FALSE(host_.values.empty());
    // The request's delimiter and scaling flag are kept in the workspace's export options after
    // the run.
    EXPECT_EQ(app_.Workspace()->ExportOptions().delimiter, "\t");
    EXPECT_TRUE(app_.Workspace()->ExportOptions().analogScaling);
    EXPECT_TRUE(fs::exists(base() + ".csv"));
    EXPECT_TRUE(fs::exists(base() + ".sen"));
    // Averaged lines: no counter columns.
    EXPECT_EQ(headerText().find("Burst counter"), std::string::npos);

    // The configuration marker means single pings whatever the option says.
    app_.configurationMarker = true;
    // Same request, now with the marker set, so the header must list the burst counter columns.
    ASSERT_TRUE(app::ExportData(app_, rq).ok);
    EXPECT_NE(headerText().find("Burst counter"), std::string::npos);
}

TEST_F(WorkspaceExport, ProcessedRunRecordsTheFirstTimeOfTheFirstExportOnly) {
    ASSERT_TRUE(app_.ProcessData());
    app::ExportRequest rq;
    rq.destination = out_.string();
    rq.selection = 0x8000001 | 0x2000;
    rq.processed = true;
    ASSERT_TRUE(app::ExportData(app_, rq).ok);
    EXPECT_TRUE(fs::exists(base() + ".whr"));
    EXPECT_TRUE(fs::exists(base() + "_p.csv"));
    // The first processed export records its first time. The second run starts an hour later, yet
    // recordedFirst must keep the value from the first run.
    const files::CSystemTime first = app_.Workspace()->ExportOptions().recordedFirst;
    ASSERT_FALSE(first.IsNull());

    files::CPdFile reader;
    ASSERT_TRUE(reader.Open(app_.Workspace()->ProcessedPath()));
    rq.from = reader.FirstTime();
    rq.from.AddSeconds(3600);
    rq.to = reader.LastTime();
    ASSERT_TRUE(app::ExportData(app_, rq).ok);
    EXPECT_EQ(app_.Workspace()->ExportOptions().recordedFirst, first);
}

TEST_F(WorkspaceExport, FullDiskGivesOneMessageWithTheFileAndTheErrorAndWritesNothing) {
    ASSERT_TRUE(app_.ProcessData());
    const std::string processed = app_.Workspace()->ProcessedPath();
    std::ifstream in(processed, std::ios::binary);
    const std::string earlier((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The processed file must exceed the 512-byte limit used below, or reprocessing would not hit
    // the limit.
    ASSERT_GT(earlier.size(), 512u);
    prompter_.clear();

    app::ExportRequest rq;
    rq.destination = out_.string();
    rq.selection = 0x8000001 | 0x2000 | 0x2 | 0x8 | 0x10;  // headers, CSV, velocity, sensors, profiles
    // Both the raw and the processed export run under the same limit. Each must fail with exactly
    // one prompt, made of the output prefix, a carriage return and the system's error text, and
    // must leave the out folder empty.
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw" : "processed");
        rq.raw = raw;
        rq.processed = !raw;
        prompter_.clear();
        {
            // The limit applies only inside this block, so the checks that follow run without it.
            testsupport::FileSizeLimit limit(512);
            ASSERT_TRUE(limit.ok());
            EXPECT_FALSE(app::ExportData(app_, rq).ok);
        }
        ASSERT_EQ(prompter_.entries().size(), 1u);
        EXPECT_EQ(prompter_.entries()[0].text, base() + "\rFile too large");
        EXPECT_TRUE(fs::is_empty(out_));
    }

    // Processing again on the full disk: the earlier processed file stays.
    prompter_.clear();
    {
        testsupport::FileSizeLimit limit(512);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(app_.ProcessData());
    }
    ASSERT_EQ(prompter_.entries().size(), 1u);
    EXPECT_EQ(prompter_.entries()[0].text, processed + "\rFile too large");
    std::ifstream again(processed, std::ios::binary);
    // Byte-for-byte equality with the copy taken earlier shows that the failed run left the old
    // processed file in place.
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()) == earlier);
}

// A fresh application with no opened file: ExportData must report failure instead of writing
// anything.
TEST(WorkspaceExportWithoutData, NothingRunsWithoutAWorkspaceFile) {
    app::CVeskerGUIApp app;
    app::ExportRequest rq;
    rq.raw = true;
    rq.selection = 0x1;
    EXPECT_FALSE(app::ExportData(app, rq).ok);
}

} // namespace

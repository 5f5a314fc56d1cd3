// The open-data-file flow, LoadSelection, processing and workspaces, driven end to end with
// a scripted load dialog and scripted answers.
#include "app/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

using app::CVeskerGUIApp;
using OpenResult = app::CVeskerGUIApp::OpenResult;
namespace fs = std::filesystem;

namespace {

// Returns false when `tail` is longer than `s`; otherwise it compares the last tail.size()
// characters.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The load dialog: records what it was shown and picks the entry ending in `pick` (else the
// preselected one), or cancels.
class ScriptedChooser : public app::ILoadChooser {
public:
    // Each call replaces the recorded file names and preselection. When `pick` is set, the first
    // entry whose path ends with it is chosen. When `pick` is empty, the chooser takes the entry
    // matching the preselection, ignoring letter case. With no match it returns nullopt, the same
    // as a cancel.
    std::optional<app::LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string& preselect) override {
        ++calls;
        shown.clear();
        for (const auto& e : list) shown.push_back(fs::path(e.path).filename().string());
        preselected = preselect;
        if (cancel) return std::nullopt;
        for (const auto& e : list) {
            if ((!pick.empty() && endsWith(e.path, pick)) || (pick.empty() && lower(e.path) == lower(preselect))) {
                app::LoadChoice c;
                c.path = e.path;
                c.fileFirst = e.firstTime;
                c.fileLast = e.lastTime;
                // The time range passed back is whatever the test set, default-constructed unless
                // changed. The load then writes the file's actual range into the application.
                c.start = start;
                c.stop = stop;
                return c;
            }
        }
        return std::nullopt;
    }
    // By default the dialog picks the A0 plan file of any data set.
    std::string pick = "_A0.prf";
    bool cancel = false;
    files::CSystemTime start, stop;
    int calls = 0;
    std::vector<std::string> shown;
    std::string preselected;
};

// The main frame: records progress texts, titles and document creation.
class RecordingHost : public app::IApplicationHost {
public:
    void ShowProgress(const std::string& text) override { progressTexts.push_back(text); }
    void HideProgress() override { ++hides; }
    void SetProgress(int) override { ++progressCalls; }
    void UpdateTitle(const std::string& title) override { titles.push_back(title); }
    // Counts the save questions and answers with allowReplace; false stands for the user refusing
    // the replacement.
    bool SaveModifiedWorkspace(app::CVeskerGUIDoc&) override {
        ++saveQuestions;
        return allowReplace;
    }
    bool OnDocumentCreated(app::CContTSDoc& doc) override {
        created.push_back(doc.GetTitle());
        ++createdCount;
        return true;
    }
    void ShowProperties(app::CContTSDoc& doc) override { propertiesOf = &doc; }
    std::vector<std::string> progressTexts, titles, created;
    int hides = 0, progressCalls = 0, saveQuestions = 0, createdCount = 0;
    bool allowReplace = true;
    app::CContTSDoc* propertiesOf = nullptr;
};

// Takes a copy and sorts it, so file lists can be compared regardless of the chooser's listing
// order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class ApplicationFlow : public ::testing::Test {
protected:
    // Each test starts from a fresh synthetic raw file in its own temporary directory. The ASSERT
    // makes SetUp fail and skip the test if the file cannot be written.
    void SetUp() override {
        raw_ = (dir_ / "tiny.kelpa").string();
        ASSERT_TRUE(synth::writeRawFile(raw_, synth::scenario("tiny", 1)).ok);
        app_.SetHost(&host_);
        app_.SetLoadChooser(&chooser_);
    }
    // Extraction names plan files as the raw base name plus "_A0.prf"; the processed file uses the
    // same base with ".wpb".
    std::string plan() const { return (dir_ / "tiny_A0.prf").string(); }
    std::string processed() const { return (dir_ / "tiny_A0.wpb").string(); }
    // Keeps only the prompter entries that were yes/no questions, dropping plain messages.
    std::vector<std::string> questions() const {
        std::vector<std::string> q;
        for (const auto& e : prompter_.entries())
            if (e.question) q.push_back(e.text);
        return q;
    }

    testsupport::TempDir dir_;
    std::string raw_;
    platform::ScriptedPrompter prompter_;
    // Declared after prompter_, so the prompter exists before this scope installs it and is
    // destroyed after the scope ends.
    platform::ScopedPrompter scope_{prompter_};
    RecordingHost host_;
    ScriptedChooser chooser_;
    // Declared last, so it is destroyed first, while host_ and chooser_, which it points to, still
    // exist.
    CVeskerGUIApp app_;
};

} // namespace

TEST_F(ApplicationFlow, RawFileFirstTimeExtractsAndLoads) {
    EXPECT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);

    // The raw file is opened for the first time, so no plan files exist and no re-extraction
    // question is asked.
    EXPECT_TRUE(prompter_.entries().empty());   // no question: nothing extracted yet
    EXPECT_EQ(sorted(chooser_.shown), (std::vector<std::string>{"tiny_A0.prf", "tiny_B0.prf"}));
    // A raw file is preselected by its own path; with pick "_A0.prf" the chooser still picks the
    // A0 plan file.
    EXPECT_EQ(chooser_.preselected, raw_);
    ASSERT_GE(host_.progressTexts.size(), 2u);
    EXPECT_EQ(host_.progressTexts[0], "Extracting data from tiny...  ");
    EXPECT_EQ(host_.progressTexts[1], "Reading raw profile data...  ");
    EXPECT_GT(host_.progressCalls, 0);

    const app::CVeskerGUIDoc* ws = app_.Workspace();
    ASSERT_NE(ws, nullptr);
    // After extraction, both the data file path and the raw path name the chosen plan file, not
    // the .kelpa file.
    EXPECT_EQ(ws->DataFilePath(), plan());
    EXPECT_EQ(ws->RawPath(), plan());
    EXPECT_TRUE(ws->RawPresent());
    EXPECT_FALSE(ws->ProcessedPresent());
    EXPECT_EQ(ws->ProcessedPath(), processed());
    EXPECT_TRUE(ws->IsModified());
    EXPECT_EQ(host_.titles.back(), "TidalisViewer - [Untitled]");

    app::CContTSDoc* doc = app_.RawDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), "tiny_A0.prf:curr(raw)");
    // The tiny scenario's selected range runs from 00:00 to 00:59, as the checks below show, and
    // holds 60 points.
    EXPECT_EQ(doc->PointCount(), 60);
    // Checks identity, not equality: the document refers to the workspace's header object.
    EXPECT_EQ(&doc->FileInfo(), &app_.Workspace()->RawFileInfo());   // the header lives in the workspace
    EXPECT_EQ(host_.propertiesOf, doc);
    EXPECT_EQ(app_.ProcessedDocument(), nullptr);

    // Application state after the load dialog and the load.
    EXPECT_TRUE(app_.instrumentIsKelpa);
    EXPECT_FALSE(app_.configurationMarker);   // plan files of a 0x10 text record are marked "R"
    EXPECT_EQ(app_.numberOfBeams, 4);
    EXPECT_EQ(app_.fileFirstTime, files::CSystemTime(2025, 3, 1, 0, 0, 0));
    // The chooser passed default times, and the load replaced them with the loaded file's range.
    EXPECT_EQ(app_.selectedStart, files::CSystemTime(2025, 3, 1, 0, 0, 0));   // written back by the load
    EXPECT_EQ(app_.selectedStop, files::CSystemTime(2025, 3, 1, 0, 59, 0));
    EXPECT_FALSE(app_.loadingInProgress);
    EXPECT_TRUE(app_.CanReloadDataFile());
    EXPECT_TRUE(app_.CanProcess());
}

TEST_F(ApplicationFlow, RawFileAgainAsksBeforeReextracting) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    // Removing B0 shows whether a later open extracts again: only re-extraction brings it back.
    fs::remove(dir_ / "tiny_B0.prf");

    // No: the existing plan files are listed, nothing is extracted.
    prompter_.queueAnswer(false);
    host_.progressTexts.clear();
    EXPECT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    EXPECT_EQ(questions(), (std::vector<std::string>{"Extracted plan files already exist.\r\rDo you want to re-extract?"}));
    EXPECT_EQ(chooser_.shown, (std::vector<std::string>{"tiny_A0.prf"}));
    EXPECT_FALSE(fs::exists(dir_ / "tiny_B0.prf"));
    ASSERT_FALSE(host_.progressTexts.empty());
    EXPECT_EQ(host_.progressTexts[0], "Reading raw profile data...  ");
    EXPECT_EQ(app_.RawDocument()->PointCount(), 60);

    // Yes: extracted again.
    prompter_.clear();
    prompter_.queueAnswer(true);
    EXPECT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    EXPECT_EQ(questions().size(), 1u);
    EXPECT_TRUE(fs::exists(dir_ / "tiny_B0.prf"));
    EXPECT_EQ(sorted(chooser_.shown), (std::vector<std::string>{"tiny_A0.prf", "tiny_B0.prf"}));
}

// An extraction that stops at a record it has no file for keeps the plan files written up to
// it: the flow shows the stop and the invalid-file message, and the next open of the raw file
// offers the kept files (answered No: not extracted again) and loads them.
TEST_F(ApplicationFlow, ExtractionStopKeepsPlanFilesForTheNextOpen) {
    // Appended after the synthetic data, one hour after the start. 4 beams by 3 cells gives the 12
    // values of each array.
    std::ofstream(raw_, std::ios::binary | std::ios::app) << [] {
        // A measurement record of the alternate plan, which this configuration does not enable.
        synth::MeasurementFields f;
        f.time = synth::Timestamp{2025, 3, 1, 1, 0, 0, 0};
        f.beams = 4;
        f.cells = 3;
        f.status = synth::statusWord(1, 4, 0);
        f.velocity.assign(12, 0);
        f.amplitude.assign(12, 0);
        f.correlation.assign(12, 0);
        const auto r = synth::frameRecord(synth::kIdAverage, synth::encodeMeasurementData(f));
        return std::string(r.begin(), r.end());
    }();

    EXPECT_EQ(app_.OpenDataFile(raw_), OpenResult::Invalid);
    // The extraction failure ends the flow before the load dialog.
    EXPECT_EQ(chooser_.calls, 0);
    ASSERT_EQ(prompter_.entries().size(), 2u);
    // The first message starts with the raw path and a "\r" before the reason; the second is the
    // generic invalid-file text.
    EXPECT_EQ(prompter_.entries()[0].text.rfind(raw_ + "\rThe measurement record of ", 0), 0u)
        << prompter_.entries()[0].text;
    EXPECT_NE(prompter_.entries()[0].text.find("alternate plan, which this configuration does not enable."),
              std::string::npos);
    EXPECT_EQ(prompter_.entries()[1].text.rfind("Invalid or incompatible data file.", 0), 0u);
    EXPECT_TRUE(fs::exists(plan()));

    prompter_.clear();
    prompter_.queueAnswer(false);
    // This time a plan file exists, so the question comes first; answering No loads the kept
    // files.
    EXPECT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    EXPECT_EQ(questions(), (std::vector<std::string>{"Extracted plan files already exist.\r\rDo you want to re-extract?"}));
    EXPECT_EQ(sorted(chooser_.shown), (std::vector<std::string>{"tiny_A0.prf", "tiny_B0.prf"}));
    ASSERT_NE(app_.RawDocument(), nullptr);
    // The kept A0 file holds the same 60 points as a clean extraction; the appended record adds
    // none.
    EXPECT_EQ(app_.RawDocument()->PointCount(), 60);
}

TEST_F(ApplicationFlow, PlanOrProcessedNameListsTheSiblings) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    prompter_.clear();

    // With no pick, the chooser takes the entry that matches the preselected path.
    chooser_.pick.clear();   // take the preselected entry
    // Opening a plan file directly asks nothing and lists all sibling plan files.
    EXPECT_EQ(app_.OpenDataFile((dir_ / "tiny_B0.prf").string()), OpenResult::Loaded);
    EXPECT_TRUE(prompter_.entries().empty());
    EXPECT_EQ(sorted(chooser_.shown), (std::vector<std::string>{"tiny_A0.prf", "tiny_B0.prf"}));
    EXPECT_EQ(chooser_.preselected, (dir_ / "tiny_B0.prf").string());
    EXPECT_EQ(app_.Workspace()->RawPath(), (dir_ / "tiny_B0.prf").string());

    // A processed name stands for its plan file, even before the processed file exists.
    EXPECT_EQ(app_.OpenDataFile(processed()), OpenResult::Loaded);
    EXPECT_EQ(chooser_.preselected, plan());
    EXPECT_EQ(app_.Workspace()->RawPath(), plan());
    // A name that differs only in letter case still resolves to the plan path. The chooser's
    // case-insensitive match picks that entry, and RawPath keeps plan()'s spelling.
    EXPECT_EQ(app_.OpenDataFile((dir_ / "TINY_a0.WPB").string()), OpenResult::Loaded);
    EXPECT_EQ(app_.Workspace()->RawPath(), plan());
}

TEST_F(ApplicationFlow, InvalidFilesShowTheMessage) {
    const std::string text =
        "Invalid or incompatible data file.\r\rValid file name extensions are .kelpa (raw data) and\r"
        "_[A|B][0|1|A].prf (extracted measurement plan data)";
    std::ofstream(dir_ / "notes.txt") << "hello";
    std::ofstream(dir_ / "data.prf") << "not a plan name";
    std::ofstream(dir_ / "empty_A0.prf");   // a plan name whose only file is empty
    // The four cases are a wrong extension, a .prf without a plan suffix, an empty plan file and a
    // plan file that does not exist. Each one shows the same error once.
    for (const char* name : {"notes.txt", "data.prf", "empty_A0.prf", "missing_A1.prf"}) {
        SCOPED_TRACE(name);
        prompter_.clear();
        EXPECT_EQ(app_.OpenDataFile((dir_ / name).string()), OpenResult::Invalid);
        ASSERT_EQ(prompter_.entries().size(), 1u);
        EXPECT_EQ(prompter_.entries()[0].text, text);
        EXPECT_EQ(prompter_.entries()[0].icon, platform::MessageIcon::Error);
    }
    EXPECT_EQ(chooser_.calls, 0);
    // None of these opens sets a data file on the workspace.
    EXPECT_TRUE(app_.Workspace()->DataFilePath().empty());
}

TEST_F(ApplicationFlow, CancelLeavesTheOpenDataSetAlone) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    app::CVeskerGUIDoc* before = app_.Workspace();
    app::CContTSDoc* doc = app_.RawDocument();

    chooser_.cancel = true;
    // Answers the re-extraction question with No, so the flow reaches the chooser, which then
    // cancels.
    prompter_.queueAnswer(false);
    EXPECT_EQ(app_.OpenDataFile(raw_), OpenResult::Cancelled);
    EXPECT_EQ(app_.Workspace(), before);
    EXPECT_EQ(app_.RawDocument(), doc);

    // Cancelling the save question of the modified workspace also keeps everything.
    chooser_.cancel = false;
    host_.allowReplace = false;
    EXPECT_EQ(app_.OpenDataFile(plan()), OpenResult::Cancelled);
    // A count of 1 shows that the open cancelled in the chooser asked no save question; only this
    // open, whose chooser returned a choice, asked one.
    EXPECT_EQ(host_.saveQuestions, 1);
    EXPECT_EQ(app_.Workspace(), before);
}

TEST_F(ApplicationFlow, ProcessDataWritesAndLoadsTheProcessedFile) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    host_.progressTexts.clear();
    ASSERT_TRUE(app_.ProcessData());

    EXPECT_TRUE(fs::exists(processed()));
    EXPECT_TRUE(app_.Workspace()->ProcessedPresent());
    // Exactly two progress texts: processing, then reading the file just written.
    EXPECT_EQ(host_.progressTexts,
              (std::vector<std::string>{"Processing data...  ", "Reading processed profile data...  "}));
    app::CContTSProcDoc* proc = app_.ProcessedDocument();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->GetTitle(), "tiny_A0.wpb:curr(proc)");
    EXPECT_EQ(proc->PointCount(), 60);
    // The processed document also refers to a header owned by the workspace.
    EXPECT_EQ(&proc->FileInfo(), &app_.Workspace()->ProcessedFileInfo());

    // Opening the plan file again attaches the matching companion and loads both documents.
    EXPECT_EQ(app_.OpenDataFile(plan()), OpenResult::Loaded);
    EXPECT_TRUE(app_.Workspace()->ProcessedPresent());
    ASSERT_NE(app_.RawDocument(), nullptr);
    ASSERT_NE(app_.ProcessedDocument(), nullptr);
    EXPECT_EQ(app_.ProcessedDocument()->PointCount(), 60);
    // Only one processed document remains: the previous one was closed with its workspace.
    EXPECT_EQ(app_.Template(CVeskerGUIApp::ContTSProc).Count(), 1u);
}

TEST_F(ApplicationFlow, MismatchedCompanionIsLeftOut) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    ASSERT_TRUE(app_.ProcessData());

    // Change a byte of the hardware configuration of the processed file.
    {
        std::fstream f(processed(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.put('Z');
    }
    // The altered companion only stops the processed file from being attached; the plan file still
    // loads.
    EXPECT_EQ(app_.OpenDataFile(plan()), OpenResult::Loaded);
    EXPECT_FALSE(app_.Workspace()->ProcessedPresent());
    // The processed path is still derived even though the companion was rejected.
    EXPECT_EQ(app_.Workspace()->ProcessedPath(), processed());
    EXPECT_EQ(app_.ProcessedDocument(), nullptr);   // closed with the old workspace, not loaded again
    ASSERT_NE(app_.RawDocument(), nullptr);
    EXPECT_EQ(app_.RawDocument()->PointCount(), 60);
}

TEST_F(ApplicationFlow, AveragedDataSetIsNotProcessed) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    // A copy whose name contains "_avgd" is treated by the workspace as an averaged data set.
    fs::copy_file(plan(), dir_ / "tiny_avgd_A0.prf");
    EXPECT_EQ(app_.OpenDataFile((dir_ / "tiny_avgd_A0.prf").string()), OpenResult::Loaded);
    ASSERT_EQ(app_.Workspace()->RawPath(), (dir_ / "tiny_avgd_A0.prf").string());
    EXPECT_TRUE(app_.Workspace()->Averaged());
    EXPECT_FALSE(app_.CanProcess());
    // ProcessData refuses the averaged set, and no .wpb file is written for it.
    EXPECT_FALSE(app_.ProcessData());
    EXPECT_FALSE(fs::exists(dir_ / "tiny_avgd_A0.wpb"));
}

TEST_F(ApplicationFlow, LoadFailureIsReportedAndTheFlowCompletes) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    // Break the hardware configuration checksum of the plan file.
    {
        std::fstream f(plan(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(20);
        f.put('\x5A');
        f.seekp(21);
        f.put('\x5A');
    }
    prompter_.clear();
    // A header failure is shown as a message, yet the open still reports Loaded.
    EXPECT_EQ(app_.OpenDataFile(plan()), OpenResult::Loaded);
    ASSERT_EQ(prompter_.entries().size(), 1u);
    EXPECT_EQ(prompter_.entries()[0].text, "Invalid data file header");
    EXPECT_TRUE(app_.Workspace()->RawPresent());
    ASSERT_NE(app_.RawDocument(), nullptr);
    // The document is still created, with no points, and the workspace stays modified.
    EXPECT_EQ(app_.RawDocument()->PointCount(), 0);
    EXPECT_TRUE(app_.Workspace()->IsModified());
}

TEST_F(ApplicationFlow, ConfigurationMarkerFollowsTheInstrumentName) {
    synth::Deployment d = synth::scenario("tiny", 1);
    d.segments[0].textIdentifier = 0x12;   // plan files marked "A": records are whole ensembles
    const std::string raw = (dir_ / "marked.kelpa").string();
    ASSERT_TRUE(synth::writeRawFile(raw, d).ok);
    EXPECT_EQ(app_.OpenDataFile(raw), OpenResult::Loaded);
    EXPECT_TRUE(app_.instrumentIsKelpa);
    EXPECT_TRUE(app_.configurationMarker);
    ASSERT_NE(app_.RawDocument(), nullptr);
    // With the marker set, the raw document does not accumulate pings.
    EXPECT_FALSE(app_.RawDocument()->PingAccumulation());
}

TEST_F(ApplicationFlow, NewWorkspaceAsksAndClosesEverything) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    app::CVeskerGUIDoc* before = app_.Workspace();

    host_.allowReplace = false;
    // A refused save question leaves the workspace and its raw document in place.
    EXPECT_FALSE(app_.NewWorkspace());
    EXPECT_EQ(app_.Workspace(), before);
    EXPECT_NE(app_.RawDocument(), nullptr);

    host_.allowReplace = true;
    EXPECT_TRUE(app_.NewWorkspace());
    // The count includes both the refused and the accepted question.
    EXPECT_EQ(host_.saveQuestions, 2);
    ASSERT_NE(app_.Workspace(), nullptr);
    EXPECT_EQ(app_.Workspace()->GetTitle(), "Untitled");
    EXPECT_FALSE(app_.Workspace()->IsModified());
    EXPECT_FALSE(app_.Workspace()->RawPresent());
    EXPECT_EQ(app_.RawDocument(), nullptr);
    EXPECT_FALSE(app_.CanReloadDataFile());
    EXPECT_EQ(host_.titles.back(), "TidalisViewer - [Untitled]");

    // An unmodified workspace is replaced without a question.
    EXPECT_TRUE(app_.NewWorkspace());
    // Still 2: replacing the unmodified workspace asked nothing.
    EXPECT_EQ(host_.saveQuestions, 2);
}

TEST_F(ApplicationFlow, ReloadRunsTheFlowOnTheDataFilePath) {
    EXPECT_FALSE(app_.CanReloadDataFile());
    // With no data file path, a reload cancels without opening the load dialog.
    EXPECT_EQ(app_.ReloadDataFile(), OpenResult::Cancelled);
    EXPECT_EQ(chooser_.calls, 0);

    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    app::CVeskerGUIDoc* before = app_.Workspace();
    chooser_.pick.clear();
    // The reload runs on the stored plan path, not on the .kelpa file first opened.
    EXPECT_EQ(app_.ReloadDataFile(), OpenResult::Loaded);
    EXPECT_TRUE(prompter_.entries().empty());   // a plan file: no extraction question
    EXPECT_EQ(chooser_.preselected, plan());
    EXPECT_NE(app_.Workspace(), before);        // a new workspace every time
    EXPECT_EQ(app_.Workspace()->RawPath(), plan());
}

TEST_F(ApplicationFlow, WorkspaceFileRoundTrip) {
    ASSERT_EQ(app_.OpenDataFile(raw_), OpenResult::Loaded);
    // Changing a parameter before saving lets the check after reopening confirm it was saved.
    app_.Workspace()->ProcParam().compassOffset = 30.0;
    const std::string qpw = (dir_ / "site.qpw").string();
    ASSERT_TRUE(app_.SaveWorkspace(qpw));
    // Saving clears the modified flag and puts the file name in the title.
    EXPECT_FALSE(app_.Workspace()->IsModified());
    EXPECT_EQ(host_.titles.back(), "TidalisViewer - [site.qpw]");

    // A fresh program opens it: the whole plan file loads, parameters come back.
    CVeskerGUIApp other;
    RecordingHost otherHost;
    other.SetHost(&otherHost);
    ASSERT_TRUE(other.OpenWorkspace(qpw));
    EXPECT_EQ(other.Workspace()->GetPathName(), qpw);
    EXPECT_EQ(other.Workspace()->ProcParam().compassOffset, 30.0);
    // A freshly opened workspace still reports itself as modified.
    EXPECT_TRUE(other.Workspace()->IsModified());
    EXPECT_FALSE(other.workspaceLoading);
    ASSERT_NE(other.RawDocument(), nullptr);
    EXPECT_EQ(other.RawDocument()->PointCount(), 60);

    // Wrong format and a cut file: messages, and an empty unnamed workspace.
    std::vector<uint8_t> bytes = docfixture::readFile(qpw);
    // First case: the first byte is changed and the file keeps its full length. Second case: the
    // first byte is set to 110 and the file is cut to half its length. Each gets its own message.
    bytes[0] = 0x6F;
    docfixture::writeFile(dir_ / "wrong.qpw", bytes);
    bytes[0] = 110;
    bytes.resize(bytes.size() / 2);
    docfixture::writeFile(dir_ / "cut.qpw", bytes);
    const struct {
        const char* name;
        std::string message;
    } bad[] = {{"wrong.qpw", "Invalid or incompatible workspace file!"}, {"cut.qpw", "Unexpected file format."}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        prompter_.clear();
        // Each failed open leaves an empty, unnamed, unmodified workspace with no raw document and
        // the loading flag cleared.
        EXPECT_FALSE(other.OpenWorkspace((dir_ / b.name).string()));
        ASSERT_EQ(prompter_.entries().size(), 1u);
        EXPECT_EQ(prompter_.entries()[0].text, b.message);
        EXPECT_TRUE(other.Workspace()->GetPathName().empty());
        EXPECT_TRUE(other.Workspace()->DataFilePath().empty());
        EXPECT_FALSE(other.Workspace()->IsModified());
        EXPECT_EQ(other.RawDocument(), nullptr);
        EXPECT_FALSE(other.workspaceLoading);
    }
}

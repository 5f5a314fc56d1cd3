#pragma once
// The application without windows: its state, the document templates, the one workspace and
// the flows that open a data file, load the data documents, process the data and start a new
// workspace. The front end supplies the load dialog (ILoadChooser) and its main frame and
// sheets (IApplicationHost); questions and messages go through the prompter.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cont_ts_doc.h"
#include "app/cont_ts_proc_doc.h"
#include "app/document.h"
#include "app/vesker_gui_doc.h"
#include "files/data_file.h"
#include "files/system_time.h"
#include "platform/progress.h"

namespace app {

// What the load dialog hands back on OK.
struct LoadChoice {
    std::string path;                  // the chosen plan file
    files::CSystemTime fileFirst;      // its first and last record time
    files::CSystemTime fileLast;
    files::CSystemTime start;          // the selected span; null = from the first / to the last record
    files::CSystemTime stop;
};

// The load dialog: shows the plan files and lets the user pick one and a time span.
class ILoadChooser {
public:
    virtual ~ILoadChooser() = default;
    // `preselect` is the path to select when an entry has it (case-insensitive), else the
    // first entry is selected. nullopt = Cancel.
    virtual std::optional<LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string& preselect) = 0;
};

// A load dialog without a user: takes the preselected entry (else the first) and a fixed span
// (null ends = the whole file). For batch runs.
class PreselectLoadChooser : public ILoadChooser {
public:
    PreselectLoadChooser() = default;
    PreselectLoadChooser(const files::CSystemTime& start, const files::CSystemTime& stop) : start_(start), stop_(stop) {}
    std::optional<LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string& preselect) override;

private:
    files::CSystemTime start_, stop_;
};

// The front end's main frame, child frames and settings sheets, as the flows drive them.
// Every operation does nothing by default.
class IApplicationHost {
public:
    virtual ~IApplicationHost() = default;
    virtual void ShowProgress(const std::string& /*text*/) {}
    virtual void HideProgress() {}
    // 1..100 sets the progress bar, 0 advances it one step.
    virtual void SetProgress(int /*value*/) {}
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    virtual void UpdateTitle(const std::string& /*title*/) {}
    // A modified workspace is about to be replaced: ask whether to save it (and save it).
    // False cancels the replacement.
    virtual bool SaveModifiedWorkspace(CVeskerGUIDoc& /*workspace*/) { return true; }
    // A data document was created by a load: give it its child frame and views. False when
    // that fails (the document is then closed and the load ends).
    virtual bool OnDocumentCreated(CContTSDoc& /*doc*/) { return true; }
    // A data document is about to be closed.
    virtual void OnDocumentClosing(CContTSDoc& /*doc*/) {}
    // Points the processing sheet or the view-settings sheet at a document with a page set.
    virtual void PointProcessingSheet(CContTSDoc& /*doc*/, int /*pageSet*/) {}
    virtual void PointViewSettingsSheet(CContTSDoc& /*doc*/, int /*pageSet*/) {}
    virtual void ActivateFirstProcessingPage() {}
    // Shows the document's configuration and statistics in the properties grid.
    virtual void ShowProperties(CContTSDoc& /*doc*/) {}
    virtual void MaximiseActiveWindow() {}
    virtual void RepaintMainFrame() {}
};

class CVeskerGUIApp {
public:
    static constexpr const char* kAppName = "TidalisViewer";
    static constexpr int kVersionNumber = 10117;
    static constexpr const char* kRegistryCompany = "Quillmere";

    // Flags of LoadSelection.
    static constexpr int kLoadRaw = 1;
    static constexpr int kLoadProcessed = 4;
    // Page sets of the settings sheets.
    static constexpr int kProcessingPages = 4;
    static constexpr int kViewSettingsPages = 51;

    static constexpr const char* kReextractQuestion = "Extracted plan files already exist.\r\rDo you want to re-extract?";
    static constexpr const char* kInvalidDataFileText =
        "Invalid or incompatible data file.\r\rValid file name extensions are .kelpa (raw data) and\r"
        "_[A|B][0|1|A].prf (extracted measurement plan data)";
    static constexpr const char* kReadingRawText = "Reading raw profile data...  ";
    static constexpr const char* kReadingProcessedText = "Reading processed profile data...  ";
    static constexpr const char* kProcessingText = "Processing data...  ";
    static constexpr const char* kUnexpectedFormatText = "Unexpected file format.";

    enum class OpenResult {
        Loaded,          // the data set is attached and its documents were loaded
        Invalid,         // no plan files: the invalid-data-file message was shown
        Cancelled,       // the load dialog or the save question was cancelled
        NothingAttached, // the chosen plan file could not be attached
    };

    // The templates of the data documents in registration order (after the workspace's).
    enum TemplateIndex { ContTS = 0, BurstTS = 1, ContTSProc = 2, BurstTSProc = 3, HtmlPage = 4 };

    CVeskerGUIApp();
    ~CVeskerGUIApp();
    CVeskerGUIApp(const CVeskerGUIApp&) = delete;
    CVeskerGUIApp& operator=(const CVeskerGUIApp&) = delete;

    void SetHost(IApplicationHost* host) { host_ = host ? host : &defaultHost_; }
    IApplicationHost& Host() { return *host_; }
    void SetLoadChooser(ILoadChooser* chooser) { chooser_ = chooser; }

    // "Version 1.01.17"
    static std::string VersionText();
    // The application title up to its first blank + " - [" + workspace title + "]".
    std::string MainFrameTitle() const;

    // The open-data-file flow on `path`.
    OpenResult OpenDataFile(const std::string& path);
    // "Load Measurement Plan...": the flow again on the workspace's data-file path; false (and
    // nothing done) when there is no workspace path.
    bool CanReloadDataFile() const;
    OpenResult ReloadDataFile();

    // Loads the data documents of the attached files (kLoadRaw, kLoadProcessed). Always true;
    // the documents report their own failures.
    bool LoadSelection(int flags);
    // Processing of the workspace, then the processed document. False when nothing ran or the
    // run failed.
    bool ProcessData();
    // "Start" and "Settings..." of processing: not for averaged data sets.
    bool CanProcess() const;

    // Save-prompt, close all documents, start an empty workspace. False when cancelled.
    bool NewWorkspace();
    // Closes the data documents without saving.
    void CloseAllDataDocuments();

    // Opens a workspace file: new workspace, read it, attach its data set and load. False when
    // the file cannot be read or holds a wrong format (after the message), or when cancelled.
    // `documents` rebuilds the document windows listed in the file.
    bool OpenWorkspace(const std::string& path, IWorkspaceDocuments* documents = nullptr);
    // Writes the workspace file; false (after a message naming the file) on failure.
    bool SaveWorkspace(const std::string& path, IWorkspaceDocuments* documents = nullptr);

    CVeskerGUIDoc* Workspace() { return workspace_.get(); }
    const CVeskerGUIDoc* Workspace() const { return workspace_.get(); }
    CDocTemplate& Template(TemplateIndex i) { return *templates_[i]; }
    // First open document of a profile template, or null.
    CContTSDoc* RawDocument() const;
    CContTSProcDoc* ProcessedDocument() const;

    // The progress callback handed to extraction and loaders.
    platform::ProgressFn Progress();

    // Application state.
    files::CSystemTime fileFirstTime, fileLastTime;   // bounds of the chosen plan file
    files::CSystemTime selectedStart, selectedStop;   // null = from the first / to the last record
    bool instrumentIsKelpa = false;
    bool configurationMarker = false;
    int numberOfBeams = 3;
    bool loadingInProgress = false;
    bool workspaceLoading = false;
    int checksumErrorWarningLevel = 50;
    int outOfSynchWarningLevel = 10;
    int timeGapWarningLevel = 500;
    int snrThresholdWarningLevel = 10;

private:
    // Plan files of `path` (raw: extracted or collected; plan or processed file: its siblings).
    bool buildPlanList(const std::string& path, files::CDataFileList& list);
    void readPlanHeaderFlags(const std::string& planPath);
    bool openWorkspaceImpl(const std::string& path, IWorkspaceDocuments* documents);
    bool saveWorkspaceImpl(const std::string& path, IWorkspaceDocuments* documents);
    void replaceWorkspace();
    void closeDocuments(CDocTemplate& t);
    template <class Doc>
    Doc* firstOrCreate(TemplateIndex index);

    IApplicationHost defaultHost_;
    IApplicationHost* host_ = &defaultHost_;
    ILoadChooser* chooser_ = nullptr;
    std::unique_ptr<CVeskerGUIDoc> workspace_;
    std::vector<std::unique_ptr<CDocTemplate>> templates_;
};

// The plan suffix test of the open flow: after a ".wpb" in the name has become ".prf", the
// name ends with one of the nine plan suffixes ("_A0.prf" ...), case-insensitively.
bool IsPlanFileName(const std::string& path);
// `path` with its first ".wpb" (any case) replaced by ".prf".
std::string WithPlanExtension(const std::string& path);

} // namespace app

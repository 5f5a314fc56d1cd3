/*
 * Holds the desktop application's document and workspace flow, independent of any window toolkit,
 * with every visible effect routed through host_. OpenDataFile turns a raw or plan file name into
 * a list of plan files, lets chooser_ pick one, reads its header flags, replaces the workspace and
 * attaches the plan file. LoadSelection then loads the raw and processed documents into the first
 * document of their templates. ProcessData runs processing over the selected span and reloads the
 * processed document. OpenWorkspace and SaveWorkspace serialize the workspace through
 * LoadingFlagDocuments, which keeps workspaceLoading set while the document lists are read.
 */
#include "app/application.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "files/file_converter.h"
#include "files/mem_map_file.h"
#include "files/pd_file.h"
#include "platform/archive.h"
#include "platform/prompter.h"
#include "processing/processing_run.h"

namespace app {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool samePathNoCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// Keeps the application's workspace-loading flag set while the document lists are read.
class LoadingFlagDocuments : public IWorkspaceDocuments {
public:
    LoadingFlagDocuments(bool& flag, IWorkspaceDocuments* inner) : flag_(flag), inner_(inner) {}
    // Without inner lists, storing writes five zero int32 placeholders, and reading accepts
    // exactly those. A workspace whose lists hold anything else fails to read here.
    bool SerializeDocumentLists(platform::CArchive& ar) override {
        if (inner_) return inner_->SerializeDocumentLists(ar);
        if (ar.IsStoring()) {
            for (int i = 0; i < 5; ++i) ar.writeInt32(0);
            return ar.ok();
        }
        for (int i = 0; i < 5; ++i)
            if (ar.readInt32() != 0 || !ar.ok()) return false;
        return true;
    }
    // The flag is set before the inner lists begin and cleared only after they end, so it is true
    // for the whole of their read.
    void BeginWorkspaceLoading() override {
        flag_ = true;
        if (inner_) inner_->BeginWorkspaceLoading();
    }
    void EndWorkspaceLoading() override {
        if (inner_) inner_->EndWorkspaceLoading();
        flag_ = false;
    }

private:
    bool& flag_;
    IWorkspaceDocuments* inner_;
};

} // namespace

// The first ".wpb" anywhere in the name is replaced, in any case. The lowercase copy has the same
// length, so its offset fits the original. Example: "Site_A0.WPB" becomes "Site_A0.prf".
std::string WithPlanExtension(const std::string& path) {
    std::string out = path;
    const size_t at = lower(path).find(".wpb");
    if (at != std::string::npos) out.replace(at, 4, ".prf");
    return out;
}

bool IsPlanFileName(const std::string& path) {
    int kind = 0, plan = 0;
    // Only the yes/no answer is used; the parsed kind and plan number are dropped.
    return files::CFileConverter::ParsePlanEnding(WithPlanExtension(path), kind, plan);
}

std::optional<LoadChoice> PreselectLoadChooser::ChooseLoad(const files::CDataFileList& list,
                                                           const std::string& preselect) {
    if (list.empty()) return std::nullopt;
    // With no case-insensitive match, the first entry is chosen. The span comes from the chooser's
    // own start_ and stop_, not from the file.
    const files::CDataFile* chosen = &list.front();
    for (const auto& e : list)
        if (samePathNoCase(e.path, preselect)) chosen = &e;   // the last match wins
    LoadChoice c;
    c.path = chosen->path;
    c.fileFirst = chosen->firstTime;
    c.fileLast = chosen->lastTime;
    c.start = start_;
    c.stop = stop_;
    return c;
}

CVeskerGUIApp::CVeskerGUIApp() {
    // Members index templates_ by TemplateIndex, so each name's position here decides which index
    // reaches it.
    for (const char* name : {"CContTSDoc", "CBurstTSDoc", "CContTSProcDoc", "CBurstTSProcDoc", "CHtmlPageDoc"})
        templates_.push_back(std::make_unique<CDocTemplate>(name));
    // Start-up with no file on the command line begins with an empty workspace.
    workspace_ = std::make_unique<CVeskerGUIDoc>();
}

CVeskerGUIApp::~CVeskerGUIApp() {
    // Documents refer to the workspace's records: close them first.
    for (auto& t : templates_) t->CloseAllDocuments();
}

std::string CVeskerGUIApp::VersionText() {
    char buf[64];
    // Example: 10203 gives "Version 1.02.03"; %2.2d pads the minor and build parts to two digits.
    std::snprintf(buf, sizeof buf, "Version %d.%2.2d.%2.2d", kVersionNumber / 10000, kVersionNumber % 10000 / 100,
                  kVersionNumber % 100);
    return buf;
}

std::string CVeskerGUIApp::MainFrameTitle() const {
    // Only the application name's first word is kept; with no workspace the brackets are empty.
    std::string title = kAppName;
    const size_t blank = title.find(' ');
    if (blank != std::string::npos) title.resize(blank);
    return title + " - [" + (workspace_ ? workspace_->GetTitle() : std::string()) + "]";
}

platform::ProgressFn CVeskerGUIApp::Progress() {
    // The callable captures this, so it must not be used after the application is destroyed.
    return [this](int value) { host_->SetProgress(value); };
}

CContTSDoc* CVeskerGUIApp::RawDocument() const {
    // Null when the template has no document or its first one is of another type.
    return dynamic_cast<CContTSDoc*>(templates_[ContTS]->First());
}

CContTSProcDoc* CVeskerGUIApp::ProcessedDocument() const {
    return dynamic_cast<CContTSProcDoc*>(templates_[ContTSProc]->First());
}

void CVeskerGUIApp::closeDocuments(CDocTemplate& t) {
    for (CDocument* d : t.Documents()) {
        // The host is told about each raw-type document while it still exists, before the template
        // closes it.
        if (auto* doc = dynamic_cast<CContTSDoc*>(d)) host_->OnDocumentClosing(*doc);
        t.CloseDocument(d);
    }
}

void CVeskerGUIApp::CloseAllDataDocuments() {
    // The CHtmlPageDoc template is left untouched.
    for (TemplateIndex i : {ContTS, BurstTS, ContTSProc, BurstTSProc}) closeDocuments(*templates_[i]);
}

void CVeskerGUIApp::replaceWorkspace() {
    // Unlike NewWorkspace, this never asks about saving: every template is closed and the old
    // workspace is dropped.
    for (auto& t : templates_) closeDocuments(*t);
    workspace_ = std::make_unique<CVeskerGUIDoc>();
}

bool CVeskerGUIApp::NewWorkspace() {
    // A modified workspace the host does not save stops the call, and the current workspace stays.
    if (workspace_ && workspace_->IsModified() && !host_->SaveModifiedWorkspace(*workspace_)) return false;
    replaceWorkspace();
    host_->UpdateTitle(MainFrameTitle());
    return true;
}

bool CVeskerGUIApp::buildPlanList(const std::string& path, files::CDataFileList& list) {
    const fs::path p(path);
    if (files::CFileConverter::IsRawFile(path)) {
        files::CFileConverter converter;
        // If plan files already exist and the user answers no, they are collected and kept. A yes,
        // or no plan files at all, extracts them again.
        if (files::CFileConverter::PlanFilesExist(path) &&
            !platform::prompter().askYesNo(kReextractQuestion, platform::MessageIcon::Question)) {
            files::CFileConverter::CollectPlanFiles(path, list);
            return true;
        }
        host_->BeginWaitCursor();
        host_->ShowProgress("Extracting data from " + p.stem().string() + "...  ");
        const bool ok = converter.ExtractPlanFiles(path, list, Progress());
        host_->EndWaitCursor();
        return ok;
    }
    if (IsPlanFileName(path)) {
        // The set's base: the name without its plan suffix ("_A0" ...).
        std::string base = (p.parent_path() / p.stem()).string();
        if (p.parent_path().empty()) base = p.stem().string();
        // The last three characters of the stem, the plan suffix, are cut off. Example:
        // "/d/site_A0.prf" gives base "/d/site", so the set is looked up as "/d/site.kelpa".
        base.resize(base.size() >= 3 ? base.size() - 3 : 0);
        files::CFileConverter::CollectPlanFiles(base + ".kelpa", list);
        return true;
    }
    return false;
}

void CVeskerGUIApp::readPlanHeaderFlags(const std::string& planPath) {
    auto pd = std::make_unique<files::CPdFile>();
    pd->EnableMessages(false);
    // The three flags are set only for a Kelpa configuration; for any other file they keep their
    // earlier values.
    if (!pd->Open(planPath, files::CPdFile::kModeRead | files::CPdFile::kTypeBinary, true, false)) return;
    const files::CPdConf& conf = pd->Conf();
    if (conf.IsKelpa()) {
        instrumentIsKelpa = true;
        configurationMarker = conf.ConfigMarker() == 'A';
        numberOfBeams = pd->Beams();
    }
    pd->Close();
}

CVeskerGUIApp::OpenResult CVeskerGUIApp::OpenDataFile(const std::string& path) {
    try {
        files::CDataFileList list;
        // The result is not checked: an empty list is the failure test.
        buildPlanList(path, list);
        if (list.empty()) {
            host_->HideProgress();
            platform::prompter().message(kInvalidDataFileText, platform::MessageIcon::Error);
            return OpenResult::Invalid;
        }

        // A processed file name stands for its plan file.
        const std::string preselect = WithPlanExtension(path);
        // Without a chooser the open is treated as cancelled.
        std::optional<LoadChoice> choice = chooser_ ? chooser_->ChooseLoad(list, preselect) : std::nullopt;
        if (!choice) {
            host_->HideProgress();
            return OpenResult::Cancelled;
        }
        // The file's times and the chosen span are stored before loading, because LoadSelection
        // hands these members to each document's load.
        fileFirstTime = choice->fileFirst;
        fileLastTime = choice->fileLast;
        selectedStart = choice->start;
        selectedStop = choice->stop;

        // Read before the documents and workspace are replaced.
        readPlanHeaderFlags(choice->path);

        CloseAllDataDocuments();
        // If the user cancels saving the old workspace here, the data documents are already
        // closed, but the old workspace stays.
        if (!NewWorkspace()) {
            host_->HideProgress();
            return OpenResult::Cancelled;
        }
        if (!workspace_->AttachPlanFile(choice->path)) {
            host_->HideProgress();
            return OpenResult::NothingAttached;
        }

        loadingInProgress = true;
        int flags = 0;
        if (workspace_->RawPresent()) flags |= kLoadRaw;
        if (workspace_->ProcessedPresent()) flags |= kLoadProcessed;
        LoadSelection(flags);
        loadingInProgress = false;

        // Marked modified so that the new workspace, which holds the data file, is offered for
        // saving.
        workspace_->SetModifiedFlag(true);
        host_->UpdateTitle(MainFrameTitle());
        return OpenResult::Loaded;
    } catch (const std::bad_alloc&) {
        loadingInProgress = false;
        host_->HideProgress();
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return OpenResult::NothingAttached;
    } catch (const std::exception&) {
        loadingInProgress = false;
        host_->HideProgress();
        return OpenResult::NothingAttached;
    }
}

bool CVeskerGUIApp::CanReloadDataFile() const { return workspace_ && !workspace_->DataFilePath().empty(); }

CVeskerGUIApp::OpenResult CVeskerGUIApp::ReloadDataFile() {
    if (!CanReloadDataFile()) return OpenResult::Cancelled;
    // A copy, since a reference into workspace_ would dangle once it is replaced.
    const std::string path = workspace_->DataFilePath();   // the workspace is replaced on the way
    return OpenDataFile(path);
}

template <class Doc>
Doc* CVeskerGUIApp::firstOrCreate(TemplateIndex index) {
    CDocTemplate& t = *templates_[index];
    if (Doc* doc = dynamic_cast<Doc*>(t.First())) return doc;
    Doc* doc = static_cast<Doc*>(t.AddDocument(std::make_unique<Doc>()));
    if (!host_->OnDocumentCreated(*doc)) {
        t.CloseDocument(doc);
        return nullptr;
    }
    return doc;
}

// Always returns true. Without a workspace nothing is done, not even the cursor or progress calls.
bool CVeskerGUIApp::LoadSelection(int flags) {
    if (!workspace_) return true;
    host_->BeginWaitCursor();
    try {
        bool rawLoaded = false;
        if (flags & kLoadRaw) {
            host_->ShowProgress(kReadingRawText);
            if (workspace_->RawPresent()) {
                if (CContTSDoc* doc = firstOrCreate<CContTSDoc>(ContTS)) {
                    doc->AttachFileInfo(&workspace_->RawFileInfo());
                    doc->AttachProcParam(&workspace_->ProcParam());
                    if (doc->Load(workspace_->RawPath(), fileFirstTime, fileLastTime, selectedStart, selectedStop,
                                  Progress())) {
                        rawLoaded = true;
                        host_->PointProcessingSheet(*doc, kProcessingPages);
                        host_->PointViewSettingsSheet(*doc, kViewSettingsPages);
                        host_->ShowProperties(*doc);
                        host_->ActivateFirstProcessingPage();
                    }
                }
            }
        }
        if (flags & kLoadProcessed) {
            host_->ShowProgress(kReadingProcessedText);
            if (workspace_->ProcessedPresent()) {
                if (CContTSProcDoc* doc = firstOrCreate<CContTSProcDoc>(ContTSProc)) {
                    doc->AttachFileInfo(&workspace_->ProcessedFileInfo());
                    doc->AttachProcParam(&workspace_->ProcParam());
                    if (doc->LoadProcessed(workspace_->ProcessedPath(), fileFirstTime, fileLastTime, selectedStart,
                                           selectedStop, Progress()) > 0) {
                        // When the raw document loaded, it keeps the processing sheet and
                        // properties; the processed document takes them only on its own.
                        if (!rawLoaded) {
                            host_->PointProcessingSheet(*doc, kProcessingPages);
                            host_->ShowProperties(*doc);
                        }
                        host_->PointViewSettingsSheet(*doc, kViewSettingsPages);
                        host_->ActivateFirstProcessingPage();
                    }
                }
            }
            // Processed views redraw with the raw document's selection.
            for (CDocument* d : templates_[ContTSProc]->Documents()) d->UpdateAllViews(nullptr, 1);
        }
    } catch (const std::bad_alloc&) {
        platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
    } catch (const std::exception&) {
        // A document that failed part-way keeps what it has; the load ends here.
    }
    // Runs after both catches too, so the wait cursor and progress display always end.
    host_->MaximiseActiveWindow();
    host_->RepaintMainFrame();
    host_->HideProgress();
    host_->EndWaitCursor();
    return true;
}

bool CVeskerGUIApp::CanProcess() const {
    // Data that is already averaged cannot be processed.
    return workspace_ && workspace_->RawPresent() && !workspace_->Averaged();
}

bool CVeskerGUIApp::ProcessData() {
    if (!CanProcess() || workspace_->ProcessedPath().empty()) return false;
    host_->BeginWaitCursor();
    host_->ShowProgress(kProcessingText);
    processing::ProcessingRunRequest rq;
    rq.planPath = workspace_->RawPath();
    rq.processedPath = workspace_->ProcessedPath();
    // Processing covers only the span chosen at open time.
    rq.from = selectedStart;
    rq.to = selectedStop;
    rq.profParam = workspace_->ProcParam();
    rq.waveParam = workspace_->WaveParam();
    rq.progress = Progress();
    const processing::ProcessingRunResult r = processing::RunProcessing(rq);
    host_->HideProgress();
    if (r.ok()) {
        // Only the processed document is reloaded; the raw document is left as it is.
        workspace_->SetProcessedPresent(true);
        LoadSelection(kLoadProcessed);
    } else if (r.status == processing::ProcessingStatus::PlanTruncated) {
        platform::prompter().message(files::TruncatedWhileReadText(rq.planPath.string()), platform::MessageIcon::Error);
    } else if (r.status == processing::ProcessingStatus::CreateFailed ||
               r.status == processing::ProcessingStatus::WriteFailed) {
        // A full disk or an unwritable folder: the earlier processed file is kept.
        platform::prompter().message(r.processedPath.string() + "\r" +
                                         (r.errorText.empty() ? processing::ProcessingStatusText(r.status) : r.errorText),
                                     platform::MessageIcon::Error);
    }
    host_->EndWaitCursor();
    return r.ok();
}

bool CVeskerGUIApp::OpenWorkspace(const std::string& path, IWorkspaceDocuments* documents) {
    try {
        return openWorkspaceImpl(path, documents);
    } catch (const std::exception& e) {
        // Any exception clears both flags and leaves a fresh, empty workspace.
        workspaceLoading = loadingInProgress = false;
        if (dynamic_cast<const std::bad_alloc*>(&e))
            platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        replaceWorkspace();
        host_->UpdateTitle(MainFrameTitle());
        return false;
    }
}

bool CVeskerGUIApp::SaveWorkspace(const std::string& path, IWorkspaceDocuments* documents) {
    try {
        return saveWorkspaceImpl(path, documents);
    } catch (const std::exception& e) {
        // The workspace is kept as it was; only memory exhaustion is reported here.
        if (dynamic_cast<const std::bad_alloc*>(&e))
            platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        return false;
    }
}

bool CVeskerGUIApp::openWorkspaceImpl(const std::string& path, IWorkspaceDocuments* documents) {
    // Starting with NewWorkspace gives the user the chance to save a modified workspace before it
    // is replaced.
    if (!NewWorkspace()) return false;
    std::error_code ec;
    platform::CArchive ar = platform::CArchive::loadFile(path, ec);
    if (ec) {
        platform::prompter().message(path + "\r" + ec.message(), platform::MessageIcon::Error);
        return false;
    }
    LoadingFlagDocuments lists(workspaceLoading, documents);
    if (!workspace_->Serialize(ar, &lists)) {
        // No message when WrongFormat() is true.
        if (!workspace_->WrongFormat())
            platform::prompter().message(kUnexpectedFormatText, platform::MessageIcon::Error);
        // What was read part-way is dropped: an empty, unnamed workspace stays.
        replaceWorkspace();
        host_->UpdateTitle(MainFrameTitle());
        return false;
    }
    workspace_->SetPathName(path);
    workspace_->SetTitle(fs::path(path).filename().string());
    host_->UpdateTitle(MainFrameTitle());
    // A workspace whose data file cannot be attached still counts as opened.
    if (!workspace_->AttachPlanFile(workspace_->DataFilePath())) return true;

    loadingInProgress = true;
    int flags = 0;
    if (workspace_->RawPresent()) flags |= kLoadRaw;
    if (workspace_->ProcessedPresent()) flags |= kLoadProcessed;
    LoadSelection(flags);
    loadingInProgress = false;
    workspace_->SetModifiedFlag(true);
    host_->UpdateTitle(MainFrameTitle());
    return true;
}

bool CVeskerGUIApp::saveWorkspaceImpl(const std::string& path, IWorkspaceDocuments* documents) {
    if (!workspace_) return false;
    platform::CArchive ar;
    LoadingFlagDocuments lists(workspaceLoading, documents);
    std::error_code ec;
    const bool wasModified = workspace_->IsModified();
    if (!workspace_->Serialize(ar, &lists) || !ar.saveToFile(path, ec)) {
        // The earlier modified state is put back, so a failed save leaves the workspace marked as
        // it was. A failure that sets no error code is reported as an I/O error.
        workspace_->SetModifiedFlag(wasModified);
        if (!ec) ec = std::make_error_code(std::errc::io_error);
        platform::prompter().message(path + "\r" + ec.message(), platform::MessageIcon::Error);
        return false;
    }
    // Only a successful write clears the flag and renames the workspace after the file.
    workspace_->SetModifiedFlag(false);
    workspace_->SetPathName(path);
    workspace_->SetTitle(fs::path(path).filename().string());
    host_->UpdateTitle(MainFrameTitle());
    return true;
}

} // namespace app

#pragma once
// The workspace: names the open data set (the chosen file, the raw plan file and its processed
// companion) and holds what the data documents share — the two file-information records, the
// processing parameters, a view-settings record and the export options.
#include <cstdint>
#include <string>

#include "app/document.h"
#include "app/view_settings.h"
#include "files/file_info.h"
#include "files/system_time.h"
#include "platform/archive.h"
#include "processing/analog_input.h"
#include "processing/prof_proc_param.h"
#include "processing/wave_proc_param.h"

namespace app {

// Settings of the export dialogs, kept for the life of the workspace object; not part of the
// workspace file.
struct WorkspaceExportOptions {
    static constexpr uint32_t kRawSelectionDefault = 0x2001;        // header and CSV
    static constexpr uint32_t kProcessedSelectionDefault = 0x8100001;

    uint32_t rawSelection = kRawSelectionDefault;
    uint32_t processedSelection = kProcessedSelectionDefault;
    std::string destination;            // folder; reset to the raw plan file's folder by the dialog
    std::string delimiter = ";";        // written back by every export run
    bool includeVelocityTime = true;
    bool profileInterpolation = false;
    bool analogScaling = false;         // written back by every export run
    bool rawPings = false;
    processing::CAnalogInput channel1;
    processing::CAnalogInput channel2;
    // Measurement times shown in the export headers; set by the processed export, never cleared.
    files::CSystemTime recordedFirst;
    files::CSystemTime recordedLast;
};

// Reads or writes the document lists of a workspace file (the documents with their windows
// and graphs). The front end that owns windows implements it.
class IWorkspaceDocuments {
public:
    virtual ~IWorkspaceDocuments() = default;
    // Writes or reads the five document lists; false when reading fails.
    virtual bool SerializeDocumentLists(platform::CArchive& ar) = 0;
    // Called after the paths have been read and after the lists (or a failure).
    virtual void BeginWorkspaceLoading() {}
    virtual void EndWorkspaceLoading() {}
};

class CVeskerGUIDoc : public CDocument {
public:
    static constexpr int32_t kFormatNumber = 110;
    static constexpr const char* kDefaultTitle = "Untitled";
    static constexpr const char* kInvalidWorkspaceText = "Invalid or incompatible workspace file!";
    // Class names of the five document lists, in file order.
    static constexpr const char* kListClassNames[5] = {"CHtmlPageDoc", "CContTSDoc", "CBurstTSDoc",
                                                       "CContTSProcDoc", "CBurstTSProcDoc"};

    CVeskerGUIDoc();

    // Attaches the data set of `path`: every non-empty file named like it with another
    // extension; a ".prf" is the raw plan file, a ".wpb" the processed file, and the two are
    // kept together only when their first 616 bytes agree. True when anything was attached.
    bool AttachPlanFile(const std::string& path);

    const std::string& DataFilePath() const { return dataFilePath_; }
    const std::string& RawPath() const { return rawPath_; }
    const std::string& ProcessedPath() const { return processedPath_; }
    bool RawPresent() const { return rawPresent_; }
    bool ProcessedPresent() const { return processedPresent_; }
    bool Averaged() const { return averaged_; }
    // A processing run has written the processed file.
    void SetProcessedPresent(bool present) { processedPresent_ = present; }

    files::CFileInfo& RawFileInfo() { return rawInfo_; }
    files::CFileInfo& ProcessedFileInfo() { return processedInfo_; }
    const files::CFileInfo& RawFileInfo() const { return rawInfo_; }
    const files::CFileInfo& ProcessedFileInfo() const { return processedInfo_; }
    processing::CProfProcParam& ProcParam() { return procParam_; }
    const processing::CProfProcParam& ProcParam() const { return procParam_; }
    processing::CWaveProcParam& WaveParam() { return waveParam_; }
    const processing::CWaveProcParam& WaveParam() const { return waveParam_; }
    CViewSettings& ViewSettings() { return viewSettings_; }
    const CViewSettings& ViewSettings() const { return viewSettings_; }
    WorkspaceExportOptions& ExportOptions() { return exportOptions_; }
    const WorkspaceExportOptions& ExportOptions() const { return exportOptions_; }

    // The workspace file. Storing writes the format number, the three paths, both
    // file-information records, both parameter records and the view settings, then the
    // document lists (through `documents`, or five empty lists without it). Loading reads
    // them back; a wrong format number shows the invalid-workspace message and reads nothing
    // more, leaving the workspace as it was. Without `documents`, a file whose lists are not
    // all empty is refused. Returns true when everything was written or read; a load that
    // returns true leaves the workspace unmodified. After a failed load other than a wrong
    // format number the workspace is partly read and should be discarded.
    bool Serialize(platform::CArchive& ar, IWorkspaceDocuments* documents = nullptr);
    // The format number of the last load was wrong.
    bool WrongFormat() const { return wrongFormat_; }

private:
    bool serializeRecords(platform::CArchive& ar);

    std::string dataFilePath_;
    std::string rawPath_;
    std::string processedPath_;
    bool rawPresent_ = false;
    bool averaged_ = false;
    bool processedPresent_ = false;
    files::CFileInfo rawInfo_;
    files::CFileInfo processedInfo_;
    processing::CProfProcParam procParam_;
    processing::CWaveProcParam waveParam_;
    CViewSettings viewSettings_;
    WorkspaceExportOptions exportOptions_;
    bool wrongFormat_ = false;
};

// The name holds "_avgd." or "_avgd_" (case-insensitive): an averaged data set.
bool IsAveragedName(const std::string& name);

} // namespace app

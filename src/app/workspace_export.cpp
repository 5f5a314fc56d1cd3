/*
 * Connects the workspace document to the export dialogs and to the raw and processed exporters.
 * PrepareExportDialog resets the selection word for the chosen kind, takes the data file's folder
 * as the destination and probes the file for its time span and kind. ExportData copies the request
 * into the workspace's options and into the exporter's own option struct, then runs at most one
 * export. It shows the header or file errors that the exporters leave unreported. Both functions
 * write the document's WorkspaceExportOptions, so those values carry over to the next dialog and
 * run.
 */
#include "app/workspace_export.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/application.h"
#include "export/export_selection.h"
#include "export/processed_export.h"
#include "export/raw_export.h"
#include "files/pd_file.h"
#include "platform/prompter.h"

namespace app {

// Without a workspace the setup comes back empty and nothing is reset. With a workspace but no
// file of the chosen kind, the selection word is still reset before the early return.
ExportDialogSetup PrepareExportDialog(CVeskerGUIApp& app, bool processed) {
    ExportDialogSetup setup;
    CVeskerGUIDoc* ws = app.Workspace();
    if (!ws) return setup;
    WorkspaceExportOptions& opt = ws->ExportOptions();
    if (processed) {
        opt.processedSelection = WorkspaceExportOptions::kProcessedSelectionDefault;
        if (ws->ProcessedPresent()) setup.dataFile = ws->ProcessedPath();
    } else {
        opt.rawSelection = WorkspaceExportOptions::kRawSelectionDefault;
        if (ws->RawPresent()) setup.dataFile = ws->RawPath();
    }
    if (setup.dataFile.empty()) return setup;

    std::string folder = exporting::DestinationFolderOf(setup.dataFile).string();
    // The trailing separator lets the dialog append file names directly; an empty folder stays
    // empty.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    opt.destination = setup.destination = folder;

    auto reader = std::make_unique<files::CPdFile>();
    // Messages are off so an unreadable file fails silently; the setup then keeps its default
    // times and planKind -1.
    reader->EnableMessages(false);
    if (reader->Open(setup.dataFile)) {
        setup.from = reader->FirstTime();
        setup.to = reader->LastTime();
        setup.planKind = reader->FileKind();
    }
    return setup;
}

namespace {

// The workspace's data span, from the raw data and, when that is null, the processed data.
void dataSpan(const CVeskerGUIDoc& ws, files::CSystemTime& start, files::CSystemTime& end) {
    const files::CDataInfo& raw = ws.RawFileInfo().profileInfo;
    const files::CDataInfo& proc = ws.ProcessedFileInfo().profileInfo;
    start = raw.spanStart.IsNull() ? proc.spanStart : raw.spanStart;
    end = raw.spanEnd.IsNull() ? proc.spanEnd : raw.spanEnd;
}

} // namespace

ExportOutcome ExportData(CVeskerGUIApp& app, const ExportRequest& rq) {
    ExportOutcome out;
    CVeskerGUIDoc* ws = app.Workspace();
    if (!ws) return out;
    IApplicationHost& host = app.Host();
    // No branch returns between here and the end, so the progress pane and wait cursor are always
    // undone below.
    host.BeginWaitCursor();
    host.ShowProgress(kExportingText);

    WorkspaceExportOptions& opt = ws->ExportOptions();
    opt.delimiter = rq.delimiter;
    opt.analogScaling = rq.analogScaling;
    opt.destination = rq.destination;

    files::CSystemTime spanStart, spanEnd;
    dataSpan(*ws, spanStart, spanEnd);

    // Raw wins when both flags are set. When neither requested file is present, nothing runs and
    // ok stays false.
    if (rq.raw && ws->RawPresent()) {
        opt.rawSelection = rq.selection;
        exporting::RawExportOptions o;
        o.from = rq.from;
        o.to = rq.to;
        o.destination = rq.destination;
        o.includeVelocityTime = rq.includeVelocityTime;
        o.profileInterpolation = rq.profileInterpolation;
        o.rawPings = rq.rawPings || app.configurationMarker;
        o.analogScaling = rq.analogScaling;
        o.delimiter = rq.delimiter;
        o.selection = rq.selection;
        // The channel choices are not part of the request; they come from the workspace's stored
        // options.
        o.channel1 = opt.channel1;
        o.channel2 = opt.channel2;
        o.spanStart = spanStart;
        o.spanEnd = spanEnd;
        o.progress = app.Progress();
        exporting::RawExportResult r;
        out.ok = exporting::ExportRawFiles(ws->RawPath(), o, &r);
        // The run reports its own file errors, except for the header file.
        if (!out.ok && r.headerError != 0)
            platform::prompter().message(r.outputBase + ".hdr\r" + std::system_category().message(r.headerError),
                                         platform::MessageIcon::Error);
        out.outputBase = r.outputBase;
        out.measurements = r.measurements;
        out.checksumErrors = r.checksumErrors;
    } else if (rq.processed && ws->ProcessedPresent()) {
        opt.processedSelection = rq.selection;
        exporting::ProcessedExportOptions o;
        o.processedPath = ws->ProcessedPath();
        if (ws->RawPresent()) o.titleExtension = std::filesystem::path(ws->RawPath()).extension().string();
        o.from = rq.from;
        o.to = rq.to;
        o.destination = rq.destination;
        o.rawPings = rq.rawPings;
        o.analogScaling = rq.analogScaling;
        o.delimiter = rq.delimiter;
        o.selection = rq.selection;
        o.channel1 = opt.channel1;
        o.channel2 = opt.channel2;
        o.spanStart = spanStart;
        o.spanEnd = spanEnd;
        o.progress = app.Progress();
        // The recorded first and last times go in from the workspace, may be updated by the run,
        // and are stored back for the next run.
        exporting::ProcessedExportTimes times{opt.recordedFirst, opt.recordedLast};
        exporting::ProcessedExportResult r;
        out.ok = exporting::ExportProcessedCurrent(o, times, &r);
        opt.recordedFirst = times.first;
        opt.recordedLast = times.last;
        out.outputBase = r.outputBase;
        out.measurements = r.measurements;
        if (r.outOfMemory) platform::prompter().message(NotEnoughMemoryText(), platform::MessageIcon::Error);
        // A full disk or an unwritable file: the run stops without a word of its own.
        else if (!out.ok && r.fileError != 0)
            platform::prompter().message(r.outputBase + "\r" + std::system_category().message(r.fileError),
                                         platform::MessageIcon::Error);
    }

    host.HideProgress();
    host.EndWaitCursor();
    return out;
}

} // namespace app

// tidalis export-processed: the "Export Processed Data" dialog's run without a window.
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "cli/cli_util.h"
#include "cli/command_registry.h"
#include "export/export_selection.h"
#include "export/processed_export.h"
#include "files/pd_file.h"
#include "platform/prompter.h"

namespace {

using Args = cli::ExportArgs;

// Returns 2 for a bad file list or time text, and 1 for an unreadable file, a rejected window or a
// failed export. Otherwise it returns 0, which includes a selection with no processed data file.
int runExportProcessed(const Args& args) {
    exporting::ExportFileChoices choices;
    std::string bad;
    if (!exporting::ParseFileList(args.files, choices, bad)) {
        std::fprintf(stderr,
                     "tidalis export-processed: unknown file kind \"%s\" (hdr, v, a, c, sen, dat, csv, nmea)\n",
                     bad.c_str());
        return 2;
    }
    files::CSystemTime from, to;
    if (!cli::parseTimeOption(args.from, "export-processed", "--from", from) || !cli::parseTimeOption(args.to, "export-processed", "--to", to)) return 2;

    // The window limits: the processed file's first and last measurement.
    files::CSystemTime limitFrom, limitTo;
    {
        // The probe lives only in this block, so it is destroyed before the export opens the file
        // again.
        auto probe = std::make_unique<files::CPdFile>();
        if (!probe->Open(args.file)) return 1;
        limitFrom = probe->FirstTime();
        limitTo = probe->LastTime();
    }
    // A missing bound takes the file's own limit, so giving neither --from nor --to exports the
    // whole file.
    if (args.from.empty()) from = limitFrom;
    if (args.to.empty()) to = limitTo;
    if (!exporting::CheckTimeWindow(from, to, limitFrom, limitTo)) return 1;

    const uint32_t word = exporting::ProcessedSelectionWord(choices);
    exporting::ProcessedExportOptions options;
    options.processedPath = args.file;
    // The title line names the raw plan file when it lies beside the processed file.
    std::filesystem::path plan = options.processedPath;
    // Only a plan file with the same stem counts: for data.wpb that is data.prf.
    plan.replace_extension(".prf");
    std::error_code ec;
    if (std::filesystem::is_regular_file(plan, ec)) options.titleExtension = ".prf";
    options.from = from;
    options.to = to;
    options.destination = args.dest;
    options.rawPings = args.rawPings;
    options.delimiter = args.delimiter;
    options.selection = word;
    options.spanStart = from;
    options.spanEnd = to;
    // With no processed data file selected, the command succeeds without writing anything; the
    // window has already been checked.
    if ((word & exporting::selection::kProcessedDataFiles) == 0) return 0;

    exporting::ProcessedExportTimes times;
    exporting::ProcessedExportResult result;
    // A file error is shown with its system message. A failure with neither a file error nor
    // truncation gets the generic message. A truncated run prints nothing here but still exits 1.
    if (!exporting::ExportProcessedCurrent(options, times, &result)) {
        if (result.fileError != 0)
            std::fprintf(stderr, "tidalis export-processed: %s: %s\n", result.outputBase.c_str(),
                         std::system_category().message(result.fileError).c_str());
        else if (!result.truncated)
            std::fprintf(stderr,
                         "tidalis export-processed: the export stopped; %s or its output files could not be used\n",
                         args.file.c_str());
        return 1;
    }
    std::printf("measurements=%d\n", result.measurements);
    // After the measurement count, prints the full path of each output file that exists for the
    // base name, one per line.
    for (const auto& row : exporting::ExistingViewFiles(result.outputBase, true))
        std::printf("%s%s\n", result.outputBase.c_str(), row.suffix.c_str());
    return 0;
}

const cli::CommandRegistrar registrar("export-processed", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "export-processed",
        "Export the screened profiles of a processed file (.wpb) to ASCII files in DIR: header (.whr) with\n"
        "the quality-control settings, and \"_p\" data files (_p.v1.., _p.a1.., _p.c1.., _p.sen, _p.dat,\n"
        "_p.csv, _p.nmea). The window defaults to the file's first to last measurement.");
    auto args = std::make_shared<Args>();
    cli::addExportOptions(cmd, *args, "file", "processed file (.wpb)");
    return [args]() { return runExportProcessed(*args); };
});

} // namespace

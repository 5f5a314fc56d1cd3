// tidalis export-raw: the "Export Raw Data" dialog's run without a window.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "cli/cli_util.h"
#include "cli/command_registry.h"
#include "export/export_selection.h"
#include "export/raw_export.h"
#include "files/pd_file.h"
#include "platform/prompter.h"

namespace {

// askYesNo uses the --truncate answer only when the question text equals this string exactly,
// character for character; any other wording of the question goes on to the terminal, or to No.
constexpr const char* kTruncateQuestion = "Time discrepancy found.\r\rPress Yes to create a truncated file.";

// Messages to stderr; the truncation question answered by option, on a terminal, or No.
class ExportPrompter : public platform::IPrompter {
public:
    // Empty when --truncate was not given. runExportRaw fills it before installing the prompter,
    // so the first question already sees it.
    std::optional<bool> truncate;

    void message(const std::string& text, platform::MessageIcon) override {
        std::fprintf(stderr, "%s\n", platform::displayText(text).c_str());
    }
    bool askYesNo(const std::string& text, platform::MessageIcon) override {
        // The option's answer comes first, so a given --truncate wins even on a terminal. The
        // option never answers other questions.
        if (text == kTruncateQuestion && truncate) return *truncate;
        // With stdin not a terminal, every question that reaches this point is answered No, so a
        // script run never waits for input.
        if (!cli::stdinIsTerminal()) return false;
        for (;;) {
            std::fprintf(stderr, "%s [y/n] ", platform::displayText(text).c_str());
            std::fflush(stderr);
            std::string line;
            // End of input or a read error counts as No. A line parseYesNo does not recognise asks
            // the same question again.
            if (!std::getline(std::cin, line)) return false;
            if (auto a = cli::parseYesNo(line)) return *a;
        }
    }
};

// --truncate is kept as raw text so that runExportRaw can tell "not given" (empty) apart from a
// value that is neither yes nor no.
struct Args : cli::ExportArgs {
    std::string truncate;
};

int runExportRaw(const Args& args) {
    ExportPrompter prompter;
    // A value that parseYesNo rejects leaves the optional empty, and the run stops with usage
    // status 2 before any file is touched.
    if (!args.truncate.empty()) {
        prompter.truncate = cli::parseYesNo(args.truncate);
        if (!prompter.truncate) {
            std::fprintf(stderr, "tidalis export-raw: --truncate takes yes or no\n");
            return 2;
        }
    }
    exporting::ExportFileChoices choices;
    std::string bad;
    // On failure `bad` holds the file kind that was not recognised, which is echoed back with the
    // accepted kinds.
    if (!exporting::ParseFileList(args.files, choices, bad)) {
        std::fprintf(stderr, "tidalis export-raw: unknown file kind \"%s\" (hdr, v, a, c, sen, dat, csv, nmea)\n",
                     bad.c_str());
        return 2;
    }
    files::CSystemTime from, to;
    // The || stops at the first failure, so --to is not parsed when --from is bad. Either failure
    // ends with status 2.
    if (!cli::parseTimeOption(args.from, "export-raw", "--from", from) || !cli::parseTimeOption(args.to, "export-raw", "--to", to)) return 2;
    // Installed only after every option has been checked, so the messages and questions of the
    // probe and the export below go through ExportPrompter for the rest of the run.
    platform::ScopedPrompter scoped(prompter);

    // The window limits: the plan file's first and last measurement. A file that cannot be
    // opened here is reported by the export's own reader below.
    files::CSystemTime limitFrom, limitTo;
    {
        // The probe lives only inside this block, so it is released before the export opens the
        // same file again.
        auto probe = std::make_unique<files::CPdFile>();
        probe->EnableMessages(false);
        // When Open fails, both limits stay default-constructed and the window check below decides
        // with them.
        if (probe->Open(args.file)) {
            limitFrom = probe->FirstTime();
            limitTo = probe->LastTime();
        }
    }
    // A bound not given on the command line takes the file's limit. For example, with only --to
    // given, the window runs from the first measurement to that time.
    if (args.from.empty()) from = limitFrom;
    if (args.to.empty()) to = limitTo;
    // A rejected window ends with status 1, and nothing more is printed here.
    if (!exporting::CheckTimeWindow(from, to, limitFrom, limitTo)) return 1;

    const uint32_t word = exporting::RawSelectionWord(choices);
    // A selection word of zero means no file is exported, and the command still succeeds with
    // status 0.
    if (word == 0) return 0;

    exporting::RawExportOptions options;
    options.from = from;
    options.to = to;
    options.destination = args.dest;
    options.rawPings = args.rawPings;
    options.delimiter = args.delimiter;
    options.selection = word;
    // The span is the same window as from and to.
    options.spanStart = from;
    options.spanEnd = to;
    exporting::RawExportResult result;
    if (!exporting::ExportRawFiles(args.file, options, &result)) {
        // The run itself reports everything but the header file.
        if (result.headerError != 0)
            std::fprintf(stderr, "tidalis export-raw: %s.hdr: %s\n", result.outputBase.c_str(),
                         std::system_category().message(result.headerError).c_str());
        return 1;
    }

    std::printf("measurements=%d checksum_errors=%d raw_pings=%s\n", result.measurements, result.checksumErrors,
                result.rawPings ? "yes" : "no");
    // Lists the view files found under the output base after the run, each printed as the base
    // followed by its suffix.
    for (const auto& row : exporting::ExistingViewFiles(result.outputBase, false))
        std::printf("%s%s\n", result.outputBase.c_str(), row.suffix.c_str());
    // Printed only when the result carries a truncated copy's path.
    if (!result.truncatedCopy.empty()) std::printf("truncated copy: %s\n", result.truncatedCopy.string().c_str());
    return 0;
}

const cli::CommandRegistrar registrar("export-raw", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "export-raw",
        "Export the measurements of a plan file (.prf) to ASCII files in DIR, named after the plan file:\n"
        "header (.hdr), per-beam velocity/amplitude/correlation (.v1.., .a1.., .c1..), sensors (.sen),\n"
        "profiles (.dat), CSV (.csv) and NMEA-style sentences (.nmea). The window defaults to the plan\n"
        "file's first to last measurement. Prints the counts and the files that exist afterwards.");
    // Shared so that the values CLI11 binds into stay alive inside the returned callback after
    // registration ends.
    auto args = std::make_shared<Args>();
    cli::addExportOptions(cmd, *args, "plan", "plan file (.prf)");
    cmd->add_option("--truncate", args->truncate,
                    "answer to \"Time discrepancy found\" (yes|no; asked on a terminal, else no)");
    return [args]() { return runExportRaw(*args); };
});

} // namespace

#pragma once
// Small helpers shared by the subcommands.
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "files/system_time.h"

namespace cli {

// True when the standard input is an interactive terminal.
inline bool stdinIsTerminal() { return ::isatty(0) == 1; }

// Parses "yes"/"no" (also y/n, true/false, 1/0); nullopt for anything else.
inline std::optional<bool> parseYesNo(const std::string& s) {
    if (s == "yes" || s == "y" || s == "true" || s == "1") return true;
    if (s == "no" || s == "n" || s == "false" || s == "0") return false;
    return std::nullopt;
}

// Parses an ISO 8601 time option (2026-03-01T12:00:00[.mmm]); an empty text leaves `out` as it is.
// On a bad time prints "tidalis COMMAND: OPTION takes ..." and returns false (a usage error).
inline bool parseTimeOption(const std::string& text, const char* command, const char* option,
                            files::CSystemTime& out) {
    if (text.empty()) return true;
    files::CSystemTime t;
    if (!t.FromIso8601(text) || !t.IsValid()) {
        std::fprintf(stderr, "tidalis %s: %s takes an ISO 8601 time (2026-03-01T12:00:00[.mmm]), got \"%s\"\n",
                     command, option, text.c_str());
        return false;
    }
    out = t;
    return true;
}

// Options the raw and the processed export share.
struct ExportArgs {
    std::string file;
    std::string dest;
    std::string files = "hdr,csv";
    std::string from, to;
    bool rawPings = false;
    std::string delimiter = ";";
};

inline void addExportOptions(CLI::App* cmd, ExportArgs& a, const char* fileName, const char* fileHelp) {
    cmd->add_option(fileName, a.file, fileHelp)->required();
    cmd->add_option("--dest", a.dest, "destination folder")->required();
    cmd->add_option("--files", a.files, "files to write: hdr,v,a,c,sen,dat,csv,nmea (default hdr,csv)");
    cmd->add_option("--from", a.from, "start of the window, ISO 8601");
    cmd->add_option("--to", a.to, "end of the window, ISO 8601");
    cmd->add_flag("--raw-pings", a.rawPings, "write every ping with its burst and ensemble counters");
    cmd->add_option("--delimiter", a.delimiter, "CSV delimiter (default \";\")");
}

} // namespace cli

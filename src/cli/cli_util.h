#pragma once
// Small helpers shared by the subcommands.
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>

namespace cli {

// True when the standard input is an interactive terminal.
inline bool stdinIsTerminal() { return ::isatty(0) == 1; }

// Parses "yes"/"no" (also y/n, true/false, 1/0); nullopt for anything else.
inline std::optional<bool> parseYesNo(const std::string& s) {
    if (s == "yes" || s == "y" || s == "true" || s == "1") return true;
    if (s == "no" || s == "n" || s == "false" || s == "0") return false;
    return std::nullopt;
}

} // namespace cli

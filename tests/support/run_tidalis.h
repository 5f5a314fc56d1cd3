#pragma once
// Runs the built command line from tests: stdin from /dev/null, stdout and stderr captured.
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

struct CommandResult {
    int status = -1; // exit status, -1 when the program did not exit normally
    std::string out, err;
};

// Path of the `tidalis` binary (TIDALIS_BIN, else "bin" under the working folder).
std::string tidalisPath();

// Whole contents of a file ("" when it cannot be read).
std::string readFileText(const std::string& path);

// Runs `tidalis ARGS` through the shell; `prefix` (e.g. "ulimit -f 1; ") runs before it.
// The captured output files live in `dir`.
CommandResult runTidalis(const TempDir& dir, const std::string& args, const std::string& prefix = "");

} // namespace testsupport

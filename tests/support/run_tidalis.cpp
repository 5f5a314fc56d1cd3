/*
 * Runs the tidalis binary through sh with stdin from /dev/null, sends stdout and stderr to files
 * in the test folder, then reads those files back into a CommandResult together with the exit
 * status.
 */
#include "support/run_tidalis.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string tidalisPath() {
    const char* bin = std::getenv("TIDALIS_BIN");
    return std::string(bin ? bin : "bin") + "/tidalis";
}

std::string readFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

CommandResult runTidalis(const TempDir& dir, const std::string& args, const std::string& prefix) {
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    const std::string cmd =
        prefix + "exec '" + tidalisPath() + "' " + args + " </dev/null >'" + out + "' 2>'" + err + "'";
    // std::system returns a wait status, and exec makes it tidalis's own; WIFEXITED and
    // WEXITSTATUS turn it into the exit code, and a run ended by a signal gives -1.
    const int rc = std::system(("sh -c \"" + cmd + "\"").c_str());
    CommandResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = readFileText(out);
    r.err = readFileText(err);
    return r;
}

} // namespace testsupport

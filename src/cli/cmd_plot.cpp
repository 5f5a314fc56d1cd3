// tidalis plot: draws graphs into picture files. The drawing needs Qt, so the work is done by the
// helper program tidalis-plot beside this executable; its arguments pass through unchanged and
// its exit status is ours. The helper is started with an argument vector, never through a shell.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_registry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The helper in the folder of the running executable.
fs::path helperPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "tidalis-plot";
}

int runPlot(const std::vector<std::string>& args) {
    const fs::path helper = helperPath();
    if (helper.empty() || ::access(helper.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "tidalis plot: the plot helper %s was not found (it is built with the Qt program)\n",
                     helper.empty() ? "tidalis-plot" : helper.c_str());
        return 1;
    }
    std::vector<std::string> storage;
    storage.push_back(helper.string());
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv.data(), environ);
    if (err != 0) {
        std::fprintf(stderr, "tidalis plot: %s: %s\n", helper.c_str(), std::strerror(err));
        return 1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "tidalis plot: %s: %s\n", helper.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "tidalis plot: %s ended by signal %d\n", helper.c_str(),
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}

const cli::CommandRegistrar registrar("plot", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "plot",
        "Draw a contour, time-series or profile graph of a plan file (.prf), processed file (.wpb) or\n"
        "the graphs of a workspace (.qpw) into a PNG, SVG or PDF file, without a display:\n"
        "  tidalis plot FILE --graph contour|timeseries|profile [--quantity N] [--bands LIST] [--cells LIST]\n"
        "               [--times LIST] [--from T] [--to T] [--average ...] [--size WxH] --out FILE\n"
        "(tidalis plot FILE --help lists every option)");
    // Everything after "plot" goes to the helper, --help included.
    cmd->prefix_command();
    cmd->set_help_flag();
    cmd->allow_extras();
    auto args = std::make_shared<std::vector<std::string>>();
    cmd->callback([cmd, args] { *args = cmd->remaining(); });
    return [args]() { return runPlot(*args); };
});

} // namespace

#include "cli/command_registry.h"
#include "platform/prompter.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>

namespace cli {
std::vector<CommandEntry>& commandRegistry() {
    static std::vector<CommandEntry> entries;
    return entries;
}
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Past the file-size limit a write must fail with EFBIG and be reported like a full disk,
    // not kill the process with a half-written file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::StderrPrompter stderrPrompter(false);
    platform::setPrompter(&stderrPrompter);

    CLI::App app{"tidalis - batch processing of current profiler data"};
    app.require_subcommand(1);
    auto& entries = cli::commandRegistry();
    std::sort(entries.begin(), entries.end(),
              [](const cli::CommandEntry& a, const cli::CommandEntry& b) { return a.name < b.name; });
    std::map<std::string, std::function<int()>> runners;
    for (auto& e : entries) runners[e.name] = e.setup(app);

    // A first word that is no option must name a command; the parser would only say that a
    // command is required (or print the general help for "foo --help").
    if (argc > 1 && argv[1][0] != '-' && runners.find(argv[1]) == runners.end()) {
        std::string names;
        for (const auto& [name, run] : runners) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stderr,
                     "tidalis: unknown command '%s'\nCommands: %s\nRun 'tidalis COMMAND --help' for the options "
                     "of a command.\n",
                     argv[1], names.c_str());
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }
    for (auto* sub : app.get_subcommands()) {
        auto it = runners.find(sub->get_name());
        if (it == runners.end()) continue;
        try {
            const int rc = it->second();
            // Output that could not be written fails the command; a reader that went away
            // (a closed pipe) is not worth a message.
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                const int err = errno;
                if (err == EPIPE) return rc == 0 ? 1 : rc;
                std::fprintf(stderr, "tidalis %s: writing standard output failed%s%s\n", sub->get_name().c_str(),
                             err ? ": " : "", err ? std::strerror(err) : "");
                return rc == 0 ? 1 : rc;
            }
            return rc;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tidalis %s: %s\n", sub->get_name().c_str(), e.what());
            return 1;
        }
    }
    return 2;
}

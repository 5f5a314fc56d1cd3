#include "cli/command_registry.h"
#include "platform/prompter.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <exception>
#include <map>

namespace cli {
std::vector<CommandEntry>& commandRegistry() {
    static std::vector<CommandEntry> entries;
    return entries;
}
}

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    platform::StderrPrompter stderrPrompter(false);
    platform::setPrompter(&stderrPrompter);

    CLI::App app{"tidalis - batch processing of current profiler data"};
    app.require_subcommand(1);
    auto& entries = cli::commandRegistry();
    std::sort(entries.begin(), entries.end(),
              [](const cli::CommandEntry& a, const cli::CommandEntry& b) { return a.name < b.name; });
    std::map<std::string, std::function<int()>> runners;
    for (auto& e : entries) runners[e.name] = e.setup(app);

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
            return it->second();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tidalis %s: %s\n", sub->get_name().c_str(), e.what());
            return 1;
        }
    }
    return 2;
}

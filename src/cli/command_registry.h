#pragma once
// Each subcommand lives in its own cmd_*.cpp and registers itself here.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// Adds the subcommand to the app; the returned function runs it and gives the exit status
// (0 success, 1 reported failure, 2 usage error).
using CommandSetup = std::function<std::function<int()>(CLI::App& app)>;

struct CommandEntry {
    std::string name;
    CommandSetup setup;
};

std::vector<CommandEntry>& commandRegistry();

struct CommandRegistrar {
    CommandRegistrar(std::string name, CommandSetup setup) {
        commandRegistry().push_back({std::move(name), std::move(setup)});
    }
};

} // namespace cli

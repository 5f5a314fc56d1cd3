// tidalis extract: the open-data-file step for a raw file (extract or collect plan files).
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_util.h"
#include "cli/command_registry.h"
#include "files/file_converter.h"
#include "platform/prompter.h"

namespace {

// askYesNo matches this text exactly to choose the --reextract answer and its fallback, and
// runExtract passes this same constant when it asks.
constexpr const char* kReextractQuestion = "Extracted plan files already exist.\r\rDo you want to re-extract?";
// Matched exactly in askYesNo. When this question comes without --split and with no usable
// terminal answer, the answer is Yes.
constexpr const char* kSplitQuestion =
    "The file contains multiple segments.\r\rDo you want to split the segments into files?";
constexpr const char* kInvalidDataFile =
    "Invalid or incompatible data file.\r\rValid file name extensions are .kelpa (raw data) and\r"
    "_[A|B][0|1|A].prf (extracted measurement plan data)";

// Messages to stderr; the two questions answered by option, by the terminal, or by default.
class ExtractPrompter : public platform::IPrompter {
public:
    // Each stays empty unless its option was given. runExtract has already rejected values that
    // are neither yes nor no.
    std::optional<bool> reextract, split;

    void message(const std::string& text, platform::MessageIcon) override {
        std::fprintf(stderr, "%s\n", platform::displayText(text).c_str());
    }
    // Each known question picks its option and its fallback: re-extract falls back to No, split to
    // Yes, and any other question to No. A given option wins over the terminal.
    bool askYesNo(const std::string& text, platform::MessageIcon) override {
        std::optional<bool> given;
        bool fallback = false;
        if (text == kReextractQuestion) {
            given = reextract;
            fallback = false;
        } else if (text == kSplitQuestion) {
            given = split;
            fallback = true;
        }
        if (given) return *given;
        // Without a terminal on stdin the fallback answers, so non-interactive runs keep existing
        // plan files and split segments.
        if (!cli::stdinIsTerminal()) return fallback;
        for (;;) {
            std::fprintf(stderr, "%s [y/n] ", platform::displayText(text).c_str());
            std::fflush(stderr);
            std::string line;
            // End of input answers with the question's fallback, not with No.
            if (!std::getline(std::cin, line)) return fallback;
            if (auto a = cli::parseYesNo(line)) return *a;
        }
    }
};

// Null times and times whose ISO text is empty both print as "-".
std::string timeText(const files::CSystemTime& t) {
    if (t.IsNull()) return "-";
    const std::string s = t.ToIso8601();
    return s.empty() ? "-" : s;
}

// Null or unformattable times become JSON null, so consumers see either a string or null.
nlohmann::json timeJson(const files::CSystemTime& t) {
    if (t.IsNull() || t.ToIso8601().empty()) return nullptr;
    return t.ToIso8601();
}

int runExtract(const std::string& path, const std::string& splitOpt, const std::string& reextractOpt, bool json) {
    ExtractPrompter prompter;
    // Both options are parsed before checking, so a bad value in either one gives the same usage
    // error and status 2.
    if (!splitOpt.empty()) prompter.split = cli::parseYesNo(splitOpt);
    if (!reextractOpt.empty()) prompter.reextract = cli::parseYesNo(reextractOpt);
    if ((!splitOpt.empty() && !prompter.split) || (!reextractOpt.empty() && !prompter.reextract)) {
        std::fprintf(stderr, "tidalis extract: --split and --reextract take yes or no\n");
        return 2;
    }
    platform::ScopedPrompter scoped(prompter);

    using files::CFileConverter;
    files::CDataFileList list;
    if (CFileConverter::IsRawFile(path)) {
        bool extract = true;
        // The question is asked only when plan files already exist. Otherwise extraction runs
        // without asking.
        if (CFileConverter::PlanFilesExist(path))
            extract = platform::prompter().askYesNo(kReextractQuestion, platform::MessageIcon::Question);
        if (extract) {
            CFileConverter converter;
            // A failed extraction returns 1 at once, without the invalid-file message below.
            if (!converter.ExtractPlanFiles(path, list, {})) return 1;
        } else {
            // Answering No re-uses the plan files on disk instead of extracting again.
            CFileConverter::CollectPlanFiles(path, list);
        }
    } else {
        // A plan file lists its siblings (a processed file stands for its plan file).
        std::string name = path;
        // The lowercased copy is used only to search, so ".WPB" matches too. The replacement goes
        // into the original name, which keeps the case of the rest.
        const std::string lowerName = [&] {
            std::string l = name;
            for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return l;
        }();
        // rfind finds the last ".wpb" wherever it stands in the path, not only at the end. For
        // example, "site_A0.WPB" becomes "site_A0.prf".
        const auto wpb = lowerName.rfind(".wpb");
        if (wpb != std::string::npos) name.replace(wpb, 4, ".prf");
        int kind = 0, plan = 0;
        // kind and plan are filled in but not used here. The size check guards the substr, which
        // drops the last 7 characters, e.g. "site_A0.prf" (where "_A0.prf" is 7 characters) gives
        // "site.kelpa".
        if (CFileConverter::ParsePlanEnding(name, kind, plan) && name.size() >= 7)
            CFileConverter::CollectPlanFiles(name.substr(0, name.size() - 7) + ".kelpa", list);
    }
    // Every branch ends here: an unrecognised file, or a raw or plan file with no plan files,
    // gives the invalid-file message and status 1.
    if (list.empty()) {
        platform::prompter().message(kInvalidDataFile, platform::MessageIcon::Error);
        return 1;
    }

    // JSON carries extraCount and the wave flag, which the tab-separated lines leave out.
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : list) {
            out.push_back({{"path", e.path},
                           {"kind", e.kind},
                           {"kindName", files::DataFileKindName(e.kind)},
                           {"plan", e.plan},
                           {"first", timeJson(e.firstTime)},
                           {"last", timeJson(e.lastTime)},
                           {"beams", e.beamCount},
                           {"samples", e.samples},
                           {"interval", e.interval},
                           {"extraCount", e.extraCount},
                           {"wave", e.waveFlag}});
        }
        // dump(2) indents by two spaces. Times use timeJson, so null times become null rather than
        // "-".
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        for (const auto& e : list) {
            std::printf("%s\t%s\tplan=%d\tfirst=%s\tlast=%s\tbeams=%d\tsamples=%d\tinterval=%d\n", e.path.c_str(),
                        files::DataFileKindName(e.kind), e.plan, timeText(e.firstTime).c_str(),
                        timeText(e.lastTime).c_str(), e.beamCount, e.samples, e.interval);
        }
    }
    return 0;
}

const cli::CommandRegistrar registrar("extract", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "extract",
        "Split a raw .kelpa file into plan files (or list the plan files it already has).\n"
        "Without --reextract, existing plan files are re-used unless the question is answered on a\n"
        "terminal; without --split, several segments are split into files unless answered on a terminal.\n"
        "Prints one line per plan file: path, kind, plan, first and last time, beams, samples, interval.");
    auto path = std::make_shared<std::string>();
    auto split = std::make_shared<std::string>();
    auto reextract = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("file", *path, "raw file (.kelpa), or a plan file to list its siblings")->required();
    cmd->add_option("--split", *split, "answer to \"split the segments into files?\" (yes|no; default yes)");
    cmd->add_option("--reextract", *reextract, "answer to \"re-extract?\" when plan files exist (yes|no; default no)");
    cmd->add_flag("--json", *json, "print the plan-file entries as JSON");
    // [=] copies the shared pointers, so the strings and flag CLI11 writes into are still alive
    // when the callback runs.
    return [=]() { return runExtract(*path, *split, *reextract, *json); };
});

} // namespace

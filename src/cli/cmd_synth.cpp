// tidalis synth: writes synthetic raw files (demo data, test fixtures, benchmark inputs).
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/command_registry.h"
#include "platform/prompter.h"
#include "synth/synth.h"

namespace {

// Zero values mean "keep the scenario's setting": runSynth overrides a setting only when the
// matching field is greater than zero.
struct SynthOptions {
    std::string out;
    std::string scenario = "demo";
    uint64_t seed = 1;
    bool list = false;
    std::string duration;
    int interval = 0;
    int cells = 0;
    int beams = 0;
    double sizeMb = 0;
    bool json = false;
};

// "3600", "3600s", "90m", "12h", "3d" -> seconds; nullopt when malformed.
std::optional<int64_t> parseDuration(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t used = 0;
    long long value = 0;
    try {
        // std::stoll skips leading whitespace, accepts a sign and throws when there are no digits
        // or the value is out of range; used receives the number of characters it read.
        value = std::stoll(text, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (value < 0) return std::nullopt;
    // The rest of the text is the unit; "90m" reads as 90 with unit "m" and gives 5400 seconds,
    // and any text other than s, m, h or d fails.
    const std::string unit = text.substr(used);
    int64_t factor = 1;
    if (unit.empty() || unit == "s") factor = 1;
    else if (unit == "m") factor = 60;
    else if (unit == "h") factor = 3600;
    else if (unit == "d") factor = 86400;
    else return std::nullopt;
    // The limit is roughly 100 years and is divided by the factor instead of multiplying value, so
    // the product cannot overflow; with "d" the largest allowed value is 36600.
    if (value > 100ll * 366 * 86400 / factor) return std::nullopt;
    return value * factor;
}

// Names a kind index (0 to 2 in the loops below); any index that is neither averaged nor burst is
// called interleaved.
const char* kindName(int kind) {
    return kind == synth::kKindAverage ? "averaged" : (kind == synth::kKindBurst ? "burst" : "interleaved");
}

// Each segment's stats form a grid of 2 plans by 3 kinds, and combinations with no records are
// left out of "files".
nlohmann::json toJson(const synth::Summary& s, const synth::Deployment& d) {
    nlohmann::json j;
    j["path"] = s.path;
    j["scenario"] = d.scenarioName;
    j["seed"] = d.seed;
    j["bytes"] = s.bytes;
    j["measurementRecords"] = s.measurementRecords;
    j["damagedRecords"] = s.damagedRecords;
    j["garbageBlocks"] = s.garbageBlocks;
    j["truncated"] = s.truncated;
    j["segments"] = nlohmann::json::array();
    for (size_t i = 0; i < s.segments.size(); ++i) {
        const auto& seg = s.segments[i];
        nlohmann::json js;
        js["index"] = i;
        js["textIdentifier"] = seg.textIdentifier;
        js["textRecordOffset"] = seg.textRecordOffset;
        js["configText"] = seg.configText;
        js["files"] = nlohmann::json::array();
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 3; ++k) {
                const auto& st = seg.stats[p][k];
                if (st.records == 0) continue;
                js["files"].push_back({{"plan", p},
                                       {"kind", kindName(k)},
                                       {"records", st.records},
                                       {"bursts", st.bursts},
                                       {"beams", st.beams},
                                       {"cells", st.cells},
                                       {"first", st.first.iso()},
                                       {"last", st.last.iso()}});
            }
        j["segments"].push_back(js);
    }
    return j;
}

// Prints the same summary as toJson for people to read, with one line per plan and kind that has
// records.
void printSummary(const synth::Summary& s, const synth::Deployment& d) {
    std::printf("%s: scenario %s, seed %llu, %llu bytes\n", s.path.c_str(), d.scenarioName.c_str(),
                static_cast<unsigned long long>(d.seed), static_cast<unsigned long long>(s.bytes));
    std::printf("  %llu measurement records, %llu damaged, %llu garbage blocks%s\n",
                static_cast<unsigned long long>(s.measurementRecords),
                static_cast<unsigned long long>(s.damagedRecords),
                static_cast<unsigned long long>(s.garbageBlocks), s.truncated ? ", last record truncated" : "");
    for (size_t i = 0; i < s.segments.size(); ++i) {
        std::printf("  segment %zu (text identifier 0x%02X)\n", i, s.segments[i].textIdentifier);
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 3; ++k) {
                const auto& st = s.segments[i].stats[p][k];
                if (st.records == 0) continue;
                std::printf("    plan %d %-11s %8llu records", p, kindName(k),
                            static_cast<unsigned long long>(st.records));
                // Burst counts are shown only for the burst and interleaved kinds.
                if (k != synth::kKindAverage) std::printf(" in %llu bursts", static_cast<unsigned long long>(st.bursts));
                std::printf(", %u beams x %u cells, %s .. %s\n", st.beams, st.cells, st.first.iso().c_str(),
                            st.last.iso().c_str());
            }
    }
}

int runSynth(const SynthOptions& o) {
    // --list prints the scenarios and ignores every other option, including the missing output
    // file.
    if (o.list) {
        for (const auto& name : synth::scenarioNames())
            std::printf("%-13s %s\n", name.c_str(), synth::scenarioDescription(name).c_str());
        return 0;
    }
    // The output argument is optional in CLI11 so --list can run without it, and it is therefore
    // required here.
    if (o.out.empty()) {
        platform::prompter().message("synth: an output file is required (or --list)", platform::MessageIcon::Error);
        return 2;
    }
    synth::Deployment d;
    // Builds the whole deployment from the scenario name and seed; the overrides below change only
    // what the user set.
    if (!synth::scenario(o.scenario, o.seed, d)) {
        platform::prompter().message("synth: unknown scenario \"" + o.scenario + "\" (see --list)",
                                     platform::MessageIcon::Error);
        return 2;
    }
    if (!o.duration.empty()) {
        auto secs = parseDuration(o.duration);
        if (!secs) {
            platform::prompter().message("synth: bad duration \"" + o.duration + "\" (e.g. 3600, 90m, 12h, 3d)",
                                         platform::MessageIcon::Error);
            return 2;
        }
        // One duration applies to every segment, so the scenario's per-segment lengths are all
        // replaced.
        for (auto& seg : d.segments) seg.durationSeconds = *secs;
    }
    // The interval changes only averaged profiles, while the cell count changes both averaged and
    // burst profiles of every plan.
    for (auto& seg : d.segments)
        for (auto& plan : seg.plans) {
            if (o.interval > 0) plan.average.interval = o.interval;
            if (o.cells > 0) {
                plan.average.cells = o.cells;
                plan.burst.cells = o.cells;
            }
        }
    if (o.beams > 0) d.instrument.headBeams = o.beams;
    // Converts MiB to bytes: 1.5 gives 1572864.
    if (o.sizeMb > 0) d.targetBytes = static_cast<uint64_t>(o.sizeMb * 1048576.0);

    // Validation runs after the overrides so that the combined settings are checked; an empty
    // string means there is no problem.
    const std::string problem = synth::validate(d);
    if (!problem.empty()) {
        platform::prompter().message("synth: " + problem, platform::MessageIcon::Error);
        return 2;
    }
    // Write failures exit with 1, separate from the 2 used for bad options.
    const synth::Summary s = synth::writeRawFile(o.out, d);
    if (!s.ok) {
        platform::prompter().message("synth: " + s.error, platform::MessageIcon::Error);
        return 1;
    }
    if (o.json) std::printf("%s\n", toJson(s, d).dump(2).c_str());
    else printSummary(s, d);
    return 0;
}

const cli::CommandRegistrar registrar("synth", [](CLI::App& app) -> std::function<int()> {
    auto o = std::make_shared<SynthOptions>();
    CLI::App* sub = app.add_subcommand("synth", "Write a synthetic raw file (demo data, test fixtures, benchmarks)");
    sub->add_option("out", o->out, "Output raw file (.kelpa)");
    sub->add_option("--scenario", o->scenario, "Scenario name (see --list)");
    sub->add_option("--seed", o->seed, "Random seed; the same seed gives the same file");
    sub->add_flag("--list", o->list, "List the scenarios");
    sub->add_option("--duration", o->duration, "Duration of every segment: seconds, or with m, h, d");
    // CLI11 rejects zero and negative values for --interval and --size-mb, so the
    // greater-than-zero tests in runSynth only detect options that were not given.
    sub->add_option("--interval", o->interval, "Averaging interval in seconds")->check(CLI::PositiveNumber);
    sub->add_option("--cells", o->cells, "Cells of averaged and burst profiles")->check(CLI::Range(1, 1023));
    sub->add_option("--beams", o->beams, "Head beams (3, 4 or 5)")->check(CLI::Range(3, 5));
    sub->add_option("--size-mb", o->sizeMb, "Keep writing until the file holds this many MiB")->check(CLI::PositiveNumber);
    sub->add_flag("--json", o->json, "Print the summary as JSON");
    return [o]() { return runSynth(*o); };
});

} // namespace

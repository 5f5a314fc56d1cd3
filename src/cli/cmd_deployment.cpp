// tidalis deployment: shows or sets the deployment record of a data set (station, position,
// depths, declination, platform, creator and publisher ...), kept beside the data set in
// "<data set>.deployment.json".
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_registry.h"
#include "deployment/deployment.h"

namespace {

// Filled by CLI parsing; it is held through a shared_ptr so the runner closure returned at
// registration reads the parsed values later.
struct Options {
    std::string file;
    std::vector<std::string> sets;
    bool json = false;
    bool noDefaults = false;   // neither read nor store the user's people fields
};

// Prints the known keys in Keys() order, skipping absent ones, and adds a degrees-and-minutes form
// for latitude and longitude. Keys the record kept but does not use follow, then the IOOS-1.2 gap
// list.
void printText(const deployment::Record& r, const std::filesystem::path& sidecar) {
    std::printf("Deployment record: %s\n", sidecar.string().c_str());
    for (const auto& k : deployment::Keys()) {
        if (!r.Has(k.key)) continue;
        std::string value = r.Display(k.key);
        if (k.kind == deployment::KeyKind::Latitude || k.kind == deployment::KeyKind::Longitude)
            value += " (" + deployment::FormatDegreesMinutes(*r.Number(k.key), k.kind == deployment::KeyKind::Latitude) +
                     ")";
        std::printf("  %-22s %s\n", k.key, value.c_str());
    }
    for (const auto& [key, value] : r.Unknown()) std::printf("  %-22s %s (kept, not used)\n", key.c_str(), value.dump().c_str());
    const auto missing = r.MissingForIoos();
    if (missing.empty()) {
        std::printf("NetCDF exports carry every IOOS-1.2 required attribute.\n");
    } else {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        std::printf("Missing for IOOS-1.2: %s\n", list.c_str());
    }
}

// Returns 1 for a missing data file, a load, set, consistency or save error, and 2 for a malformed
// or unknown --set key. Without --set the record is only loaded and printed.
int runDeployment(const Options& o) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.file, ec)) {
        std::fprintf(stderr, "tidalis deployment: %s: no such data file\n", o.file.c_str());
        return 1;
    }
    const std::filesystem::path sidecar = deployment::SidecarPath(o.file);
    deployment::Record record;
    if (const std::string error = deployment::LoadFile(sidecar, record); !error.empty()) {
        std::fprintf(stderr, "tidalis deployment: %s\n", error.c_str());
        return 1;
    }
    // Defaults apply only when no sidecar exists yet, so an existing record is never filled from
    // the user's people fields. A failure there is only a warning.
    if (!o.sets.empty()) {
        // A new record starts from the user's people fields.
        if (!o.noDefaults && !std::filesystem::exists(sidecar, ec)) {
            if (const std::string error = deployment::ApplyDefaults(record); !error.empty())
                std::fprintf(stderr, "tidalis deployment: warning: defaults not used: %s\n", error.c_str());
        }
        // Any error inside this loop returns before SaveFile, so none of the sets given in the
        // call reach the file.
        for (const std::string& s : o.sets) {
            // The split is at the first '=', so a value may itself contain '='. A leading '='
            // (empty key) is rejected, while an empty value goes to Set as an empty string.
            const size_t eq = s.find('=');
            if (eq == std::string::npos || eq == 0) {
                std::fprintf(stderr, "tidalis deployment: --set takes KEY=VALUE, got \"%s\"\n", s.c_str());
                return 2;
            }
            const std::string key = s.substr(0, eq);
            // An unknown key prints every valid key and exits with 2.
            if (!deployment::FindKey(key)) {
                std::string keys;
                for (const auto& k : deployment::Keys()) keys += (keys.empty() ? "" : ", ") + std::string(k.key);
                std::fprintf(stderr, "tidalis deployment: %s: not a deployment key (keys: %s)\n", key.c_str(),
                             keys.c_str());
                return 2;
            }
            // Instrument depth and height above the bottom: the one set last counts.
            if (key == "instrument_depth") record.Remove("height_above_bottom");
            if (key == "height_above_bottom") record.Remove("instrument_depth");
            if (const std::string error = record.Set(key, s.substr(eq + 1)); !error.empty()) {
                std::fprintf(stderr, "tidalis deployment: %s\n", error.c_str());
                return 1;
            }
        }
        // Consistency is checked only after all sets, so related keys may be given in any order
        // within one call.
        if (const std::string error = record.CheckConsistency(); !error.empty()) {
            std::fprintf(stderr, "tidalis deployment: %s\n", error.c_str());
            return 1;
        }
        if (const std::string error = deployment::SaveFile(sidecar, record); !error.empty()) {
            std::fprintf(stderr, "tidalis deployment: %s\n", error.c_str());
            return 1;
        }
        // Defaults are saved from the final record after the sidecar is written and are skipped
        // with --no-defaults. A failure only warns, so the exit status stays 0.
        if (const std::string error = o.noDefaults ? std::string() : deployment::SaveDefaults(record); !error.empty())
            std::fprintf(stderr, "tidalis deployment: warning: defaults not saved: %s\n", error.c_str());
    }
    // The record is printed whether or not it changed.
    if (o.json) {
        std::printf("%s\n", record.ToJson().dump(2).c_str());
    } else {
        printText(record, sidecar);
    }
    return 0;
}

const cli::CommandRegistrar registrar("deployment", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "deployment",
        "Show or set the deployment record of a data set: what the instrument cannot know (station, position,\n"
        "  depths, magnetic declination, platform, creator, publisher, licence). It is kept beside the data set\n"
        "  as <data set>.deployment.json; NetCDF exports, header files and the program's properties use it.");
    auto o = std::make_shared<Options>();
    cmd->add_option("file", o->file, "any file of the data set (.kelpa, .prf, .wpb)")->required();
    // expected(1) with TakeAll gives each --set exactly one value and gathers every repetition in
    // order.
    cmd->add_option("--set", o->sets,
                    "KEY=VALUE (repeatable; an empty VALUE removes the key). Keys: station_id, station_name,\n"
                    "latitude, longitude (degrees, or degrees and minutes with N/S/E/W), water_depth,\n"
                    "instrument_depth or height_above_bottom (m), magnetic_declination (deg, east +), platform,\n"
                    "platform_name, creator_* and publisher_* (name, institution, email, url, country, sector),\n"
                    "license, naming_authority, id, infoUrl, project, keywords, comment")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cmd->add_flag("--json", o->json, "print the record as JSON (the file's own form)");
    cmd->add_flag("--no-defaults", o->noDefaults,
                  "neither start a new record from your people fields nor remember them (scripts, demos)");
    // The closure shares ownership of the Options, so they outlive this registration lambda.
    return [o]() { return runDeployment(*o); };
});

} // namespace

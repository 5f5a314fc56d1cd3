/*
 * Turns a deployment record into what a NetCDF export needs: the Conventions string, a list of
 * global attributes and the station identifier. GlobalAttributes walks the known keys in a fixed
 * order and then the record's unknown keys. A name that is reserved, or that an earlier step has
 * already emitted, is skipped, so the first source of a name wins. Conventions claims IOOS-1.2
 * only when the record reports no missing IOOS key.
 */
#include "deployment/netcdf_attributes.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace deployment {

namespace {

// A netCDF name: a letter or "_", then letters, digits and "_.-@+".
bool validName(const std::string& n) {
    // The first character is tested on its own because digits and the punctuation are allowed only
    // after it: "2nd" and ".x" fail, "_x" passes.
    if (n.empty() || !(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
    return std::all_of(n.begin(), n.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '@' || c == '+';
    });
}

// Example: "ST01" passes, while "ST-01" and the empty text fail.
bool alphanumeric(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c); });
}

} // namespace

std::string Conventions(const Record& record) {
    return record.MissingForIoos().empty() ? kConventionsIoos : kConventionsCf;
}

std::vector<Attribute> GlobalAttributes(const Record& record, const std::vector<std::string>& reserved) {
    std::vector<Attribute> out;
    // Checking `out` as well as `reserved` means a later source of the same name is dropped; for
    // example, an unknown key "comment" loses to the record's comment.
    const auto taken = [&](const std::string& name) {
        if (std::find(reserved.begin(), reserved.end(), name) != reserved.end()) return true;
        return std::any_of(out.begin(), out.end(), [&](const Attribute& a) { return a.name == name; });
    };
    const auto text = [&](const std::string& name, const std::string& key) {
        if (const auto v = record.Text(key); v && !taken(name)) out.push_back({name, *v});
    };
    const auto number = [&](const std::string& name, std::optional<double> v) {
        if (v && !taken(name)) out.push_back({name, *v});
    };

    // Each of these keys is written under its own name.
    for (const char* key : {"id", "naming_authority", "infoUrl", "license", "project", "keywords"}) text(key, key);
    for (const char* who : {"creator", "publisher"})
        for (const char* field : {"name", "institution", "email", "url", "country", "sector"}) {
            const std::string key = std::string(who) + "_" + field;
            text(key, key);
        }
    // The creator_institution attribute was already pushed by the loop above, so both it and
    // institution carry the same text.
    text("institution", "creator_institution");
    text("platform", "platform");
    text("platform_name", "platform_name");
    if (record.Has("platform") && !taken("platform_vocabulary"))
        out.push_back({"platform_vocabulary", std::string(kPlatformVocabularyUrl)});
    // The profile accepts letters and digits only here.
    if (const auto id = record.Text("station_id"); id && alphanumeric(*id) && !taken("platform_id"))
        out.push_back({"platform_id", *id});
    text("station_name", "station_name");
    // A moored station is a single point, so min and max carry the same value, and the units are
    // added only together with a value.
    if (const auto lat = record.Number("latitude")) {
        number("geospatial_lat_min", lat);
        number("geospatial_lat_max", lat);
        if (!taken("geospatial_lat_units")) out.push_back({"geospatial_lat_units", std::string("degrees_north")});
    }
    if (const auto lon = record.Number("longitude")) {
        number("geospatial_lon_min", lon);
        number("geospatial_lon_max", lon);
        if (!taken("geospatial_lon_units")) out.push_back({"geospatial_lon_units", std::string("degrees_east")});
    }
    number("water_depth_m", record.Number("water_depth"));
    // InstrumentDepth can derive the depth from the water depth minus the height above the bottom,
    // so instrument_depth_m can appear even when only those two keys are set.
    number("instrument_depth_m", record.InstrumentDepth());
    number("height_above_bottom_m", record.Number("height_above_bottom"));
    number("magnetic_declination_degree", record.Number("magnetic_declination"));
    text("comment", "comment");

    // Unknown keys come last, so they never displace a known attribute; JSON values that are
    // neither strings nor numbers (arrays, objects, booleans, null) are dropped.
    for (const auto& [key, value] : record.Unknown()) {
        if (!validName(key) || taken(key)) continue;
        if (value.is_string()) out.push_back({key, value.get<std::string>()});
        else if (value.is_number()) out.push_back({key, value.get<double>()});
    }
    return out;
}

// The fallback is used only when neither key has text.
std::string StationId(const Record& record, const std::string& fallback) {
    if (const auto s = record.Text("station_id")) return *s;
    if (const auto s = record.Text("id")) return *s;
    return fallback;
}

} // namespace deployment

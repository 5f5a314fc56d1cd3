#pragma once
// What a deployment record gives a NetCDF export: the Conventions it can claim, the global
// attributes (ACDD / IOOS names) and the station's identifier. No file access here: the
// export writes these with the netCDF library.
#include <string>
#include <variant>
#include <vector>

#include "deployment/deployment.h"

namespace deployment {

inline constexpr const char* kConventionsCf = "CF-1.8, ACDD-1.3";
inline constexpr const char* kConventionsIoos = "CF-1.8, ACDD-1.3, IOOS-1.2";
// The standard-name table that holds every standard name the export uses.
inline constexpr const char* kStandardNameVocabulary = "CF Standard Name Table v79";

struct Attribute {
    std::string name;
    std::variant<std::string, double> value;
};

// kConventionsIoos when every IOOS-1.2 field is known (Record::MissingForIoos() is empty),
// else kConventionsCf.
std::string Conventions(const Record& record);

// Global attributes in file order: the record's values under their ACDD / IOOS names,
// institution, platform_vocabulary, platform_id, geospatial_lat/lon_*, the station's depths and
// declination, then the record's unknown keys whose values are texts or numbers (so that
// "references", "wmo_platform_code" or "contributor_name" written into the file by hand reach
// the export). Names in `reserved` (the export's own attributes) are left out.
std::vector<Attribute> GlobalAttributes(const Record& record, const std::vector<std::string>& reserved);

// The station's identifier: station_id, else id, else `fallback`.
std::string StationId(const Record& record, const std::string& fallback);

} // namespace deployment

/*
 * Writes the CF discrete-sampling-geometry scaffolding of a one-station NetCDF export through the
 * netCDF C library. DefineGeometry, DescribeVariable and WriteGlobalAttributes run in define mode.
 * DefineGeometry fills a GeometryIds with the variable ids and with the position string that
 * DescribeVariable appends to each data variable's coordinates. WriteGeometryValues later uses the
 * same ids in data mode to store the values. Each function returns the first status other than
 * NC_NOERR and leaves the remaining steps undone.
 */
#include "deployment/netcdf_geometry.h"

#include <netcdf.h>

#include <algorithm>
#include <vector>

#include "deployment/netcdf_attributes.h"

namespace deployment {

namespace {

// The length is the string's size, so no trailing NUL is stored.
int text(int nc, int var, const char* name, const std::string& value) {
    return nc_put_att_text(nc, var, name, value.size(), value.c_str());
}

// Runs the steps in order and stops at the first error.
template <typename... F>
int steps(F&&... f) {
    // The fold expression calls the lambdas left to right; once status holds an error, the
    // remaining lambdas are not called.
    int status = NC_NOERR;
    ((status == NC_NOERR ? (status = f(), 0) : 0), ...);
    return status;
}

} // namespace

int DefineGeometry(int nc, int timeDim, std::size_t timeChunk, int deflateLevel, const Record& record,
                   const std::string& station, GeometryIds& ids) {
    // The station's identifier as characters (station, name_strlen): what every reader takes.
    int dims[2] = {-1, -1};
    // name_strlen is at least 1 because a length of 0 would make it an unlimited dimension
    // (NC_UNLIMITED is 0).
    int status = steps([&] { return nc_def_dim(nc, "station", 1, &dims[0]); },
                       [&] { return nc_def_dim(nc, "name_strlen", std::max<size_t>(1, station.size()), &dims[1]); },
                       [&] { return nc_def_var(nc, "station", NC_CHAR, 2, dims, &ids.station); },
                       [&] { return text(nc, ids.station, "cf_role", "timeseries_id"); },
                       [&] {
                           // long_name falls back to "station" when the record has no
                           // station_name.
                           const auto name = record.Text("station_name");
                           return text(nc, ids.station, "long_name", name ? *name : std::string("station"));
                       },
                       [&] { return text(nc, ids.station, "coverage_content_type", "referenceInformation"); },
                       [&] { return nc_def_var(nc, "profile", NC_INT, 1, &timeDim, &ids.profile); },
                       [&] { return nc_def_var_chunking(nc, ids.profile, NC_CHUNKED, &timeChunk); },
                       [&] {
                           // A level of 0 or below skips compression; higher levels are capped at
                           // 9, with shuffle on.
                           return deflateLevel > 0 ? nc_def_var_deflate(nc, ids.profile, 1, 1, std::min(deflateLevel, 9))
                                                   : NC_NOERR;
                       },
                       [&] { return text(nc, ids.profile, "cf_role", "profile_id"); },
                       [&] { return text(nc, ids.profile, "long_name", "profile number (index of the time step)"); },
                       [&] { return text(nc, ids.profile, "coverage_content_type", "referenceInformation"); });
    if (status != NC_NOERR) return status;

    // Latitude and longitude share one description; each becomes a scalar double variable, defined
    // only when its key is set.
    struct Axis {
        const char* key;
        const char* name;
        const char* units;
        const char* axis;
        int* id;
    } axes[] = {{"latitude", "latitude", "degrees_north", "Y", &ids.latitude},
                {"longitude", "longitude", "degrees_east", "X", &ids.longitude}};
    for (const Axis& a : axes) {
        if (!record.Has(a.key)) continue;
        status = steps([&] { return nc_def_var(nc, a.name, NC_DOUBLE, 0, nullptr, a.id); },
                       [&] { return text(nc, *a.id, "standard_name", a.name); },
                       [&] { return text(nc, *a.id, "long_name", std::string("station ") + a.name); },
                       [&] { return text(nc, *a.id, "units", a.units); },
                       [&] { return text(nc, *a.id, "axis", a.axis); },
                       [&] { return text(nc, *a.id, "coverage_content_type", "coordinate"); });
        if (status != NC_NOERR) return status;
        // Example: with both keys set this builds "latitude" and then "latitude longitude"; with
        // only longitude set it is "longitude".
        ids.position += (ids.position.empty() ? "" : " ") + std::string(a.name);
    }
    return NC_NOERR;
}

int DescribeVariable(int nc, int var, const GeometryIds& ids, const std::string& axes, const char* coverage) {
    // Example: axes "time cell" with position "latitude longitude" give "time cell latitude
    // longitude"; with no position the axes stand alone.
    const std::string coordinates = ids.position.empty() ? axes : axes + " " + ids.position;
    return steps([&] { return text(nc, var, "coordinates", coordinates); },
                 [&] { return text(nc, var, "platform", "station"); },
                 [&] { return text(nc, var, "coverage_content_type", coverage); });
}

int WriteGlobalAttributes(int nc, const Record& record) {
    // The four fixed attributes come first. A later entry of the same name, such as an unknown
    // record key "Conventions", then finds the attribute already written and is skipped.
    std::vector<Attribute> attributes = {{"Conventions", Conventions(record)},
                                         {"featureType", std::string("timeSeriesProfile")},
                                         {"cdm_data_type", std::string("TimeSeriesProfile")},
                                         {"standard_name_vocabulary", std::string(kStandardNameVocabulary)}};
    for (Attribute& a : GlobalAttributes(record, {})) attributes.push_back(std::move(a));
    int status = NC_NOERR;
    for (const Attribute& a : attributes) {
        int id = -1;
        // A successful lookup means the attribute exists, whether the export wrote it earlier or
        // an earlier entry of this list did.
        if (nc_inq_attid(nc, NC_GLOBAL, a.name.c_str(), &id) == NC_NOERR) continue;   // the export's own
        if (const auto* s = std::get_if<std::string>(&a.value)) status = text(nc, NC_GLOBAL, a.name.c_str(), *s);
        else status = nc_put_att_double(nc, NC_GLOBAL, a.name.c_str(), NC_DOUBLE, 1, &std::get<double>(a.value));
        if (status != NC_NOERR) return status;
    }
    return NC_NOERR;
}

int WriteGeometryValues(int nc, const GeometryIds& ids, std::size_t points, const Record& record,
                        const std::string& station) {
    const size_t start[2] = {0, 0}, count[2] = {1, station.size()};
    // An empty identifier writes nothing, leaving the station row at its fill value.
    int status = station.empty() ? NC_NOERR : nc_put_vara_text(nc, ids.station, start, count, station.data());
    if (status != NC_NOERR) return status;
    if (points > 0) {
        // Profile numbers are one-based: 3 points give 1, 2, 3.
        std::vector<int> numbers(points);
        for (size_t i = 0; i < points; ++i) numbers[i] = static_cast<int>(i + 1);
        if ((status = nc_put_var_int(nc, ids.profile, numbers.data())) != NC_NOERR) return status;
    }
    for (const auto& [key, id] : {std::pair<const char*, int>{"latitude", ids.latitude}, {"longitude", ids.longitude}}) {
        // A negative id means DefineGeometry left that axis undefined because its key was unset.
        if (id < 0) continue;
        const double v = *record.Number(key);
        if ((status = nc_put_var_double(nc, id, &v)) != NC_NOERR) return status;
    }
    return NC_NOERR;
}

} // namespace deployment

#pragma once
// A NetCDF export as a CF discrete sampling geometry of one moored station
// (featureType "timeSeriesProfile", orthogonal multidimensional form): the station variable,
// the profile number per time step, latitude and longitude when known, the attributes every
// data variable carries, and the global attributes of the deployment record.
//
// Every function returns the netCDF library's status (NC_NOERR or the first error); the file
// must be in define mode, except for WriteGeometryValues().
#include <cstddef>
#include <string>

#include "deployment/deployment.h"

namespace deployment {

struct GeometryIds {
    int station = -1, profile = -1, latitude = -1, longitude = -1;
    // The data variables' `coordinates` beyond their own axes: "latitude longitude" when known.
    std::string position;
};

// Defines station(station = 1, name_strlen) for the identifier `station` (see StationId()),
// profile(time), latitude and longitude. `timeChunk` and `deflateLevel` (0 = none) are the time
// variable's.
int DefineGeometry(int nc, int timeDim, std::size_t timeChunk, int deflateLevel, const Record& record,
                   const std::string& station, GeometryIds& ids);

// `coordinates` (the variable's own `axes`, e.g. "time cell", then the position), `platform` =
// "station" and `coverage_content_type`.
int DescribeVariable(int nc, int var, const GeometryIds& ids, const std::string& axes, const char* coverage);

// featureType, Conventions, standard_name_vocabulary, cdm_data_type and the record's global
// attributes; an attribute the file already has is kept as it is.
int WriteGlobalAttributes(int nc, const Record& record);

// Values of the station, profile and position variables (data mode).
int WriteGeometryValues(int nc, const GeometryIds& ids, std::size_t points, const Record& record,
                        const std::string& station);

} // namespace deployment

#pragma once
// tidalis export-netcdf --qc: the export of a loaded document with the QARTOD flags of a
// configuration (or the built-in set) added as ancillary variables.
#include <filesystem>
#include <string>

#include "cli/document_load.h"
#include "netcdf/netcdf_export.h"

namespace cli {

// Checks the configuration (nothing is loaded on a bad one), loads `file`, runs the tests,
// writes the export beside `out` under a temporary name, adds the flags and renames it to `out`.
// `config` empty: the built-in set. Returns the exit status after a message on failure; no
// file is left behind then.
int ExportNetCdfWithQc(const std::string& file, const ViewOptions& view, const std::filesystem::path& out,
                       const exporting::NetCdfExportOptions& options, const std::string& config);

} // namespace cli

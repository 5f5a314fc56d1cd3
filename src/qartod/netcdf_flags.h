#pragma once
// QARTOD flags as IOOS-style ancillary variables of a NetCDF file the export has written: per
// configured variable one byte variable per test on the variable's own dimensions and one
// aggregate, each with flag_values, flag_meanings, flag_methods, references and the test's
// thresholds; the data variable names them in ancillary_variables.
#include <string>
#include <vector>

#include "qartod/run.h"

namespace qartod {

// Name of a flag variable: "speed_qartod_gross_range_test", "speed_qartod_aggregate".
std::string FlagVariableName(const std::string& variable, const std::string& test);

// Adds the flags of `results` to the NetCDF-4 file at `path`, whose
// dimensions (time, beam, cell) and data variables they must match. False with `error` (the
// path and the reason) on failure; the file is then to be discarded.
bool WriteNetCdfFlags(const std::string& path, const Results& results, std::string& error);

} // namespace qartod

// Writing QARTOD flags into a NetCDF file.
#include "qartod/netcdf_flags.h"

#include <netcdf.h>

#include <cstring>

namespace qartod {

namespace {

// check throws this for any failing netCDF call. It carries the status and a short label of the
// step, so every failure unwinds to the one handler in WriteNetCdfFlags, which builds the message.
struct NcError {
    int status;
    std::string what;
};

void check(int status, const std::string& what) {
    if (status != NC_NOERR) throw NcError{status, what};
}

// Tests whose flag has a CF standard name of its own ("<test>_quality_flag") give null; the
// others are plain status flags.
const char* standardName(const std::string& test) {
    // A test outside this list gets "status_flag". When this returns null, the caller writes test
    // + "_quality_flag", such as "spike_test_quality_flag".
    static const char* kNamed[] = {"gross_range_test", "climatology_test", "spike_test", "rate_of_change_test",
                                   "flat_line_test", "attenuated_signal_test"};
    for (const char* n : kNamed)
        if (test == n) return nullptr;
    return "status_flag";
}

void text(int nc, int var, const char* name, const std::string& value) {
    // The length is value.size(), so no terminating null is stored. The attribute name doubles as
    // the label in an error message.
    check(nc_put_att_text(nc, var, name, value.size(), value.c_str()), name);
}

// The test's parameters as attributes: numbers as doubles, spans as two doubles, words as
// text, climatology windows as their JSON text.
void paramAttributes(int nc, int var, const TestConfig& t) {
    // ordered_json keeps insertion order, so the attributes follow the order in which the
    // parameters were given.
    for (auto it = t.params.begin(); it != t.params.end(); ++it) {
        const std::string& key = it.key();
        const nlohmann::ordered_json& v = it.value();
        if (v.is_number()) {
            const double d = v.get<double>();
            check(nc_put_att_double(nc, var, key.c_str(), NC_DOUBLE, 1, &d), key);
        } else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
            const double d[2] = {v[0].get<double>(), v[1].get<double>()};
            check(nc_put_att_double(nc, var, key.c_str(), NC_DOUBLE, 2, d), key);
        } else if (v.is_string()) {
            text(nc, var, key.c_str(), v.get<std::string>());
        } else {
            text(nc, var, key.c_str(), v.dump());
        }
    }
    // The whole parameter set is also stored as JSON keyed by the test name, such as
    // {"gross_range_test":{"fail_span":[0,2.5]}}.
    nlohmann::ordered_json config;
    config[t.definition->name] = t.params;
    text(nc, var, "test_configuration", config.dump());
}

// Cell-major flags (beam, cell, point) into the file's order (point, beam, cell).
std::vector<signed char> fileOrder(const VariableResult& v, const std::vector<Flag>& flags) {
    // Take beams 1, cells 2, points 3, which gives series 2. Source index s*3+p goes to p*2+s, so
    // cell 1's point 0 (source 3) lands at index 1. Flag values up to 9 fit a signed char.
    std::vector<signed char> out(flags.size());
    const std::size_t series = static_cast<std::size_t>(v.beams) * v.cells;
    for (std::size_t s = 0; s < series; ++s) {
        const Flag* src = flags.data() + s * v.points;
        for (std::size_t p = 0; p < v.points; ++p) out[p * series + s] = static_cast<signed char>(src[p]);
    }
    return out;
}

} // namespace

std::string FlagVariableName(const std::string& variable, const std::string& test) {
    return variable + "_qartod_" + test;
}

bool WriteNetCdfFlags(const std::string& path, const Results& results, std::string& error) {
    int nc = -1;
    try {
        // Variables and attributes can only be added in define mode. nc_enddef below leaves it
        // before any flag data is written.
        check(nc_open(path.c_str(), NC_WRITE, &nc), "open");
        check(nc_redef(nc), "define mode");
        int timeDim, beamDim, cellDim;
        check(nc_inq_dimid(nc, "time", &timeDim), "dimension time");
        check(nc_inq_dimid(nc, "beam", &beamDim), "dimension beam");
        check(nc_inq_dimid(nc, "cell", &cellDim), "dimension cell");
        // For per-beam variables, the file's beam length must equal the result's beams (checked
        // below), or fileOrder's layout would not fit the variable.
        std::size_t fileBeams = 0;
        check(nc_inq_dimlen(nc, beamDim, &fileBeams), "dimension beam");
        // Data writes wait until define mode ends, so each defined flag variable is remembered
        // with the result and flag array it will take.
        struct Pending {
            int var;
            const VariableResult* result;
            const std::vector<Flag>* flags;
        };
        std::vector<Pending> pending;
        for (const VariableResult& v : results.variables) {
            const std::string name = v.variable->name;
            int dataVar;
            check(nc_inq_varid(nc, name.c_str(), &dataVar), "variable " + name);
            // Dimensions follow the variable's shape: (time), (time, cell) or (time, beam, cell).
            // This matches the point-major layout that fileOrder produces.
            std::vector<int> dims = {timeDim};
            if (v.variable->shape == Shape::TimeBeamCell) {
                dims.push_back(beamDim);
                if (fileBeams != v.beams) throw NcError{NC_EBADDIM, "beams of " + name};
            }
            if (v.variable->shape != Shape::Time) dims.push_back(cellDim);
            std::string ancillary;
            std::size_t length = 0;
            // An existing ancillary_variables list is read and then extended, so names already
            // there stay. An absent or empty attribute leaves the list empty.
            if (nc_inq_attlen(nc, dataVar, "ancillary_variables", &length) == NC_NOERR && length > 0) {
                ancillary.resize(length);
                check(nc_get_att_text(nc, dataVar, "ancillary_variables", ancillary.data()), "ancillary_variables");
            }
            // This is called once per test with its configuration and once with null for the
            // aggregate. A null t selects the aggregate's names and lists the test variables in
            // place of parameters.
            auto define = [&](const std::string& test, const std::vector<Flag>& flags, const TestConfig* t) {
                const std::string flagName = FlagVariableName(name, test);
                int var;
                check(nc_def_var(nc, flagName.c_str(), NC_BYTE, static_cast<int>(dims.size()), dims.data(), &var),
                      "variable " + flagName);
                // Shuffle is off and deflate is at level 1. The fill value kMissing makes any
                // point never written read back as MISSING.
                check(nc_def_var_deflate(nc, var, 0, 1, 1), "compression of " + flagName);
                const signed char fill = static_cast<signed char>(kMissing);
                check(nc_def_var_fill(nc, var, 0, &fill), "fill value of " + flagName);
                // A test in standardName's list gets "<test>_quality_flag" and any other test gets
                // "status_flag". The aggregate gets "aggregate_quality_flag".
                const char* listed = t ? standardName(test) : nullptr;
                text(nc, var, "standard_name",
                     listed ? std::string(listed) : t ? test + "_quality_flag" : std::string("aggregate_quality_flag"));
                text(nc, var, "long_name",
                     t ? std::string("QARTOD ") + t->definition->name + " flag of " + name
                       : "QARTOD aggregate flag of " + name + " (the worst of its tests)");
                signed char values[5];
                for (int k = 0; k < 5; ++k) values[k] = static_cast<signed char>(kFlagValues[k]);
                check(nc_put_att_schar(nc, var, "flag_values", NC_BYTE, 5, values), "flag_values");
                text(nc, var, "flag_meanings", kFlagMeanings);
                text(nc, var, "flag_methods", t ? t->definition->method : "qartod_aggregate");
                text(nc, var, "references", kManualReference);
                text(nc, var, "coverage_content_type", "qualityInformation");
                if (t) {
                    // A test whose manualNumber is zero or less gets no qartod_test_number
                    // attribute.
                    if (t->definition->manualNumber > 0) {
                        const int n = t->definition->manualNumber;
                        check(nc_put_att_int(nc, var, "qartod_test_number", NC_INT, 1, &n), "qartod_test_number");
                    }
                    paramAttributes(nc, var, *t);
                } else {
                    std::string tests;
                    for (const TestResult& tr : v.tests)
                        tests += (tests.empty() ? "" : " ") + FlagVariableName(name, tr.test.definition->name);
                    text(nc, var, "ancillary_variables", tests);
                }
                // Each flag name is added to the data variable's list. The list is written once,
                // after the aggregate, below.
                ancillary += (ancillary.empty() ? "" : " ") + flagName;
                pending.push_back({var, &v, &flags});
            };
            for (const TestResult& tr : v.tests) define(tr.test.definition->name, tr.flags, &tr.test);
            define("aggregate", v.aggregate, nullptr);
            text(nc, dataVar, "ancillary_variables", ancillary);
        }
        check(nc_enddef(nc), "definitions");
        for (const Pending& p : pending) {
            // With no points there is nothing to put, and the variable keeps its fill value.
            if (p.result->points == 0) continue;
            const std::vector<signed char> data = fileOrder(*p.result, *p.flags);
            check(nc_put_var_schar(nc, p.var, data.data()), "flags");
        }
        check(nc_close(nc), "close");
        return true;
    } catch (const NcError& e) {
        // The message joins the path, the failing step's label and netCDF's text for the status,
        // such as "out.nc: dimension beam: …".
        if (nc >= 0) nc_close(nc);
        error = path + ": " + e.what + ": " + nc_strerror(e.status);
        return false;
    }
}

} // namespace qartod

// tidalis export-netcdf --qc: the flags in the file, read back with the netCDF library, equal
// those of tidalis qc, with the IOOS attributes and the thresholds; a bad configuration leaves
// no file.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qartod/netcdf_flags.h"
#include "support/plan_fixture.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

std::string textAttribute(int nc, int var, const char* name) {
    std::size_t n = 0;
    if (nc_inq_attlen(nc, var, name, &n) != NC_NOERR) return "<none>";
    std::string s(n, '\0');
    nc_get_att_text(nc, var, name, s.data());
    return s;
}

// Returns an empty vector when the attribute is absent. The library converts the stored values to
// double.
std::vector<double> numberAttribute(int nc, int var, const char* name) {
    std::size_t n = 0;
    if (nc_inq_attlen(nc, var, name, &n) != NC_NOERR) return {};
    std::vector<double> v(n);
    nc_get_att_double(nc, var, name, v.data());
    return v;
}

class QcNetCdf : public testsupport::ExtractedPlanSuite<QcNetCdf, 3> {
protected:
    static testsupport::CommandResult run(const std::string& args) { return testsupport::runTidalis(*dir_, args); }
};

} // namespace

TEST_F(QcNetCdf, FlagsReadBackEqualTheCommandLines) {
    // Tests of every kind: per cell, per beam, per step, and a test on a variable of time alone.
    const fs::path config = dir_->path() / "qc.yaml";
    // The configuration holds speed tests per cell, an amplitude test per beam and cell, and a
    // pitch test on time alone. The export and the qc command read the same file, so their flags
    // must agree element for element.
    std::ofstream(config) << "speed:\n  qartod:\n    gross_range_test: {fail_span: [0, 2.5], suspect_span: [0, 0.5]}\n"
                             "    correlation_magnitude_test: {fail_threshold: 40, suspect_threshold: 70}\n"
                             "    spike_test: {suspect_threshold: 0.05, fail_threshold: 0.2}\n"
                             "    tilt_test: {suspect_threshold: 2, fail_threshold: 15}\n"
                             "amplitude_beam:\n  qartod:\n    rate_of_change_test: {threshold: 0.01}\n"
                             "pitch:\n  qartod:\n    flat_line_test: {tolerance: 0.01, suspect_threshold: 180, "
                             "fail_threshold: 600}\n";
    const fs::path nc = dir_->path() / "site.nc";
    const auto exported = run("export-netcdf " + plan_ + " --out " + nc.string() + " --qc " + config.string());
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto qc = run("qc " + plan_ + " --config " + config.string() + " --format json");
    ASSERT_EQ(qc.status, 0) << qc.err;
    const auto j = nlohmann::json::parse(qc.out);
    // rows holds one entry per point and cell, ordered point-major.
    const std::size_t points = j["points"], cells = j["cells"];
    const auto& rows = j["rows"];
    ASSERT_EQ(rows.size(), points * cells);

    int id = -1;
    ASSERT_EQ(nc_open(nc.string().c_str(), NC_NOWRITE, &id), NC_NOERR);
    std::size_t beams = 0;
    int beamDim = -1;
    ASSERT_EQ(nc_inq_dimid(id, "beam", &beamDim), NC_NOERR);
    // The beam count sizes the rank-3 flag arrays.
    nc_inq_dimlen(id, beamDim, &beams);

    struct Check {
        const char* variable;
        const char* test;
        int rank;   // 1 time, 2 time x cell, 3 time x beam x cell
    } checks[] = {
        {"speed", "gross_range_test", 2},         {"speed", "correlation_magnitude_test", 2},
        {"speed", "spike_test", 2},               {"speed", "tilt_test", 2},
        {"speed", "aggregate", 2},                {"amplitude_beam", "rate_of_change_test", 3},
        {"amplitude_beam", "aggregate", 3},       {"pitch", "flat_line_test", 1},
        {"pitch", "aggregate", 1},
    };
    for (const Check& c : checks) {
        const std::string name = qartod::FlagVariableName(c.variable, c.test);
        int var = -1;
        ASSERT_EQ(nc_inq_varid(id, name.c_str(), &var), NC_NOERR) << name;
        int rank = 0;
        nc_inq_varndims(id, var, &rank);
        ASSERT_EQ(rank, c.rank) << name;
        // Number of flags per time step: 1, the cell count, or beams times cells.
        const std::size_t perPoint = c.rank == 1 ? 1 : c.rank == 2 ? cells : beams * cells;
        std::vector<signed char> flags(points * perPoint);
        ASSERT_EQ(nc_get_var_schar(id, var, flags.data()), NC_NOERR) << name;
        std::size_t differ = 0;
        for (std::size_t p = 0; p < points; ++p)
            for (std::size_t cell = 0; cell < cells; ++cell) {
                const auto& row = rows[p * cells + cell];
                // Rank-1 flags are compared against every cell row of their point, since the JSON
                // repeats the time-only flag on each. Rank-3 flags have one JSON key per beam,
                // suffixed .beam1 upwards.
                for (std::size_t b = 0; b < (c.rank == 3 ? beams : 1); ++b) {
                    std::string key = std::string(c.variable) + "." + c.test;
                    if (c.rank == 3) key += ".beam" + std::to_string(b + 1);
                    // Flat index in a time × beam × cell array. With 4 beams and 10 cells, point
                    // 1, beam 2 and cell 3 give 40 + 20 + 3 = 63.
                    const std::size_t at = p * perPoint + (c.rank == 1 ? 0 : c.rank == 2 ? cell : b * cells + cell);
                    differ += row[key].get<int>() != flags[at];
                }
            }
        EXPECT_EQ(differ, 0u) << name;

        // IOOS attributes.
        std::vector<signed char> values(5);
        ASSERT_EQ(nc_get_att_schar(id, var, "flag_values", values.data()), NC_NOERR);
        // flag_values and flag_meanings list the same five flags in the same order.
        EXPECT_EQ(values, (std::vector<signed char>{1, 2, 3, 4, 9})) << name;
        EXPECT_EQ(textAttribute(id, var, "flag_meanings"), "PASS NOT_EVALUATED SUSPECT FAIL MISSING");
        EXPECT_NE(textAttribute(id, var, "references").find("version 2.1"), std::string::npos);
        const std::string method = textAttribute(id, var, "flag_methods");
        if (std::string(c.test) == "aggregate") {
            EXPECT_EQ(method, "qartod_aggregate");
            EXPECT_EQ(textAttribute(id, var, "standard_name"), "aggregate_quality_flag");
        } else {
            // The method is "qartod_" plus the test name without its five-character "_test", so
            // gross_range_test gives qartod_gross_range.
            EXPECT_EQ(method, "qartod_" + std::string(c.test).substr(0, std::string(c.test).size() - 5)) << name;
        }
    }

    // The thresholds as attributes, and the data variables naming their flags.
    int gross = -1, speed = -1, pitch = -1;
    nc_inq_varid(id, "speed_qartod_gross_range_test", &gross);
    // The thresholds of each test are written on its flag variable as numeric attributes, spans as
    // two values.
    EXPECT_EQ(numberAttribute(id, gross, "fail_span"), (std::vector<double>{0, 2.5}));
    EXPECT_EQ(numberAttribute(id, gross, "suspect_span"), (std::vector<double>{0, 0.5}));
    EXPECT_EQ(textAttribute(id, gross, "standard_name"), "gross_range_test_quality_flag");
    int tilt = -1;
    nc_inq_varid(id, "speed_qartod_tilt_test", &tilt);
    // tilt_test carries status_flag as its standard name, unlike the gross range test's
    // gross_range_test_quality_flag.
    EXPECT_EQ(textAttribute(id, tilt, "standard_name"), "status_flag");
    EXPECT_EQ(numberAttribute(id, tilt, "fail_threshold"), (std::vector<double>{15}));
    nc_inq_varid(id, "speed", &speed);
    // The data variable lists its flag variables in configuration order, with the aggregate last.
    EXPECT_EQ(textAttribute(id, speed, "ancillary_variables"),
              "speed_qartod_gross_range_test speed_qartod_correlation_magnitude_test speed_qartod_spike_test "
              "speed_qartod_tilt_test speed_qartod_aggregate");
    nc_inq_varid(id, "pitch", &pitch);
    EXPECT_EQ(textAttribute(id, pitch, "ancillary_variables"), "pitch_qartod_flat_line_test pitch_qartod_aggregate");
    nc_close(id);
}

TEST_F(QcNetCdf, BadConfigurationWritesNoFileAndTheDefaultSetNeedsNone) {
    const fs::path bad = dir_->path() / "bad.json";
    std::ofstream(bad) << "{\"speed\": {\"qartod\": {\"gross_range_test\": {\"fail_span\": [2, 1]}}}}";
    const fs::path nc = dir_->path() / "bad.nc";
    const auto r = run("export-netcdf " + plan_ + " --out " + nc.string() + " --qc " + bad.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad.string() + ", line 1, speed.qartod.gross_range_test.fail_span: the span [2, 1]"),
              std::string::npos)
        << r.err;
    // Neither the output nor any partial file whose name contains bad.nc may remain in the
    // directory.
    EXPECT_FALSE(fs::exists(nc));
    for (const auto& e : fs::directory_iterator(dir_->path()))
        EXPECT_EQ(e.path().filename().string().find("bad.nc"), std::string::npos) << e.path();

    const fs::path def = dir_->path() / "default.nc";
    // --qc without a path uses the built-in set, whose echo intensity and current direction tests
    // must appear as flag variables.
    const auto d = run("export-netcdf " + plan_ + " --out " + def.string() + " --qc");
    ASSERT_EQ(d.status, 0) << d.err;
    int id = -1, var = -1;
    ASSERT_EQ(nc_open(def.string().c_str(), NC_NOWRITE, &id), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(id, "speed_qartod_echo_intensity_test", &var), NC_NOERR);
    EXPECT_EQ(nc_inq_varid(id, "direction_qartod_current_direction_test", &var), NC_NOERR);
    nc_close(id);
}

// NetCDF export with a deployment record: the discrete-sampling-geometry structure, the IOOS
// and ACDD attributes with full and with missing metadata, and the rotation to true north.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/cont_ts_proc_doc.h"
#include "app/graph_data.h"
#include "deployment/deployment.h"
#include "netcdf/netcdf_file.h"
#include "netcdf/netcdf_export.h"
#include "platform/prompter.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;
using nctest::AveragedPlanChooser;
using nctest::NcFile;

namespace {

// A deployment record with every field that the full-metadata expectations below check.
constexpr const char* kFullRecord = R"({
  "station_id": "KB01", "station_name": "Kerbrat Bank mooring KB01",
  "latitude": 48.208333, "longitude": -4.4861, "water_depth": 42, "height_above_bottom": 0.8,
  "magnetic_declination": -1.2, "platform": "bottom_mount", "platform_name": "Kerbrat Bank bottom frame",
  "creator_name": "Moorings team", "creator_institution": "Example Ocean Observatory",
  "creator_email": "moorings@example.org", "creator_url": "https://www.example.org", "creator_country": "France",
  "creator_sector": "academic", "publisher_name": "Example Marine Data Centre",
  "publisher_institution": "Example Marine Data Centre", "publisher_email": "data@example.org",
  "publisher_url": "https://data.example.org", "publisher_country": "France", "license": "CC-BY-4.0",
  "naming_authority": "org.example", "id": "kb01-demo", "infoUrl": "https://data.example.org/kb01",
  "keywords": "currents", "references": "doi:10.0000/example"
})";

// FromJson returns an empty string on success; on error the expectation fails the test, but the
// partly filled record is still returned.
deployment::Record recordOf(const char* json) {
    deployment::Record r;
    const std::string error = deployment::Record::FromJson(nlohmann::json::parse(json), r);
    EXPECT_EQ(error, "");
    return r;
}

// Lost records shown as gaps: points whose values are all missing.
class GapsShown : public app::IApplicationHost {
public:
    // Gives every document the load creates the same view settings, which must therefore be set
    // before the file is opened.
    bool OnDocumentCreated(app::CContTSDoc& doc) override {
        doc.ViewSettings() = settings;
        return true;
    }
    app::CViewSettings settings;
};

// Each test loads the tiny synthetic data set with damaged records, shown as gap points, and
// exports it with the record and north reference it needs.
class NetCdfDeployment : public ::testing::Test {
protected:
    void SetUp() override {
        synth::Deployment d = synth::scenario("tiny", 1);
        d.damage.badChecksumEvery = 7;   // gap points: missing values stay missing
        ASSERT_TRUE(synth::writeRawFile(dir_ / "site.kelpa", d).ok);
        // Set before OpenDataFile, because the host copies the settings only when a document is
        // created.
        host_.settings.showDataGaps = 1;
        app_.SetHost(&host_);
        app_.SetLoadChooser(&chooser_);
        ASSERT_EQ(app_.OpenDataFile((dir_ / "site.kelpa").string()), app::CVeskerGUIApp::OpenResult::Loaded);
        ASSERT_NE(app_.RawDocument(), nullptr);
    }
    // Writes the raw document to dir_/name without a progress callback; a failed export fails the
    // test, but the path is still returned.
    fs::path exportWith(const deployment::Record& record, bool trueNorth, const char* name) {
        exporting::NetCdfExportOptions options;
        options.deployment = record;
        options.trueNorth = trueNorth;
        const fs::path out = dir_ / name;
        EXPECT_TRUE(exporting::ExportNetCdf(*app_.RawDocument(), out, {}, prompter_, options));
        return out;
    }

    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    // Declared before the app, so the scripted prompter is installed before the app exists and
    // removed only after it is destroyed.
    platform::ScopedPrompter scope_{prompter_};
    GapsShown host_;
    AveragedPlanChooser chooser_;
    app::CVeskerGUIApp app_;
};

// Every IOOS-1.2 required global attribute, with full metadata and with the people missing.
TEST_F(NetCdfDeployment, RequiredAttributesWithFullAndWithMissingMetadata) {
    const deployment::Record full = recordOf(kFullRecord);
    // Only the station, the position and the platform: the people, licence and identifiers are
    // missing.
    const deployment::Record partial =
        recordOf(R"({"station_id": "KB01", "latitude": 48.2, "longitude": -4.5, "platform": "mooring"})");
    const fs::path fullOut = exportWith(full, false, "full.nc");
    const fs::path partialOut = exportWith(partial, false, "partial.nc");
    // Missing metadata is not reported through the prompter; neither export produced a message.
    EXPECT_TRUE(prompter_.entries().empty());

    // "*" in full means the attribute must exist with any value, and nullptr in partial means it
    // must be absent.
    struct Case {
        const char* name;
        const char* full;      // value with full metadata; "*" = present, any value
        const char* partial;   // with missing metadata; nullptr = absent
    } cases[] = {
        {"Conventions", "CF-1.8, ACDD-1.3, IOOS-1.2", "CF-1.8, ACDD-1.3"},
        {"featureType", "timeSeriesProfile", "timeSeriesProfile"},
        {"cdm_data_type", "TimeSeriesProfile", "TimeSeriesProfile"},
        {"id", "kb01-demo", nullptr},
        {"naming_authority", "org.example", nullptr},
        {"infoUrl", "https://data.example.org/kb01", nullptr},
        {"title", "*", "*"},
        {"summary", "*", "*"},
        {"standard_name_vocabulary", "CF Standard Name Table v79", "CF Standard Name Table v79"},
        {"creator_country", "France", nullptr},
        {"creator_email", "moorings@example.org", nullptr},
        {"creator_institution", "Example Ocean Observatory", nullptr},
        {"creator_sector", "academic", nullptr},
        {"creator_url", "https://www.example.org", nullptr},
        {"publisher_country", "France", nullptr},
        {"publisher_email", "data@example.org", nullptr},
        {"publisher_institution", "Example Marine Data Centre", nullptr},
        {"publisher_url", "https://data.example.org", nullptr},
        {"platform", "bottom_mount", "mooring"},
        {"platform_name", "Kerbrat Bank bottom frame", nullptr},
        {"platform_vocabulary", "https://mmisw.org/ont/ioos/platform", "https://mmisw.org/ont/ioos/platform"},
        {"platform_id", "KB01", "KB01"},
        {"license", "CC-BY-4.0", nullptr},
        {"institution", "Example Ocean Observatory", nullptr},
        {"creator_name", "Moorings team", nullptr},
        {"publisher_name", "Example Marine Data Centre", nullptr},
        {"keywords", "currents", nullptr},
        {"references", "doi:10.0000/example", nullptr},
        {"geospatial_lat_units", "degrees_north", "degrees_north"},
        {"geospatial_lon_units", "degrees_east", "degrees_east"},
        {"date_created", "*", "*"},
        {"history", "*", "*"},
    };
    NcFile f(fullOut), p(partialOut);
    ASSERT_EQ(f.status, NC_NOERR);
    ASSERT_EQ(p.status, NC_NOERR);
    // Each attribute is checked in both files: exact text, mere presence, or absence in the
    // partial file.
    for (const Case& c : cases) {
        if (std::string(c.full) == "*") EXPECT_TRUE(f.has(NC_GLOBAL, c.name)) << c.name;
        else EXPECT_EQ(f.text(NC_GLOBAL, c.name), c.full) << c.name;
        if (!c.partial) EXPECT_FALSE(p.has(NC_GLOBAL, c.name)) << c.name;
        else if (std::string(c.partial) == "*") EXPECT_TRUE(p.has(NC_GLOBAL, c.name)) << c.name;
        else EXPECT_EQ(p.text(NC_GLOBAL, c.name), c.partial) << c.name;
    }
    // With one station, the minimum latitude and the maximum longitude both equal the record's
    // position.
    EXPECT_DOUBLE_EQ(f.real(NC_GLOBAL, "geospatial_lat_min"), 48.208333);
    EXPECT_DOUBLE_EQ(f.real(NC_GLOBAL, "geospatial_lon_max"), -4.4861);
    // Instrument depth is water_depth minus height_above_bottom: 42 − 0.8 = 41.2.
    EXPECT_DOUBLE_EQ(f.real(NC_GLOBAL, "instrument_depth_m"), 41.2);
    EXPECT_DOUBLE_EQ(f.real(NC_GLOBAL, "magnetic_declination_degree"), -1.2);
    // The id has no blanks; the export's own title is not replaced by the record.
    EXPECT_EQ(f.text(NC_GLOBAL, "id").find(' '), std::string::npos);
}

// One station: station(station = 1) with cf_role timeseries_id, profile(time) with cf_role
// profile_id, scalar latitude and longitude; every data variable names them and the platform.
TEST_F(NetCdfDeployment, DiscreteSamplingGeometryOfOneStation) {
    const fs::path out = exportWith(recordOf(kFullRecord), false, "dsg.nc");
    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    // var returns a negative id for a missing variable; the test without a record checks for −1.
    const int station = nc.var("station"), profile = nc.var("profile");
    ASSERT_GE(station, 0);
    ASSERT_GE(profile, 0);
    // The station id is stored as a character array along name_strlen.
    EXPECT_EQ(nc.dims(station), (std::vector<std::string>{"station", "name_strlen"}));
    EXPECT_EQ(nc.text(station, "cf_role"), "timeseries_id");
    EXPECT_EQ(nc.chars(station), "KB01");
    EXPECT_EQ(nc.dims(profile), (std::vector<std::string>{"time"}));
    EXPECT_EQ(nc.text(profile, "cf_role"), "profile_id");
    // Profiles are numbered from 1: the profile of point i holds i + 1.
    std::vector<int> numbers(app_.RawDocument()->TimeSeries().Count());
    ASSERT_EQ(nc_get_var_int(nc.id, profile, numbers.data()), NC_NOERR);
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i + 1));

    // Latitude and longitude are scalars, one position for the whole station, and their standard
    // names equal their variable names.
    for (const char* axis : {"latitude", "longitude"}) {
        const int v = nc.var(axis);
        ASSERT_GE(v, 0) << axis;
        EXPECT_TRUE(nc.dims(v).empty()) << axis;
        EXPECT_EQ(nc.text(v, "standard_name"), axis);
    }
    double lat = 0;
    nc_get_var_double(nc.id, nc.var("latitude"), &lat);
    EXPECT_DOUBLE_EQ(lat, 48.208333);

    int nvars = 0;
    nc_inq_nvars(nc.id, &nvars);
    // Every variable, coordinates included, has coverage_content_type; only the data variables are
    // checked further.
    for (int v = 0; v < nvars; ++v) {
        char var[NC_MAX_NAME + 1] = {};
        nc_inq_varname(nc.id, v, var);
        SCOPED_TRACE(var);
        EXPECT_TRUE(nc.has(v, "coverage_content_type"));
        const std::vector<std::string> d = nc.dims(v);
        // A data variable has time as its first dimension and is neither time nor profile itself;
        // strcmp is nonzero when the names differ.
        const bool data = !d.empty() && d[0] == "time" && std::strcmp(var, "time") && std::strcmp(var, "profile");
        if (!data) continue;
        EXPECT_EQ(nc.text(v, "platform"), "station");
        const std::string coordinates = nc.text(v, "coordinates");
        EXPECT_NE(coordinates.find("time"), std::string::npos);
        EXPECT_NE(coordinates.find("latitude longitude"), std::string::npos);
        // A variable names cell in its coordinates exactly when cell is its last dimension.
        EXPECT_EQ(coordinates.find("cell") != std::string::npos, d.back() == "cell");
    }
    const int cell = nc.var("cell");
    EXPECT_EQ(nc.text(cell, "axis"), "Z");
    EXPECT_NE(nc.text(cell, "positive"), "<none>");

    // The beam quantities carry the standard names CF has for them.
    EXPECT_EQ(nc.text(nc.var("velocity_beam"), "standard_name"), "radial_sea_water_velocity_away_from_instrument");
    EXPECT_EQ(nc.text(nc.var("amplitude_beam"), "standard_name"),
              "signal_intensity_from_multibeam_acoustic_doppler_velocity_sensor_in_sea_water");
    EXPECT_EQ(nc.text(nc.var("correlation_beam"), "standard_name"),
              "beam_consistency_indicator_from_multibeam_acoustic_doppler_velocity_profiler_in_sea_water");
    // snr_beam gets no standard name.
    EXPECT_EQ(nc.text(nc.var("snr_beam"), "standard_name"), "<none>");
}

// Without a position the file still has its station and profile, and no latitude/longitude.
TEST_F(NetCdfDeployment, WithoutARecordTheStationIsTheFileAndThereIsNoPosition) {
    const fs::path out = exportWith(deployment::Record(), false, "none.nc");
    NcFile nc(out);
    ASSERT_EQ(nc.status, NC_NOERR);
    // An empty record has no position, so neither coordinate variable is written.
    EXPECT_EQ(nc.var("latitude"), -1);
    EXPECT_EQ(nc.var("longitude"), -1);
    // Without a full record the file does not claim IOOS conformance.
    EXPECT_EQ(nc.text(NC_GLOBAL, "Conventions"), "CF-1.8, ACDD-1.3");
    // Without a position the coordinates name only time and cell.
    EXPECT_EQ(nc.text(nc.var("speed"), "coordinates"), "time cell");
    // Without a station id the station is named after the plan file, site_A0.prf.
    EXPECT_EQ(nc.chars(nc.var("station")), "site_A0");
}

// --true-north: east/north turn by the declination, directions gain it; the rest is as the
// magnetic export; the comments say which was done.
TEST_F(NetCdfDeployment, TrueNorthRotatesEastNorthAndDirection) {
    deployment::Record r = recordOf(kFullRecord);
    // Set takes the value as text and returns an empty string when it is accepted.
    ASSERT_EQ(r.Set("magnetic_declination", "12.5"), "");
    const fs::path magnetic = exportWith(r, false, "magnetic.nc");
    const fs::path rotated = exportWith(r, true, "true.nc");
    NcFile m(magnetic), t(rotated);
    ASSERT_EQ(m.status, NC_NOERR);
    ASSERT_EQ(t.status, NC_NOERR);
    const auto me = m.floats(m.var("east")), mn = m.floats(m.var("north")), md = m.floats(m.var("direction"));
    const auto te = t.floats(t.var("east")), tn = t.floats(t.var("north")), td = t.floats(t.var("direction"));
    ASSERT_EQ(me.size(), te.size());
    // Rotating by θ = 12.5°: e' = e cos θ + n sin θ and n' = n cos θ − e sin θ; a flow of e = 0, n
    // = 1 becomes e' ≈ 0.216, n' ≈ 0.976.
    const double c = std::cos(12.5 * M_PI / 180), s = std::sin(12.5 * M_PI / 180);
    size_t values = 0, missing = 0;
    for (size_t i = 0; i < me.size(); ++i) {
        // A missing east value means a gap point: the rotated east and the direction must stay
        // missing too, not be turned into numbers.
        if (me[i] == app::kMissingValue) {
            EXPECT_EQ(te[i], app::kMissingValue);
            EXPECT_EQ(td[i], app::kMissingValue);
            ++missing;
            continue;
        }
        ++values;
        ASSERT_NEAR(te[i], me[i] * c + mn[i] * s, 1e-5) << i;
        ASSERT_NEAR(tn[i], mn[i] * c - me[i] * s, 1e-5) << i;
        // The declination is added and the sum wrapped: 355 + 12.5 = 367.5 becomes 7.5.
        const double d = std::fmod(md[i] + 12.5, 360.0);
        ASSERT_NEAR(td[i], d, 1e-3) << i;
    }
    // Both counts must be nonzero, so the rotated values and the preserved gaps were both checked.
    EXPECT_GT(values, 0u);
    EXPECT_GT(missing, 0u);
    // Speed and vertical velocity do not depend on the north reference and must be equal bit for
    // bit.
    EXPECT_EQ(m.floats(m.var("speed")), t.floats(t.var("speed")));
    EXPECT_EQ(m.floats(m.var("up")), t.floats(t.var("up")));
    EXPECT_NE(t.text(t.var("east"), "comment").find("true north"), std::string::npos);
    EXPECT_NE(t.text(t.var("direction"), "comment").find("12.5"), std::string::npos);
    EXPECT_NE(m.text(m.var("east"), "comment").find("magnetic"), std::string::npos);
    EXPECT_EQ(t.text(NC_GLOBAL, "direction_reference"), "true north");
    EXPECT_EQ(m.text(NC_GLOBAL, "direction_reference"), "magnetic north");
}

// The command line: the sidecar beside the data set, --true-north, and the warning naming what
// is missing for IOOS-1.2.
// A word for the shell.
std::string q(const std::string& s) {
    // Wraps the string in single quotes and writes each embedded quote as '\'' (close, escaped
    // quote, reopen): it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(NetCdfDeploymentCli, SidecarWarningAndTrueNorth) {
    testsupport::TempDir dir;
    ASSERT_TRUE(synth::writeRawFile(dir / "bay.kelpa", synth::scenario("tiny", 1)).ok);
    // Splitting yields the plan file bay_A0.prf used below; the sidecar is named after the data
    // set, bay.
    auto r = testsupport::runTidalis(dir, "extract " + q((dir / "bay.kelpa").string()) + " --split yes --reextract yes");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string plan = q((dir / "bay_A0.prf").string());

    // No record: written, with a warning naming the missing fields.
    r = testsupport::runTidalis(dir, "export-netcdf " + plan + " --out " + q((dir / "a.nc").string()));
    // A missing record is no error: the file is written and the missing fields are named in a
    // warning.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("creator_email"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir / "a.nc"));
    // --true-north needs a declination.
    r = testsupport::runTidalis(dir, "export-netcdf " + plan + " --out " + q((dir / "b.nc").string()) + " --true-north");
    // Rotation without a declination fails with status 1, names the missing key and writes no
    // file.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("magnetic_declination"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "b.nc"));

    // The full record through the deployment command: no warning, IOOS-1.2.
    std::string args = "deployment " + plan + " --no-defaults";
    const nlohmann::json full = nlohmann::json::parse(kFullRecord);
    for (const auto& [key, value] : full.items()) {
        // References are left out, and the export below still gives no warning, so their absence
        // is not one the warning reports.
        if (key == "references") continue;
        args += " --set " + q(key + "=" + (value.is_string() ? value.get<std::string>() : value.dump()));
    }
    r = testsupport::runTidalis(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The deployment command writes the sidecar beside the data set, under its base name.
    EXPECT_TRUE(fs::exists(dir / "bay.deployment.json"));
    r = testsupport::runTidalis(dir, "export-netcdf " + plan + " --out " + q((dir / "c.nc").string()) + " --true-north");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    {
        NcFile nc(dir / "c.nc");
        ASSERT_EQ(nc.status, NC_NOERR);
        EXPECT_EQ(nc.text(NC_GLOBAL, "Conventions"), "CF-1.8, ACDD-1.3, IOOS-1.2");
        EXPECT_EQ(nc.text(NC_GLOBAL, "direction_reference"), "true north");
        // History records the command-line option that rotated the data.
        EXPECT_NE(nc.text(NC_GLOBAL, "history").find("--true-north"), std::string::npos);
    }

    // A damaged sidecar stops the export with the file and the key named.
    { std::ofstream(dir / "bay.deployment.json") << "{\"creator_sector\": \"navy\"}"; }
    r = testsupport::runTidalis(dir, "export-netcdf " + plan + " --out " + q((dir / "d.nc").string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bay.deployment.json: creator_sector: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "d.nc"));
}

} // namespace

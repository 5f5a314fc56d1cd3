// The definition of an exported NetCDF file: dimensions, coordinates, the data variables with
// their attributes, the quality codes and screening parameters of a processed document, the
// global attributes, and the values of the cell and beam coordinates.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/application.h"
#include "deployment/netcdf_attributes.h"
#include "deployment/netcdf_geometry.h"
#include "files/file_info.h"
#include "netcdf/netcdf_internal.h"

namespace exporting {

namespace netcdf_internal {

namespace {

namespace s = app::series;

// The standard name shared by the beam and the mean amplitude rows of the table, so both rows name
// the same quantity.
constexpr const char* kEchoIntensity = "signal_intensity_from_multibeam_acoustic_doppler_velocity_sensor_in_sea_water";
// Shared in the same way by the beam and the mean correlation rows.
constexpr const char* kCorrelation =
    "beam_consistency_indicator_from_multibeam_acoustic_doppler_velocity_profiler_in_sea_water";

// The exported variables, defined in this order. Each row gives the variable name, the store
// series it reads, its shape (time, time×cell or time×beam×cell), units, standard name and long
// name; a null units or standard name leaves that attribute out. Beam rows name the first beam's
// series, and the four status categories take consecutive series numbers from StatusCategory1.
constexpr V kVariables[] = {
    {"speed", s::Speed, V::TimeCell, "m s-1", "sea_water_speed", "current speed"},
    {"direction", s::Direction, V::TimeCell, "degree", "sea_water_velocity_to_direction",
     "current direction (towards, clockwise from north)"},
    {"east", s::East, V::TimeCell, "m s-1", "eastward_sea_water_velocity", "east velocity"},
    {"north", s::North, V::TimeCell, "m s-1", "northward_sea_water_velocity", "north velocity"},
    {"up", s::Up, V::TimeCell, "m s-1", "upward_sea_water_velocity", "up velocity"},
    {"x", s::VelX, V::TimeCell, "m s-1", nullptr, "velocity along the instrument's X axis"},
    {"y", s::VelY, V::TimeCell, "m s-1", nullptr, "velocity along the instrument's Y axis"},
    {"z", s::VelZ, V::TimeCell, "m s-1", nullptr, "velocity along the instrument's Z axis"},
    {"velocity_beam", s::VelBeam1, V::TimeBeamCell, "m s-1", "radial_sea_water_velocity_away_from_instrument",
     "velocity along the beam"},
    {"snr_beam", s::SnrBeam1, V::TimeBeamCell, "dB", nullptr, "signal-to-noise ratio of the beam"},
    {"snr_average", s::SnrAverage, V::TimeCell, "dB", nullptr, "signal-to-noise ratio, mean of the beams"},
    {"amplitude_beam", s::AmpBeam1, V::TimeBeamCell, "count", kEchoIntensity, "echo amplitude of the beam"},
    {"amplitude_average", s::AmpAverage, V::TimeCell, "count", kEchoIntensity, "echo amplitude, mean of the beams"},
    {"correlation_beam", s::CorrBeam1, V::TimeBeamCell, "percent", kCorrelation, "correlation of the beam"},
    {"correlation_average", s::CorrAverage, V::TimeCell, "percent", kCorrelation, "correlation, mean of the beams"},
    {"pressure", s::Pressure, V::Time, "dbar", "sea_water_pressure", "pressure as the instrument's sensor gives it"},
    {"temperature", s::Temperature, V::Time, "degree_Celsius", "sea_water_temperature", "water temperature"},
    {"sound_speed", s::SoundSpeed, V::Time, "m s-1", "speed_of_sound_in_sea_water", "speed of sound"},
    {"heading", s::Heading, V::Time, "degree", "platform_orientation", "instrument heading"},
    {"pitch", s::Pitch, V::Time, "degree", "platform_pitch", "instrument pitch"},
    {"roll", s::Roll, V::Time, "degree", "platform_roll", "instrument roll"},
    {"analog1", s::Analog1, V::Time, "count", nullptr, "analog input 1 times its scale factor"},
    {"analog2", s::Analog2, V::Time, "count", nullptr, "analog input 2 times its scale factor"},
    {"battery", s::Battery, V::Time, "V", nullptr, "battery voltage"},
    {"status", s::StatusCode, V::Time, nullptr, nullptr, "status code"},
    {"error", s::ErrorCode, V::Time, nullptr, nullptr, "error code"},
    {"status_category1", s::StatusCategory1, V::Time, nullptr, nullptr, "status category 1 (status bits 4-5 = 00)"},
    {"status_category2", s::StatusCategory1 + 1, V::Time, nullptr, nullptr, "status category 2 (status bits 4-5 = 10)"},
    {"status_category3", s::StatusCategory1 + 2, V::Time, nullptr, nullptr, "status category 3 (status bits 4-5 = 01)"},
    {"status_category4", s::StatusCategory1 + 3, V::Time, nullptr, nullptr, "status category 4 (status bits 4-5 = 11)"},
    {"ensemble_counter", s::EnsembleCounter, V::Time, nullptr, nullptr, "ensemble counter"},
};


// Maps the legacy coordinate-system code to its label: 0 gives ENU, 1 gives XYZ, and every other
// value gives BEAM.
const char* coordName(int c) { return c == 0 ? "ENU" : c == 1 ? "XYZ" : "BEAM"; }

// Store times are in milliseconds; the ISO text gets a trailing Z to mark it as UTC.
std::string isoUtc(int64_t storeMs) { return app::SystemTimeFromStoreMs(storeMs).ToIso8601(true) + "Z"; }

// The wall-clock time of the export in UTC, to whole seconds, formatted as
// year-month-dayThour:minute:secondZ.
std::string nowIsoUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the local tm rather than the shared static buffer that gmtime returns.
    gmtime_r(&t, &tm);
    // 32 bytes hold the 20-character timestamp and its terminator.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Thin wrapper over the NetCDF C calls for one open file: each call's status is passed to check,
// so a failing definition is not silently ignored. It holds a reference to the options, so they
// must outlive the Writer.
class Writer {
public:
    Writer(int ncid, const NetCdfExportOptions& options) : nc_(ncid), options_(options) {}

    // The length passed is value.size(), so the attribute is stored without a terminating NUL.
    void text(int var, const char* name, const std::string& value) {
        check(nc_put_att_text(nc_, var, name, value.size(), value.c_str()));
    }
    void integer(int var, const char* name, int value) { check(nc_put_att_int(nc_, var, name, NC_INT, 1, &value)); }
    void real(int var, const char* name, double value) {
        check(nc_put_att_double(nc_, var, name, NC_DOUBLE, 1, &value));
    }
    // Defines a variable over the given dimension ids, always chunked, with one chunk length per
    // dimension taken from chunks, which must hold as many entries as dims. Deflate is applied
    // only when compress is set and the options ask for a level above zero; levels above 9 are
    // lowered to 9, and shuffle is switched on with it.
    int variable(const char* name, nc_type type, std::initializer_list<int> dims, const std::vector<size_t>& chunks,
                 bool compress) {
        int id = -1;
        const std::vector<int> d(dims);
        check(nc_def_var(nc_, name, type, static_cast<int>(d.size()), d.data(), &id));
        check(nc_def_var_chunking(nc_, id, NC_CHUNKED, chunks.data()));
        if (compress && options_.deflateLevel > 0)
            check(nc_def_var_deflate(nc_, id, 1, 1, std::min(options_.deflateLevel, 9)));
        return id;
    }

private:
    int nc_;
    // A reference, not a copy: the options object must live as long as the Writer.
    const NetCdfExportOptions& options_;
};

// Short name for the id under which global attributes are written.
constexpr int G = NC_GLOBAL;

// The dimensions time, beam and cell.
Dims defineDimensions(int nc, const app::CGraphData& store) {
    // dimsOf has already raised beams and cells to at least 1, so those two dimensions are never
    // zero-length.
    Dims d = dimsOf(store);
    check(nc_def_dim(nc, "time", d.points, &d.time));
    check(nc_def_dim(nc, "beam", d.beams, &d.beam));
    check(nc_def_dim(nc, "cell", d.cells, &d.cell));
    return d;
}

// Variable ids of the cell and beam coordinates, kept until after nc_enddef, when their values are
// written; -1 until defined.
struct Coordinates {
    int cell = -1, beam = -1;
};

// The coordinate variables: time, the cell's depth or distance from the instrument, the beam.
Coordinates defineCoordinates(Writer& w, const Dims& d, bool depthAxis) {
    // Time is compressed like the data; cell and beam are small, so each is stored as one
    // uncompressed chunk of its full length.
    const int timeVar = w.variable("time", NC_DOUBLE, {d.time}, {chunkLength(V::Time, d)}, true);
    w.text(timeVar, "standard_name", "time");
    w.text(timeVar, "long_name", "time of the display point");
    w.text(timeVar, "units", "seconds since 1970-01-01 00:00:00");
    w.text(timeVar, "calendar", "standard");
    w.text(timeVar, "axis", "T");
    w.text(timeVar, "coverage_content_type", "coordinate");

    const int cellVar = w.variable("cell", NC_DOUBLE, {d.cell}, {d.cells}, false);
    // With a depth axis the cell coordinate is depth, positive down; otherwise it is distance from
    // the instrument, positive up, and no standard_name is given.
    w.text(cellVar, "long_name", depthAxis ? "depth of the cell centre" : "distance of the cell from the instrument");
    if (depthAxis) w.text(cellVar, "standard_name", "depth");
    w.text(cellVar, "units", "m");
    w.text(cellVar, "positive", depthAxis ? "down" : "up");
    w.text(cellVar, "axis", "Z");
    w.text(cellVar, "coverage_content_type", "coordinate");

    // Beam numbers are integers; their values, 1 to beams, are written later by
    // writeCoordinateValues.
    const int beamVar = w.variable("beam", NC_INT, {d.beam}, {d.beams}, false);
    w.text(beamVar, "long_name", "beam number");
    w.text(beamVar, "coverage_content_type", "coordinate");
    return {cellVar, beamVar};
}

// The variables of the table, each with its fill value and attributes.
void defineDataVariables(int nc, Writer& w, const Dims& d, bool processed) {
    // One float fill value serves as both _FillValue and missing_value, so readers of either
    // convention mask the same cells.
    const float fill = kFill;
    // Defined in table order; defineStation later looks each one up by name, so these names must
    // match there.
    for (const V& v : kVariables) {
        int id = -1;
        switch (v.shape) {
        // Profile variables are chunked along time only, so a chunk holds whole profiles,
        // chunkLength points long.
        case V::TimeCell: id = w.variable(v.name, NC_FLOAT, {d.time, d.cell}, {chunkLength(V::TimeCell, d), d.cells}, true);
            break;
        case V::TimeBeamCell:
            id = w.variable(v.name, NC_FLOAT, {d.time, d.beam, d.cell},
                            {chunkLength(V::TimeBeamCell, d), d.beams, d.cells}, true);
            break;
        case V::Time: id = w.variable(v.name, NC_FLOAT, {d.time}, {chunkLength(V::Time, d)}, true); break;
        }
        check(nc_def_var_fill(nc, id, NC_FILL, &fill));
        check(nc_put_att_float(nc, id, "missing_value", NC_FLOAT, 1, &fill));
        if (v.standardName) w.text(id, "standard_name", v.standardName);
        w.text(id, "long_name", v.longName);
        if (v.units) w.text(id, "units", v.units);
        // Only processed files have the quality variable, and it runs over time and cell, so it is
        // linked only from the time×cell and time×beam×cell variables, never from time-only ones.
        if (processed && v.shape != V::Time) w.text(id, "ancillary_variables", "quality");
    }
}

// The screening parameters of the processing run, as attributes of the quality variable.
void writeScreeningParameters(Writer& w, int qualityVar, const processing::CProfProcParam& p) {
    // Space-separated names of the enabled tests; with only snr and correlation on this gives "snr
    // correlation", and with all off the attribute reads "none".
    std::string tests;
    const auto add = [&tests](bool on, const char* name) {
        if (on) tests += (tests.empty() ? "" : " ") + std::string(name);
    };
    add(p.snrOn, "snr");
    add(p.sideLobeOn, "side_lobe");
    add(p.echoSpikeOn, "echo_spike");
    add(p.velocityVariationOn, "velocity_variation");
    add(p.correlationOn, "correlation");
    w.text(qualityVar, "screening_tests", tests.empty() ? "none" : tests);
    w.real(qualityVar, "snr_threshold_dB", p.snrThreshold);
    // Stored as a fraction, written as a percent: 0.15 gives 15.
    w.real(qualityVar, "side_lobe_percent", p.sideLobeFraction * 100.0);
    w.text(qualityVar, "side_lobe_reference", p.sideLobeReference ? "bottom" : "surface");
    w.real(qualityVar, "echo_spike_threshold_dB", p.echoSpikeThreshold);
    w.real(qualityVar, "velocity_variation_limit_std", p.velocityVariationLimit);
    w.integer(qualityVar, "correlation_threshold_percent", p.correlationThreshold);
    // Writes 0 as the mask when beam selection is off, whatever mask is stored.
    w.integer(qualityVar, "beam_mask", p.beamSelectionActive ? p.beamMask : 0);
    w.integer(qualityVar, "remove_tilt_effects", p.removeTiltEffects ? 1 : 0);
    w.real(qualityVar, "compass_offset_degree", p.compassOffset);
    w.real(qualityVar, "pressure_offset_dbar", p.pressureOffset);
}

// The quality code per point and cell of a processed document, with its meanings and the
// screening parameters that gave it.
void defineQuality(int nc, Writer& w, const Dims& d, const files::CPdConf& conf) {
    // One signed byte per point and cell, chunked like the time×cell data so the two stay aligned.
    const int qualityVar =
        w.variable("quality", NC_BYTE, {d.time, d.cell}, {chunkLength(V::TimeCell, d), d.cells}, true);
    const signed char qfill = kQualityFill;
    check(nc_def_var_fill(nc, qualityVar, NC_FILL, &qfill));
    w.text(qualityVar, "standard_name", "status_flag");
    w.text(qualityVar, "long_name", "quality code of the cell after screening");
    // The order of flag_values matches the words of flag_meanings: the first value means flagged
    // and the second good. The fill value is the third state, a point with no ensemble, and is not
    // listed.
    const signed char flags[] = {kQualityFlagged, kQualityGood};
    check(nc_put_att_schar(nc, qualityVar, "flag_values", NC_BYTE, 2, flags));
    w.text(qualityVar, "flag_meanings", "flagged good");
    w.text(qualityVar, "comment",
           "good: the point holds screened values of the cell; flagged: every ensemble of the point had the "
           "cell rejected; fill: the point holds no ensemble");
    // The parameters are decoded from the processed file's configuration by
    // ProcessingParametersOf.
    writeScreeningParameters(w, qualityVar, ProcessingParametersOf(conf));
}

// The name comes from the Kelpa header when the configuration marks the file as Kelpa, otherwise
// from the configuration itself.
std::string instrumentName(const files::CFileInfo& info) {
    return info.conf.IsKelpa() ? info.kelpa.InstrumentName() : info.conf.InstrumentName();
}

// Global attributes: what the file holds and the instrument that measured it.
void writeIdentification(Writer& w, const app::CContTSDoc& doc, bool processed) {
    const files::CFileInfo& info = doc.FileInfo();
    // Only the file name, without directories, goes into the title.
    const std::string source = std::filesystem::path(doc.DataPath()).filename().string();
    const std::string instrument = instrumentName(info);
    w.text(G, "title", instrument + " current profiles from " + source);
    w.text(G, "summary", std::string(processed ? "Screened" : "Raw") +
                             " current profiles of an acoustic current profiler as the display shows them: "
                             "display points on a regular time grid, averaged over the averaging interval.");
    w.text(G, "instrument", instrument);
    w.integer(G, "instrument_serial_number", info.kelpa.serialNumber);
    // The Kelpa value is divided by 1000 with integer truncation, while the legacy value is used
    // as it stands.
    w.integer(G, "head_frequency_kHz",
              (info.conf.IsKelpa() ? info.kelpa.headFrequency / 1000 : info.legacy.headFrequencyKHz));
}

// Global attributes: the configuration of the measurement and the document's view of it.
void writeConfiguration(Writer& w, const app::CContTSDoc& doc) {
    const app::CGraphData& store = doc.TimeSeries();
    // These are the store's own beam and cell counts, not the clamped dimension lengths from
    // dimsOf, so a store with zero cells reports 0 here while the cell dimension is 1.
    w.integer(G, "number_of_beams", static_cast<int>(store.Beams()));
    w.integer(G, "number_of_cells", static_cast<int>(store.Cells()));
    w.real(G, "cell_size_m", store.CellSize());
    w.real(G, "blanking_distance_m", store.Blanking());
    w.text(G, "coordinate_system", coordName(doc.FileInfo().legacy.coordSystem));
    w.integer(G, "measurement_interval_s", doc.MeasurementInterval());
    w.integer(G, "averaging_interval_s", store.AveragingIntervalSeconds());
    w.integer(G, "data_gaps_shown", doc.ShowDataGaps() ? 1 : 0);
    w.text(G, "orientation", store.DownLooking() ? "down-looking" : "up-looking");
    // The mounting depth is written only when the cells lie on a depth axis.
    if (store.DepthAxis()) w.real(G, "mounting_depth_m", store.MountingDepth());
    w.real(G, "compass_offset_degree", doc.CompassOffset());
}

// What a variable holds, in the ACDD vocabulary.
const char* coverageOf(const V& v) {
    // Status, error and the four status-category series count as quality information; the range
    // test covers the four consecutive category numbers.
    if (v.seriesNumber == s::StatusCode || v.seriesNumber == s::ErrorCode ||
        (v.seriesNumber >= s::StatusCategory1 && v.seriesNumber < s::StatusCategory1 + 4))
        return "qualityInformation";
    // The counter, battery and analog inputs count as auxiliary; every other row, such as
    // velocities, echo and sensor values, is a physical measurement.
    if (v.seriesNumber == s::EnsembleCounter || v.seriesNumber == s::Battery || v.seriesNumber == s::Analog1 ||
        v.seriesNumber == s::Analog2)
        return "auxiliaryInformation";
    return "physicalMeasurement";
}

// The `comment` of the east/north velocities and the direction: which north they refer to.
std::string northComment(const NetCdfExportOptions& options, double compassOffset) {
    // snprintf truncates to the 320 bytes rather than overrun the buffer.
    char buf[320];
    // TrueNorthRotation yields a declination only when the options call for true north. The
    // comment then gives both numbers, so a compass offset of 1.5 and a declination of -3 read
    // "1.5 degree" and "-3 degree".
    if (const auto d = TrueNorthRotation(options))
        std::snprintf(buf, sizeof buf,
                      "referred to true north: the instrument's magnetic values (with the compass offset of %.1f "
                      "degree) turned by the magnetic declination of %g degree (east positive)",
                      compassOffset, *d);
    else
        std::snprintf(buf, sizeof buf,
                      "referred to magnetic north, as the instrument gave them, with the compass offset of %.1f "
                      "degree; the magnetic declination is not applied",
                      compassOffset);
    return buf;
}

// The file's history: a line for every tool that wrote the data on the way to the file (the
// extraction of the plan file, the processing run of a processed file, with the times of their
// files), then the export itself.
std::string historyOf(const app::CContTSDoc& doc, bool processed, const std::string& created,
                      const std::string& exportLine) {
    // The last write time of a file as UTC text, or empty when the file cannot be queried, in
    // which case that file's history line is left out.
    const auto modified = [](const std::filesystem::path& p) -> std::string {
        std::error_code ec;
        const auto t = std::filesystem::last_write_time(p, ec);
        if (ec) return {};
        // file_clock::to_sys converts the filesystem clock to system_clock so the time can become
        // a time_t.
        const std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(t));
        std::tm tm{};
        gmtime_r(&tt, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return buf;
    };
    const std::string program = std::string(app::CVeskerGUIApp::kAppName) + " " + app::CVeskerGUIApp::VersionText();
    const std::filesystem::path data(doc.DataPath());
    // A processed document's data path is the processed file, and its plan file is that path with
    // the plan extension; for a raw document the data file is itself the plan file.
    const std::filesystem::path plan(processed ? app::WithPlanExtension(doc.DataPath()) : doc.DataPath());
    std::string h;
    // Lines run in order: extraction, then screening, then the export line stamped with the
    // creation time. Each earlier line ends with a newline.
    if (const std::string t = modified(plan); !t.empty())
        h += t + " " + program + ": plan file " + plan.filename().string() + " extracted from the raw file\n";
    if (processed)
        if (const std::string t = modified(data); !t.empty())
            h += t + " " + program + ": processed file " + data.filename().string() + " screened from " +
                 plan.filename().string() + "\n";
    // Without a caller-supplied export line, the last line reads the creation time followed by
    // "export".
    return h + created + " " + (exportLine.empty() ? std::string("export") : exportLine);
}

// Global attributes: where the data came from, the program that wrote them, and when.
void writeProvenance(Writer& w, const app::CContTSDoc& doc, bool processed, const NetCdfExportOptions& options) {
    // Plan kind names, indexed by the legacy configuration's planKind code.
    static const char* kKinds[] = {"averaged", "burst", "interleaved"};
    const files::LegacyConfig& l = doc.FileInfo().legacy;
    w.text(G, "source_file", std::filesystem::path(doc.DataPath()).filename().string());
    w.text(G, "plan_kind", kKinds[l.planKind()]);
    w.text(G, "plan", l.alternatePlan() ? "alternate" : "main");
    w.text(G, "data_kind", processed ? "processed" : "raw");
    w.text(G, "source", "acoustic current profiler");
    w.text(G, "program", app::CVeskerGUIApp::kAppName);
    w.text(G, "program_version", app::CVeskerGUIApp::VersionText());
    // The same timestamp goes into date_created and the last history line, so the two agree.
    const std::string created = nowIsoUtc();
    w.text(G, "date_created", created);
    w.text(G, "history", historyOf(doc, processed, created, options.history));
}

// Global attributes: the span of time and the vertical extent of the data.
void writeCoverage(Writer& w, const app::CGraphData& store) {
    // The time span is written only when there is at least one point; an empty store writes none.
    if (store.Count() > 0) {
        w.text(G, "time_coverage_start", isoUtc(store.TimeMs(0)));
        w.text(G, "time_coverage_end", isoUtc(store.TimeMs(store.Count() - 1)));
    }
    // The vertical extent is the minimum and maximum cell position, with the first cell seeding
    // both; with zero cells both stay 0.
    double zmin = 0, zmax = 0;
    for (unsigned c = 0; c < store.Cells(); ++c) {
        const double z = store.CellPosition(c);
        if (c == 0 || z < zmin) zmin = z;
        if (c == 0 || z > zmax) zmax = z;
    }
    w.real(G, "geospatial_vertical_min", zmin);
    w.real(G, "geospatial_vertical_max", zmax);
    w.text(G, "geospatial_vertical_units", "m");
    w.text(G, "geospatial_vertical_positive", store.DepthAxis() ? "down" : "up");
}

// The station of the deployment (a CF time series of profiles): the station and profile
// variables, the position when known, and on every data variable its coordinates, platform
// and kind of content.
deployment::GeometryIds defineStation(int nc, const Dims& d, const app::CContTSDoc& doc, bool processed,
                                      const NetCdfExportOptions& options, const std::string& station) {
    // The station and profile variables lie on the time dimension and are chunked like time-only
    // data.
    deployment::GeometryIds ids;
    check(deployment::DefineGeometry(nc, d.time, chunkLength(V::Time, d), options.deflateLevel, options.deployment,
                                     station, ids));
    // Built once, then attached only to east, north and direction.
    const std::string north = northComment(options, doc.CompassOffset());
    for (const V& v : kVariables) {
        int id = -1;
        // Looked up by name, which relies on defineDataVariables having already defined every
        // table row.
        check(nc_inq_varid(nc, v.name, &id));
        if (v.seriesNumber == s::East || v.seriesNumber == s::North || v.seriesNumber == s::Direction)
            check(nc_put_att_text(nc, id, "comment", north.size(), north.c_str()));
        // Passes "time" for time-only rows and "time cell" for every other row.
        check(deployment::DescribeVariable(nc, id, ids, v.shape == V::Time ? "time" : "time cell", coverageOf(v)));
    }
    // quality is not in the table, so a processed file describes it separately here.
    if (processed) {
        int quality = -1;
        check(nc_inq_varid(nc, "quality", &quality));
        check(deployment::DescribeVariable(nc, quality, ids, "time cell", "qualityInformation"));
    }
    return ids;
}

// Global attributes: Conventions, featureType, which north the directions refer to, and the
// deployment record's attributes (those the export wrote itself stay as they are).
void writeDeployment(int nc, Writer& w, const NetCdfExportOptions& options) {
    // This is the same TrueNorthRotation test that northComment uses, so the global attribute
    // agrees with the variable comments.
    w.text(G, "direction_reference", TrueNorthRotation(options) ? "true north" : "magnetic north");
    check(deployment::WriteGlobalAttributes(nc, options.deployment));
}

// The values of the cell and beam coordinates (time goes with the chunks).
void writeCoordinateValues(int nc, const Coordinates& coordinates, const Dims& d, const app::CGraphData& store) {
    // Runs in data mode, after nc_enddef: cell positions come from the store, and beams are
    // numbered from 1.
    std::vector<double> z(d.cells);
    for (unsigned c = 0; c < d.cells; ++c) z[c] = store.CellPosition(c);
    check(nc_put_var_double(nc, coordinates.cell, z.data()));
    std::vector<int> b(d.beams);
    for (size_t i = 0; i < d.beams; ++i) b[i] = static_cast<int>(i + 1);
    check(nc_put_var_int(nc, coordinates.beam, b.data()));
}

} // namespace

// Exposes the table as a span for use outside the anonymous namespace.
std::span<const V> variableTable() { return kVariables; }

// Turns a failed NetCDF status into a WriteError. errno is read first, before nc_strerror or
// string building can change it. When it names a file-size, disk-full, quota, I/O or read-only
// error, its system message is appended in parentheses to the NetCDF reason.
void fail(int status) {
    const int err = errno;
    std::string reason = nc_strerror(status);
    if (err == EFBIG || err == ENOSPC || err == EDQUOT || err == EIO || err == EROFS)
        reason += " (" + std::system_category().message(err) + ")";
    throw WriteError{reason};
}

Dims dimsOf(const app::CGraphData& store) {
    Dims d;
    d.points = store.Count();
    // The store keeps four beam series of each beam quantity.
    d.beams = std::clamp(store.Beams(), 1u, static_cast<unsigned>(app::kMaxEnsembleBeams));
    // Beams are clamped to 1 through kMaxEnsembleBeams and cells to at least 1, so an empty store
    // still gives nonzero beam and cell dimensions. A store reporting 0 beams gives 1, and one
    // above the limit gives the limit.
    d.cells = std::max(1u, store.Cells());
    return d;
}

// The chunk length along time aims at 2^18 values per chunk divided by the values per point. It is
// at least 64 points, at most the point count, and never below 1. For example, 4 beams × 50 cells
// is 200 per point, giving 262144/200 = 1310 points; with 20 points in the store this becomes 20,
// and with 0 points it becomes 1.
size_t chunkLength(NetCdfVariable::Shape shape, const Dims& d) {
    const size_t perPoint = shape == V::TimeBeamCell ? d.beams * d.cells : shape == V::TimeCell ? d.cells : 1;
    const size_t len = (size_t(1) << 18) / std::max<size_t>(1, perPoint);
    return std::max<size_t>(1, std::min(d.points, std::max<size_t>(len, 64)));
}

// Every dimension, variable and attribute is defined in define mode, then nc_enddef switches the
// file to data mode, and only then are the cell, beam and station values written. Time values and
// data follow later with the chunks.
void defineDataset(int nc, const app::CContTSDoc& doc, bool processed, const NetCdfExportOptions& options) {
    const app::CGraphData& store = doc.TimeSeries();
    Writer w(nc, options);
    const Dims d = defineDimensions(nc, store);
    const Coordinates coordinates = defineCoordinates(w, d, store.DepthAxis());
    defineDataVariables(nc, w, d, processed);
    if (processed) defineQuality(nc, w, d, doc.FileInfo().conf);
    // The station id is taken from the deployment options, given the data file's stem.
    const std::string station =
        deployment::StationId(options.deployment, std::filesystem::path(doc.DataPath()).stem().string());
    const deployment::GeometryIds geometry = defineStation(nc, d, doc, processed, options, station);
    writeIdentification(w, doc, processed);
    writeConfiguration(w, doc);
    writeProvenance(w, doc, processed, options);
    writeCoverage(w, store);
    writeDeployment(nc, w, options);
    check(nc_enddef(nc));
    writeCoordinateValues(nc, coordinates, d, store);
    check(deployment::WriteGeometryValues(nc, geometry, d.points, options.deployment, station));
}

} // namespace netcdf_internal

// Public access to the table: returns its first row and sets count to the number of rows.
const NetCdfVariable* NetCdfVariables(std::size_t& count) {
    const auto table = netcdf_internal::variableTable();
    count = table.size();
    return table.data();
}

// Decodes the screening parameters from the configuration's user words at fixed offsets, each a
// scaled integer. The SNR, echo-spike and velocity-variation values are in tenths, the side-lobe
// fractions in hundredths, the compass offset in signed tenths and the pressure offset in signed
// thousandths. For example, 35 at 344 gives 3.5 dB, and -10 at 354 gives a -1.0 degree offset.
processing::CProfProcParam ProcessingParametersOf(const files::CPdConf& conf) {
    // The word is reinterpreted as signed for the offsets, which can be negative.
    const auto word = [&conf](size_t offset) { return static_cast<int16_t>(conf.UserWord(offset)); };
    const auto uword = [&conf](size_t offset) { return conf.UserWord(offset); };
    namespace f = processing::procflags;
    processing::CProfProcParam p;
    // One word of bit flags holds every test switch, the side-lobe reference, tilt removal and
    // beam selection.
    const uint16_t flags = uword(358);
    p.snrThreshold = uword(344) / 10.0;
    p.sideLobeFraction = uword(346) / 100.0;
    p.sideLobeFraction2 = uword(348) / 100.0;
    p.echoSpikeThreshold = uword(350) / 10.0;
    p.velocityVariationLimit = uword(352) / 10.0;
    p.compassOffset = word(354) / 10.0;
    p.pressureOffset = word(356) / 1000.0;
    // A set bottom-reference bit gives 1, which writeScreeningParameters writes as "bottom"; a
    // clear bit means surface.
    p.sideLobeReference = (flags & f::kBottomReference) ? 1 : 0;
    p.removeTiltEffects = (flags & f::kRemoveTilt) != 0;
    p.beamSelectionActive = (flags & f::kBeamSelection) != 0;
    p.sideLobeOn = (flags & f::kSideLobe) != 0;
    p.snrOn = (flags & f::kSnr) != 0;
    p.echoSpikeOn = (flags & f::kEchoSpike) != 0;
    p.velocityVariationOn = (flags & f::kVelocityVariation) != 0;
    p.correlationOn = (flags & f::kCorrelation) != 0;
    p.beamMask = uword(360);
    p.correlationThreshold = uword(362);
    return p;
}

} // namespace exporting

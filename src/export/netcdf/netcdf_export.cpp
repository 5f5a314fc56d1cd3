/*
 * Writes one time-series document, raw or processed, as a NetCDF-4 file with CF and ACDD
 * attributes. ExportNetCdf creates a temporary file beside the destination and hands the open
 * dataset to writeDataset. writeDataset first defines the time, beam and cell dimensions, the
 * coordinate variables, one variable per kVariables entry, an optional quality variable and the
 * global attributes. It then leaves define mode and writes the coordinates, the per-point series
 * in one piece each, and the per-cell series chunk by chunk. Every library status goes through
 * check, which throws WriteError; the entry point catches it and renames the temporary file over
 * the destination only when nothing failed.
 */
#include "export/netcdf/netcdf_export.h"

#include <H5public.h>
#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ctime>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "app/cont_ts_proc_doc.h"
#include "app/graph_data.h"
#include "app/profile_data.h"
#include "files/file_info.h"
#include "processing/processed_record.h"

namespace exporting {

namespace {

namespace s = app::series;
using V = NetCdfVariable;

// Table of the exported data variables. Its order is the order of the variables in the file, and
// writeDataset's `ids` is indexed in parallel with it. Beam-shaped entries name the series of the
// first beam; the other beams are read as seriesNumber + b. The status categories use the three
// series numbers after StatusCategory1.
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
    {"velocity_beam", s::VelBeam1, V::TimeBeamCell, "m s-1", nullptr, "velocity along the beam"},
    {"snr_beam", s::SnrBeam1, V::TimeBeamCell, "dB", nullptr, "signal-to-noise ratio of the beam"},
    {"snr_average", s::SnrAverage, V::TimeCell, "dB", nullptr, "signal-to-noise ratio, mean of the beams"},
    {"amplitude_beam", s::AmpBeam1, V::TimeBeamCell, "count", nullptr, "echo amplitude of the beam"},
    {"amplitude_average", s::AmpAverage, V::TimeCell, "count", nullptr, "echo amplitude, mean of the beams"},
    {"correlation_beam", s::CorrBeam1, V::TimeBeamCell, "percent", nullptr, "correlation of the beam"},
    {"correlation_average", s::CorrAverage, V::TimeCell, "percent", nullptr, "correlation, mean of the beams"},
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

// Quality codes of a processed document, per point and cell.
constexpr signed char kQualityFill = 0;     // the point holds no ensemble
// Narrowed to signed char because the quality variable is NC_BYTE and its flag_values attribute
// must match that type.
constexpr signed char kQualityFlagged = static_cast<signed char>(processing::kQualityFlagged);
constexpr signed char kQualityGood = static_cast<signed char>(processing::kQualityGood);

// Store times count milliseconds from an epoch 25569 days before 1970-01-01, so subtracting this
// gives Unix milliseconds; a store value of exactly 25569 * 86400000 becomes 0 seconds.
constexpr int64_t kUnixEpochStoreMs = 25569LL * 86400000LL;   // 1970-01-01 in store milliseconds

// 0 gives "ENU", 1 gives "XYZ", and any other value gives "BEAM".
const char* coordName(int c) { return c == 0 ? "ENU" : c == 1 ? "XYZ" : "BEAM"; }

std::string isoUtc(int64_t storeMs) { return app::SystemTimeFromStoreMs(storeMs).ToIso8601(true) + "Z"; }

// Current wall-clock time in UTC via the POSIX gmtime_r; the formatted text has 20 characters and
// fits in the 32-byte buffer.
std::string nowIsoUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Thrown inside the writer only; turned into the user's message at the entry point.
struct WriteError {
    // Text shown to the user after the destination path.
    std::string reason;
};

// The library's own text, with the system's error when a write to the disk failed (the
// library only says "HDF error" for a full disk or a file-size limit).
void check(int status) {
    if (status == NC_NOERR) return;
    // errno is saved before nc_strerror runs, so a later library call cannot change it.
    // ExportNetCdf clears errno before writing, so a stale value from earlier work is not
    // appended.
    const int err = errno;
    std::string reason = nc_strerror(status);
    if (err == EFBIG || err == ENOSPC || err == EDQUOT || err == EIO || err == EROFS)
        reason += " (" + std::system_category().message(err) + ")";
    throw WriteError{reason};
}

// Points every descriptor of this process open on `path` at /dev/null.
void discardWrites(const std::string& path) {
    // canonical resolves symlinks so that the comparison with the /proc/self/fd link targets can
    // match. When the path cannot be resolved, nothing is redirected.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return;
    // dup3 replaces each matching descriptor in one step. The library keeps its descriptor number,
    // but later writes through it land in /dev/null; the /dev/null descriptor itself is skipped
    // and closed at the end.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code le;
        // Each entry of /proc/self/fd is a symlink to the file that descriptor has open. Entries
        // whose link cannot be read, and the iterator's own directory descriptor, do not match the
        // target and are skipped.
        if (std::filesystem::read_symlink(e.path(), le) != target || le) continue;
        // The entry's file name is the descriptor number.
        const int fd = std::atoi(e.path().filename().c_str());
        if (fd != null) ::dup3(null, fd, O_CLOEXEC);
    }
    ::close(null);
}

// Thin wrapper that sends every attribute and variable definition through check, so a failure
// anywhere throws WriteError. It keeps a reference to the options, which must outlive it.
class Writer {
public:
    Writer(int ncid, const NetCdfExportOptions& options) : nc_(ncid), options_(options) {}

    void text(int var, const char* name, const std::string& value) {
        // The length passed is the string size without the terminating NUL, as NetCDF text
        // attributes expect.
        check(nc_put_att_text(nc_, var, name, value.size(), value.c_str()));
    }
    void integer(int var, const char* name, int value) { check(nc_put_att_int(nc_, var, name, NC_INT, 1, &value)); }
    void real(int var, const char* name, double value) {
        check(nc_put_att_double(nc_, var, name, NC_DOUBLE, 1, &value));
    }
    // Defines a chunked variable; `chunks` needs one length per dimension, in the same order as
    // `dims`.
    int variable(const char* name, nc_type type, std::initializer_list<int> dims, const std::vector<size_t>& chunks,
                 bool compress) {
        int id = -1;
        const std::vector<int> d(dims);
        check(nc_def_var(nc_, name, type, static_cast<int>(d.size()), d.data(), &id));
        check(nc_def_var_chunking(nc_, id, NC_CHUNKED, chunks.data()));
        // Compression uses shuffle plus deflate, with the level capped at 9. A level of 0 or below
        // leaves the variable uncompressed, as does compress == false for the coordinate
        // variables.
        if (compress && options_.deflateLevel > 0)
            check(nc_def_var_deflate(nc_, id, 1, 1, std::min(options_.deflateLevel, 9)));
        // Chunks are written whole and once: a small cache that drops written chunks first
        // saves a third of the write time against the library's default.
        check(nc_set_var_chunk_cache(nc_, id, size_t(8) << 20, 31, 1.0f));
        return id;
    }

private:
    int nc_;
    const NetCdfExportOptions& options_;
};

// Dimension ids stay -1 until nc_def_dim sets them; the lengths are the ones actually defined, so
// beams and cells are at least 1.
struct Dims {
    int time = -1, beam = -1, cell = -1;
    size_t points = 0, beams = 0, cells = 0;
};

// Points per chunk: about 1 MiB of floats per chunk whatever the shape (every chunk costs the
// compressor a fresh start; a time slice still reads one chunk per variable). The data are
// written chunk by chunk, so every chunk is written whole, once.
size_t chunkLength(NetCdfVariable::Shape shape, const Dims& d) {
    // perPoint is the number of floats one time point occupies. Worked examples with 1 << 18
    // floats (1 MiB): 4 beams by 30 cells is 120 per point, so 2184 points per chunk; 30 cells
    // alone gives 8738; a per-point series gives 262144. The floor of 64 points applies from 4096
    // floats per point upward. Capping at d.points and flooring at 1 keeps the chunk length
    // nonzero even for an empty store.
    const size_t perPoint = shape == V::TimeBeamCell ? d.beams * d.cells : shape == V::TimeCell ? d.cells : 1;
    const size_t len = (size_t(1) << 18) / std::max<size_t>(1, perPoint);
    return std::max<size_t>(1, std::min(d.points, std::max<size_t>(len, 64)));
}
// Ceiling division, e.g. 10000 points in chunks of 2184 is 5 chunks.
size_t chunksOf(size_t points, size_t len) { return (points + len - 1) / len; }

// Writes the whole file into the open dataset `nc`.
void writeDataset(int nc, const app::CContTSDoc& doc, bool processed, const NetCdfExportOptions& options,
                  const platform::ProgressFn& progress) {
    // Everything exported is read from this store, indexed by display point and cell.
    const app::CGraphData& store = doc.TimeSeries();
    // The document offers its file information only through a non-const accessor; read only here.
    const files::CFileInfo& info = const_cast<app::CContTSDoc&>(doc).FileInfo();
    Writer w(nc, options);

    Dims d;
    // The dimension lengths below fix the shape of every variable.
    d.points = store.Count();
    // The store keeps four beam series of each beam quantity.
    d.beams = std::clamp(store.Beams(), 1u, static_cast<unsigned>(app::kMaxEnsembleBeams));
    // At least one cell, so the cell dimension and chunk lengths are never zero; the global
    // attributes still report the store's own counts.
    d.cells = std::max(1u, store.Cells());
    // Chunk length shared by the time coordinate and all per-point series.
    const size_t pointChunk = chunkLength(V::Time, d);
    check(nc_def_dim(nc, "time", d.points, &d.time));
    check(nc_def_dim(nc, "beam", d.beams, &d.beam));
    check(nc_def_dim(nc, "cell", d.cells, &d.cell));

    // Coordinates.
    const int timeVar = w.variable("time", NC_DOUBLE, {d.time}, {pointChunk}, true);
    // Values are seconds since the Unix epoch, converted from store milliseconds when the data are
    // written.
    w.text(timeVar, "standard_name", "time");
    w.text(timeVar, "long_name", "time of the display point");
    w.text(timeVar, "units", "seconds since 1970-01-01 00:00:00");
    w.text(timeVar, "calendar", "standard");
    w.text(timeVar, "axis", "T");

    // The depth flag decides both the cell attributes and the vertical geospatial attributes:
    // depth counts positive down, distance from the instrument positive up.
    const bool depthAxis = store.DepthAxis();
    // The cell and beam coordinates are each one uncompressed chunk spanning the whole dimension.
    const int cellVar = w.variable("cell", NC_DOUBLE, {d.cell}, {d.cells}, false);
    w.text(cellVar, "long_name", depthAxis ? "depth of the cell centre" : "distance of the cell from the instrument");
    if (depthAxis) w.text(cellVar, "standard_name", "depth");
    w.text(cellVar, "units", "m");
    w.text(cellVar, "positive", depthAxis ? "down" : "up");
    w.text(cellVar, "axis", "Z");

    const int beamVar = w.variable("beam", NC_INT, {d.beam}, {d.beams}, false);
    w.text(beamVar, "long_name", "beam number");

    // Data variables.
    const float fill = app::kMissingValue;
    // Variable ids in kVariables order; the write loops look them up by the same index.
    std::vector<int> ids;
    for (const V& v : kVariables) {
        int id = -1;
        switch (v.shape) {
        // Per-cell variables are laid out [time][cell] and per-beam ones [time][beam][cell], each
        // chunked over whole beam and cell ranges so a chunk is a contiguous run of points.
        case V::TimeCell: id = w.variable(v.name, NC_FLOAT, {d.time, d.cell}, {chunkLength(V::TimeCell, d), d.cells}, true);
            break;
        case V::TimeBeamCell:
            id = w.variable(v.name, NC_FLOAT, {d.time, d.beam, d.cell},
                            {chunkLength(V::TimeBeamCell, d), d.beams, d.cells}, true);
            break;
        case V::Time: id = w.variable(v.name, NC_FLOAT, {d.time}, {pointChunk}, true); break;
        }
        // The fill value equals the application's missing value and is also published as
        // missing_value, so gaps in the store and unwritten points read the same.
        check(nc_def_var_fill(nc, id, NC_FILL, &fill));
        check(nc_put_att_float(nc, id, "missing_value", NC_FLOAT, 1, &fill));
        if (v.standardName) w.text(id, "standard_name", v.standardName);
        w.text(id, "long_name", v.longName);
        if (v.units) w.text(id, "units", v.units);
        // Only per-cell variables point to the quality flags, because quality is defined per point
        // and cell.
        if (processed && v.shape != V::Time) w.text(id, "ancillary_variables", "quality");
        ids.push_back(id);
    }

    // Stays -1 for a raw document, and is written only inside the processed branches.
    int qualityVar = -1;
    if (processed) {
        qualityVar = w.variable("quality", NC_BYTE, {d.time, d.cell}, {chunkLength(V::TimeCell, d), d.cells}, true);
        // Fill 0 marks a point that holds no ensemble; every chunk is written later, so fill
        // appears only where the code stores 0.
        const signed char qfill = kQualityFill;
        check(nc_def_var_fill(nc, qualityVar, NC_FILL, &qfill));
        w.text(qualityVar, "standard_name", "status_flag");
        w.text(qualityVar, "long_name", "quality code of the cell after screening");
        // The order of these values matches the words of flag_meanings: flagged first, then good.
        const signed char flags[] = {kQualityFlagged, kQualityGood};
        check(nc_put_att_schar(nc, qualityVar, "flag_values", NC_BYTE, 2, flags));
        w.text(qualityVar, "flag_meanings", "flagged good");
        w.text(qualityVar, "comment",
               "good: the point holds screened values of the cell; flagged: every ensemble of the point had the "
               "cell rejected; fill: the point holds no ensemble");

        // The screening settings recorded in the file's user configuration are copied to
        // attributes of the quality variable.
        const processing::CProfProcParam p = ProcessingParametersOf(info.conf);
        std::string tests;
        // Builds a space-separated list of the enabled tests, e.g. "snr correlation"; an empty
        // list is written as "none".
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
        // The stored fraction is given in percent, e.g. 0.15 becomes 15.
        w.real(qualityVar, "side_lobe_percent", p.sideLobeFraction * 100.0);
        w.text(qualityVar, "side_lobe_reference", p.sideLobeReference ? "bottom" : "surface");
        w.real(qualityVar, "echo_spike_threshold_dB", p.echoSpikeThreshold);
        w.real(qualityVar, "velocity_variation_limit_std", p.velocityVariationLimit);
        w.integer(qualityVar, "correlation_threshold_percent", p.correlationThreshold);
        // A beam mask of 0 stands for beam selection being off.
        w.integer(qualityVar, "beam_mask", p.beamSelectionActive ? p.beamMask : 0);
        w.integer(qualityVar, "remove_tilt_effects", p.removeTiltEffects ? 1 : 0);
        w.real(qualityVar, "compass_offset_degree", p.compassOffset);
        w.real(qualityVar, "pressure_offset_dbar", p.pressureOffset);
    }

    // Global attributes.
    const int G = NC_GLOBAL;
    const files::CKelpaConfig& k = info.kelpa;
    const files::LegacyConfig& l = info.legacy;
    // Indexed by planKind(); the three names cover values 0 to 2.
    static const char* kKinds[] = {"averaged", "burst", "interleaved"};
    const std::string source = std::filesystem::path(doc.DataPath()).filename().string();
    // Kelpa files take the name from their Kelpa configuration, others from the plan
    // configuration.
    const std::string instrument = info.conf.IsKelpa() ? k.InstrumentName() : info.conf.InstrumentName();
    w.text(G, "Conventions", "CF-1.8, ACDD-1.3");
    w.text(G, "title", instrument + " current profiles from " + source);
    w.text(G, "summary", std::string(processed ? "Screened" : "Raw") +
                             " current profiles of an acoustic current profiler as the display shows them: "
                             "display points on a regular time grid, averaged over the averaging interval.");
    w.text(G, "instrument", instrument);
    w.integer(G, "instrument_serial_number", k.serialNumber);
    // The Kelpa head frequency is held in Hz and divided down, e.g. 1000000 becomes 1000 kHz; the
    // legacy value is already in kHz.
    w.integer(G, "head_frequency_kHz", (info.conf.IsKelpa() ? k.headFrequency / 1000 : l.headFrequencyKHz));
    // These counts come straight from the store, not from the clamped dimension lengths.
    w.integer(G, "number_of_beams", static_cast<int>(store.Beams()));
    w.integer(G, "number_of_cells", static_cast<int>(store.Cells()));
    w.real(G, "cell_size_m", store.CellSize());
    w.real(G, "blanking_distance_m", store.Blanking());
    w.text(G, "coordinate_system", coordName(l.coordSystem));
    w.integer(G, "measurement_interval_s", doc.MeasurementInterval());
    w.integer(G, "averaging_interval_s", store.AveragingIntervalSeconds());
    w.integer(G, "data_gaps_shown", doc.ShowDataGaps() ? 1 : 0);
    w.text(G, "orientation", store.DownLooking() ? "down-looking" : "up-looking");
    if (depthAxis) w.real(G, "mounting_depth_m", store.MountingDepth());
    w.real(G, "compass_offset_degree", doc.CompassOffset());
    w.text(G, "source_file", source);
    w.text(G, "plan_kind", kKinds[l.planKind()]);
    w.text(G, "plan", l.alternatePlan() ? "alternate" : "main");
    w.text(G, "data_kind", processed ? "processed" : "raw");
    w.text(G, "source", "acoustic current profiler");
    w.text(G, "program", app::CVeskerGUIApp::kAppName);
    w.text(G, "program_version", app::CVeskerGUIApp::VersionText());
    const std::string created = nowIsoUtc();
    w.text(G, "date_created", created);
    // The history line is the creation time followed by the caller's text, or by "export" when
    // that text is empty.
    w.text(G, "history", created + " " + (options.history.empty() ? std::string("export") : options.history));
    // The coverage times exist only when there is at least one point; ExportNetCdf already refuses
    // an empty document.
    if (d.points > 0) {
        w.text(G, "time_coverage_start", isoUtc(store.TimeMs(0)));
        w.text(G, "time_coverage_end", isoUtc(store.TimeMs(d.points - 1)));
    }
    // Smallest and largest cell position; with no cells both stay 0.
    double zmin = 0, zmax = 0;
    for (unsigned c = 0; c < store.Cells(); ++c) {
        const double z = store.CellPosition(c);
        if (c == 0 || z < zmin) zmin = z;
        if (c == 0 || z > zmax) zmax = z;
    }
    w.real(G, "geospatial_vertical_min", zmin);
    w.real(G, "geospatial_vertical_max", zmax);
    w.text(G, "geospatial_vertical_units", "m");
    w.text(G, "geospatial_vertical_positive", depthAxis ? "down" : "up");

    // Leaves define mode: every dimension, variable and attribute must be defined before this, and
    // data can only be written after it.
    check(nc_enddef(nc));

    // Coordinate values.
    {
        std::vector<double> z(d.cells);
        for (unsigned c = 0; c < d.cells; ++c) z[c] = store.CellPosition(c);
        check(nc_put_var_double(nc, cellVar, z.data()));
        std::vector<int> b(d.beams);
        // Beams are numbered from 1.
        for (size_t i = 0; i < d.beams; ++i) b[i] = static_cast<int>(i + 1);
        check(nc_put_var_int(nc, beamVar, b.data()));
    }

    // Time and the per-point series: contiguous in the store, written whole.
    {
        // Example: a store time of kUnixEpochStoreMs + 90000 gives 90.0 seconds.
        std::vector<double> t(d.points);
        for (size_t p = 0; p < d.points; ++p)
            t[p] = static_cast<double>(store.TimeMs(p) - kUnixEpochStoreMs) / 1000.0;
        check(nc_put_var_double(nc, timeVar, t.data()));
        // A series shorter than the point count is written entirely as fill, using this buffer;
        // otherwise the store's values are written directly. Per-point series are read from cell
        // 0.
        std::vector<float> missing;
        for (size_t vi = 0; vi < std::size(kVariables); ++vi) {
            if (kVariables[vi].shape != V::Time) continue;
            const auto sv = store.Series(kVariables[vi].seriesNumber, 0);
            const float* values = sv.values.data();
            if (sv.values.size() < d.points) {
                missing.assign(d.points, fill);
                values = missing.data();
            }
            check(nc_put_var_float(nc, ids[vi], values));
        }
    }

    // The per-cell series, variable by variable and chunk by chunk, transposed from the store's
    // cell-major layout.
    size_t steps = 0, step = 0;
    // The total step count for the progress bar is one step per chunk of every per-cell variable,
    // plus the chunks of the quality variable for a processed document.
    for (const V& v : kVariables)
        if (v.shape != V::Time) steps += chunksOf(d.points, chunkLength(v.shape, d));
    if (processed) steps += chunksOf(d.points, chunkLength(V::TimeCell, d));
    int lastPercent = 0;
    // Reports at least 1 percent once a chunk is done and only calls progress when the percentage
    // rises; with no steps it reports 100.
    const auto advance = [&]() {
        ++step;
        const int pct = steps ? static_cast<int>(std::max<size_t>(1, step * 100 / steps)) : 100;
        if (pct > lastPercent && progress) progress(pct);
        lastPercent = std::max(lastPercent, pct);
    };

    // Reused across variables and resized to one full chunk; src holds one column pointer per beam
    // and cell.
    std::vector<float> buf;
    std::vector<const float*> src;
    for (size_t vi = 0; vi < std::size(kVariables); ++vi) {
        const V& v = kVariables[vi];
        if (v.shape == V::Time) continue;
        // stride is the floats per point in the file layout: beams times cells for beam variables,
        // cells otherwise.
        const size_t beams = v.shape == V::TimeBeamCell ? d.beams : 1;
        const size_t stride = beams * d.cells;
        const size_t len = chunkLength(v.shape, d);
        buf.resize(len * stride);
        for (size_t p0 = 0; p0 < d.points; p0 += len) {
            const size_t n = std::min(len, d.points - p0);
            // Column k = b * cells + c points at the store series from point p0 onward. It stays
            // null when the series does not reach p0 + n, and then the whole column of this chunk
            // is written as fill.
            src.assign(stride, nullptr);
            for (size_t b = 0; b < beams; ++b)
                for (unsigned c = 0; c < d.cells; ++c) {
                    // Beam b of a beam quantity is the series numbered b after the first beam's
                    // series.
                    const auto sv = store.Series(v.seriesNumber + static_cast<int>(b), c);
                    if (sv.values.size() >= p0 + n) src[b * d.cells + c] = sv.values.data() + p0;
                }
            // Transposed in blocks of points, so both sides stay in the cache.
            constexpr size_t kBlock = 64;
            // Writes point t of column k at buf[t * stride + k], producing the point-major
            // [time][beam][cell] order the variable uses.
            for (size_t t0 = 0; t0 < n; t0 += kBlock) {
                const size_t t1 = std::min(n, t0 + kBlock);
                for (size_t k = 0; k < stride; ++k) {
                    const float* in = src[k];
                    float* out = buf.data() + k;
                    if (!in) {
                        for (size_t t = t0; t < t1; ++t) out[t * stride] = fill;
                        continue;
                    }
                    for (size_t t = t0; t < t1; ++t) out[t * stride] = in[t];
                }
            }
            // The hyperslab covers points p0 to p0 + n - 1 and all beams and cells. In the last
            // chunk n can be smaller than len, and only the first n * stride floats of buf are
            // written.
            if (v.shape == V::TimeBeamCell) {
                const size_t st[3] = {p0, 0, 0}, co[3] = {n, d.beams, d.cells};
                check(nc_put_vara_float(nc, ids[vi], st, co, buf.data()));
            } else {
                const size_t st[2] = {p0, 0}, co[2] = {n, d.cells};
                check(nc_put_vara_float(nc, ids[vi], st, co, buf.data()));
            }
            advance();
        }
    }

    if (processed) {
        // A cell the point holds values for passed screening; a point with an ensemble but no
        // values of the cell had it rejected in every ensemble.
        const size_t len = chunkLength(V::TimeCell, d);
        // Quality codes for one chunk, laid out [point][cell] like the per-cell variables.
        std::vector<signed char> qbuf(len * d.cells);
        // The ensemble counter of cell 0 tells whether a point holds any ensemble at all.
        const auto ensembles = store.Series(s::EnsembleCounter, 0).values;
        for (size_t p0 = 0; p0 < d.points; p0 += len) {
            const size_t n = std::min(len, d.points - p0);
            for (unsigned c = 0; c < d.cells; ++c) {
                const auto amp = store.Series(s::AmpAverage, c).values;
                for (size_t t = 0; t < n; ++t) {
                    const size_t p = p0 + t;
                    signed char q = kQualityFill;
                    // Example: amplitude present gives good (1 of 2 codes); amplitude missing but
                    // ensemble counter present gives flagged; both missing, or beyond either
                    // series, gives fill.
                    if (p < amp.size() && amp[p] != app::kMissingValue) q = kQualityGood;
                    else if (p < ensembles.size() && ensembles[p] != app::kMissingValue) q = kQualityFlagged;
                    qbuf[t * d.cells + c] = q;
                }
            }
            const size_t st[2] = {p0, 0}, co[2] = {n, d.cells};
            check(nc_put_vara_schar(nc, qualityVar, st, co, qbuf.data()));
            advance();
        }
    }
    // Guarantees a final 100 percent even when rounding or an empty step count stopped short of
    // it.
    if (progress && lastPercent < 100) progress(100);
}

} // namespace

// Exposes the variable table and its entry count.
const NetCdfVariable* NetCdfVariables(std::size_t& count) {
    count = std::size(kVariables);
    return kVariables;
}

// Decodes the screening settings from user words 344 to 362. Scaled words: 344, 350 and 352 in
// tenths (150 becomes 15.0), 346 and 348 in hundredths (15 becomes 0.15), 354 signed tenths of a
// degree and 356 signed thousandths of a dbar. Word 358 holds the switches; 360 and 362 are used
// as stored.
processing::CProfProcParam ProcessingParametersOf(const files::CPdConf& conf) {
    // The signed reading turns, e.g., 0xFFE7 into -25, so word 354 then gives -2.5 degrees.
    const auto word = [&conf](size_t offset) { return static_cast<int16_t>(conf.UserWord(offset)); };
    const auto uword = [&conf](size_t offset) { return conf.UserWord(offset); };
    namespace f = processing::procflags;
    processing::CProfProcParam p;
    const uint16_t flags = uword(358);
    p.snrThreshold = uword(344) / 10.0;
    p.sideLobeFraction = uword(346) / 100.0;
    p.sideLobeFraction2 = uword(348) / 100.0;
    p.echoSpikeThreshold = uword(350) / 10.0;
    p.velocityVariationLimit = uword(352) / 10.0;
    p.compassOffset = word(354) / 10.0;
    p.pressureOffset = word(356) / 1000.0;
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

// Returns true when the file was written. On failure it shows the destination and the reason,
// separated by "\r", through the prompter, leaves any existing destination untouched and returns
// false.
bool ExportNetCdf(const app::CContTSDoc& doc, const std::filesystem::path& destination,
                  const platform::ProgressFn& progress, platform::IPrompter& prompter,
                  const NetCdfExportOptions& options) {
    const auto fail = [&](const std::string& reason) {
        prompter.message(destination.string() + "\r" + reason, platform::MessageIcon::Error);
        return false;
    };
    // An empty store is refused before any file is created.
    if (doc.TimeSeries().Count() == 0) return fail("The document holds no data points.");
    // Never replace the file the data came from.
    std::error_code same;
    // With an error code, equivalent yields false when either path does not exist, so a new
    // destination passes this check.
    if (std::filesystem::equivalent(destination, doc.DataPath(), same))
        return fail("The destination is the data file itself.");

    // A temporary file beside the destination: the rename at the end is atomic on one file system.
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    // A hidden name ".<destination>.XXXXXX" in the destination's folder; mkstemp replaces the X's,
    // creates the file and opens it. Only the name is needed, so the descriptor is closed at once
    // and nc_create with NC_CLOBBER overwrites the file.
    std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(std::system_category().message(errno));
    ::close(fd);
    const std::string temp(name.data());

    // A processed document is recognised by its dynamic type; it adds the quality variable and its
    // attributes.
    const bool processed = dynamic_cast<const app::CContTSProcDoc*>(&doc) != nullptr;
    int nc = -1;
    std::string reason;
    bool libraryFailed = false;
    // Cleared so that check reports only errno values set during this export.
    errno = 0;
    try {
        // A file left open after a failed write (above) must not be closed by the storage
        // library at exit either: that crashes as well. Every good export closes its file.
        static const bool noCloseAtExit = (H5dont_atexit(), true);
        (void)noCloseAtExit;
        // The function-local static above runs H5dont_atexit once per process, before the first
        // file is created.
        check(nc_create(temp.c_str(), NC_CLOBBER | NC_NETCDF4, &nc));
        writeDataset(nc, doc, processed, options, progress);
        // nc is reset even when closing fails, so a failed close is not treated as a handle that
        // is still open; its status is checked afterwards.
        const int closed = nc_close(nc);
        nc = -1;
        check(closed);
    } catch (const WriteError& e) {
        // Only library failures mark the handle to be left open; after memory exhaustion or
        // another exception an open handle is aborted instead.
        reason = e.reason;
        libraryFailed = true;
    } catch (const std::bad_alloc&) {
        reason = app::NotEnoughMemoryText();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // After a failed write the library crashes when it closes the half-flushed file, so the
    // handle stays open, with its descriptor pointed at /dev/null for the writes the library
    // still makes when it shuts down at exit. The temporary file is removed below.
    if (nc >= 0 && libraryFailed) discardWrites(temp);
    else if (nc >= 0) nc_abort(nc);
    // rename runs only when nothing failed and replaces an existing destination.
    if (reason.empty() && std::rename(temp.c_str(), destination.c_str()) != 0)
        reason = std::system_category().message(errno);
    // Every failure path removes the temporary file before reporting.
    if (!reason.empty()) {
        std::remove(temp.c_str());
        return fail(reason);
    }
    // mkstemp creates the file for the owner only; give the result the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask is read by setting it and restoring it at once. Example: a umask of 022 gives
    // 0644. A failure here is ignored and the export still counts as done.
    std::error_code ec;
    std::filesystem::permissions(destination, static_cast<std::filesystem::perms>(0666 & ~mask), ec);
    return true;
}

} // namespace exporting

#include "netcdf/netcdf_export.h"

#include <hdf5.h>
#include <isa-l/igzip_lib.h>
#include <netcdf.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "app/application.h"
#include "app/graph_data.h"
#include "app/profile_data.h"
#include "common/huge_pages.h"
#include "files/file_info.h"
#include "files/temporary_file.h"
#include "files/writeback.h"
#include "processing/processed_record.h"

namespace exporting {

namespace {

namespace s = app::series;
using V = NetCdfVariable;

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
constexpr signed char kQualityFlagged = static_cast<signed char>(processing::kQualityFlagged);
constexpr signed char kQualityGood = static_cast<signed char>(processing::kQualityGood);

constexpr float kFill = app::kMissingValue;

constexpr int64_t kUnixEpochStoreMs = 25569LL * 86400000LL;   // 1970-01-01 in store milliseconds

const char* coordName(int c) { return c == 0 ? "ENU" : c == 1 ? "XYZ" : "BEAM"; }

std::string isoUtc(int64_t storeMs) { return app::SystemTimeFromStoreMs(storeMs).ToIso8601(true) + "Z"; }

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
    std::string reason;
};

// The library's own text, with the system's error when a write to the disk failed (the
// library only says "HDF error" for a full disk or a file-size limit).
[[noreturn]] void fail(int status) {
    const int err = errno;
    std::string reason = nc_strerror(status);
    if (err == EFBIG || err == ENOSPC || err == EDQUOT || err == EIO || err == EROFS)
        reason += " (" + std::system_category().message(err) + ")";
    throw WriteError{reason};
}
void check(int status) {
    if (status != NC_NOERR) fail(status);
}
// A call of the storage library itself: the same text as when it fails under the netCDF library.
template <class T>
T checkHdf(T result) {
    if (result < 0) fail(NC_EHDFERR);
    return result;
}

// Points every descriptor of this process open on `path` at /dev/null.
void discardWrites(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code le;
        if (std::filesystem::read_symlink(e.path(), le) != target || le) continue;
        const int fd = std::atoi(e.path().filename().c_str());
        if (fd != null) ::dup3(null, fd, O_CLOEXEC);
    }
    ::close(null);
}

class Writer {
public:
    Writer(int ncid, const NetCdfExportOptions& options) : nc_(ncid), options_(options) {}

    void text(int var, const char* name, const std::string& value) {
        check(nc_put_att_text(nc_, var, name, value.size(), value.c_str()));
    }
    void integer(int var, const char* name, int value) { check(nc_put_att_int(nc_, var, name, NC_INT, 1, &value)); }
    void real(int var, const char* name, double value) {
        check(nc_put_att_double(nc_, var, name, NC_DOUBLE, 1, &value));
    }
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
    const NetCdfExportOptions& options_;
};

struct Dims {
    int time = -1, beam = -1, cell = -1;
    size_t points = 0, beams = 0, cells = 0;
};

// Points per chunk: about 1 MiB of floats per chunk whatever the shape (every chunk costs the
// compressor a fresh start; a time slice still reads one chunk per variable). The data are
// written chunk by chunk, so every chunk is written whole, once.
size_t chunkLength(NetCdfVariable::Shape shape, const Dims& d) {
    const size_t perPoint = shape == V::TimeBeamCell ? d.beams * d.cells : shape == V::TimeCell ? d.cells : 1;
    const size_t len = (size_t(1) << 18) / std::max<size_t>(1, perPoint);
    return std::max<size_t>(1, std::min(d.points, std::max<size_t>(len, 64)));
}

// out[t * stride + k] = src[k][t] for t < n, k < stride: in blocks of points, so both sides
// stay in the cache, and four by four with vector registers.
void transpose(const float* const* src, size_t stride, size_t n, float* out) {
    constexpr size_t kBlock = 64;
    for (size_t t0 = 0; t0 < n; t0 += kBlock) {
        const size_t t1 = std::min(n, t0 + kBlock);
        size_t k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= stride; k += 4) {
            const float *a = src[k], *b = src[k + 1], *c = src[k + 2], *d = src[k + 3];
            size_t t = t0;
            for (; t + 4 <= t1; t += 4) {
                // Too many series at once for the processor's own prefetching: ask 1 KiB ahead.
                // (A hint only: the address may lie past the series and is never read.)
                if ((t & 15) == 0) {
                    const auto ahead = [t](const float* p) {
                        return reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p + t) + 1024);
                    };
                    _mm_prefetch(ahead(a), _MM_HINT_T0);
                    _mm_prefetch(ahead(b), _MM_HINT_T0);
                    _mm_prefetch(ahead(c), _MM_HINT_T0);
                    _mm_prefetch(ahead(d), _MM_HINT_T0);
                }
                __m128 r0 = _mm_loadu_ps(a + t), r1 = _mm_loadu_ps(b + t);
                __m128 r2 = _mm_loadu_ps(c + t), r3 = _mm_loadu_ps(d + t);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                float* o = out + t * stride + k;
                _mm_storeu_ps(o, r0);
                _mm_storeu_ps(o + stride, r1);
                _mm_storeu_ps(o + 2 * stride, r2);
                _mm_storeu_ps(o + 3 * stride, r3);
            }
            for (; t < t1; ++t) {
                float* o = out + t * stride + k;
                o[0] = a[t], o[1] = b[t], o[2] = c[t], o[3] = d[t];
            }
        }
#endif
        for (; k < stride; ++k)
            for (size_t t = t0; t < t1; ++t) out[t * stride + k] = src[k][t];
    }
}

// A variable whose chunks the export builds, shuffles, compresses and stores itself: the
// storage library's own filters run on one core and take most of the time of an export.
struct ChunkedVar {
    // Writes the values of points [p0, p0 + n) in file order.
    using Fill = std::function<void(size_t p0, size_t n, uint8_t* out)>;
    const char* name;
    size_t valueBytes;     // size of one value
    size_t perPoint;       // values per time point
    size_t chunkPoints;    // time points per chunk
    bool filtered;         // shuffle and deflate (every one of these variables has them at levels > 0)
    std::array<uint8_t, 8> pad;   // one value for the part of the last chunk past the end (never read)
    Fill values;
};

Dims dimsOf(const app::CGraphData& store) {
    Dims d;
    d.points = store.Count();
    // The store keeps four beam series of each beam quantity.
    d.beams = std::clamp(store.Beams(), 1u, static_cast<unsigned>(app::kMaxEnsembleBeams));
    d.cells = std::max(1u, store.Cells());
    return d;
}

// Defines the whole file in the open dataset `nc` and writes the coordinates of the cells and
// beams; every other variable is left to chunkedVariables().
void defineDataset(int nc, const app::CContTSDoc& doc, bool processed, const NetCdfExportOptions& options) {
    const app::CGraphData& store = doc.TimeSeries();
    const files::CFileInfo& info = doc.FileInfo();
    Writer w(nc, options);

    Dims d = dimsOf(store);
    const size_t pointChunk = chunkLength(V::Time, d);
    check(nc_def_dim(nc, "time", d.points, &d.time));
    check(nc_def_dim(nc, "beam", d.beams, &d.beam));
    check(nc_def_dim(nc, "cell", d.cells, &d.cell));

    // Coordinates.
    const int timeVar = w.variable("time", NC_DOUBLE, {d.time}, {pointChunk}, true);
    w.text(timeVar, "standard_name", "time");
    w.text(timeVar, "long_name", "time of the display point");
    w.text(timeVar, "units", "seconds since 1970-01-01 00:00:00");
    w.text(timeVar, "calendar", "standard");
    w.text(timeVar, "axis", "T");

    const bool depthAxis = store.DepthAxis();
    const int cellVar = w.variable("cell", NC_DOUBLE, {d.cell}, {d.cells}, false);
    w.text(cellVar, "long_name", depthAxis ? "depth of the cell centre" : "distance of the cell from the instrument");
    if (depthAxis) w.text(cellVar, "standard_name", "depth");
    w.text(cellVar, "units", "m");
    w.text(cellVar, "positive", depthAxis ? "down" : "up");
    w.text(cellVar, "axis", "Z");

    const int beamVar = w.variable("beam", NC_INT, {d.beam}, {d.beams}, false);
    w.text(beamVar, "long_name", "beam number");

    // Data variables.
    const float fill = kFill;
    std::vector<int> ids;
    for (const V& v : kVariables) {
        int id = -1;
        switch (v.shape) {
        case V::TimeCell: id = w.variable(v.name, NC_FLOAT, {d.time, d.cell}, {chunkLength(V::TimeCell, d), d.cells}, true);
            break;
        case V::TimeBeamCell:
            id = w.variable(v.name, NC_FLOAT, {d.time, d.beam, d.cell},
                            {chunkLength(V::TimeBeamCell, d), d.beams, d.cells}, true);
            break;
        case V::Time: id = w.variable(v.name, NC_FLOAT, {d.time}, {pointChunk}, true); break;
        }
        check(nc_def_var_fill(nc, id, NC_FILL, &fill));
        check(nc_put_att_float(nc, id, "missing_value", NC_FLOAT, 1, &fill));
        if (v.standardName) w.text(id, "standard_name", v.standardName);
        w.text(id, "long_name", v.longName);
        if (v.units) w.text(id, "units", v.units);
        if (processed && v.shape != V::Time) w.text(id, "ancillary_variables", "quality");
        ids.push_back(id);
    }

    int qualityVar = -1;
    if (processed) {
        qualityVar = w.variable("quality", NC_BYTE, {d.time, d.cell}, {chunkLength(V::TimeCell, d), d.cells}, true);
        const signed char qfill = kQualityFill;
        check(nc_def_var_fill(nc, qualityVar, NC_FILL, &qfill));
        w.text(qualityVar, "standard_name", "status_flag");
        w.text(qualityVar, "long_name", "quality code of the cell after screening");
        const signed char flags[] = {kQualityFlagged, kQualityGood};
        check(nc_put_att_schar(nc, qualityVar, "flag_values", NC_BYTE, 2, flags));
        w.text(qualityVar, "flag_meanings", "flagged good");
        w.text(qualityVar, "comment",
               "good: the point holds screened values of the cell; flagged: every ensemble of the point had the "
               "cell rejected; fill: the point holds no ensemble");

        const processing::CProfProcParam p = ProcessingParametersOf(info.conf);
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
        w.real(qualityVar, "side_lobe_percent", p.sideLobeFraction * 100.0);
        w.text(qualityVar, "side_lobe_reference", p.sideLobeReference ? "bottom" : "surface");
        w.real(qualityVar, "echo_spike_threshold_dB", p.echoSpikeThreshold);
        w.real(qualityVar, "velocity_variation_limit_std", p.velocityVariationLimit);
        w.integer(qualityVar, "correlation_threshold_percent", p.correlationThreshold);
        w.integer(qualityVar, "beam_mask", p.beamSelectionActive ? p.beamMask : 0);
        w.integer(qualityVar, "remove_tilt_effects", p.removeTiltEffects ? 1 : 0);
        w.real(qualityVar, "compass_offset_degree", p.compassOffset);
        w.real(qualityVar, "pressure_offset_dbar", p.pressureOffset);
    }

    // Global attributes.
    const int G = NC_GLOBAL;
    const files::CKelpaConfig& k = info.kelpa;
    const files::LegacyConfig& l = info.legacy;
    static const char* kKinds[] = {"averaged", "burst", "interleaved"};
    const std::string source = std::filesystem::path(doc.DataPath()).filename().string();
    const std::string instrument = info.conf.IsKelpa() ? k.InstrumentName() : info.conf.InstrumentName();
    w.text(G, "Conventions", "CF-1.8, ACDD-1.3");
    w.text(G, "title", instrument + " current profiles from " + source);
    w.text(G, "summary", std::string(processed ? "Screened" : "Raw") +
                             " current profiles of an acoustic current profiler as the display shows them: "
                             "display points on a regular time grid, averaged over the averaging interval.");
    w.text(G, "instrument", instrument);
    w.integer(G, "instrument_serial_number", k.serialNumber);
    w.integer(G, "head_frequency_kHz", (info.conf.IsKelpa() ? k.headFrequency / 1000 : l.headFrequencyKHz));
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
    w.text(G, "history", created + " " + (options.history.empty() ? std::string("export") : options.history));
    if (d.points > 0) {
        w.text(G, "time_coverage_start", isoUtc(store.TimeMs(0)));
        w.text(G, "time_coverage_end", isoUtc(store.TimeMs(d.points - 1)));
    }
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

    check(nc_enddef(nc));

    // Coordinate values.
    {
        std::vector<double> z(d.cells);
        for (unsigned c = 0; c < d.cells; ++c) z[c] = store.CellPosition(c);
        check(nc_put_var_double(nc, cellVar, z.data()));
        std::vector<int> b(d.beams);
        for (size_t i = 0; i < d.beams; ++i) b[i] = static_cast<int>(i + 1);
        check(nc_put_var_int(nc, beamVar, b.data()));
    }

}

// The variables defineDataset() leaves unwritten, in file order, with their chunk shapes.
std::vector<ChunkedVar> chunkedVariables(const app::CGraphData& store, bool processed, int level) {
    const Dims d = dimsOf(store);
    const size_t pointChunk = chunkLength(V::Time, d);
    const auto chunked = [&](const char* name, size_t valueBytes, size_t perPoint, size_t chunkPoints,
                             const void* padValue, ChunkedVar::Fill values) {
        ChunkedVar c{name, valueBytes, perPoint, chunkPoints, level > 0, {}, std::move(values)};
        std::memcpy(c.pad.data(), padValue, valueBytes);
        return c;
    };
    std::vector<ChunkedVar> out;

    // Time and the per-point series: contiguous in the store.
    static const double kNoTime = 0.0;
    out.push_back(chunked("time", sizeof(double), 1, pointChunk, &kNoTime, [&store](size_t p0, size_t n, uint8_t* o) {
        auto* t = reinterpret_cast<double*>(o);
        for (size_t i = 0; i < n; ++i)
            t[i] = static_cast<double>(store.TimeMs(p0 + i) - kUnixEpochStoreMs) / 1000.0;
    }));
    for (const V& v : kVariables) {
        if (v.shape != V::Time) continue;
        const int series = v.seriesNumber;
        out.push_back(chunked(v.name, sizeof(float), 1, pointChunk, &kFill, [&store, series](size_t p0, size_t n, uint8_t* o) {
            auto* f = reinterpret_cast<float*>(o);
            const auto sv = store.Series(series, 0);
            if (sv.values.size() >= p0 + n) std::memcpy(f, sv.values.data() + p0, n * sizeof(float));
            else std::fill(f, f + n, kFill);
        }));
    }

    // The per-cell series, transposed from the store's cell-major layout.
    for (const V& v : kVariables) {
        if (v.shape == V::Time) continue;
        const size_t beams = v.shape == V::TimeBeamCell ? d.beams : 1;
        const size_t cells = d.cells;
        const int series = v.seriesNumber;
        out.push_back(chunked(v.name, sizeof(float), beams * cells, chunkLength(v.shape, d), &kFill,
                              [&store, series, beams, cells](size_t p0, size_t n, uint8_t* o) {
            auto* buf = reinterpret_cast<float*>(o);
            const size_t stride = beams * cells;
            // A series shorter than the store (none in practice) reads as fill values.
            std::vector<const float*> src(stride);
            std::vector<float> missing;
            for (size_t b = 0; b < beams; ++b)
                for (size_t c = 0; c < cells; ++c) {
                    const auto sv = store.Series(series + static_cast<int>(b), static_cast<unsigned>(c));
                    if (sv.values.size() >= p0 + n) {
                        src[b * cells + c] = sv.values.data() + p0;
                        continue;
                    }
                    if (missing.empty()) missing.assign(n, kFill);
                    src[b * cells + c] = missing.data();
                }
            transpose(src.data(), stride, n, buf);
        }));
    }

    if (processed) {
        // A cell the point holds values for passed screening; a point with an ensemble but no
        // values of the cell had it rejected in every ensemble.
        static const signed char kQFill = kQualityFill;
        const size_t cells = d.cells;
        out.push_back(chunked("quality", 1, cells, chunkLength(V::TimeCell, d), &kQFill,
                              [&store, cells](size_t p0, size_t n, uint8_t* o) {
            auto* q = reinterpret_cast<signed char*>(o);
            const auto ensembles = store.Series(s::EnsembleCounter, 0).values;
            for (size_t c = 0; c < cells; ++c) {
                const auto amp = store.Series(s::AmpAverage, static_cast<unsigned>(c)).values;
                for (size_t t = 0; t < n; ++t) {
                    const size_t p = p0 + t;
                    signed char code = kQualityFill;
                    if (p < amp.size() && amp[p] != app::kMissingValue) code = kQualityGood;
                    else if (p < ensembles.size() && ensembles[p] != app::kMissingValue) code = kQualityFlagged;
                    q[t * cells + c] = code;
                }
            }
        }));
    }
    return out;
}

// The storage library's shuffle filter: byte k of every value goes to the k-th part of the output.
void shuffleBytes(const uint8_t* in, uint8_t* out, size_t bytes, size_t size) {
    const size_t n = bytes / size;
    if (size <= 1 || n <= 1) {
        std::memcpy(out, in, bytes);
        return;
    }
    size_t i = 0;
#if defined(__SSE2__)
    if (size == 4) {
        // Sixteen values at a time: three rounds of byte interleaving turn 16 x 4 bytes into 4 x 16.
        for (; i + 16 <= n; i += 16) {
            const auto* p = reinterpret_cast<const __m128i*>(in + 4 * i);
            const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
            const __m128i c = _mm_loadu_si128(p + 2), d = _mm_loadu_si128(p + 3);
            const __m128i t0 = _mm_unpacklo_epi8(a, b), t1 = _mm_unpackhi_epi8(a, b);
            const __m128i t2 = _mm_unpacklo_epi8(c, d), t3 = _mm_unpackhi_epi8(c, d);
            const __m128i u0 = _mm_unpacklo_epi8(t0, t1), u1 = _mm_unpackhi_epi8(t0, t1);
            const __m128i u2 = _mm_unpacklo_epi8(t2, t3), u3 = _mm_unpackhi_epi8(t2, t3);
            const __m128i v0 = _mm_unpacklo_epi8(u0, u1), v1 = _mm_unpackhi_epi8(u0, u1);
            const __m128i v2 = _mm_unpacklo_epi8(u2, u3), v3 = _mm_unpackhi_epi8(u2, u3);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(v0, v2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + i), _mm_unpackhi_epi64(v0, v2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * n + i), _mm_unpacklo_epi64(v1, v3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * n + i), _mm_unpackhi_epi64(v1, v3));
        }
    }
#endif
    for (size_t k = 0; k < size; ++k)
        for (size_t j = i; j < n; ++j) out[k * n + j] = in[j * size + k];
    std::memcpy(out + n * size, in + n * size, bytes - n * size);
}

// The compressor's own level for a deflate level of the file: its levels 0 to 3 for 1 to 4.
// Its level 0 hardly compresses noisy measurements; level 1 (the file's level 2) matches the
// classic compressors' ratios on them at many times their speed.
int compressorLevel(int level) { return std::clamp(level - 1, 0, 3); }

// Working storage of one chunk builder.
struct ChunkScratch {
    explicit ChunkScratch(int level) : compression(compressorLevel(level)) {
        static const size_t kLevelBuffer[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                              ISAL_DEF_LVL3_DEFAULT};
        if (level > 0) levelBuffer.resize(kLevelBuffer[compression]);
    }
    const int compression;   // the compressor's level
    std::vector<uint8_t> raw, shuffled, packed, levelBuffer;
    std::unique_ptr<isal_zstream> stream = std::make_unique<isal_zstream>();
};

// The compressor chooses the code of a block from the counts of its whole input, which fits a
// shuffled chunk (byte planes of very different statistics one after the other) badly: in
// stretches of this size, each ending its block, chunks of smooth measurements come out up to
// seven times smaller, noisy ones the same, for a fifth more compression time.
constexpr size_t kDeflateStretch = size_t(64) << 10;

// Deflates `bytes` bytes in zlib format (as the deflate filter stores them); data that do not
// compress take little more room than they do. Returns the size written to scratch.packed.
// The zlib trailer carries the Adler-32 checksum of the uncompressed bytes, which the compressor
// sums over its input apart from the encoding; every reader's inflate checks it, so a chunk
// that decoded to other values would be refused as damaged, never read as data. (Decoding
// each chunk again here cost a sixth of the export's processor time.)
size_t deflateZlib(const uint8_t* in, size_t bytes, ChunkScratch& scratch) {
    if (bytes > UINT32_MAX / 2) throw std::runtime_error("deflate: chunk too large");
    const size_t stretches = std::max<size_t>(1, (bytes + kDeflateStretch - 1) / kDeflateStretch);
    const size_t room = bytes + bytes / 2 + ISAL_DEF_MAX_HDR_SIZE * stretches + 1024;
    if (scratch.packed.size() < room) scratch.packed.resize(room);
    isal_zstream& z = *scratch.stream;
    isal_deflate_init(&z);
    z.level = static_cast<uint32_t>(scratch.compression);
    z.level_buf = scratch.levelBuffer.data();
    z.level_buf_size = static_cast<uint32_t>(scratch.levelBuffer.size());
    z.gzip_flag = IGZIP_ZLIB;
    z.next_out = scratch.packed.data();
    z.avail_out = static_cast<uint32_t>(room);
    size_t at = 0;
    do {
        const size_t length = std::min(kDeflateStretch, bytes - at);
        const bool last = at + length >= bytes;
        z.next_in = const_cast<uint8_t*>(in) + at;
        z.avail_in = static_cast<uint32_t>(length);
        z.end_of_stream = last ? 1 : 0;
        z.flush = last ? NO_FLUSH : SYNC_FLUSH;
        if (isal_deflate(&z) != COMP_OK || z.avail_in != 0)
            throw std::runtime_error("deflate: the chunk could not be compressed");
        at += length;
    } while (at < bytes);
    if (z.internal_state.state != ZSTATE_END) throw std::runtime_error("deflate: the chunk could not be compressed");
    return z.total_out;
}

// Starts writing the stored chunks to the disk as they are stored, so that the sync before the
// rename waits for the last stretch only.
class ChunkWriteback {
public:
    explicit ChunkWriteback(hid_t file) {
        // Only the storage library's default file driver hands out a plain descriptor.
        const hid_t access = H5Fget_access_plist(file);
        if (access < 0) return;
        const bool plain = H5Pget_driver(access) == H5FD_SEC2;
        H5Pclose(access);
        void* handle = nullptr;
        if (plain && H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle) fd_ = *static_cast<int*>(handle);
    }
    void stored(size_t bytes) {
        if (fd_ >= 0) writeback_.WroteAnywhere(fd_, bytes);
    }

private:
    int fd_ = -1;
    files::ProgressiveWriteback writeback_;
};

struct BuiltChunk {
    std::vector<uint8_t> data;
    size_t size = 0;
    bool ready = false;
};

// One chunk as the variable's filters store it: values, the fill value past the end of the
// data, then shuffled and deflated (zlib format, as the deflate filter writes it).
void buildChunk(const ChunkedVar& v, size_t p0, size_t points, BuiltChunk& out, ChunkScratch& scratch) {
    const size_t n = std::min(v.chunkPoints, points - p0);
    const size_t bytes = v.chunkPoints * v.perPoint * v.valueBytes;
    std::vector<uint8_t>& raw = v.filtered ? scratch.raw : out.data;
    if (raw.size() < bytes) raw.resize(bytes);
    v.values(p0, n, raw.data());
    for (size_t at = n * v.perPoint * v.valueBytes; at < bytes; at += v.valueBytes)
        std::memcpy(raw.data() + at, v.pad.data(), v.valueBytes);
    if (!v.filtered) {
        out.size = bytes;
        return;
    }
    if (scratch.shuffled.size() < bytes) scratch.shuffled.resize(bytes);
    shuffleBytes(raw.data(), scratch.shuffled.data(), bytes, v.valueBytes);
    out.size = deflateZlib(scratch.shuffled.data(), bytes, scratch);
    out.data.assign(scratch.packed.begin(), scratch.packed.begin() + static_cast<std::ptrdiff_t>(out.size));
}

// Builds the chunks of the variables on one thread per core from the moment it is made, while
// the file is still being defined; write() stores them in file order on the calling thread,
// which alone calls the storage library.
class ChunkPipeline {
public:
    ChunkPipeline(std::vector<ChunkedVar> vars, size_t points, int level)
        : vars_(std::move(vars)), points_(points), level_(std::min(level, 9)) {
        for (size_t v = 0; v < vars_.size(); ++v)
            for (size_t p0 = 0; p0 < points_; p0 += vars_[v].chunkPoints) jobs_.push_back({v, p0});
        // One builder per core; a few MiB each, so not more than eight.
        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        // Compressed chunks are small: many may wait for the file. Whole ones only a few.
        slots_.resize(level_ > 0 ? 64 : 2 * workers + 2);
        try {
            for (unsigned k = 0; k < workers; ++k) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stopAndJoin();
            throw;
        }
    }
    ~ChunkPipeline() { stopAndJoin(); }
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // Stores every chunk in the open file, progress from 1 to 100.
    void write(hid_t file, const platform::ProgressFn& progress) {
        std::vector<hid_t> sets;
        try {
            for (const ChunkedVar& v : vars_) sets.push_back(checkHdf(H5Dopen2(file, v.name, H5P_DEFAULT)));
            ChunkWriteback writeback(file);
            int lastPercent = 0;
            for (size_t j = 0; j < jobs_.size(); ++j) {
                BuiltChunk& slot = slots_[j % slots_.size()];
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return slot.ready || error_; });
                    if (!slot.ready) std::rethrow_exception(error_);
                }
                const hsize_t offset[3] = {jobs_[j].p0, 0, 0};
                errno = 0;
                checkHdf(H5Dwrite_chunk(sets[jobs_[j].var], H5P_DEFAULT, 0, offset, slot.size, slot.data.data()));
                writeback.stored(slot.size);
                {
                    std::lock_guard lock(mutex_);
                    slot.ready = false;
                    ++written_;
                }
                changed_.notify_all();
                const int pct = static_cast<int>(std::max<size_t>(1, (j + 1) * 100 / jobs_.size()));
                if (pct > lastPercent && progress) progress(pct);
                lastPercent = std::max(lastPercent, pct);
            }
            while (!sets.empty()) {
                const hid_t id = sets.back();
                sets.pop_back();
                checkHdf(H5Dclose(id));
            }
            if (progress && lastPercent < 100) progress(100);
        } catch (const WriteError&) {
            throw;   // the file stays as it is (see ExportNetCdf)
        } catch (...) {
            for (const hid_t id : sets) H5Dclose(id);
            throw;
        }
    }

private:
    struct Job {
        size_t var, p0;
    };

    void work() {
        try {
            ChunkScratch scratch(level_);
            for (;;) {
                size_t j = 0;
                {
                    std::unique_lock lock(mutex_);
                    // Job j reuses the slot of job j - slots_.size(), which must be stored first.
                    changed_.wait(lock, [&] { return stop_ || next_ >= jobs_.size() || next_ < written_ + slots_.size(); });
                    if (stop_ || next_ >= jobs_.size()) return;
                    j = next_++;
                }
                BuiltChunk& slot = slots_[j % slots_.size()];
                buildChunk(vars_[jobs_[j].var], jobs_[j].p0, points_, slot, scratch);
                {
                    std::lock_guard lock(mutex_);
                    slot.ready = true;
                }
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            stop_ = true;
            changed_.notify_all();
        }
    }

    void stopAndJoin() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    const std::vector<ChunkedVar> vars_;
    const size_t points_;
    const int level_;
    std::vector<Job> jobs_;
    std::vector<BuiltChunk> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0, written_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

struct PackedChunk {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Stores the chunks of one variable, in order, in the open file.
void storeChunks(hid_t file, const char* name, const std::vector<PackedChunk>& chunks, size_t chunkPoints,
                 const std::function<void(size_t bytes)>& stored) {
    const hid_t set = checkHdf(H5Dopen2(file, name, H5P_DEFAULT));
    try {
        for (size_t k = 0; k < chunks.size(); ++k) {
            const hsize_t offset[3] = {k * chunkPoints, 0, 0};
            errno = 0;
            checkHdf(H5Dwrite_chunk(set, H5P_DEFAULT, 0, offset, chunks[k].size, chunks[k].data));
            stored(chunks[k].size);
        }
    } catch (const WriteError&) {
        throw;   // the file stays as it is (see writeExport)
    } catch (...) {
        H5Dclose(set);
        throw;
    }
    checkHdf(H5Dclose(set));
}

} // namespace

// The chunks of an export built from the points as the document's store closes them: each
// variable fills a chunk of its own; a full chunk goes to the builders (one per core), which
// shuffle and deflate it as buildChunk() does. The compressed chunks wait in memory (a tenth
// of the values or less) until the file is written after the load. The chunks being filled and
// built take fixed slots of one block of memory, and the built ones go one after the other into
// large blocks, all of it in huge pages: page faults would otherwise cost more than the copies.
class NetCdfStream::State {
public:
    State(bool processed, const NetCdfExportOptions& options) : processed(processed), options(options) {}
    ~State() { stopAndJoin(); }

    const bool processed;
    const NetCdfExportOptions options;

    void points(const app::PointBlock& block) noexcept {
        try {
            if (failed()) return;
            if (vars_.empty()) setup(block);
            if (vars_.empty()) throw std::runtime_error("the export has no variables");
            const size_t n = block.to - block.from;
            if (block.from != received_) throw std::runtime_error("the points of the load came out of order");
            // Every per-cell series at once where the block has all the cells; the others one
            // variable at a time.
            const bool together = cellsTogether(block);
            if (together) fillCellsTogether(block);
            for (size_t v = 0; v < vars_.size(); ++v) {
                Var& var = vars_[v];
                if (together && var.kind == Kind::Cell) continue;
                for (size_t k = 0; k < n;) {
                    const size_t take = std::min(n - k, var.full - var.filled);
                    fill(var, block, k, take);
                    var.filled += take;
                    k += take;
                    if (var.filled == var.full) submit(v, var.full);
                }
            }
            received_ += n;
        } catch (const std::bad_alloc&) {
            setError(app::NotEnoughMemoryText());
        } catch (const std::exception& e) {
            setError(e.what());
        } catch (...) {
            setError("the chunks of the export could not be built");
        }
    }

    // Hands the last chunks of a store of `count` points to the builders without waiting for
    // them (the file is defined meanwhile); waitBuilt() waits.
    void finish(size_t count) {
        if (!failed() && received_ != count)
            setError("the export received " + std::to_string(received_) + " of " + std::to_string(count) + " points");
        if (!failed()) {
            for (size_t v = 0; v < vars_.size(); ++v) {
                Var& var = vars_[v];
                if (var.filled == 0) continue;
                // A store shorter than a chunk is one chunk of its own length; otherwise the
                // last chunk is padded (the part past the end is never read).
                const size_t length = std::min(count, var.full);
                uint8_t* raw = var.filling;
                for (size_t at = var.filled * var.perPoint * var.valueBytes;
                     at < length * var.perPoint * var.valueBytes; at += var.valueBytes)
                    std::memcpy(raw + at, var.pad.data(), var.valueBytes);
                submit(v, length, true);
            }
        }
        chunkPoints_ = count;
    }

    // Waits for every chunk to be built; throws when one could not be.
    void waitBuilt() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return inFlight_ == 0 || !error_.empty(); });
        if (!error_.empty()) throw std::runtime_error(error_);
    }

    // Stores every chunk in the open file, variable by variable; progress from 1 to 100.
    void write(hid_t file, const platform::ProgressFn& progress) {
        size_t total = 0, done = 0;
        for (const Var& v : vars_) total += v.packed.size();
        int lastPercent = 0;
        ChunkWriteback writeback(file);
        const auto stored = [&](size_t bytes) {
            writeback.stored(bytes);
            const int pct = static_cast<int>(std::max<size_t>(1, ++done * 100 / std::max<size_t>(1, total)));
            if (pct > lastPercent && progress) progress(pct);
            lastPercent = std::max(lastPercent, pct);
        };
        for (const Var& v : vars_) storeChunks(file, v.name, v.packed, std::min(chunkPoints_, v.full), stored);
        if (progress && lastPercent < 100) progress(100);
    }

private:
    enum class Kind { Time, Point, Cell, Quality };
    struct Var {
        const char* name;
        Kind kind;
        int number;          // first series (Cell), point-series index (Point)
        size_t beams;        // beam series per cell (Cell)
        size_t perPoint;     // values per point
        size_t valueBytes;
        size_t full;         // points of a whole chunk
        std::array<uint8_t, 8> pad;   // fills the last chunk past the end of the data
        uint8_t* filling = nullptr;   // a slot
        size_t filled = 0;   // points in `filling`
        size_t chunks = 0;   // chunks submitted
        std::vector<PackedChunk> packed;   // the built chunks, in order
    };
    struct Job {
        size_t var, index, bytes;
        uint8_t* raw;   // a slot
    };
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<uint8_t[], FreeDeleter>;

    // The variables of chunkedVariables(), in the same order, with the same chunk lengths.
    void setup(const app::PointBlock& block) {
        Dims d;
        d.beams = std::clamp(block.beams, 1u, static_cast<unsigned>(app::kMaxEnsembleBeams));
        d.cells = std::max(1u, block.cells);
        cells_ = d.cells;
        const auto add = [&](const char* name, Kind kind, int number, size_t beams, size_t perPoint, size_t valueBytes,
                             V::Shape shape, const void* pad) {
            d.points = SIZE_MAX;   // the whole length; a shorter store is cut to its own in finish()
            Var v{name, kind, number, beams, perPoint, valueBytes, chunkLength(shape, d), {}, nullptr, 0, 0, {}};
            std::memcpy(v.pad.data(), pad, valueBytes);
            vars_.push_back(std::move(v));
        };
        static const double kNoTime = 0.0;
        static const signed char kQFill = kQualityFill;
        add("time", Kind::Time, 0, 1, 1, sizeof(double), V::Time, &kNoTime);
        for (const V& v : kVariables)
            if (v.shape == V::Time) add(v.name, Kind::Point, app::PointSeriesIndex(v.seriesNumber), 1, 1, sizeof(float), V::Time, &kFill);
        for (const V& v : kVariables) {
            if (v.shape == V::Time) continue;
            const size_t beams = v.shape == V::TimeBeamCell ? d.beams : 1;
            add(v.name, Kind::Cell, v.seriesNumber, beams, beams * d.cells, sizeof(float), v.shape, &kFill);
        }
        if (processed) add("quality", Kind::Quality, 0, 1, d.cells, 1, V::TimeCell, &kQFill);

        const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        maxInFlight_ = 2 * workers + 2;
        for (Var& v : vars_) v.filling = slots_.take(slotBytes(v));
        if (options.deflateLevel > 0)
            for (unsigned k = 0; k < workers; ++k) threads_.emplace_back([this] { work(); });
    }

    bool cellsTogether(const app::PointBlock& b) const {
#if defined(__SSE2__)
        return b.cells == cells_ && b.cells >= 4;
#else
        (void)b;
        return false;
#endif
    }

    // The per-cell variables of every point of the block: each point's values (cells x 27,
    // cell by cell) transposed four cells by four series at a time into the 27 series' rows.
    void fillCellsTogether(const app::PointBlock& b) {
#if defined(__SSE2__)
        constexpr size_t S = app::series::CellSeriesCount;
        const size_t cells = cells_, fpp = b.floatsPerPoint, n = b.to - b.from;
        std::array<float*, S + 1> out{};   // where series s of the next point goes
        std::array<size_t, S + 1> step{};  // floats from one point to the next in its variable
        // Series no variable takes (the fourth beam of three-beam data), and lane 3 of the last
        // group of series (there are 27), go here.
        std::vector<float> discard(cells + 4);
        std::vector<size_t> cellVars;
        for (size_t v = 0; v < vars_.size(); ++v)
            if (vars_[v].kind == Kind::Cell) cellVars.push_back(v);
        for (size_t k = 0; k < n;) {
            // Up to the first chunk end of any of the variables.
            size_t m = n - k;
            for (size_t v : cellVars) m = std::min(m, vars_[v].full - vars_[v].filled);
            out.fill(discard.data());
            step.fill(0);
            for (size_t v : cellVars) {
                const Var& var = vars_[v];
                for (size_t bm = 0; bm < var.beams; ++bm) {
                    out[var.number + bm] = reinterpret_cast<float*>(var.filling) + var.filled * var.perPoint + bm * cells;
                    step[var.number + bm] = var.perPoint;
                }
            }
            for (size_t i = 0; i < m; ++i) {
                const float* row = b.values + (k + i) * fpp;
                size_t c0 = 0;
                for (; c0 + 4 <= cells; c0 += 4) {
                    const float* r0 = row + c0 * S;
                    // The last group reads one value past the cell's series: the next cell's
                    // first or the first point series, inside the point either way.
                    for (size_t s0 = 0; s0 < S; s0 += 4) {
                        __m128 a = _mm_loadu_ps(r0 + s0), c = _mm_loadu_ps(r0 + S + s0);
                        __m128 d = _mm_loadu_ps(r0 + 2 * S + s0), e = _mm_loadu_ps(r0 + 3 * S + s0);
                        _MM_TRANSPOSE4_PS(a, c, d, e);
                        _mm_storeu_ps(out[s0] + c0, a);
                        _mm_storeu_ps(out[s0 + 1] + c0, c);
                        _mm_storeu_ps(out[s0 + 2] + c0, d);
                        _mm_storeu_ps(out[std::min(s0 + 3, S)] + c0, e);
                    }
                }
                for (; c0 < cells; ++c0)
                    for (size_t s0 = 0; s0 < S; ++s0) out[s0][c0] = row[c0 * S + s0];
                for (size_t s0 = 0; s0 < S; ++s0) out[s0] += step[s0];
            }
            k += m;
            for (size_t v : cellVars) {
                Var& var = vars_[v];
                var.filled += m;
                if (var.filled == var.full) submit(v, var.full);
            }
        }
#else
        (void)b;
#endif
    }

    // Points [k0, k0 + n) of the block into the variable's chunk, after its `filled` points.
    void fill(Var& var, const app::PointBlock& b, size_t k0, size_t n) const {
        constexpr size_t S = app::series::CellSeriesCount;
        const size_t fpp = b.floatsPerPoint;
        const float* rows = b.values + k0 * fpp;
        const size_t pointBase = static_cast<size_t>(b.cells) * S;
        switch (var.kind) {
        case Kind::Time: {
            auto* o = reinterpret_cast<double*>(var.filling) + var.filled;
            for (size_t i = 0; i < n; ++i)
                o[i] = static_cast<double>(b.timesMs[k0 + i] - kUnixEpochStoreMs) / 1000.0;
            break;
        }
        case Kind::Point: {
            auto* o = reinterpret_cast<float*>(var.filling) + var.filled;
            const float* in = rows + pointBase + var.number;
            for (size_t i = 0; i < n; ++i) o[i] = in[i * fpp];
            break;
        }
        case Kind::Cell: {
            auto* o = reinterpret_cast<float*>(var.filling) + var.filled * var.perPoint;
            const size_t cells = std::min<size_t>(b.cells, cells_);
            for (size_t i = 0; i < n; ++i) {
                const float* row = rows + i * fpp + var.number;
                for (size_t bm = 0; bm < var.beams; ++bm) {
                    float* out = o + (i * var.beams + bm) * cells_;
                    for (size_t c = 0; c < cells; ++c) out[c] = row[c * S + bm];
                    for (size_t c = cells; c < cells_; ++c) out[c] = kFill;
                }
            }
            break;
        }
        case Kind::Quality: {
            // As chunkedVariables(): values of the cell passed screening; a point with an
            // ensemble but no values of the cell had it rejected in every ensemble.
            auto* q = reinterpret_cast<signed char*>(var.filling) + var.filled * cells_;
            const int ensembleIndex = app::PointSeriesIndex(s::EnsembleCounter);
            for (size_t i = 0; i < n; ++i) {
                const float* row = rows + i * fpp;
                const bool ensemble = row[pointBase + ensembleIndex] != app::kMissingValue;
                for (size_t c = 0; c < cells_; ++c) {
                    signed char code = kQualityFill;
                    if (c < b.cells && row[c * S + s::AmpAverage] != app::kMissingValue) code = kQualityGood;
                    else if (ensemble) code = kQualityFlagged;
                    q[i * cells_ + c] = code;
                }
            }
            break;
        }
        }
    }

    // The variable's chunk (`points` long) to the builders; the variable starts a new one
    // unless this is its `last`. The last chunks do not wait for room among the chunks in
    // flight: they take no new memory.
    void submit(size_t v, size_t points, bool last = false) {
        Var& var = vars_[v];
        const size_t bytes = points * var.perPoint * var.valueBytes;
        const size_t index = var.chunks++;
        var.filled = 0;
        if (options.deflateLevel <= 0) {   // stored as they are
            std::unique_lock lock(mutex_);
            place(var, index, var.filling, bytes, lock);
            return;
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return last || inFlight_ < maxInFlight_ || !error_.empty(); });
            if (!error_.empty()) return;
            jobs_.push_back(Job{v, index, bytes, var.filling});
            ++inFlight_;
            std::vector<uint8_t*>& spare = spare_[slotBytes(var)];
            if (last) {
                var.filling = nullptr;
            } else if (!spare.empty()) {
                var.filling = spare.back();
                spare.pop_back();
            } else {
                var.filling = nullptr;
            }
        }
        changed_.notify_all();
        if (!var.filling && !last) var.filling = slots_.take(slotBytes(var));   // only this thread takes slots
    }

    static size_t slotBytes(const Var& v) { return (v.full * v.perPoint * v.valueBytes + 63) / 64 * 64; }

    // Memory handed out in order from large blocks; never given back until the export ends.
    class Arena {
    public:
        uint8_t* take(size_t bytes) {
            if (blocks_.empty() || used_ + bytes > blockBytes_) {
                blocks_.emplace_back(static_cast<uint8_t*>(common::AllocateHugePageBacked(std::max(bytes, blockBytes_))));
                used_ = 0;
            }
            uint8_t* at = blocks_.back().get() + used_;
            used_ += bytes;
            return at;
        }

    private:
        static constexpr size_t blockBytes_ = size_t(16) << 20;
        std::vector<Block> blocks_;
        size_t used_ = 0;
    };

    // Copies a built chunk into the packed blocks; called with `lock` held, which it releases
    // for the copy.
    void place(Var& var, size_t index, const uint8_t* data, size_t size, std::unique_lock<std::mutex>& lock) {
        uint8_t* at = packed_.take(size);
        if (var.packed.size() <= index) var.packed.resize(index + 1);
        var.packed[index] = PackedChunk{at, size};
        lock.unlock();
        std::memcpy(at, data, size);
        lock.lock();
    }

    void work() {
        try {
            ChunkScratch scratch(options.deflateLevel);
            for (;;) {
                Job job;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                    if (jobs_.empty()) return;
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                const Var& var = vars_[job.var];
                if (scratch.shuffled.size() < job.bytes) scratch.shuffled.resize(job.bytes);
                shuffleBytes(job.raw, scratch.shuffled.data(), job.bytes, var.valueBytes);
                const size_t size = deflateZlib(scratch.shuffled.data(), job.bytes, scratch);
                {
                    std::unique_lock lock(mutex_);
                    place(vars_[job.var], job.index, scratch.packed.data(), size, lock);
                    spare_[slotBytes(vars_[job.var])].push_back(job.raw);
                    --inFlight_;
                }
                changed_.notify_all();
            }
        } catch (const std::bad_alloc&) {
            setError(app::NotEnoughMemoryText());
        } catch (const std::exception& e) {
            setError(e.what());
        }
    }

    bool failed() {
        std::lock_guard lock(mutex_);
        return !error_.empty();
    }
    void setError(const std::string& reason) {
        {
            std::lock_guard lock(mutex_);
            if (error_.empty()) error_ = reason.empty() ? "the chunks of the export could not be built" : reason;
        }
        changed_.notify_all();
    }
    void stopAndJoin() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            jobs_.clear();
        }
        changed_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    std::vector<Var> vars_;
    size_t cells_ = 1;
    size_t received_ = 0;
    size_t chunkPoints_ = 0;   // the store's length, once finished
    size_t maxInFlight_ = 1;
    Arena slots_;    // chunks being filled or built; taken by the filling thread only
    Arena packed_;   // built chunks; taken under the mutex
    std::map<size_t, std::vector<uint8_t*>> spare_;   // free slots by size
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    size_t inFlight_ = 0;
    bool stop_ = false;
    std::string error_;
    std::vector<std::thread> threads_;
};

NetCdfStream::NetCdfStream(bool processed, const NetCdfExportOptions& options)
    : state_(std::make_unique<State>(processed, options)) {}
NetCdfStream::~NetCdfStream() = default;
void NetCdfStream::Points(const app::PointBlock& block) { state_->points(block); }

namespace {

// Writes the file of an export: a temporary file beside the destination, defined by the netCDF
// library, the data chunks stored by `chunks` (made first, so that it can build them while the
// file is defined), synced and renamed.
using ChunkWriter = std::function<void(hid_t file)>;
bool writeExport(const app::CContTSDoc& doc, const std::filesystem::path& destination, platform::IPrompter& prompter,
                 const NetCdfExportOptions& options, bool processed, const std::function<ChunkWriter()>& chunks) {
    const auto fail = [&](const std::string& reason) {
        prompter.message(destination.string() + "\r" + reason, platform::MessageIcon::Error);
        return false;
    };
    if (doc.TimeSeries().Count() == 0) return fail("The document holds no data points.");
    // Never replace the file the data came from.
    std::error_code same;
    if (std::filesystem::equivalent(destination, doc.DataPath(), same))
        return fail("The destination is the data file itself.");

    // A temporary file beside the destination: the rename at the end is atomic on one file system.
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(std::system_category().message(errno));
    ::close(fd);
    const std::string temp(name.data());

    int nc = -1;
    hid_t h5 = H5I_INVALID_HID;
    std::string reason;
    bool libraryFailed = false;
    errno = 0;
    try {
        // A file left open after a failed write (above) must not be closed by the storage
        // library at exit either: that crashes as well. Every good export closes its file.
        static const bool noCloseAtExit = (H5dont_atexit(), true);
        (void)noCloseAtExit;
        const ChunkWriter writeChunks = chunks();
        check(nc_create(temp.c_str(), NC_CLOBBER | NC_NETCDF4, &nc));
        defineDataset(nc, doc, processed, options);
        const int closed = nc_close(nc);
        nc = -1;
        check(closed);
        h5 = checkHdf(H5Fopen(temp.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        writeChunks(h5);
        const herr_t h5closed = H5Fclose(h5);
        h5 = H5I_INVALID_HID;
        checkHdf(h5closed);
    } catch (const WriteError& e) {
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
    if ((nc >= 0 || h5 >= 0) && libraryFailed) {
        discardWrites(temp);
    } else {
        if (nc >= 0) nc_abort(nc);
        if (h5 >= 0) H5Fclose(h5);
    }
    if (reason.empty()) {
        // On the disk before it gets its name: a system crash must not leave a file cut short
        // under the final name, and a write error reported only by the sync is an error.
        if (const int err = files::SyncFile(temp)) reason = std::system_category().message(err);
    }
    if (reason.empty() && std::rename(temp.c_str(), destination.c_str()) != 0)
        reason = std::system_category().message(errno);
    if (!reason.empty()) {
        std::remove(temp.c_str());
        return fail(reason);
    }
    // mkstemp creates the file for the owner only; give the result the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code ec;
    std::filesystem::permissions(destination, static_cast<std::filesystem::perms>(0666 & ~mask), ec);
    return true;
}

} // namespace

const NetCdfVariable* NetCdfVariables(std::size_t& count) {
    count = std::size(kVariables);
    return kVariables;
}

processing::CProfProcParam ProcessingParametersOf(const files::CPdConf& conf) {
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

bool ExportNetCdf(const app::CContTSDoc& doc, const std::filesystem::path& destination,
                  const platform::ProgressFn& progress, platform::IPrompter& prompter,
                  const NetCdfExportOptions& options) {
    const bool processed = doc.IsProcessed();
    return writeExport(doc, destination, prompter, options, processed, [&]() -> ChunkWriter {
        // The data chunks are built while the netCDF library defines the file, then go
        // straight into it.
        const app::CGraphData& store = doc.TimeSeries();
        auto pipeline = std::make_shared<ChunkPipeline>(chunkedVariables(store, processed, options.deflateLevel),
                                                        store.Count(), options.deflateLevel);
        return [pipeline, &progress](hid_t file) { pipeline->write(file, progress); };
    });
}

bool ExportNetCdf(const app::CContTSDoc& doc, const std::filesystem::path& destination, NetCdfStream& stream,
                  const platform::ProgressFn& progress, platform::IPrompter& prompter) {
    NetCdfStream::State& state = stream.state();
    return writeExport(doc, destination, prompter, state.options, state.processed, [&]() -> ChunkWriter {
        state.finish(doc.TimeSeries().Count());
        return [&state, &progress](hid_t file) {
            state.waitBuilt();
            state.write(file, progress);
        };
    });
}

} // namespace exporting

// Times the core operations on large files. Each mode prints one line:
//   <mode> bytes=<input bytes> seconds=<wall time> mbps=<input MB/s> [extra figures]
// Usage: bench_tidalis MODE FILE [ARG...]
#include "files/mem_map_file.h"
#include "files/memory_buffer.h"
#include "files/plan_record.h"
#include "files/raw_walk.h"
#include "app/cont_ts_doc.h"
#include "app/cont_ts_proc_doc.h"
#include "netcdf/netcdf_export.h"
#include "files/pd_conf.h"
#include "flowqual/flowqual.h"
#include "platform/prompter.h"
#include "processing/current_data_info.h"
#include "processing/processed_record.h"
#include "processing/processing_run.h"
#include "processing/prof_proc_param.h"
#include "qartod/config.h"
#include "qartod/document_input.h"
#include "qartod/run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Processor time of the whole process so far (all threads, user and system).
double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// `cpu`: processor seconds to report; negative = all of the process so far.
void report(const char* mode, uint64_t bytes, double secs, const std::string& extra = {}, double cpu = -1.0) {
    std::printf("%s bytes=%llu seconds=%.3f mbps=%.1f cpu=%.3f%s%s\n", mode, static_cast<unsigned long long>(bytes),
                secs, secs > 0 ? bytes / 1e6 / secs : 0.0, cpu < 0 ? cpuSeconds() : cpu, extra.empty() ? "" : " ",
                extra.c_str());
}

// Walks a raw file, validating every header and data checksum.
using Args = std::vector<std::string>;

int rawWalk(const std::string& path) {
    struct Counter : files::IRawRecordConsumer {
        uint64_t text = 0, records = 0;
        files::RawWalkAction OnTextRecord(const uint8_t*, size_t, uint8_t, const std::string&) override {
            ++text;
            return files::RawWalkAction::Continue;
        }
        files::RawWalkAction OnRecord(const uint8_t*, size_t) override {
            ++records;
            return files::RawWalkAction::Continue;
        }
    } counter;
    auto t0 = Clock::now();
    auto rc = files::WalkRawFile(path, {}, counter);
    auto t1 = Clock::now();
    if (rc != files::RawWalkResult::Completed) return 1;
    report("raw-walk", std::filesystem::file_size(path), seconds(t0, t1),
           "records=" + std::to_string(counter.records) + " text=" + std::to_string(counter.text));
    return 0;
}

// Page faults of the process so far (minor: no disk read; major: with one).
std::string faultFigures() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return "minor_faults=" + std::to_string(ru.ru_minflt) + " major_faults=" + std::to_string(ru.ru_majflt);
}

// Bare checksum walk of a mapped plan file with the record cursor.
int planWalk(const std::string& path) {
    auto t0 = Clock::now();
    files::CMemMapFile map;
    if (!map.MapFile(path)) return 1;
    const uint8_t* view = map.Lock();
    if (!view) return 1;
    files::CPdDataBuffer cursor(view, map.GetViewSize());
    uint64_t n = 0;
    for (const uint8_t* r = cursor.FirstRecord(files::kIdMeasurement); r; r = cursor.NextRecord()) ++n;
    map.Unlock();
    auto t1 = Clock::now();
    report("plan-walk", std::filesystem::file_size(path), seconds(t0, t1),
           "records=" + std::to_string(n) + " " + faultFigures());
    return 0;
}

// Digest of everything a loaded store holds (times, every series of every cell), so that a
// change to the load can be checked against an earlier build on the same file.
uint64_t storeDigest(const app::CGraphData& store) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t bytes) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < bytes; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    const size_t n = store.Count();
    mix(&n, sizeof n);
    for (size_t p = 0; p < n; ++p) {
        const int64_t t = store.TimeMs(p);
        mix(&t, sizeof t);
    }
    std::vector<float> values(n);
    for (int number = 0; number <= app::series::MaxNumber; ++number) {
        const unsigned cells = app::IsCellSeries(number) ? store.Cells() : 1;
        for (unsigned c = 0; c < cells; ++c) {
            const size_t got = store.CopyRange(number, 0, n, c, 1, values.data());
            mix(values.data(), got * sizeof(float));
        }
    }
    return h;
}

long peakRssKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Loads a plan or processed file into a profile document: whole span, default view settings.
int load(const std::string& path) {
    platform::ScriptedPrompter quiet;
    platform::ScopedPrompter scope(quiet);
    auto t0 = Clock::now();
    app::CContTSDoc doc;
    files::CSystemTime first, last, start, stop;
    if (!doc.Load(path, first, last, start, stop, {})) {
        for (auto& e : quiet.entries()) std::fprintf(stderr, "%s\n", platform::displayText(e.text).c_str());
        return 1;
    }
    auto t1 = Clock::now();
    const double cpu = cpuSeconds();
    const auto& store = doc.TimeSeries();
    const long points = store.Count();
    const double bytesPerPoint = points > 0 ? double(app::CGraphData::RequiredBytes(store.Cells(), points)) / points : 0.0;
    const double peakMiB = peakRssKiB() / 1024.0;
    char extra[160];
    std::snprintf(extra, sizeof extra, "points=%ld store_bytes_per_point=%.0f store_mib=%.1f peak_rss_mib=%.1f",
                  points, bytesPerPoint, bytesPerPoint * points / 1048576.0, peakMiB);
    std::string figures = std::string(extra) + " " + faultFigures();
    // The digest reads the whole store again: only on request, after the timing.
    if (std::getenv("TIDALIS_BENCH_DIGEST")) {
        char digest[40];
        std::snprintf(digest, sizeof digest, " store_digest=%016llx",
                      static_cast<unsigned long long>(storeDigest(store)));
        figures += digest;
    }
    report("load", std::filesystem::file_size(path), seconds(t0, t1), figures, cpu);
    return 0;
}

// Digest of the store after loading with other view settings, to compare builds:
//   load-digest FILE [GAPS(0|1)] [SAMPLES]   (a ".wpb" file loads as a processed document)
int loadDigest(const Args& a) {
    const std::string& path = a.at(0);
    platform::ScriptedPrompter quiet;
    platform::ScopedPrompter scope(quiet);
    const bool processed = std::filesystem::path(path).extension() == ".wpb";
    std::unique_ptr<app::CContTSDoc> doc =
        processed ? std::make_unique<app::CContTSProcDoc>() : std::make_unique<app::CContTSDoc>();
    if (a.size() > 1) doc->ViewSettings().showDataGaps = std::atoi(a[1].c_str());
    if (a.size() > 2) doc->ViewSettings().samples = std::atoi(a[2].c_str());
    files::CSystemTime first, last, start, stop;
    const bool ok = processed ? static_cast<app::CContTSProcDoc&>(*doc).LoadProcessed(path, first, last, start, stop, {}) > 0
                              : doc->Load(path, first, last, start, stop, {});
    if (!ok) {
        for (auto& e : quiet.entries()) std::fprintf(stderr, "%s\n", platform::displayText(e.text).c_str());
        return 1;
    }
    std::printf("load-digest points=%zu store_digest=%016llx\n", doc->TimeSeries().Count(),
                static_cast<unsigned long long>(storeDigest(doc->TimeSeries())));
    return 0;
}

// Loads a plan or processed file (whole span, default view settings) and writes it as NetCDF
// beside it (STEM_netcdf.nc) with the deflate level given after the file (default: the program's).
// The name keeps clear of the data set: a "STEM.prf*" name would be taken for the plan file.
// Times the load and the write separately.
int exportNetCdf(const Args& a) {
    const std::string& path = a.at(0);
    platform::ScriptedPrompter quiet;
    platform::ScopedPrompter scope(quiet);
    exporting::NetCdfExportOptions options;
    if (a.size() > 1) options.deflateLevel = std::atoi(a[1].c_str());
    options.history = "bench_tidalis export-netcdf";
    const std::filesystem::path in(path);
    const std::string out = (in.parent_path() / (in.stem().string() + "_netcdf.nc")).string();
    const double c0 = cpuSeconds();
    auto t0 = Clock::now();
    app::CContTSDoc doc;
    files::CSystemTime first, last, start, stop;
    bool ok = doc.Load(path, first, last, start, stop, {});
    auto t1 = Clock::now();
    const double c1 = cpuSeconds();
    ok = ok && exporting::ExportNetCdf(doc, out, {}, quiet, options);
    auto t2 = Clock::now();
    const double c2 = cpuSeconds();
    if (!ok) {
        for (auto& e : quiet.entries()) std::fprintf(stderr, "%s\n", platform::displayText(e.text).c_str());
        return 1;
    }
    char extra[240];
    std::snprintf(extra, sizeof extra,
                  "load_seconds=%.3f write_seconds=%.3f load_cpu=%.3f write_cpu=%.3f level=%d points=%zu nc_bytes=%llu",
                  seconds(t0, t1), seconds(t1, t2), c1 - c0, c2 - c1, options.deflateLevel, doc.TimeSeries().Count(),
                  static_cast<unsigned long long>(std::filesystem::file_size(out)));
    report("export-netcdf", std::filesystem::file_size(path), seconds(t0, t2), extra);
    return 0;
}

// Processing parameters of the benchmark: every check on, tilt removal as asked.
processing::CProfProcParam benchParams(bool tilt) {
    processing::CProfProcParam p;
    p.removeTiltEffects = tilt;
    return p;
}

// The processing run in process: process FILE TILT(0|1) WORKERS(0 = one per core) [OUT]
int process(const Args& a) {
    if (a.size() < 3) return 2;
    platform::ScriptedPrompter quiet;
    platform::ScopedPrompter scope(quiet);
    processing::ProcessingRunRequest rq;
    rq.planPath = a[0];
    if (a.size() > 3) rq.processedPath = a[3];
    rq.profParam = benchParams(a[1] == "1");
    rq.workers = static_cast<unsigned>(std::stoul(a[2]));
    auto t0 = Clock::now();
    const auto r = processing::RunProcessing(rq);
    auto t1 = Clock::now();
    if (!r.ok()) {
        std::fprintf(stderr, "%s %s\n", processing::ProcessingStatusText(r.status), r.errorText.c_str());
        return 1;
    }
    const double secs = seconds(t0, t1);
    char extra[200];
    std::snprintf(extra, sizeof extra, "tilt=%s workers=%s profiles=%llu profiles_per_s=%.0f out_bytes=%llu",
                  a[1].c_str(), a[2].c_str(), static_cast<unsigned long long>(r.profilesWritten),
                  r.profilesWritten / secs,
                  static_cast<unsigned long long>(std::filesystem::file_size(r.processedPath)));
    report("process", std::filesystem::file_size(a[0]), secs, extra);
    return 0;
}

// Screening alone, one thread, nothing written: qc FILE TILT(0|1)
int qc(const Args& a) {
    if (a.size() < 2) return 2;
    files::CMemMapFile map;
    if (!map.MapFile(a[0])) return 1;
    const uint8_t* view = map.Lock();
    if (!view) return 1;
    const size_t size = map.GetViewSize();
    files::CPdConf conf;
    if (!conf.LoadFromPlanHeader(view, size)) return 1;
    const unsigned beams = std::min(conf.Beams(), 4u);
    const unsigned cells = std::clamp(conf.Cells(), 1u, 256u);
    const CurrentDataInfo info = processing::MakeCurrentDataInfo(conf, static_cast<int>(beams), static_cast<int>(cells));
    const CurrentQualitySettings settings = processing::ToCurrentQualitySettings(benchParams(a[1] == "1"));
    struct Work {
        alignas(16) CurrentQualityInput input{};
        alignas(16) CurrentQualityFlags flags{};
        alignas(16) CurrentQualityResult result{};
    };
    auto w = std::make_unique<Work>();
    auto t0 = Clock::now();
    PDSetCurrentDataInfo(&info);
    files::CPdDataBuffer cursor(view, size);
    uint64_t n = 0;
    double check = 0.0;
    for (const uint8_t* r = cursor.FirstRecord(files::kIdMeasurement); r; r = cursor.NextRecord()) {
        const files::MeasurementView m{r};
        if (m.cells() != cells || files::measurementRecordSize(conf.Beams(), cells) > cursor.CurrentRecordSize()) continue;
        processing::FillQualityInput(m, conf.Beams(), cells, beams, cells, 0.0, w->input);
        FlowqualQuality(&settings, &w->input, &w->flags, &w->result);
        check += w->result.speed[0];
        ++n;
    }
    auto t1 = Clock::now();
    char extra[160];
    std::snprintf(extra, sizeof extra, "tilt=%s profiles=%llu profiles_per_s=%.0f checksum=%.3g", a[1].c_str(),
                  static_cast<unsigned long long>(n), n / seconds(t0, t1), check);
    report("qc", size, seconds(t0, t1), extra);
    return 0;
}

// The QARTOD tests of the built-in set over a loaded plan, timed apart from the load:
//   qartod FILE [THREADS]
int qartodTests(const Args& a) {
    platform::ScriptedPrompter quiet;
    platform::ScopedPrompter scope(quiet);
    auto t0 = Clock::now();
    app::CContTSDoc doc;
    files::CSystemTime first, last, start, stop;
    if (!doc.Load(a.at(0), first, last, start, stop, {})) return 1;
    auto t1 = Clock::now();
    const double loadCpu = cpuSeconds();
    qartod::RunInput in = qartod::InputOf(doc);
    if (a.size() > 1) in.threads = static_cast<unsigned>(std::max(1, std::atoi(a[1].c_str())));
    const qartod::Config config = qartod::DefaultConfig();
    const qartod::Results r = qartod::Run(config, in);
    auto t2 = Clock::now();
    std::size_t flagged = 0;
    for (const auto& v : r.variables) {
        const qartod::FlagCounts n = qartod::Count(v.aggregate);
        flagged += n.suspect + n.fail;
    }
    char extra[200];
    std::snprintf(extra, sizeof extra, "load_seconds=%.3f qc_seconds=%.3f load_cpu=%.3f qc_cpu=%.3f tests=%zu points=%zu "
                  "cells=%u flagged=%zu threads=%u",
                  seconds(t0, t1), seconds(t1, t2), loadCpu, cpuSeconds() - loadCpu, config.TestCount(), r.points,
                  doc.TimeSeries().Cells(), flagged, in.threads);
    report("qartod", std::filesystem::file_size(a.at(0)), seconds(t1, t2), extra);
    return 0;
}

// The disk's limit: a plain program writing BYTES in 1 MiB blocks and syncing: write-fsync FILE BYTES
int writeFsync(const Args& a) {
    if (a.size() < 2) return 2;
    const uint64_t bytes = std::stoull(a[1]);
    std::vector<uint8_t> block(size_t(1) << 20, 0x5A);
    auto t0 = Clock::now();
    const int fd = ::open(a[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    for (uint64_t left = bytes; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        const ssize_t w = ::write(fd, block.data(), n);
        if (w <= 0) {
            ::close(fd);
            return 1;
        }
        left -= static_cast<uint64_t>(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return 1;
    auto t1 = Clock::now();
    report("write-fsync", bytes, seconds(t0, t1));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    auto one = [](int (*f)(const std::string&)) { return [f](const Args& a) { return f(a.at(0)); }; };
    const std::map<std::string, std::function<int(const Args&)>> modes = {
        {"raw-walk", one(rawWalk)},
        {"plan-walk", one(planWalk)},
        {"load", one(load)},
        {"load-digest", loadDigest}, // FILE [GAPS] [SAMPLES]
        {"process", process},      // FILE TILT WORKERS [OUT]
        {"qc", qc},                // FILE TILT
        {"qartod", qartodTests},   // FILE [THREADS]
        {"write-fsync", writeFsync}, // FILE BYTES
        {"export-netcdf", exportNetCdf}, // FILE [LEVEL]
    };
    if (argc < 3 || !modes.count(argv[1])) {
        std::fprintf(stderr, "usage: bench_tidalis MODE FILE [ARG...]\nmodes:");
        for (auto& m : modes) std::fprintf(stderr, " %s", m.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const int rc = modes.at(argv[1])(Args(argv + 2, argv + argc));
    if (rc == 2) std::fprintf(stderr, "bench_tidalis %s: missing arguments\n", argv[1]);
    return rc;
}

// Times the core operations on large files. Each mode prints one line:
//   <mode> bytes=<input bytes> seconds=<wall time> mbps=<input MB/s> [extra figures]
#include "files/mem_map_file.h"
#include "files/memory_buffer.h"
#include "files/plan_record.h"
#include "files/raw_walk.h"
#include "app/cont_ts_doc.h"
#include "export/netcdf/netcdf_export.h"
#include "platform/prompter.h"

#include <sys/resource.h>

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

void report(const char* mode, uint64_t bytes, double secs, const std::string& extra = {}) {
    std::printf("%s bytes=%llu seconds=%.3f mbps=%.1f%s%s\n", mode, static_cast<unsigned long long>(bytes), secs,
                secs > 0 ? bytes / 1e6 / secs : 0.0, extra.empty() ? "" : " ", extra.c_str());
}

// Walks a raw file, validating every header and data checksum.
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
    report("plan-walk", std::filesystem::file_size(path), seconds(t0, t1), "records=" + std::to_string(n));
    return 0;
}

// User plus system CPU seconds of the process so far: steadier than wall time on a shared machine.
double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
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
    const auto& store = doc.TimeSeries();
    const long points = store.Count();
    const double bytesPerPoint = points > 0 ? double(app::CGraphData::RequiredBytes(store.Cells(), points)) / points : 0.0;
    char extra[160];
    std::snprintf(extra, sizeof extra, "points=%ld store_bytes_per_point=%.0f peak_rss_mib=%.1f", points,
                  bytesPerPoint, peakRssKiB() / 1024.0);
    report("load", std::filesystem::file_size(path), seconds(t0, t1), extra);
    return 0;
}

// Loads a plan or processed file (whole span, default view settings) and writes it as NetCDF
// beside it (STEM_netcdf.nc) with the deflate level given after the file (default: the program's).
// The name keeps clear of the data set: a "STEM.prf*" name would be taken for the plan file.
// Times the load and the write separately.
std::vector<std::string> g_extra;

int exportNetCdf(const std::string& path) {
    platform::ScriptedPrompter quiet;
    platform::ScopedPrompter scope(quiet);
    exporting::NetCdfExportOptions options;
    if (!g_extra.empty()) options.deflateLevel = std::atoi(g_extra[0].c_str());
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

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, std::function<int(const std::string&)>> modes = {
        {"raw-walk", rawWalk},
        {"plan-walk", planWalk},
        {"load", load},
        {"export-netcdf", exportNetCdf},
    };
    if (argc < 3 || !modes.count(argv[1])) {
        std::fprintf(stderr, "usage: bench_tidalis MODE FILE [LEVEL]\nmodes:");
        for (auto& m : modes) std::fprintf(stderr, " %s", m.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) g_extra.emplace_back(argv[i]);
    return modes.at(argv[1])(argv[2]);
}

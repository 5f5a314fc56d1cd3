// Times the core operations on large files. Each mode prints one line:
//   <mode> bytes=<input bytes> seconds=<wall time> mbps=<input MB/s> [extra figures]
#include "files/mem_map_file.h"
#include "files/memory_buffer.h"
#include "files/plan_record.h"
#include "files/raw_walk.h"
#include "app/cont_ts_doc.h"
#include "platform/prompter.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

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

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, std::function<int(const std::string&)>> modes = {
        {"raw-walk", rawWalk},
        {"plan-walk", planWalk},
        {"load", load},
    };
    if (argc < 3 || !modes.count(argv[1])) {
        std::fprintf(stderr, "usage: bench_tidalis MODE FILE\nmodes:");
        for (auto& m : modes) std::fprintf(stderr, " %s", m.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    return modes.at(argv[1])(argv[2]);
}

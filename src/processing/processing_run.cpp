#include "processing/processing_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "files/byte_io.h"
#include "files/kelpa_config.h"
#include "files/mem_map_file.h"
#include "files/memory_buffer.h"
#include "files/pd_conf.h"
#include "files/plan_record.h"
#include "files/raw_record.h"
#include "files/record_time.h"
#include "files/writeback.h"
#include "flowqual/flowqual.h"
#include "platform/prompter.h"
#include "processing/current_data_info.h"
#include "processing/processed_record.h"

namespace processing {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kQcMaxBeams = flowqual::kMaxBeams;
constexpr unsigned kQcMaxCells = flowqual::kMaxCells;
constexpr size_t kHeaderBytes = files::kHardwareConfigSize + files::kHeadConfigSize + files::kUserConfigSize;
constexpr size_t kCompassOffsetWord = 354;
constexpr size_t kPressureOffsetWord = 356;

std::string errnoText(int err) { return std::system_category().message(err); }

// Output under a temporary name in the target's folder; renamed over the target on commit,
// removed otherwise. Writes go through one fixed buffer.
class TempOutput {
public:
    TempOutput() = default;
    ~TempOutput() { abandon(); }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    bool create(const fs::path& target, std::string& error) {
        static std::atomic<unsigned> counter{0};
        target_ = target;
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = "." + target.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(counter.fetch_add(1));
            tmp_ = folder / name;
            fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) break;
            if (errno != EEXIST) {
                error = errnoText(errno);
                tmp_.clear();
                return false;
            }
        }
        if (fd_ < 0) {
            error = errnoText(EEXIST);
            tmp_.clear();
            return false;
        }
        buffer_.resize(kBufferSize);
        used_ = 0;
        error_ = 0;
        writeback_.Reset();
        return true;
    }

    bool write(const void* data, size_t n) {
        if (error_) return false;
        // A batch with nothing to write hands over an empty buffer, whose data may be null.
        if (n == 0) return true;
        const auto* p = static_cast<const uint8_t*>(data);
        if (used_ + n > buffer_.size()) {
            if (!flush()) return false;
            if (n >= buffer_.size()) return writeAll(p, n);
        }
        std::memcpy(buffer_.data() + used_, p, n);
        used_ += n;
        return true;
    }

    bool ok() const { return error_ == 0; }

    // Flushes, syncs, closes and renames over the target.
    bool commit(std::string& error) {
        if (fd_ < 0) {
            error = errnoText(EBADF);
            return false;
        }
        flush();
        if (!error_ && ::fsync(fd_) != 0) error_ = errno;
        if (::close(fd_) != 0 && !error_) error_ = errno;
        fd_ = -1;
        if (!error_ && ::rename(tmp_.c_str(), target_.c_str()) != 0) error_ = errno;
        if (error_) {
            error = errnoText(error_);
            abandon();
            return false;
        }
        tmp_.clear();
        return true;
    }

    std::string errorText() const { return errnoText(error_); }

    void abandon() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!tmp_.empty()) {
            ::unlink(tmp_.c_str());
            tmp_.clear();
        }
    }

private:
    static constexpr size_t kBufferSize = size_t(1) << 20;

    bool flush() {
        if (error_) return false;
        const bool done = writeAll(buffer_.data(), used_);
        used_ = 0;
        return done;
    }

    bool writeAll(const uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                return false;
            }
            p += w;
            n -= static_cast<size_t>(w);
            writeback_.Wrote(fd_, static_cast<uint64_t>(w));
        }
        return true;
    }

    fs::path target_, tmp_;
    files::ProgressiveWriteback writeback_;
    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    int error_ = 0;
};

// Library records of one profile; allocated once per run. The records are packed; the
// alignment keeps the float and int32 arrays of the outputs readable through plain pointers.
struct QcWork {
    alignas(16) CurrentQualityInput input{};
    alignas(16) CurrentQualityFlags flags{};
    alignas(16) CurrentQualityResult result{};
};

// Full-size arrays for profiles beyond the library's limits (beam stride = cells).
struct WideProfile {
    std::vector<float> velocity, snr, speed, direction, distance;
    std::vector<int32_t> beamFlags, cellFlags, quality;

    void ensure() {
        if (!velocity.empty()) return;
        const size_t m = files::kMaxBeams * files::kMaxCells, n = files::kMaxCells;
        velocity.resize(m);
        snr.resize(m);
        beamFlags.resize(m);
        speed.resize(n);
        direction.resize(n);
        distance.resize(n);
        cellFlags.resize(n);
        quality.resize(n);
    }
};

// What every worker needs to screen a profile of the run; read-only while workers run.
struct ScreenContext {
    unsigned beams = 0;
    unsigned qcBeams = 0;
    CurrentQualitySettings settings{};
    double pressureOffset = 0.0;
    float slantAngle = 0.0f, cellSize = 0.0f, blanking = 0.0f;
};

struct Job {
    const uint8_t* record;
    size_t bytes;
};

// Allocator whose resize leaves new bytes as they are: the output of a batch is written in full
// (the profile record copied, the processed record cleared and built), so clearing it first
// would be a second pass over every output byte.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// Consecutive profiles of the plan file and, once screened, their output: each profile record
// followed by its processed record.
struct Batch {
    std::vector<Job> jobs;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> out;
    size_t endPosition = 0;          // file offset reached after the batch's last record
    uint64_t written = 0, malformed = 0, partlyScreened = 0;
    bool done = false;

    void reset() {
        jobs.clear();
        out.clear();
        endPosition = 0;
        written = malformed = partlyScreened = 0;
        done = false;
    }
};

constexpr size_t kBatchProfiles = 256;

// Working storage of one screening thread.
struct Screener {
    std::unique_ptr<QcWork> work = std::make_unique<QcWork>();
    WideProfile wide;

    void screen(const ScreenContext& ctx, Batch& batch) {
        for (const Job& job : batch.jobs) screenOne(ctx, job, batch);
    }

    void screenOne(const ScreenContext& ctx, const Job& job, Batch& batch) {
        const uint8_t* r = job.record;
        const files::MeasurementView m{r};
        const unsigned beams = ctx.beams;
        const unsigned cells = m.cells();
        const unsigned qcBeams = ctx.qcBeams;
        const unsigned qcCells = std::min(cells, kQcMaxCells);
        if (qcCells > 0) {
            FillQualityInput(m, beams, cells, qcBeams, qcCells, ctx.pressureOffset, work->input);
            FlowqualQuality(&ctx.settings, &work->input, &work->flags, &work->result);
        }
        const CurrentQualityResult& q = work->result;
        ProcessedProfileSource src;
        src.beams = beams;
        src.cells = cells;
        if (beams <= kQcMaxBeams && cells <= kQcMaxCells) {
            src.beamStride = kQcMaxCells;
            src.velocity = &q.velocity[0][0];
            src.snr = &q.snr[0][0];
            src.beamFlags = &work->flags.beamFlags[0][0];
            src.speed = q.speed;
            src.direction = q.direction;
            src.distance = q.distance;
            src.cellFlags = work->flags.cellFlags;
            src.quality = q.quality;
        } else {
            // Screened over the first 4 beams and 256 cells; the rest is marked rejected.
            ++batch.partlyScreened;
            wide.ensure();
            for (unsigned b = 0; b < beams; ++b) {
                for (unsigned c = 0; c < cells; ++c) {
                    const size_t d = static_cast<size_t>(b) * cells + c;
                    const bool screened = b < qcBeams && c < qcCells;
                    wide.velocity[d] = screened ? q.velocity[b][c] : kInvalidValue;
                    wide.snr[d] = screened ? q.snr[b][c] : kInvalidValue;
                    wide.beamFlags[d] = screened ? work->flags.beamFlags[b][c] : 0;
                }
            }
            const float cosSlant = std::cos(ctx.slantAngle * static_cast<float>(M_PI / 180.0));
            for (unsigned c = 0; c < cells; ++c) {
                const bool screened = c < qcCells;
                wide.speed[c] = screened ? q.speed[c] : kInvalidValue;
                wide.direction[c] = screened ? q.direction[c] : kInvalidValue;
                wide.distance[c] = screened ? q.distance[c]
                                            : (static_cast<float>(c + 1) * ctx.cellSize + ctx.blanking) * cosSlant;
                wide.cellFlags[c] = screened ? work->flags.cellFlags[c] : 0;
                wide.quality[c] = screened ? q.quality[c] : kQualityFlagged;
            }
            src.beamStride = cells;
            src.velocity = wide.velocity.data();
            src.snr = wide.snr.data();
            src.beamFlags = wide.beamFlags.data();
            src.speed = wide.speed.data();
            src.direction = wide.direction.data();
            src.distance = wide.distance.data();
            src.cellFlags = wide.cellFlags.data();
            src.quality = wide.quality.data();
        }
        // The profile record unchanged, then its processed record built in place behind it.
        auto& out = batch.out;
        const size_t at = out.size();
        const size_t capacity = processedRecordSize(std::min<unsigned>(beams, files::kMaxBeams), cells);
        out.resize(at + job.bytes + capacity);
        std::memcpy(out.data() + at, r, job.bytes);
        const size_t n = BuildProcessedRecord(r, src, out.data() + at + job.bytes, capacity);
        if (n == 0) {
            out.resize(at);
            ++batch.malformed;
        } else {
            out.resize(at + job.bytes + n);
            ++batch.written;
        }
    }
};

// Screens batches on worker threads and hands them back in submission order. With one worker
// everything runs on the calling thread. The library's data-set description is only changed
// after drain(), when no worker is screening.
class ScreeningPool {
public:
    using WriteFn = std::function<void(Batch&)>;

    // Sixteen batches per worker in flight (about 9 MiB of output per worker): enough that the
    // workers go on screening while a write or the start of a writeback waits on the disk.
    ScreeningPool(const ScreenContext& ctx, unsigned workers, WriteFn write)
        : ctx_(ctx), write_(std::move(write)), maxInFlight_(std::max(2u, workers) * 16) {
        if (workers <= 1) {
            inline_ = std::make_unique<Screener>();
            return;
        }
        for (unsigned k = 0; k < workers; ++k) threads_.emplace_back([this] { workerLoop(); });
    }

    ~ScreeningPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        queued_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // An empty batch, once fewer than the allowed number are in flight (writing the oldest).
    Batch* take() {
        while (inFlight_.size() >= maxInFlight_) writeOldest();
        if (!free_.empty()) {
            std::unique_ptr<Batch> b = std::move(free_.back());
            free_.pop_back();
            b->reset();
            inFlight_.push_back(std::move(b));
        } else {
            inFlight_.push_back(std::make_unique<Batch>());
            inFlight_.back()->jobs.reserve(kBatchProfiles);
        }
        return inFlight_.back().get();
    }

    // Hands a batch from take() to the workers; the batch is written in its turn.
    void submit(Batch* b) {
        if (inline_) {
            inline_->screen(ctx_, *b);
            b->done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(b);
        }
        queued_.notify_one();
    }

    // Writes every submitted batch; no worker is screening afterwards.
    void drain() {
        while (!inFlight_.empty()) writeOldest();
    }

private:
    void writeOldest() {
        Batch* b = inFlight_.front().get();
        if (!inline_) {
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [&] { return b->done || error_; });
            if (error_) std::rethrow_exception(error_);
        }
        write_(*b);
        free_.push_back(std::move(inFlight_.front()));
        inFlight_.pop_front();
    }

    void workerLoop() {
        Screener screener;
        for (;;) {
            Batch* b = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_) return;
                b = queue_.front();
                queue_.pop_front();
            }
            std::exception_ptr failure;
            try {
                screener.screen(ctx_, *b);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                b->done = true;
                if (failure && !error_) error_ = failure;
            }
            finished_.notify_all();
        }
    }

    const ScreenContext ctx_;
    WriteFn write_;
    const size_t maxInFlight_;
    std::unique_ptr<Screener> inline_;
    std::vector<std::thread> threads_;
    std::deque<std::unique_ptr<Batch>> inFlight_;  // submission order; owned here
    std::vector<std::unique_ptr<Batch>> free_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<Batch*> queue_;
    std::exception_ptr error_;
    bool stop_ = false;
};

bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

void report(const platform::ProgressFn& progress, int pct) {
    if (progress) progress(pct);
}

// The processed file's path; false, with the status, when there is none or it is the plan file.
bool resolveProcessedPath(const ProcessingRunRequest& rq, ProcessingRunResult& res) {
    res.processedPath = !rq.processedPath.empty() ? rq.processedPath
                        : rq.planPath.empty()     ? fs::path()
                                                  : ProcessedFilePath(rq.planPath);
    if (res.processedPath.empty()) {
        res.status = ProcessingStatus::NoProcessedPath;
        return false;
    }
    if (samePath(res.processedPath, rq.planPath)) {
        res.status = ProcessingStatus::CreateFailed;
        res.errorText = "the processed file would replace the plan file";
        return false;
    }
    return true;
}

// Maps the plan file; false, with the status (and the memory message), when it cannot be.
bool mapPlanFile(files::CMemMapFile& map, const fs::path& plan, ProcessingRunResult& res, const uint8_t*& view,
                 size_t& size) {
    if (!map.MapFile(plan)) {
        res.status = ProcessingStatus::MapFailed;
        res.errorText = map.GetLastError().message();
        if (map.GetLastError() == std::errc::not_enough_memory) {
            platform::prompter().message(ProcessingOutOfMemoryText(), platform::MessageIcon::Error);
            res.status = ProcessingStatus::OutOfMemory;
        }
        return false;
    }
    view = map.Lock(files::CMemMapFile::kInfinite);
    size = map.GetViewSize();
    if (!view) {
        res.status = ProcessingStatus::MapFailed;
        res.errorText = map.GetLastError().message();
        return false;
    }
    return true;
}

// The configuration of the data set; false, with the status, without one or with fewer than
// three beams (the user is told).
bool readConfiguration(files::CMemMapFile& map, const uint8_t* view, size_t size, files::CPdConf& conf,
                       ProcessingRunResult& res) {
    if (!conf.LoadFromPlanHeader(view, size)) {
        res.status = ProcessingStatus::BadConfiguration;
        return false;
    }
    const unsigned beams = conf.Beams();
    res.beams = static_cast<int>(beams);
    if (beams < 3) {
        map.Close();
        platform::prompter().message(TooFewBeamsText(static_cast<int>(beams)), platform::MessageIcon::Warning);
        res.status = ProcessingStatus::TooFewBeams;
        return false;
    }
    return true;
}

// The configuration text record that follows the header, when there is one.
struct ConfigurationText {
    size_t bytes = 0;   // of the whole record
    std::unique_ptr<files::CKelpaConfig> config;
};

ConfigurationText readConfigurationText(const uint8_t* view, size_t size) {
    ConfigurationText text;
    if (size > kHeaderBytes + files::kRawHeaderSize && files::IsValidRecord(view + kHeaderBytes, size - kHeaderBytes)) {
        std::string body;
        if (files::ExtractRecordText(view + kHeaderBytes, body)) {
            text.bytes = files::kRawHeaderSize + files::ReadKelpaHeader(view + kHeaderBytes).dataSize;
            text.config = std::make_unique<files::CKelpaConfig>();
            text.config->Parse(body);
        }
    }
    return text;
}

// Header of the processed file: the plan file's records with the parameters stored. The
// offsets that processing applied to the profiles are the ones the header reports.
files::CPdConf processedHeader(const files::CPdConf& conf, const ProcessingRunRequest& rq) {
    files::CPdConf header = conf;
    StoreProcessingParameters(header.User().data(), rq.profParam, rq.waveParam);
    files::writeU16(header.User().data() + kCompassOffsetWord, userConfigWord(rq.profParam.compassOffset * 10));
    files::writeU16(header.User().data() + kPressureOffsetWord, userConfigWord(rq.profParam.pressureOffset * 1000));
    header.UpdateChecksums();
    return header;
}

// Screens every profile of the span from `dataStart` on and writes the profiles, each followed
// by its processed record, to `out` in file order. `info` describes profiles of `describedCells`
// cells to the quality control; a profile of another length changes it.
void screenProfiles(const ProcessingRunRequest& rq, const uint8_t* view, size_t size, size_t dataStart,
                    const ScreenContext& ctx, CurrentDataInfo& info, unsigned describedCells, TempOutput& out,
                    ProcessingRunResult& res) {
    files::CPdDataBuffer cursor(view + dataStart, size - dataStart);
    int lastPct = 0;
    report(rq.progress, 0);
    // Batches are screened by the workers and written here in file order; progress follows
    // what has been written, so it only grows.
    auto write = [&](Batch& b) {
        if (out.ok()) out.write(b.out.data(), b.out.size());
        res.profilesWritten += b.written;
        res.malformed += b.malformed;
        res.partlyScreened += b.partlyScreened;
        const int pct = static_cast<int>(std::min<uint64_t>(99, static_cast<uint64_t>(b.endPosition) * 100 / size));
        if (pct > lastPct) {
            lastPct = pct;
            report(rq.progress, pct);
        }
    };
    ScreeningPool pool(ctx, rq.workers == 0 ? std::max(1u, std::thread::hardware_concurrency()) : rq.workers,
                       write);
    Batch* batch = pool.take();
    for (const uint8_t* r = cursor.FirstRecord(files::kIdMeasurement); r && out.ok(); r = cursor.NextRecord()) {
        const size_t recBytes = cursor.CurrentRecordSize();
        const files::CSystemTime t = files::RecordTime(r, recBytes);
        const files::MeasurementView m{r};
        const unsigned cells = m.cells();
        if (!files::WithinSpan(t, rq.from, rq.to)) {
            ++res.outsideSpan;
        } else if (cells > files::kMaxCells || files::measurementRecordSize(ctx.beams, cells) > recBytes) {
            ++res.malformed;
        } else {
            const unsigned qcCells = std::min(cells, kQcMaxCells);
            if (qcCells > 0 && qcCells != describedCells) {
                // A profile of another length than the data set's: describe it as it is, once
                // every profile described the old way has been screened.
                pool.submit(batch);
                pool.drain();
                batch = pool.take();
                describedCells = qcCells;
                info.nCells = static_cast<int32_t>(qcCells);
                PDSetCurrentDataInfo(&info);
            }
            batch->jobs.push_back({r, recBytes});
        }
        batch->endPosition = dataStart + static_cast<size_t>(cursor.position());
        if (batch->jobs.size() >= kBatchProfiles) {
            pool.submit(batch);
            batch = pool.take();
        }
    }
    pool.submit(batch);
    pool.drain();
}

// Gives the processed file its name, or leaves nothing behind when the plan file was cut short
// while it was read (the result would be silently shorter) or a write failed.
void finishOutput(bool truncated, TempOutput& out, ProcessingRunResult& res, const platform::ProgressFn& progress) {
    if (truncated) {
        res.status = ProcessingStatus::PlanTruncated;
        out.abandon();
        return;
    }
    if (!out.ok()) {
        res.status = ProcessingStatus::WriteFailed;
        res.errorText = out.errorText();
        out.abandon();
        return;
    }
    if (!out.commit(res.errorText)) {
        res.status = ProcessingStatus::WriteFailed;
        return;
    }
    report(progress, 100);
    res.status = ProcessingStatus::Ok;
}

ProcessingRunResult runImpl(const ProcessingRunRequest& rq) {
    ProcessingRunResult res;
    if (!resolveProcessedPath(rq, res)) return res;
    files::CMemMapFile map;
    const uint8_t* view = nullptr;
    size_t size = 0;
    if (!mapPlanFile(map, rq.planPath, res, view, size)) return res;
    files::CPdConf conf;
    if (!readConfiguration(map, view, size, conf, res)) return res;
    const ConfigurationText text = readConfigurationText(view, size);

    res.waveCoordSystem =
        ConfigureWaveLibrary(MakeWaveInstrumentConfig(conf, text.config.get()), rq.waveParam,
                             WaveCapabilityWord(conf, text.config.get()), static_cast<int>(conf.CoordinateSystem()));

    const unsigned beams = conf.Beams();
    const unsigned qcBeams = std::min(beams, kQcMaxBeams);
    const unsigned describedCells = std::clamp<unsigned>(conf.Cells(), 1, kQcMaxCells);
    CurrentDataInfo info = MakeCurrentDataInfo(conf, static_cast<int>(qcBeams), static_cast<int>(describedCells));
    PDSetCurrentDataInfo(&info);
    const CurrentQualitySettings settings = ToCurrentQualitySettings(rq.profParam);

    const files::CPdConf header = processedHeader(conf, rq);
    TempOutput out;
    if (!out.create(res.processedPath, res.errorText)) {
        res.status = ProcessingStatus::CreateFailed;
        return res;
    }
    out.write(header.Hardware().data(), header.Hardware().size());
    out.write(header.Head().data(), header.Head().size());
    out.write(header.User().data(), header.User().size());
    if (text.bytes) out.write(view + kHeaderBytes, text.bytes);

    ScreenContext ctx;
    ctx.beams = beams;
    ctx.qcBeams = qcBeams;
    ctx.settings = settings;
    ctx.pressureOffset = rq.profParam.pressureOffset;
    ctx.slantAngle = info.slantAngle;
    ctx.cellSize = info.cellSize;
    ctx.blanking = info.blankingDistance;
    screenProfiles(rq, view, size, kHeaderBytes + text.bytes, ctx, info, describedCells, out, res);

    const bool truncated = map.Truncated();
    map.Close();
    finishOutput(truncated, out, res, rq.progress);
    return res;
}

} // namespace

std::string TooFewBeamsText(int beams) {
    return "The plan file has " + std::to_string(beams) + (beams == 1 ? " beam" : " beams") +
           ".\rQuality control needs three or four beams; the data cannot be processed.";
}

std::string ProcessingOutOfMemoryText() {
    return "Not enough memory.\nConsider installing the 64-bit version of TidalisViewer.";
}

const char* ProcessingStatusText(ProcessingStatus status) {
    switch (status) {
    case ProcessingStatus::Ok: return "processed";
    case ProcessingStatus::NoProcessedPath: return "no processed file path";
    case ProcessingStatus::MapFailed: return "the plan file cannot be read";
    case ProcessingStatus::BadConfiguration: return "the plan file has no valid configuration records";
    case ProcessingStatus::TooFewBeams: return "fewer than three beams";
    case ProcessingStatus::CreateFailed: return "the processed file cannot be created";
    case ProcessingStatus::WriteFailed: return "writing the processed file failed";
    case ProcessingStatus::OutOfMemory: return "not enough memory";
    case ProcessingStatus::PlanTruncated: return "the plan file was cut short while it was read";
    }
    return "failed";
}

ProcessingRunResult RunProcessing(const ProcessingRunRequest& request) {
    try {
        return runImpl(request);
    } catch (const std::bad_alloc&) {
        platform::prompter().message(ProcessingOutOfMemoryText(), platform::MessageIcon::Error);
        ProcessingRunResult res;
        res.status = ProcessingStatus::OutOfMemory;
        return res;
    } catch (const std::exception& e) {
        ProcessingRunResult res;
        res.status = ProcessingStatus::WriteFailed;
        res.errorText = e.what();
        return res;
    }
}

} // namespace processing

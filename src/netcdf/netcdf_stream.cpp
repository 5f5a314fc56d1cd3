// The streaming loader of the NetCDF export: builds the data chunks from the points of a
// document's store as the load closes them, so that the store never holds the values.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "app/cont_ts_doc.h"
#include "common/huge_pages.h"
#include "netcdf/netcdf_internal.h"

namespace exporting {

using namespace netcdf_internal;

namespace {

namespace s = app::series;

struct PackedChunk {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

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
    std::vector<float> rotated;   // a block turned to true north (NetCdfStream::Points)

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
        std::vector<const char*> names;
        std::vector<StoredChunk> chunks;
        for (size_t v = 0; v < vars_.size(); ++v) {
            const Var& var = vars_[v];
            names.push_back(var.name);
            const size_t chunkPoints = std::min(chunkPoints_, var.full);
            for (size_t k = 0; k < var.packed.size(); ++k)
                chunks.push_back(StoredChunk{v, k * chunkPoints, var.packed[k].data, var.packed[k].size});
        }
        storeChunks(file, names, chunks.size(), [&chunks](size_t j) { return chunks[j]; }, {}, progress);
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
        for (const V& v : variableTable())
            if (v.shape == V::Time) add(v.name, Kind::Point, app::PointSeriesIndex(v.seriesNumber), 1, 1, sizeof(float), V::Time, &kFill);
        for (const V& v : variableTable()) {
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
void NetCdfStream::Points(const app::PointBlock& block) {
    const auto rotation = TrueNorthRotation(state_->options);
    if (!rotation) return state_->points(block);
    // East, north and direction of every cell turned to true north before the chunks are built.
    namespace s = app::series;
    const size_t floats = (block.to - block.from) * block.floatsPerPoint;
    state_->rotated.assign(block.values, block.values + floats);
    for (size_t k = 0; k < block.to - block.from; ++k)
        for (unsigned c = 0; c < block.cells; ++c) {
            float* v = state_->rotated.data() + k * block.floatsPerPoint + c * s::CellSeriesCount;
            deployment::RotateToTrueNorth(v[s::East], v[s::North], v[s::Direction], *rotation,
                                          netcdf_internal::kFill);
        }
    app::PointBlock turned = block;
    turned.values = state_->rotated.data();
    state_->points(turned);
}

namespace netcdf_internal {

ChunkWriter chunksOfStream(NetCdfStream::State& state, size_t count, const platform::ProgressFn& progress) {
    state.finish(count);
    return [&state, &progress](hid_t file) {
        state.waitBuilt();
        state.write(file, progress);
    };
}
bool streamProcessed(const NetCdfStream::State& state) { return state.processed; }
const NetCdfExportOptions& streamOptions(const NetCdfStream::State& state) { return state.options; }

} // namespace netcdf_internal

} // namespace exporting

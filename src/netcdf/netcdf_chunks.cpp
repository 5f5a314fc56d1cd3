// The data chunks of an exported NetCDF file: built from a loaded document's store (values in
// file order, shuffled and deflated as the variables' filters would store them) on every core,
// and stored directly in the file, in file order.
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "files/writeback.h"
#include "netcdf/netcdf_internal.h"

namespace exporting::netcdf_internal {

namespace {

namespace s = app::series;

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

ChunkedVar chunkedVar(const char* name, size_t valueBytes, size_t perPoint, size_t chunkPoints, bool filtered,
                      const void* padValue, ChunkedVar::Fill values) {
    ChunkedVar c{name, valueBytes, perPoint, chunkPoints, filtered, {}, std::move(values)};
    std::memcpy(c.pad.data(), padValue, valueBytes);
    return c;
}

// Time and the per-point series: contiguous in the store.
void addPointVariables(std::vector<ChunkedVar>& out, const app::CGraphData& store, const Dims& d, bool filtered) {
    const size_t pointChunk = chunkLength(V::Time, d);
    static const double kNoTime = 0.0;
    out.push_back(chunkedVar("time", sizeof(double), 1, pointChunk, filtered, &kNoTime,
                             [&store](size_t p0, size_t n, uint8_t* o) {
        auto* t = reinterpret_cast<double*>(o);
        for (size_t i = 0; i < n; ++i)
            t[i] = static_cast<double>(store.TimeMs(p0 + i) - kUnixEpochStoreMs) / 1000.0;
    }));
    for (const V& v : variableTable()) {
        if (v.shape != V::Time) continue;
        const int series = v.seriesNumber;
        out.push_back(chunkedVar(v.name, sizeof(float), 1, pointChunk, filtered, &kFill,
                                 [&store, series](size_t p0, size_t n, uint8_t* o) {
            auto* f = reinterpret_cast<float*>(o);
            const auto sv = store.Series(series, 0);
            if (sv.values.size() >= p0 + n) std::memcpy(f, sv.values.data() + p0, n * sizeof(float));
            else std::fill(f, f + n, kFill);
        }));
    }
}

// The per-cell series, transposed from the store's cell-major layout.
void addCellVariables(std::vector<ChunkedVar>& out, const app::CGraphData& store, const Dims& d, bool filtered) {
    for (const V& v : variableTable()) {
        if (v.shape == V::Time) continue;
        const size_t beams = v.shape == V::TimeBeamCell ? d.beams : 1;
        const size_t cells = d.cells;
        const int series = v.seriesNumber;
        out.push_back(chunkedVar(v.name, sizeof(float), beams * cells, chunkLength(v.shape, d), filtered, &kFill,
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
}

// East, north and direction turned to true north, from the store's magnetic values.
void turnToTrueNorth(std::vector<ChunkedVar>& out, const app::CGraphData& store, const Dims& d, double declination) {
    const size_t cells = d.cells;
    for (ChunkedVar& c : out) {
        const std::string name = c.name;
        const int which = name == "east" ? 0 : name == "north" ? 1 : name == "direction" ? 2 : -1;
        if (which < 0) continue;
        c.values = [&store, cells, declination, which](size_t p0, size_t n, uint8_t* o) {
            auto* buf = reinterpret_cast<float*>(o);
            for (size_t c = 0; c < cells; ++c) {
                const auto e = store.Series(s::East, static_cast<unsigned>(c)).values;
                const auto nn = store.Series(s::North, static_cast<unsigned>(c)).values;
                const auto dir = store.Series(s::Direction, static_cast<unsigned>(c)).values;
                for (size_t t = 0; t < n; ++t) {
                    const size_t p = p0 + t;
                    float ev = p < e.size() ? e[p] : kFill, nv = p < nn.size() ? nn[p] : kFill;
                    float dv = p < dir.size() ? dir[p] : kFill;
                    deployment::RotateToTrueNorth(ev, nv, dv, declination, kFill);
                    buf[t * cells + c] = which == 0 ? ev : which == 1 ? nv : dv;
                }
            }
        };
    }
}

// The quality code of a processed document. A cell the point holds values for passed
// screening; a point with an ensemble but no values of the cell had it rejected in every
// ensemble.
void addQualityVariable(std::vector<ChunkedVar>& out, const app::CGraphData& store, const Dims& d, bool filtered) {
    static const signed char kQFill = kQualityFill;
    const size_t cells = d.cells;
    out.push_back(chunkedVar("quality", 1, cells, chunkLength(V::TimeCell, d), filtered, &kQFill,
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

// The variables defineDataset() leaves unwritten, in file order, with their chunk shapes.
std::vector<ChunkedVar> chunkedVariables(const app::CGraphData& store, bool processed, int level,
                                         std::optional<double> rotation) {
    const Dims d = dimsOf(store);
    const bool filtered = level > 0;
    std::vector<ChunkedVar> out;
    addPointVariables(out, store, d, filtered);
    addCellVariables(out, store, d, filtered);
    if (rotation) turnToTrueNorth(out, store, d, *rotation);
    if (processed) addQualityVariable(out, store, d, filtered);
    return out;
}

// The compressor's own level for a deflate level of the file: its levels 0 to 3 for 1 to 4.
// Its level 0 hardly compresses noisy measurements; level 1 (the file's level 2) matches the
// classic compressors' ratios on them at many times their speed.
int compressorLevel(int level) { return std::clamp(level - 1, 0, 3); }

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
        std::vector<const char*> names;
        for (const ChunkedVar& v : vars_) names.push_back(v.name);
        const auto next = [this](size_t j) {
            BuiltChunk& slot = slots_[j % slots_.size()];
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return slot.ready || error_; });
                if (!slot.ready) std::rethrow_exception(error_);
            }
            return StoredChunk{jobs_[j].var, jobs_[j].p0, slot.data.data(), slot.size};
        };
        const auto stored = [this](size_t j) {
            {
                std::lock_guard lock(mutex_);
                slots_[j % slots_.size()].ready = false;
                ++written_;
            }
            changed_.notify_all();
        };
        storeChunks(file, names, jobs_.size(), next, stored, progress);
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

} // namespace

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

ChunkScratch::ChunkScratch(int level) : compression(compressorLevel(level)) {
    static const size_t kLevelBuffer[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                          ISAL_DEF_LVL3_DEFAULT};
    if (level > 0) levelBuffer.resize(kLevelBuffer[compression]);
}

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

void storeChunks(hid_t file, const std::vector<const char*>& names, size_t count,
                 const std::function<StoredChunk(size_t j)>& next, const std::function<void(size_t j)>& stored,
                 const platform::ProgressFn& progress) {
    ChunkWriteback writeback(file);
    hid_t set = H5I_INVALID_HID;   // the data set of the variable being stored
    size_t setVar = SIZE_MAX;
    const auto closeSet = [&set] {
        const hid_t id = set;
        set = H5I_INVALID_HID;
        checkHdf(H5Dclose(id));
    };
    int lastPercent = 0;
    try {
        for (size_t j = 0; j < count; ++j) {
            const StoredChunk chunk = next(j);
            if (chunk.var != setVar) {
                if (set >= 0) closeSet();
                set = checkHdf(H5Dopen2(file, names[chunk.var], H5P_DEFAULT));
                setVar = chunk.var;
            }
            const hsize_t offset[3] = {chunk.firstPoint, 0, 0};
            errno = 0;
            checkHdf(H5Dwrite_chunk(set, H5P_DEFAULT, 0, offset, chunk.size, chunk.data));
            writeback.stored(chunk.size);
            if (stored) stored(j);
            const int pct = static_cast<int>(std::max<size_t>(1, (j + 1) * 100 / count));
            if (pct > lastPercent && progress) progress(pct);
            lastPercent = std::max(lastPercent, pct);
        }
        if (set >= 0) closeSet();
    } catch (const WriteError&) {
        throw;   // the file stays as it is (see writeExport)
    } catch (...) {
        if (set >= 0) H5Dclose(set);
        throw;
    }
    if (progress && lastPercent < 100) progress(100);
}

ChunkWriter chunksOfStore(const app::CGraphData& store, bool processed, int level, std::optional<double> rotation,
                          const platform::ProgressFn& progress) {
    auto pipeline = std::make_shared<ChunkPipeline>(chunkedVariables(store, processed, level, rotation),
                                                    store.Count(), level);
    return [pipeline, &progress](hid_t file) { pipeline->write(file, progress); };
}

} // namespace exporting::netcdf_internal

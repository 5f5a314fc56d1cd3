/*
 * Collects ensembles into averaged display points and keeps them as rows of floats, one row per
 * cell series and cell and one per point series. Allocate sizes the store; with a sink it keeps no
 * store and only streams. Add groups ensembles into time windows of the averaging interval and
 * closes each window into a slot of a point-major block. Full blocks are transposed into the
 * series-major store or handed to the sink, on a writer thread when the store is large and there
 * are several cores. Finish closes the last window and stops the helpers; Series, Profile and
 * CopyRange settle the open block before reading.
 */
#include "app/graph_data.h"

#include "common/huge_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <system_error>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace app {

namespace {
constexpr double kMsPerDay = 86400000.0;
constexpr int kCategoryIndex = 11;   // point-series index of series 41
constexpr int kHeadingIndex = 3;     // point-series index of series 30

// Adds a x b to acc; false when the product or the sum overflows, which callers turn into a size
// they refuse.
bool mulAdd(std::size_t& acc, std::size_t a, std::size_t b) {
    std::size_t p;
    if (__builtin_mul_overflow(a, b, &p)) return false;
    return !__builtin_add_overflow(acc, p, &acc);
}
constexpr std::size_t kHugePage = common::kHugePageBytes;
constexpr std::size_t kLineFloats = 16;   // floats per cache line

// Series length in the store: whole cache lines, so that every series starts on one.
bool seriesStride(std::size_t points, std::size_t& stride) {
    // Example: 100 points give 115, rounded down to 112, which is seven lines of 16 floats. False
    // only when points is within 15 of the largest size.
    if (__builtin_add_overflow(points, kLineFloats - 1, &stride)) return false;
    stride = stride / kLineFloats * kLineFloats;
    return true;
}

// At least one float, so an empty store still gets a block.
std::size_t storeBytes(std::size_t count) { return std::max<std::size_t>(count, 1) * sizeof(float); }
// Only stores of four huge pages or more take the huge-page path, the page-in thread and the
// writer thread.
bool hugeStore(std::size_t bytes) { return bytes >= 4 * kHugePage; }
std::size_t hugeRounded(std::size_t bytes) { return common::HugePageRounded(bytes); }

// Storage for `count` floats. Large stores are aligned to huge pages and marked for them:
// every block of points touches all series at once, and with small pages the page faults
// dominate the load.
float* allocateStore(std::size_t count) {
    const std::size_t bytes = storeBytes(count);
    if (hugeStore(bytes)) return static_cast<float*>(common::AllocateHugePageBacked(bytes));
    if (void* p = std::malloc(bytes)) return static_cast<float*>(p);
    // A failed malloc is reported as bad_alloc, which Allocate catches.
    throw std::bad_alloc();
}

} // namespace

void CGraphData::FreeDeleter::operator()(float* p) const { std::free(p); }

CGraphData::~CGraphData() {
    // Both helper threads use the store and the blocks, so they are stopped before any member
    // goes.
    stopWriter();
    stopPageIn();
}

void CGraphData::stopWriter() {
    if (!writer_.joinable()) return;
    {
        // The flag is set under the mutex so the writer cannot miss it between checking its
        // predicate and starting to wait.
        std::lock_guard lock(writerMutex_);
        writerStop_ = true;
    }
    writerWake_.notify_all();
    writer_.join();
    // Reset so that a later Allocate can start a new writer that waits again.
    writerStop_ = false;
    writerBlock_ = nullptr;
}

void CGraphData::writerLoop() {
    std::unique_lock lock(writerMutex_);
    for (;;) {
        // Wakes for a new block or for stop. A block handed in before stop is still delivered,
        // because the loop returns only when none is pending.
        writerWake_.wait(lock, [&] { return writerStop_ || writerBlock_; });
        if (!writerBlock_) return;   // stopping with nothing left to write
        const float* block = writerBlock_;
        const std::size_t from = writerFrom_, to = writerTo_;
        // Delivered without the lock so the caller can go on filling the other block meanwhile.
        lock.unlock();
        deliverBlock(block, from, to);
        lock.lock();
        // Cleared only after delivery, because passBlock and settle wait for this before reusing
        // the block or reading the store.
        writerBlock_ = nullptr;
        writerDone_.notify_all();
    }
}

void CGraphData::passBlock() {
    const float* block = blocks_[filling_].data();
    // With a writer the two blocks alternate: the caller waits until the previous block is
    // written, hands this one over and fills the other. Without a writer the block is delivered
    // here and reused at once.
    if (writer_.joinable()) {
        {
            std::unique_lock lock(writerMutex_);
            writerDone_.wait(lock, [&] { return !writerBlock_; });
            writerBlock_ = block;
            writerFrom_ = blockStart_;
            writerTo_ = count_;
        }
        writerWake_.notify_all();
        filling_ ^= 1;
    } else {
        deliverBlock(block, blockStart_, count_);
    }
    // The next block starts at the first point not yet passed.
    blockStart_ = count_;
}

void CGraphData::settle() const {
    // Waits for a block in flight, so the store holds every passed point before anything reads it.
    if (writer_.joinable()) {
        std::unique_lock lock(writerMutex_);
        writerDone_.wait(lock, [&] { return !writerBlock_; });
    }
    // The open block stays open: its points are written again, unchanged, when it is passed.
    // A sink takes every point once, when its block is passed. Points once counted do not
    // change, so the block is written again only when it has gained points: a reader that asks
    // for one value at a time must not pay for the whole block each time.
    if (!streaming_ && blockStart_ < count_ && settledTo_ != count_) {
        writeBlock(blocks_[filling_].data(), blockStart_, count_);
        settledTo_ = count_;
    }
}

void CGraphData::stopPageIn() {
    if (!pageIn_.joinable()) return;
    // No lock is needed: the page-in loop polls the atomic flag between pages.
    stopPageIn_ = true;
    pageIn_.join();
}

int PointSeriesIndex(int number) {
    // The series from Pressure through ErrorCode take 0 onwards, and EnsembleCounter takes 15.
    // Example: StatusCategory1 + 2 maps to 13. Cell series and unknown numbers give -1.
    if (number >= series::Pressure && number <= series::ErrorCode) return number - series::Pressure;
    if (number >= series::StatusCategory1 && number < series::StatusCategory1 + 4)
        return kCategoryIndex + (number - series::StatusCategory1);
    if (number == series::EnsembleCounter) return 15;
    return -1;
}

std::size_t CGraphData::RequiredBytes(std::size_t cells, std::size_t points) {
    // Counts the store (cell rows, then point rows, each rounded up to whole cache lines), the two
    // time arrays per point, and the per-cell accumulators and profile vectors. The largest size_t
    // stands for an overflow.
    std::size_t bytes = 0;
    std::size_t stride, cellValues;
    if (!seriesStride(points, stride) || __builtin_mul_overflow(cells, stride, &cellValues))
        return std::numeric_limits<std::size_t>::max();
    if (!mulAdd(bytes, cellValues, series::CellSeriesCount * sizeof(float)) ||
        !mulAdd(bytes, stride, series::PointSeriesCount * sizeof(float)) ||
        !mulAdd(bytes, points, sizeof(double) + sizeof(int64_t)) ||
        !mulAdd(bytes, cells, series::CellSeriesCount * (sizeof(double) + sizeof(uint32_t)) + 2 * sizeof(float)))
        return std::numeric_limits<std::size_t>::max();
    return bytes;
}

void CGraphData::Clear() {
    // Bumped on every change, as Add does too.
    ++revision_;
    // The helper threads are stopped before the store they write to is freed.
    stopWriter();
    stopPageIn();
    store_.reset();
    streaming_ = false;
    // Swapping with empty vectors releases the capacity as well, which clear() would keep.
    std::vector<double>().swap(times_);
    std::vector<int64_t>().swap(timesMs_);
    std::vector<double>().swap(cellSums_);
    std::vector<uint32_t>().swap(cellCounts_);
    std::vector<float>().swap(blocks_[0]);
    std::vector<float>().swap(blocks_[1]);
    filling_ = 0;
    blockStart_ = 0;
    settledTo_ = 0;
    cells_ = 0;
    beams_ = 0;
    capacity_ = 0;
    stride_ = 0;
    count_ = 0;
    interval_ = 0;
    hasFirst_ = false;
    windowOpen_ = false;
    firstMs_ = windowStartMs_ = pointTimeMs_ = 0;
    profilePositions_.clear();
    profileValues_.clear();
    clearAccumulators();
}

bool CGraphData::Allocate(unsigned cells, unsigned beams, std::size_t points, int averagingInterval) {
    Clear();
    std::size_t stride;
    std::size_t total;
    // Refuses sizes that overflow: the rounded point count times (cells x CellSeriesCount +
    // PointSeriesCount) rows.
    if (RequiredBytes(cells, points) == std::numeric_limits<std::size_t>::max() || !seriesStride(points, stride) ||
        __builtin_mul_overflow(static_cast<std::size_t>(cells) * series::CellSeriesCount + series::PointSeriesCount,
                               stride, &total))
        return false;
    try {
        // Every slot is written when its point closes and nothing past Count() is ever read,
        // so the store is not cleared first (that would touch all of it twice).
        if (!sink_) store_.reset(allocateStore(total));
        streaming_ = sink_ != nullptr;
#ifdef MADV_POPULATE_WRITE
        const std::size_t bytes = storeBytes(total);
        // The page-in thread pre-faults the store one huge page at a time, from its end backwards.
        // It stops at the first page madvise refuses or when it is told to stop.
        if (store_ && hugeStore(bytes) && std::thread::hardware_concurrency() > 1) {
            stopPageIn_ = false;
            char* base = reinterpret_cast<char*>(store_.get());
            try {
                pageIn_ = std::thread([this, base, size = hugeRounded(bytes)] {
                    for (std::size_t off = size; off > 0 && !stopPageIn_.load(std::memory_order_relaxed);) {
                        off -= kHugePage;
                        // Pages the caller has touched already cost nothing; a failure only
                        // leaves the rest to the caller's own faults.
                        if (madvise(base + off, kHugePage, MADV_POPULATE_WRITE) != 0) break;
                    }
                });
            } catch (const std::system_error&) {
            }
        }
#endif
        // The writer is started for a large store on more than one core, whether or not there is a
        // sink; with a sink it hands the sink its blocks.
        if (hugeStore(storeBytes(total)) && std::thread::hardware_concurrency() > 1) {
            try {
                writer_ = std::thread([this] { writerLoop(); });
            } catch (const std::system_error&) {
                // Blocks are written in the caller's thread.
            }
        }
        times_.assign(points, 0.0);
        timesMs_.assign(points, 0);
        cellSums_.assign(static_cast<std::size_t>(cells) * series::CellSeriesCount, 0.0);
        cellCounts_.assign(static_cast<std::size_t>(cells) * series::CellSeriesCount, 0);
        // Each block holds at most kBlockPoints points, never more than the store holds, and at
        // least one.
        const std::size_t slots = std::max<std::size_t>(1, std::min(points, kBlockPoints));
        const std::size_t pointFloats =
            static_cast<std::size_t>(cells) * series::CellSeriesCount + series::PointSeriesCount;
        // Two blocks, so that one can be filled while the writer drains the other.
        blocks_[0].resize(slots * pointFloats);
        blocks_[1].resize(slots * pointFloats);
        profilePositions_.reserve(cells);
        profileValues_.reserve(cells);
    } catch (const std::bad_alloc&) {
        // Clear also stops a page-in thread that was already started. A failed Allocate therefore
        // leaves no thread and no store, and Add then ignores every ensemble.
        Clear();
        return false;
    } catch (const std::length_error&) {
        Clear();
        return false;
    }
    // Set only on success, so a failure leaves a capacity of 0.
    cells_ = cells;
    beams_ = beams;
    capacity_ = points;
    stride_ = stride;
    interval_ = averagingInterval;
    return true;
}

// firstCellAtBlanking also keeps cell 0 out of the flagged-cell screening in Add and
// addFirstValues.
void CGraphData::SetGeometry(double blanking, double cellSize, double mountingDepth, bool firstCellAtBlanking,
                             bool downLooking, bool depthAxis) {
    blanking_ = blanking;
    cellSize_ = cellSize;
    mountingDepth_ = mountingDepth;
    firstCell_ = firstCellAtBlanking;
    downLooking_ = downLooking;
    depthAxis_ = depthAxis;
}

// Analog1 and Analog2 are multiplied by these as they are summed, so a change applies only to
// later ensembles.
void CGraphData::SetAnalogScale(double scale1, double scale2) {
    analogScale1_ = scale1;
    analogScale2_ = scale2;
}

void CGraphData::clearAccumulators() {
    std::fill(cellSums_.begin(), cellSums_.end(), 0.0);
    std::fill(cellCounts_.begin(), cellCounts_.end(), 0u);
    windowValues_ = WindowValues::None;
    std::fill(std::begin(pointSums_), std::end(pointSums_), 0.0);
    headingMean_.Reset();
    std::fill(std::begin(categories_), std::end(categories_), kMissingValue);
    ensembles_ = 0;
}

void CGraphData::closeWindow() {
    windowOpen_ = false;
    // A window past capacity is dropped together with its sums, so the last point holds the last
    // window that fit.
    if (count_ >= capacity_) {   // never write past the slots allocated
        clearAccumulators();
        return;
    }
    constexpr int S = series::CellSeriesCount;
    float* slot = openSlot();
    // windowValues_ says how the window's values are held: none yet, one ensemble's values already
    // in the slot, or sums and counts.
    switch (windowValues_) {
    case WindowValues::None:
        // A window without values (gaps, or ensembles without profiles) closes to missing values
        // in every cell.
        std::fill(slot, slot + static_cast<std::size_t>(cells_) * S, kMissingValue);
        break;
    case WindowValues::First:
        // The mean of one value is the value; the slot holds it already.
        for (unsigned c = 0; c < cells_; ++c) {
            float* v = slot + static_cast<std::size_t>(c) * S;
            v[series::Direction] = (v[series::East] != kMissingValue && v[series::North] != kMissingValue)
                                       ? static_cast<float>(DirectionDegrees(v[series::East], v[series::North]))
                                       : kMissingValue;
        }
        break;
    case WindowValues::Summed:
        for (unsigned c = 0; c < cells_; ++c) {
            const std::size_t base = static_cast<std::size_t>(c) * S;
            float* v = slot + base;
            // Direction of the mean East and North velocities, not a mean of angles.
            const uint32_t ne = cellCounts_[base + series::East];
            const uint32_t nn = cellCounts_[base + series::North];
            const float direction = (ne && nn) ? static_cast<float>(DirectionDegrees(
                                                     cellSums_[base + series::East] / ne,
                                                     cellSums_[base + series::North] / nn))
                                               : kMissingValue;
            for (int k = 0; k < S; ++k) {
                const uint32_t n = cellCounts_[base + k];
                v[k] = n ? static_cast<float>(cellSums_[base + k] / n) : kMissingValue;
                // Clear as we go: one pass over the accumulators per point.
                cellSums_[base + k] = 0.0;
                cellCounts_[base + k] = 0;
            }
            // Written after the loop, because the loop fills every series, Direction included.
            v[series::Direction] = direction;
        }
        break;
    }
    windowValues_ = WindowValues::None;
    float* points = slot + static_cast<std::size_t>(cells_) * S;
    for (int i = 0; i < series::PointSeriesCount; ++i) {
        float v = kMissingValue;
        // With no ensembles every point series is missing. Otherwise a category keeps the last
        // ensemble's marker, heading takes headingMean_, and the rest are plain means over the
        // ensembles.
        if (ensembles_ > 0) {
            if (i >= kCategoryIndex && i < kCategoryIndex + 4)
                v = categories_[i - kCategoryIndex];
            else if (i == kHeadingIndex)
                v = static_cast<float>(headingMean_.Mean());
            else
                v = static_cast<float>(pointSums_[i] / static_cast<double>(ensembles_));
        }
        points[i] = v;
    }
    const std::size_t p = count_;
    // A point takes the time of the last ensemble or gap added to its window. Example: 43200000 ms
    // gives 0.5 days.
    timesMs_[p] = pointTimeMs_;
    times_[p] = static_cast<double>(pointTimeMs_) / kMsPerDay;
    ++count_;
    // The block is passed when it has no free slot, or when this was the store's last point.
    if (count_ - blockStart_ == blocks_[0].size() / pointFloats() || count_ == capacity_) passBlock();
    std::fill(std::begin(pointSums_), std::end(pointSums_), 0.0);
    headingMean_.Reset();
    std::fill(std::begin(categories_), std::end(categories_), kMissingValue);
    ensembles_ = 0;
}

void CGraphData::deliverBlock(const float* block, std::size_t from, std::size_t to) const {
    // Without a sink the block goes into the store. With one, the sink gets points from to to with
    // their times, and the block pointer starts at point from.
    if (!streaming_) {
        writeBlock(block, from, to);
        return;
    }
    PointBlock b;
    b.values = block;
    b.timesMs = timesMs_.data() + from;
    b.from = from;
    b.to = to;
    b.floatsPerPoint = pointFloats();
    b.cells = cells_;
    b.beams = beams_;
    sink_->Points(b);
}

void CGraphData::writeBlock(const float* block, std::size_t from, std::size_t to) const {
    const std::size_t points = to - from;
    const std::size_t entries = pointFloats();   // 27 x cells cell values, then 16 point values
    float* store = store_.get();
    constexpr int S = series::CellSeriesCount;
    const std::size_t cellEntries = static_cast<std::size_t>(cells_) * S;
    // Slot entry e is value[cell * 27 + number] or point series e - 27 x cells; the store keeps
    // series by series, cell by cell.
    auto row = [&](std::size_t e) {
        // Example with 10 cells: entry 58 is cell 2, series 4, written to row 4 x 10 + 2 = 42.
        // Entry 270 is the first point series, row 270, right after the 270 cell rows.
        const std::size_t r = e < cellEntries ? (e % S) * cells_ + e / S : e;
        return store + r * stride_ + from;
    };
    std::size_t e = 0;
#if defined(__SSE2__)
    // Four entries of four points at a time, transposed in registers and streamed past the
    // caches: the store is far larger than they are, and every line is written whole.
    if (from % 4 == 0 && reinterpret_cast<std::uintptr_t>(store) % 16 == 0) {
        const std::size_t quads = points / 4 * 4;
        for (; e + 4 <= entries; e += 4) {
            float* o0 = row(e);
            float* o1 = row(e + 1);
            float* o2 = row(e + 2);
            float* o3 = row(e + 3);
            // a to d load four entries of points k to k+3. After the transpose, a holds entry e of
            // those four points, b entry e + 1, and so on.
            for (std::size_t k = 0; k < quads; k += 4) {
                const float* in = block + k * entries + e;
                __m128 a = _mm_loadu_ps(in);
                __m128 b = _mm_loadu_ps(in + entries);
                __m128 c = _mm_loadu_ps(in + 2 * entries);
                __m128 d = _mm_loadu_ps(in + 3 * entries);
                _MM_TRANSPOSE4_PS(a, b, c, d);
                _mm_stream_ps(o0 + k, a);
                _mm_stream_ps(o1 + k, b);
                _mm_stream_ps(o2 + k, c);
                _mm_stream_ps(o3 + k, d);
            }
            // Points left over after the last group of four are copied one by one.
            for (std::size_t k = quads; k < points; ++k) {
                const float* in = block + k * entries + e;
                o0[k] = in[0];
                o1[k] = in[1];
                o2[k] = in[2];
                o3[k] = in[3];
            }
        }
        // Streaming stores are weakly ordered; the fence makes them complete before the block is
        // reported done or read.
        _mm_sfence();
    }
#endif
    // Handles the entries left after the groups of four, or every entry when the fast path is not
    // taken.
    for (; e < entries; ++e) {
        float* out = row(e);
        for (std::size_t k = 0; k < points; ++k) out[k] = block[k * entries + e];
    }
}

// Writes the ensemble's values into the open slot: a value the sums would skip (missing,
// non-finite, or in a flagged cell) as kMissingValue. Adding to a zero sum turns -0 into +0;
// so does the slot.
void CGraphData::addFirstValues(const GraphEnsemble& ensemble) {
    constexpr int S = series::CellSeriesCount;
    float* slot = openSlot();
    // An ensemble with more cells than the store is cut. Cells it lacks are filled with missing
    // values below.
    const unsigned n = std::min(ensemble.cells, cells_);
    const std::size_t total = static_cast<std::size_t>(n) * S;
    const float* v = ensemble.values;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 missing = _mm_set1_ps(kMissingValue);
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 zero = _mm_setzero_ps();
    for (; i + 4 <= total; i += 4) {
        const __m128 x = _mm_loadu_ps(v + i);
        // Finite (|x| <= max is false for NaN and infinities) and not the missing marker.
        const __m128 keep = _mm_andnot_ps(_mm_cmpeq_ps(x, missing), _mm_cmple_ps(_mm_and_ps(x, magnitude), largest));
        // Kept lanes take x + 0 and the others the missing marker, as the scalar loop below does.
        const __m128 y = _mm_or_ps(_mm_and_ps(keep, _mm_add_ps(x, zero)), _mm_andnot_ps(keep, missing));
        _mm_storeu_ps(slot + i, y);
    }
#endif
    for (; i < total; ++i) slot[i] = (v[i] == kMissingValue || !std::isfinite(v[i])) ? kMissingValue : v[i] + 0.0f;
    std::fill(slot + total, slot + static_cast<std::size_t>(cells_) * S, kMissingValue);
    if (ensemble.cellFlags) {
        for (unsigned c = 0; c < n; ++c) {
            // Flag 1 removes the whole cell, except cell 0 when the first cell is at the blanking
            // distance.
            if (ensemble.cellFlags[c] == 1 && !(c == 0 && firstCell_))
                std::fill(slot + static_cast<std::size_t>(c) * S, slot + static_cast<std::size_t>(c + 1) * S,
                          kMissingValue);
        }
    }
    windowValues_ = WindowValues::First;
}

// Moves the values waiting in the open slot into the (zero) sums.
void CGraphData::foldFirstValues() {
    // Called when a second ensemble joins the window: the slot's values become sums with a count
    // of one, and missing ones stay out.
    const float* slot = openSlot();
    const std::size_t total = static_cast<std::size_t>(cells_) * series::CellSeriesCount;
    for (std::size_t i = 0; i < total; ++i) {
        if (slot[i] == kMissingValue) continue;
        cellSums_[i] += slot[i];
        ++cellCounts_[i];
    }
    windowValues_ = WindowValues::Summed;
}

void CGraphData::Add(int64_t timeMs, const GraphEnsemble* ensemble, const GraphSensors* sensors, int mode) {
    ++revision_;
    // Nothing is kept when Allocate failed or was never called.
    if (!store_ && !streaming_) return;
    if (!hasFirst_) {
        hasFirst_ = true;
        firstMs_ = timeMs;
        windowStartMs_ = timeMs;
    } else {
        const int64_t d = timeMs - windowStartMs_;
        bool close;
        if (interval_ <= 0)
            close = true;   // every ensemble is a point of its own
        else
            close = d != 0 && (d - 1000 * static_cast<int64_t>(interval_)) / 10 >= 0;
        if (close) {
            if (windowOpen_) closeWindow();
            // The new window starts at the ensemble that closed the old one.
            windowStartMs_ = timeMs;
        }
    }
    // A gap entry opens a window too. With no values and no ensembles it closes to a point of
    // missing values, which is how gaps appear.
    windowOpen_ = true;

    // Gap entries, and calls without both an ensemble and sensors, add nothing but time.
    if (mode != AddGapShown && ensemble && sensors) {
        const unsigned n = std::min(ensemble->cells, cells_);
        // The first ensemble with values goes straight into the slot. Later ones go into the sums,
        // after those first values are folded in.
        if (ensemble->values && windowValues_ == WindowValues::None) {
            addFirstValues(*ensemble);
        } else if (ensemble->values) {
            if (windowValues_ == WindowValues::First) foldFirstValues();
            for (unsigned c = 0; c < n; ++c) {
                if (ensemble->cellFlags && ensemble->cellFlags[c] == 1 && !(c == 0 && firstCell_)) continue;
                const float* v = ensemble->values + static_cast<std::size_t>(c) * series::CellSeriesCount;
                const std::size_t base = static_cast<std::size_t>(c) * series::CellSeriesCount;
                for (int s = 0; s < series::CellSeriesCount; ++s) {
                    if (v[s] == kMissingValue || !std::isfinite(v[s])) continue;
                    cellSums_[base + s] += v[s];
                    ++cellCounts_[base + s];
                }
            }
        }
        const GraphSensors& g = *sensors;
        pointSums_[PointSeriesIndex(series::Pressure)] += g.pressure;
        pointSums_[PointSeriesIndex(series::Temperature)] += g.temperature;
        pointSums_[PointSeriesIndex(series::SoundSpeed)] += g.soundSpeed;
        pointSums_[PointSeriesIndex(series::Pitch)] += g.pitch;
        pointSums_[PointSeriesIndex(series::Roll)] += g.roll;
        pointSums_[PointSeriesIndex(series::Analog1)] += g.analog1 * analogScale1_;
        pointSums_[PointSeriesIndex(series::Analog2)] += g.analog2 * analogScale2_;
        pointSums_[PointSeriesIndex(series::Battery)] += g.battery;
        pointSums_[PointSeriesIndex(series::StatusCode)] += g.status;
        pointSums_[PointSeriesIndex(series::ErrorCode)] += g.error;
        pointSums_[PointSeriesIndex(series::EnsembleCounter)] += g.ensembleCounter;
        headingMean_.Add(g.heading);
        // Status bits 4 and 5 choose one of the four category series. Example: status 0x25 gives
        // category 2, whose series gets 3 while the other three are missing. The window's last
        // ensemble decides.
        const unsigned cat = (g.status >> 4) & 3u;
        std::fill(std::begin(categories_), std::end(categories_), kMissingValue);
        categories_[cat] = static_cast<float>(cat + 1);
        ++ensembles_;
    }
    pointTimeMs_ = timeMs;
}

std::size_t CGraphData::Finish() {
    // The last window is closed here, because Add closes a window only when a later ensemble
    // arrives.
    if ((store_ || streaming_) && windowOpen_) closeWindow();
    // A partial block is passed to the sink here; without a sink, settle writes it into the store
    // and it stays open.
    if (streaming_ && blockStart_ < count_) passBlock();
    settle();
    // The helpers have done their part; a store that goes on filling writes its own blocks.
    stopWriter();
    stopPageIn();
    return count_;
}

CGraphData::SeriesView CGraphData::Series(int number, unsigned cell) const {
    // Empty when there is no store, as with a sink.
    if (!store_) return {};
    settle();
    // Times and values are both count_ long. The values of a cell series start at the row of that
    // cell.
    std::span<const double> t(times_.data(), count_);
    if (IsCellSeries(number)) {
        if (cell >= cells_) return {};
        return {t, std::span<const float>(cellSeries(number) + static_cast<std::size_t>(cell) * stride_, count_)};
    }
    const int idx = PointSeriesIndex(number);
    if (idx < 0) return {};
    return {t, std::span<const float>(pointSeries(idx), count_)};
}

float CGraphData::Value(int number, unsigned cell, std::size_t point) const {
    const SeriesView v = Series(number, cell);
    // An unknown series, cell or point gives the missing value.
    return point < v.values.size() ? v.values[point] : kMissingValue;
}

std::size_t CGraphData::Profile(int number, std::size_t point) {
    // Cleared first, so a refused call leaves both vectors empty.
    profilePositions_.clear();
    profileValues_.clear();
    if (!store_ || !IsCellSeries(number) || point >= count_) return 0;
    settle();
    const float* s = cellSeries(number);
    for (unsigned c = 0; c < cells_; ++c) {
        profilePositions_.push_back(static_cast<float>(CellPosition(c)));
        profileValues_.push_back(s[static_cast<std::size_t>(c) * stride_ + point]);
    }
    return cells_;
}

double CGraphData::CellPosition(unsigned i) const {
    // Example: blanking 0.5 and cell size 1 place cell 2 at 2.5 when the first cell is at the
    // blanking distance, and at 3.5 otherwise.
    const double x = firstCell_ ? i * cellSize_ + blanking_ : (i + 1.0) * cellSize_ + blanking_;
    // On a depth axis a down-looking cell lies below the mounting depth; on a height axis
    // down-looking positions are negative.
    if (depthAxis_) return downLooking_ ? mountingDepth_ + x : mountingDepth_ - x;
    return downLooking_ ? -x : x;
}

std::size_t CGraphData::CopyRange(int number, std::size_t firstPoint, std::size_t pointCount, unsigned firstCell,
                                  unsigned cellCount, float* out) const {
    if (!out || firstPoint >= count_) return 0;
    settle();
    // Clamped to the stored points. A cell series writes pts values per cell, one cell after
    // another, so out needs room for pts x cells. Example: 10 cells, first cell 8, 3 points left
    // gives 2 x 3 = 6 values.
    const std::size_t pts = std::min(pointCount, count_ - firstPoint);
    std::size_t written = 0;
    if (IsCellSeries(number)) {
        if (firstCell >= cells_) return 0;
        const unsigned last = static_cast<unsigned>(std::min<std::size_t>(cells_, std::size_t(firstCell) + cellCount));
        for (unsigned c = firstCell; c < last; ++c) {
            const float* src = cellSeries(number) + static_cast<std::size_t>(c) * stride_ + firstPoint;
            std::copy(src, src + pts, out + written);
            written += pts;
        }
        return written;
    }
    const int idx = PointSeriesIndex(number);
    if (idx < 0) return 0;
    const float* src = pointSeries(idx) + firstPoint;
    std::copy(src, src + pts, out);
    return pts;
}

std::size_t CGraphData::CopyTimes(std::size_t firstPoint, std::size_t pointCount, double* out) const {
    // No settle here: times are written when a point closes, not through the blocks.
    if (!out || firstPoint >= count_) return 0;
    const std::size_t pts = std::min(pointCount, count_ - firstPoint);
    std::copy(times_.begin() + static_cast<std::ptrdiff_t>(firstPoint),
              times_.begin() + static_cast<std::ptrdiff_t>(firstPoint + pts), out);
    return pts;
}

} // namespace app

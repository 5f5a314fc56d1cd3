#include "app/graph_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace app {

namespace {
constexpr double kMsPerDay = 86400000.0;
constexpr int kCategoryIndex = 11;   // point-series index of series 41
constexpr int kHeadingIndex = 3;     // point-series index of series 30

bool mulAdd(std::size_t& acc, std::size_t a, std::size_t b) {
    std::size_t p;
    if (__builtin_mul_overflow(a, b, &p)) return false;
    return !__builtin_add_overflow(acc, p, &acc);
}
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Storage for `count` floats. Large stores are aligned to huge pages and marked for them:
// the store is written point by point across all its series, and with small pages the page
// faults dominate the load.
float* allocateStore(std::size_t count) {
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(float);
    if (bytes >= 4 * kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (void* p = std::aligned_alloc(kHugePage, rounded)) {
            madvise(p, rounded, MADV_HUGEPAGE);
            return static_cast<float*>(p);
        }
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(bytes)) return static_cast<float*>(p);
    throw std::bad_alloc();
}

} // namespace

void CGraphData::FreeDeleter::operator()(float* p) const { std::free(p); }

int PointSeriesIndex(int number) {
    if (number >= series::Pressure && number <= series::ErrorCode) return number - series::Pressure;
    if (number >= series::StatusCategory1 && number < series::StatusCategory1 + 4)
        return kCategoryIndex + (number - series::StatusCategory1);
    if (number == series::EnsembleCounter) return 15;
    return -1;
}

std::size_t CGraphData::RequiredBytes(std::size_t cells, std::size_t points) {
    std::size_t bytes = 0;
    std::size_t cellValues;
    if (__builtin_mul_overflow(cells, points, &cellValues)) return std::numeric_limits<std::size_t>::max();
    if (!mulAdd(bytes, cellValues, series::CellSeriesCount * sizeof(float)) ||
        !mulAdd(bytes, points, series::PointSeriesCount * sizeof(float) + sizeof(double) + sizeof(int64_t)) ||
        !mulAdd(bytes, cells, series::CellSeriesCount * (sizeof(double) + sizeof(uint32_t)) + 2 * sizeof(float)))
        return std::numeric_limits<std::size_t>::max();
    return bytes;
}

void CGraphData::Clear() {
    store_.reset();
    std::vector<double>().swap(times_);
    std::vector<int64_t>().swap(timesMs_);
    std::vector<double>().swap(cellSums_);
    std::vector<uint32_t>().swap(cellCounts_);
    cells_ = 0;
    beams_ = 0;
    capacity_ = 0;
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
    std::size_t cellValues;
    std::size_t total;
    if (__builtin_mul_overflow(static_cast<std::size_t>(cells), points, &cellValues) ||
        __builtin_mul_overflow(cellValues, static_cast<std::size_t>(series::CellSeriesCount), &total) ||
        __builtin_add_overflow(total, points * series::PointSeriesCount, &total) ||
        RequiredBytes(cells, points) == std::numeric_limits<std::size_t>::max())
        return false;
    try {
        // Every slot is written when its point closes and nothing past Count() is ever read,
        // so the store is not cleared first (that would touch all of it twice).
        store_.reset(allocateStore(total));
        times_.assign(points, 0.0);
        timesMs_.assign(points, 0);
        cellSums_.assign(static_cast<std::size_t>(cells) * series::CellSeriesCount, 0.0);
        cellCounts_.assign(static_cast<std::size_t>(cells) * series::CellSeriesCount, 0);
        profilePositions_.reserve(cells);
        profileValues_.reserve(cells);
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    } catch (const std::length_error&) {
        Clear();
        return false;
    }
    cells_ = cells;
    beams_ = beams;
    capacity_ = points;
    interval_ = averagingInterval;
    return true;
}

void CGraphData::SetGeometry(double blanking, double cellSize, double mountingDepth, bool firstCellAtBlanking,
                             bool downLooking, bool depthAxis) {
    blanking_ = blanking;
    cellSize_ = cellSize;
    mountingDepth_ = mountingDepth;
    firstCell_ = firstCellAtBlanking;
    downLooking_ = downLooking;
    depthAxis_ = depthAxis;
}

void CGraphData::SetAnalogScale(double scale1, double scale2) {
    analogScale1_ = scale1;
    analogScale2_ = scale2;
}

void CGraphData::clearAccumulators() {
    std::fill(cellSums_.begin(), cellSums_.end(), 0.0);
    std::fill(cellCounts_.begin(), cellCounts_.end(), 0u);
    std::fill(std::begin(pointSums_), std::end(pointSums_), 0.0);
    headingMean_.Reset();
    std::fill(std::begin(categories_), std::end(categories_), kMissingValue);
    ensembles_ = 0;
}

void CGraphData::closeWindow() {
    windowOpen_ = false;
    if (count_ >= capacity_) {   // never write past the slots allocated
        clearAccumulators();
        return;
    }
    const std::size_t p = count_;
    for (unsigned c = 0; c < cells_; ++c) {
        const std::size_t base = static_cast<std::size_t>(c) * series::CellSeriesCount;
        // Direction of the mean East and North velocities, not a mean of angles.
        const uint32_t ne = cellCounts_[base + series::East];
        const uint32_t nn = cellCounts_[base + series::North];
        const float direction = (ne && nn) ? static_cast<float>(DirectionDegrees(cellSums_[base + series::East] / ne,
                                                                                cellSums_[base + series::North] / nn))
                                           : kMissingValue;
        for (int s = 0; s < series::CellSeriesCount; ++s) {
            const uint32_t n = cellCounts_[base + s];
            float v = n ? static_cast<float>(cellSums_[base + s] / n) : kMissingValue;
            if (s == series::Direction) v = direction;
            cellSeries(s)[static_cast<std::size_t>(c) * capacity_ + p] = v;
            // Clear as we go: one pass over the accumulators per point.
            cellSums_[base + s] = 0.0;
            cellCounts_[base + s] = 0;
        }
    }
    for (int i = 0; i < series::PointSeriesCount; ++i) {
        float v = kMissingValue;
        if (ensembles_ > 0) {
            if (i >= kCategoryIndex && i < kCategoryIndex + 4)
                v = categories_[i - kCategoryIndex];
            else if (i == kHeadingIndex)
                v = static_cast<float>(headingMean_.Mean());
            else
                v = static_cast<float>(pointSums_[i] / static_cast<double>(ensembles_));
        }
        pointSeries(i)[p] = v;
    }
    timesMs_[p] = pointTimeMs_;
    times_[p] = static_cast<double>(pointTimeMs_) / kMsPerDay;
    ++count_;
    std::fill(std::begin(pointSums_), std::end(pointSums_), 0.0);
    headingMean_.Reset();
    std::fill(std::begin(categories_), std::end(categories_), kMissingValue);
    ensembles_ = 0;
}

void CGraphData::Add(int64_t timeMs, const GraphEnsemble* ensemble, const GraphSensors* sensors, int mode) {
    if (!store_) return;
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
            windowStartMs_ = timeMs;
        }
    }
    windowOpen_ = true;

    if (mode != AddGapShown && ensemble && sensors) {
        const unsigned n = std::min(ensemble->cells, cells_);
        if (ensemble->values) {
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
        const unsigned cat = (g.status >> 4) & 3u;
        std::fill(std::begin(categories_), std::end(categories_), kMissingValue);
        categories_[cat] = static_cast<float>(cat + 1);
        ++ensembles_;
    }
    pointTimeMs_ = timeMs;
}

std::size_t CGraphData::Finish() {
    if (store_ && windowOpen_) closeWindow();
    return count_;
}

CGraphData::SeriesView CGraphData::Series(int number, unsigned cell) const {
    if (!store_) return {};
    std::span<const double> t(times_.data(), count_);
    if (IsCellSeries(number)) {
        if (cell >= cells_) return {};
        return {t, std::span<const float>(cellSeries(number) + static_cast<std::size_t>(cell) * capacity_, count_)};
    }
    const int idx = PointSeriesIndex(number);
    if (idx < 0) return {};
    return {t, std::span<const float>(pointSeries(idx), count_)};
}

float CGraphData::Value(int number, unsigned cell, std::size_t point) const {
    const SeriesView v = Series(number, cell);
    return point < v.values.size() ? v.values[point] : kMissingValue;
}

std::size_t CGraphData::Profile(int number, std::size_t point) {
    profilePositions_.clear();
    profileValues_.clear();
    if (!store_ || !IsCellSeries(number) || point >= count_) return 0;
    const float* s = cellSeries(number);
    for (unsigned c = 0; c < cells_; ++c) {
        profilePositions_.push_back(static_cast<float>(CellPosition(c)));
        profileValues_.push_back(s[static_cast<std::size_t>(c) * capacity_ + point]);
    }
    return cells_;
}

double CGraphData::CellPosition(unsigned i) const {
    const double x = firstCell_ ? i * cellSize_ + blanking_ : (i + 1.0) * cellSize_ + blanking_;
    if (depthAxis_) return downLooking_ ? mountingDepth_ + x : mountingDepth_ - x;
    return downLooking_ ? -x : x;
}

std::size_t CGraphData::CopyRange(int number, std::size_t firstPoint, std::size_t pointCount, unsigned firstCell,
                                  unsigned cellCount, float* out) const {
    if (!out || firstPoint >= count_) return 0;
    const std::size_t pts = std::min(pointCount, count_ - firstPoint);
    std::size_t written = 0;
    if (IsCellSeries(number)) {
        if (firstCell >= cells_) return 0;
        const unsigned last = static_cast<unsigned>(std::min<std::size_t>(cells_, std::size_t(firstCell) + cellCount));
        for (unsigned c = firstCell; c < last; ++c) {
            const float* src = cellSeries(number) + static_cast<std::size_t>(c) * capacity_ + firstPoint;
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
    if (!out || firstPoint >= count_) return 0;
    const std::size_t pts = std::min(pointCount, count_ - firstPoint);
    std::copy(times_.begin() + static_cast<std::ptrdiff_t>(firstPoint),
              times_.begin() + static_cast<std::ptrdiff_t>(firstPoint + pts), out);
    return pts;
}

} // namespace app

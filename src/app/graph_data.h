#pragma once
// Time-series store of a profile document: per-cell and per-point series of averaged
// display points, filled incrementally while a plan file is read.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/angles.h"

namespace app {

constexpr float kMissingValue = -99999.0f;

// Series numbers.
namespace series {
constexpr int Speed = 0;
constexpr int Direction = 1;
constexpr int East = 2, North = 3, Up = 4;
constexpr int VelX = 5, VelY = 6, VelZ = 7;
constexpr int VelBeam1 = 8;        // 8..11
constexpr int SnrBeam1 = 12;       // 12..15
constexpr int SnrAverage = 16;
constexpr int AmpBeam1 = 17;       // 17..20
constexpr int AmpAverage = 21;
constexpr int CorrBeam1 = 22;      // 22..25
constexpr int CorrAverage = 26;
constexpr int Pressure = 27;
constexpr int Temperature = 28;
constexpr int SoundSpeed = 29;
constexpr int Heading = 30, Pitch = 31, Roll = 32;
constexpr int Analog1 = 33, Analog2 = 34;
constexpr int Battery = 35;
constexpr int StatusCode = 36;
constexpr int ErrorCode = 37;
constexpr int StatusCategory1 = 41; // 41..44
constexpr int EnsembleCounter = 46;
constexpr int CellSeriesCount = 27;
constexpr int PointSeriesCount = 16;
constexpr int MaxNumber = 46;
} // namespace series

// Index 0..15 of a per-point series number, or -1 for a per-cell or unused number.
int PointSeriesIndex(int number);
inline bool IsCellSeries(int number) { return number >= 0 && number < series::CellSeriesCount; }

// One ensemble as the store takes it: for each cell the 27 per-cell series values
// (values[cell * 27 + number]); kMissingValue marks a series the ensemble has no value for.
struct GraphEnsemble {
    unsigned cells = 0;                   // cells carrying values; later cells give no sample
    const float* values = nullptr;
    const uint8_t* cellFlags = nullptr;   // per cell; 1 = invalid, not added (null: all valid)
};

// Sensor values of one ensemble.
struct GraphSensors {
    double pressure = 0, temperature = 0, soundSpeed = 0;
    double heading = 0, pitch = 0, roll = 0;
    double analog1 = 0, analog2 = 0;      // raw counts; the store applies its scale factors
    double battery = 0;
    unsigned status = 0, error = 0;
    double ensembleCounter = 0;
};

class CGraphData;

// Closed points of a store that keeps no series of its own (CGraphData::SetPointSink): what a
// consumer that reads every point once (an export) takes instead of the store.
struct PointBlock {
    // Point k of the block (k < to - from) is point from + k of the store:
    // values[k * floatsPerPoint + cell * 27 + number] for the per-cell series, then
    // values[k * floatsPerPoint + cells * 27 + PointSeriesIndex(number)] for the point series.
    const float* values = nullptr;
    const int64_t* timesMs = nullptr;   // timesMs[k]: the time of point from + k
    std::size_t from = 0, to = 0;
    std::size_t floatsPerPoint = 0;
    unsigned cells = 0;
    unsigned beams = 0;
};

class IPointSink {
public:
    virtual ~IPointSink() = default;
    // Called once for every point, in order, from the loading thread or the store's helper
    // thread (never from two threads at once). Must not throw.
    virtual void Points(const PointBlock& block) = 0;
};

class CGraphData {
public:
    enum AddMode { AddEnsemble = 0, AddGapShown = 1, AddGapRepeat = 2 };

    struct SeriesView {
        std::span<const double> times;    // OLE automation dates
        std::span<const float> values;
    };

    CGraphData() = default;
    ~CGraphData();
    CGraphData(const CGraphData&) = delete;
    CGraphData& operator=(const CGraphData&) = delete;

    // Bytes the store needs for `cells` x `points`; SIZE_MAX when that overflows.
    static std::size_t RequiredBytes(std::size_t cells, std::size_t points);

    // Drops old storage and allocates storage for `points` points; the times are invalidated.
    // False (store left empty) when the memory cannot be had.
    bool Allocate(unsigned cells, unsigned beams, std::size_t points, int averagingInterval);
    // Changes whenever the store is allocated, cleared or given a point: results computed from
    // the store stay valid while it is unchanged.
    uint64_t Revision() const { return revision_; }
    void Clear();

    void SetGeometry(double blanking, double cellSize, double mountingDepth, bool firstCellAtBlanking,
                     bool downLooking, bool depthAxis);
    void SetAnalogScale(double scale1, double scale2);

    // With a sink (set before Allocate; null: none), the store keeps the times of its points
    // but hands the values to the sink as the points close instead of keeping them: Series,
    // Value, Profile and CopyRange then find no values. Finish hands over the last points.
    void SetPointSink(IPointSink* sink) { sink_ = sink; }
    IPointSink* PointSink() const { return sink_; }

    // Adds an ensemble (or a gap) at `timeMs` (milliseconds since 1899-12-30 00:00), closing
    // the averaging window first when `timeMs` lies a whole interval after its start.
    // Mode 1 adds nothing; modes 0 and 2 add `ensemble` and `sensors`.
    void Add(int64_t timeMs, const GraphEnsemble* ensemble, const GraphSensors* sensors, int mode);
    // Closes the last averaging window; returns the number of points.
    std::size_t Finish();

    std::size_t Count() const { return count_; }
    std::size_t Capacity() const { return capacity_; }
    // Distance between the series of neighbouring cells (and between series) in the store:
    // the capacity rounded up to whole cache lines.
    std::size_t SeriesStride() const { return stride_; }
    unsigned Cells() const { return cells_; }
    unsigned Beams() const { return beams_; }
    int AveragingIntervalSeconds() const { return interval_; }
    bool HasFirstTime() const { return hasFirst_; }
    int64_t FirstTimeMs() const { return firstMs_; }

    // Times and values of one series at one cell (per-point series ignore the cell).
    // Empty for an unknown number or cell.
    SeriesView Series(int number, unsigned cell = 0) const;
    double Time(std::size_t point) const { return point < count_ ? times_[point] : 0.0; }
    int64_t TimeMs(std::size_t point) const { return point < count_ ? timesMs_[point] : 0; }
    float Value(int number, unsigned cell, std::size_t point) const;

    // Cell positions and the values of one per-cell series at one point; returns the number
    // of cells filled (0 for a per-point series or a point out of range).
    std::size_t Profile(int number, std::size_t point);
    const std::vector<float>& ProfilePositions() const { return profilePositions_; }
    const std::vector<float>& ProfileValues() const { return profileValues_; }

    // Distance (or depth) of cell i along the profile axis.
    double CellPosition(unsigned i) const;
    double Blanking() const { return blanking_; }
    double CellSize() const { return cellSize_; }
    double MountingDepth() const { return mountingDepth_; }
    bool FirstCellAtBlanking() const { return firstCell_; }
    bool DownLooking() const { return downLooking_; }
    bool DepthAxis() const { return depthAxis_; }
    double AnalogScale1() const { return analogScale1_; }
    double AnalogScale2() const { return analogScale2_; }

    // Copies points [firstPoint, firstPoint + pointCount) of cells [firstCell, firstCell + cellCount)
    // of one series into `out` (cell by cell, pointCount values each), clipped to the stored
    // range. Returns the number of values written.
    std::size_t CopyRange(int number, std::size_t firstPoint, std::size_t pointCount, unsigned firstCell,
                          unsigned cellCount, float* out) const;
    std::size_t CopyTimes(std::size_t firstPoint, std::size_t pointCount, double* out) const;

private:
    // Closed points wait in a small block, point by point, and go into the series together:
    // one point touches every series of every cell, and writing each point straight into
    // the store costs a cache line and a page-table walk per value.
    static constexpr std::size_t kBlockPoints = 128;
    std::size_t pointFloats() const { return static_cast<std::size_t>(cells_) * series::CellSeriesCount +
                                             series::PointSeriesCount; }
    // The block slot of the open window's point: cells x 27 values (value[cell * 27 + number]),
    // then the 16 point series.
    float* openSlot() { return blocks_[filling_].data() + (count_ - blockStart_) * pointFloats(); }
    // Hands the full block to the writer (or writes it here) and starts the other one.
    void passBlock();
    // Writes points [from, to) of a block into the series (or hands them to the sink).
    void deliverBlock(const float* block, std::size_t from, std::size_t to) const;
    void writeBlock(const float* block, std::size_t from, std::size_t to) const;
    // Brings the series up to Count(): waits for the writer and writes the open block's points.
    void settle() const;
    void writerLoop();
    void stopWriter();
    void addFirstValues(const GraphEnsemble& ensemble);
    void foldFirstValues();

    const float* cellSeries(int number) const {
        return store_.get() + static_cast<std::size_t>(number) * cells_ * stride_;
    }
    const float* pointSeries(int index) const {
        return store_.get() + static_cast<std::size_t>(series::CellSeriesCount) * cells_ * stride_ +
               static_cast<std::size_t>(index) * stride_;
    }
    void closeWindow();
    void clearAccumulators();

    unsigned cells_ = 0;
    unsigned beams_ = 0;
    std::size_t capacity_ = 0;
    std::size_t stride_ = 0;
    std::size_t count_ = 0;
    uint64_t revision_ = 0;
    int interval_ = 0;

    struct FreeDeleter { void operator()(float* p) const; };
    std::unique_ptr<float[], FreeDeleter> store_;   // 27 cell matrices, then 16 point vectors
    IPointSink* sink_ = nullptr;
    bool streaming_ = false;   // allocated for the sink: no store_
    // Faults in the pages of a large store from its end while the caller fills it: fresh
    // pages must be cleared by the system, and a second core can do half of that.
    std::thread pageIn_;
    std::atomic<bool> stopPageIn_{false};
    void stopPageIn();
    std::vector<double> times_;
    std::vector<int64_t> timesMs_;

    // Two blocks of kBlockPoints slots: one filling, one with the writer. A large store has a
    // writer thread; the block work then runs beside the load.
    std::vector<float> blocks_[2];
    int filling_ = 0;
    std::size_t blockStart_ = 0;           // first point of the filling block
    mutable std::size_t settledTo_ = 0;    // the open block's points are in the series up to here
    std::thread writer_;
    mutable std::mutex writerMutex_;
    mutable std::condition_variable writerWake_, writerDone_;
    const float* writerBlock_ = nullptr;   // block handed over, until written
    std::size_t writerFrom_ = 0, writerTo_ = 0;
    bool writerStop_ = false;

    // Accumulators of the open window. The first ensemble with values waits normalised in the
    // open slot (a missing or non-finite value as kMissingValue); a second one folds it into
    // the sums. Most windows hold one ensemble and never touch the sums.
    enum class WindowValues { None, First, Summed };
    WindowValues windowValues_ = WindowValues::None;
    std::vector<double> cellSums_;         // cells x 27
    std::vector<uint32_t> cellCounts_;     // cells x 27
    double pointSums_[series::PointSeriesCount] = {};
    angles::AngleMean headingMean_;   // headings of the window's ensembles
    float categories_[4] = {kMissingValue, kMissingValue, kMissingValue, kMissingValue};
    std::size_t ensembles_ = 0;
    bool windowOpen_ = false;
    bool hasFirst_ = false;
    int64_t firstMs_ = 0;
    int64_t windowStartMs_ = 0;
    int64_t pointTimeMs_ = 0;

    double blanking_ = 0, cellSize_ = 0, mountingDepth_ = 0;
    bool firstCell_ = false, downLooking_ = false, depthAxis_ = false;
    double analogScale1_ = 1.0, analogScale2_ = 1.0;

    std::vector<float> profilePositions_;
    std::vector<float> profileValues_;
};

using angles::DirectionDegrees;

} // namespace app

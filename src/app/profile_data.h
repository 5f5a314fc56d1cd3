#pragma once
// The ensemble a profile document is assembling: pings of 0x2B records (with their processed
// 0x6A records in processed files) summed per cell, closed into means, and converted into all
// three coordinate systems for the time-series store.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/graph_data.h"
#include "common/coord_trans.h"
#include "files/plan_record.h"
#include "files/system_time.h"

namespace processing { class ProcessedProfileView; }

namespace app {

constexpr unsigned kMaxEnsembleBeams = 4;

struct ProfileSetup {
    unsigned beams = 3;            // plan file's beam count: lays out the record's profile blocks
    unsigned cells = 0;            // cells the store holds
    int coordSystem = BEAM;        // system of the stored velocities
    std::array<int16_t, 16> matrix{}; // beam-to-XYZ, Q12, beams x beams row by row
    double velocityScale = 0.001;  // m/s per count of processed velocities
};

// A 0x2B record whose size agrees with its own beam and cell fields (56 + 4 * N * C bytes).
// `bytes` is the record size from its framing.
bool IsWellFormedMeasurement(const uint8_t* record, std::size_t bytes);

class CProfileData {
public:
    CProfileData() = default;

    // Prepares geometry and the coordinate transforms. Conversion between systems needs a
    // three- or four-beam matrix; without one only the stored system is filled.
    void Setup(const ProfileSetup& setup);
    const ProfileSetup& Config() const { return setup_; }
    bool CanConvert() const { return canConvert_; }

    // Drops the open ensemble.
    void Reset();
    bool Empty() const { return pings_ == 0; }
    unsigned Pings() const { return pings_; }
    // Pings of the open ensemble that had cell `c`, and (processed data) those the screening kept.
    uint32_t CellPings(unsigned c) const { return c < cellPings_.size() ? cellPings_[c] : 0; }
    uint32_t KeptPings(unsigned c) const { return c < goodPings_.size() ? goodPings_[c] : 0; }

    // Adds one well-formed 0x2B record as a ping. `timeMs` is its time (ms since 1899-12-30),
    // `offset` its file offset. In processed mode `processed` is its 0x6A record, or null when
    // that is missing or does not match: the ping then counts as flagged in every cell.
    void AddPing(const uint8_t* record, int64_t timeMs, int64_t offset, bool processedMode,
                 const processing::ProcessedProfileView* processed);

    // Closes the ensemble and converts it: writes cells x 27 values (kMissingValue for series
    // without a value and for cells no ping had) and one flag per cell (1 = flagged) into the
    // buffers, and fills the sensor values. The heading used for the conversion is the
    // ensemble's heading plus `compassOffset`. Without `withDirection` the direction slots stay
    // missing (a store takes the direction of its mean velocities instead).
    void Close(double compassOffset, std::vector<float>& values, std::vector<uint8_t>& flags, GraphSensors& sensors,
               bool withDirection = true);

    int64_t TimeMs() const { return timeMs_; }
    int64_t FirstOffset() const { return offset_; }
    uint32_t EnsembleCounter() const { return ensembleCounter_; }

private:
    void orient(double heading, double pitch, double roll, bool down);
    // The steps of Close: the sensors' means, then per cell the means of its beams, its
    // velocities in every system the ensemble converts to, and its signal values.
    struct CellMeans;
    struct CellVelocities;
    GraphSensors closeSensors() const;
    CellMeans cellMeans(unsigned cell, unsigned beamsPresent) const;
    CellVelocities velocitiesOf(const double* stored, bool convert) const;
    static void writeVelocities(const CellVelocities& v, unsigned beamsPresent, bool withDirection, float* out);
    static void writeSignal(const CellMeans& m, unsigned beamsPresent, float* out);

    ProfileSetup setup_;
    unsigned heldBeams_ = 0;   // min(plan beams, 4)
    unsigned beamsPresent_ = 0; // beams every ping of the open ensemble carried
    bool canConvert_ = false;
    // Fixed BEAM <-> XYZ matrices and the orientation-dependent one in use.
    double beamToXyz_[4][4] = {};
    double xyzToBeam_[4][4] = {};
    double oriented_[4][4] = {};   // XYZ -> ENU, or ENU -> XYZ for data stored in ENU
    CCoordTrans orientTrans_;
    bool orientValid_ = false;
    double lastHeading_ = 0, lastPitch_ = 0, lastRoll_ = 0;
    bool lastDown_ = false;

    // Sums of the open ensemble: velocities per beam (beam-major, 4 x cells), processed
    // signal-to-noise per cell (beam-minor, cells x 4), amplitudes and correlations as whole
    // counts per beam (4 x cells). The raw signal-to-noise is half the amplitude, so its sum is
    // half the amplitude sum.
    std::vector<double> velSum_, sigSum_;
    std::vector<uint64_t> ampSum_, corrSum_;
    std::vector<uint32_t> cellPings_, goodPings_, flaggedPings_;
    std::vector<uint8_t> cellFlagsOr_;
    unsigned pings_ = 0;
    bool clean_ = false;        // the sums are all zero
    bool processedMode_ = false;
    int64_t timeMs_ = 0;
    int64_t offset_ = 0;
    uint32_t ensembleCounter_ = 0;
    // Sensors.
    double battery_ = 0, soundSpeed_ = 0, pitch_ = 0, roll_ = 0;
    angles::AngleMean headingMean_;
    double temperature_ = 0, pressure_ = 0;
    uint8_t status_ = 0;
    uint16_t error_ = 0;
};

// The store's time base: milliseconds since 1899-12-30 00:00 (the OLE automation date epoch).
int64_t StoreTimeMs(const files::CSystemTime& t);
files::CSystemTime SystemTimeFromStoreMs(int64_t ms);

} // namespace app

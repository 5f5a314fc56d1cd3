#pragma once
// Current-profile accumulator of the ASCII exports: one profile (a single ping or the average
// of an ensemble of pings) built from plan-file records 0x2B and processed records 0x6A, and its
// text lines (beam files, profile block, CSV columns, current sentences).
//
// Every Format* function appends to the caller's buffer and ends its line(s) with "\r\n".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/data_record.h"
#include "files/system_time.h"

namespace exporting {

constexpr unsigned kMaxProfileCells = 256;
constexpr unsigned kMaxProfileBeams = 4;
constexpr double kInvalidValue = -9.0;   // printed for masked values, speed and direction

// Cell mask values.
constexpr uint8_t kCellMasked = 1;
constexpr uint8_t kCellGood = 3;

// Coordinate systems.
constexpr int kCoordEnu = 0;
constexpr int kCoordXyz = 1;
constexpr int kCoordBeam = 2;

// Profile geometry taken from the plan file (or the workspace) when an export run starts.
struct CProfileSetup {
    int fileKind = 0;
    int beams = 3;                     // plan file's beam count; lays out the record's profile blocks
    int cells = 0;
    bool zeroCell = false;             // cells numbered from 0, positions without blanking
    bool highResolution = false;       // older instrument families only
    bool kelpa = true;                 // adds correlation columns to the profile block
    int coordinateSystem = kCoordEnu;  // 0 ENU, 1 XYZ, 2 BEAM
    int reserved = 0;
    double blanking = 0.0;             // m
    double cellSize = 0.0;             // m
    double velocityResolution = 0.001; // m/s per count: 0.001, or 0.0001 for 0.1 mm/s
};

// One depth cell; beams are indexed 0..3, beams beyond the set-up's count hold 0.
struct CCellData {
    double velocity[kMaxProfileBeams];        // m/s (sum while an ensemble is open)
    uint16_t amplitude[kMaxProfileBeams];     // counts
    uint16_t meanAmplitude;
    double signalStrength[kMaxProfileBeams];  // dB (processed: SNR, -9 missing)
    double meanSignalStrength;
    uint16_t correlation[kMaxProfileBeams];   // percent
    uint16_t meanCorrelation;
    double amplitudeSum[kMaxProfileBeams];
    double correlationSum[kMaxProfileBeams];
};

class CCurrentData : public CDataRecord {
public:
    CCurrentData();

    // Copies the geometry, marks the object valid and starts a new run (burst counter 0).
    void SetProfileInfo(const CProfileSetup& setup);
    // Clears the cells, flags, masks, ping counts, mean pressure, ensemble counter and ping count.
    void Reset();

    // Adds one plan-file record of `available` bytes: a 0x2B measurement record or a 0x6A
    // processed-profile record; other identifiers are ignored. `timeOverride` replaces the
    // record time when not null. With averaging on, a 0x2B record whose ensemble counter is 1
    // while pings are open only closes the ensemble (FinishAverage) and is not consumed: the
    // caller adds it again. Returns false when the record is damaged (checksum wrong, or its
    // size does not hold the fields it announces); nothing is changed then.
    bool AddRecord(const files::CSystemTime* timeOverride, const uint8_t* record, size_t available, bool processed);
    // Closes the open ensemble (no-op when none is open).
    void FinishAverage(bool processed);
    void UpdateBeamMeans();
    // Mask value 1 masks a cell, except cell 0 when the profile has a zero cell.
    bool IsCellMasked(uint8_t mask, unsigned cell) const;

    // Counters `a` (zero-based burst counter, printed + 1) and `b` (ensemble counter) are
    // printed only when a >= 0 and b > 0. `beam` is 1-based; a beam outside 1..4 writes nothing.
    void FormatVelocityLine(std::string& out, int beam, int a, long long b) const;
    void FormatAmplitudeLine(std::string& out, int beam, int a, long long b) const;
    void FormatCorrelationLine(std::string& out, int beam, int a, long long b) const;
    void FormatProfileBlock(std::string& out, int a, long long b) const;
    void FormatCsvHeader(std::string& out, std::string_view delimiter) const;
    void FormatCsvProfile(std::string& out, std::string_view delimiter) const;
    // One "$PQLMC" sentence per cell.
    void FormatCurrentSentences(std::string& out) const;

    // Speed (m/s) and direction (degrees, [0, 360)) of a cell from beams 1 and 2; -9 and -9
    // for a masked cell; 0 and 0 in BEAM coordinates.
    void cellSpeedDirection(unsigned cell, double& speed, double& direction) const;
    // Number and position (m) of a cell as the profile block shows them.
    int cellNumber(unsigned cell) const;
    double cellPosition(unsigned cell) const;

    // Averaging on: records are summed into ensembles; off: each record replaces the profile.
    void setAveraging(bool on) { averaging_ = on; }
    bool averaging() const { return averaging_; }

    const CProfileSetup& setup() const { return setup_; }
    int numberOfBeams() const { return beams_; }
    int numberOfCells() const { return cells_; }
    int burstCounter() const { return burstCounter_; }
    long long ensembleCounter() const { return ensembleCounter_; }
    int pingCount() const { return pingCount_; }
    int largestPingCount() const { return largestPingCount_; }
    bool valid() const { return valid_; }
    double meanPressure() const { return meanPressure_; }
    const files::CSystemTime& profileTime() const { return profileTime_; }
    // Cell accessors; `cell` must be below kMaxProfileCells.
    const CCellData& cell(unsigned index) const { return cellData_[index]; }
    uint8_t cellFlags(unsigned index) const { return cellFlags_[index]; }
    uint8_t cellMask(unsigned index) const { return cellMask_[index]; }
    bool cellMasked(unsigned index) const { return IsCellMasked(cellMask_[index], index); }

private:
    bool addMeasurement(const files::CSystemTime* timeOverride, const uint8_t* record, size_t available, bool processed);
    bool addProcessed(const uint8_t* record, size_t available);
    bool countersPrinted(int a, long long b) const { return a >= 0 && b > 0; }
    bool fineVelocity(int a, long long b) const { return countersPrinted(a, b) && setup_.velocityResolution < 0.001; }
    void appendCounters(std::string& out, int a, long long b) const;
    template <typename Get>
    void formatBeamLine(std::string& out, int beam, int a, long long b, int width, int precision, Get get) const;

    CProfileSetup setup_;
    int beams_ = 3;        // B, 1..4
    int layoutBeams_ = 3;  // beams the record's profile blocks are laid out for
    files::CSystemTime profileTime_;
    int cells_ = 0;        // C, 0..256
    int burstCounter_ = 0;
    long long ensembleCounter_ = 0;
    double meanPressure_ = 0.0;
    CCellData cellData_[kMaxProfileCells];
    uint8_t cellFlags_[kMaxProfileCells];
    uint8_t cellMask_[kMaxProfileCells];
    int flaggedPings_[kMaxProfileCells];
    int goodPings_[kMaxProfileCells];
    bool averaging_ = false;
    int pingCount_ = 0;
    int largestPingCount_ = 0;
    bool valid_ = false;
};

} // namespace exporting

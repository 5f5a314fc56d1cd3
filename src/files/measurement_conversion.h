#pragma once
// Conversion of raw measurement records (version 3) into plan-file records 0x2B.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace files {

// Plan-file kinds, also the index into the beam counts below.
enum PlanKind : int { kKindAveraged = 0, kKindBurst = 1, kKindInterleaved = 2 };

// Beam counts of the averaged, burst and interleaved plan files of one plan.
using PlanBeamCounts = std::array<int, 3>;

// Offsets in the data part of a raw measurement record (after its 10-byte header).
namespace kelpa {
constexpr size_t kVersion = 0;
constexpr size_t kDataSetConfig = 2;  // u16, bits 5-7: velocity, amplitude, correlation present
constexpr size_t kTime = 8;           // u8 x6: year-1900, month 0-11, day, hour, minute, second
constexpr size_t kHundredMicros = 14; // u16
constexpr size_t kSoundSpeed = 16;    // u16, 0.1 m/s
constexpr size_t kTemperature = 18;   // i16, 0.01 degC
constexpr size_t kPressure = 20;      // u32, 0.001 dbar (bits 0-23 used)
constexpr size_t kHeading = 24;       // u16, 0.01 deg
constexpr size_t kPitch = 26;         // i16
constexpr size_t kRoll = 28;          // i16
constexpr size_t kBeamsCells = 30;    // u16: bits 0-9 cells, 10-11 coordinates, 12-15 beams
constexpr size_t kBattery = 38;       // u16, 0.1 V
constexpr size_t kVelocityScaling = 58; // i8, velocities in 10^n m/s
constexpr size_t kErrorFlags = 64;    // u16
constexpr size_t kStatus = 68;        // u32
constexpr size_t kEnsemble = 72;      // u32
constexpr size_t kProfiles = 76;      // i16 velocity [R][C], u8 amplitude [R][C], u8 correlation [R][C]
constexpr uint8_t kVersion3 = 3;
} // namespace kelpa

// The one output buffer of an extraction, large enough for 15 beams of 1023 cells.
class PlanRecordBuffer {
public:
    PlanRecordBuffer();
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return size_; } // bytes of the last converted record
    size_t capacity() const { return bytes_.size(); }

private:
    friend bool ConvertMeasurementRecord(const uint8_t*, const PlanBeamCounts&, PlanRecordBuffer&, int&, uint8_t&);
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
};

// Converts one raw record (header included) into a 0x2B record. `identifier` always receives
// the raw identifier; `planIndex` (status bit 16) is set when the record converts.
// False, with nothing converted, for an identifier other than 0x15, 0x16 and 0x18, a version
// other than 3, data shorter than its profile arrays need (76 + 4 x beams x cells bytes), or a
// plan beam count outside 0..15.
// The record is sized for max(plan beams B, record beams R) beams; its blocks are laid out
// for B beams. Beams beyond R are zero; beams beyond B are dropped.
bool ConvertMeasurementRecord(const uint8_t* rawRecord, const PlanBeamCounts& beamCounts, PlanRecordBuffer& out,
                              int& planIndex, uint8_t& identifier);

} // namespace files

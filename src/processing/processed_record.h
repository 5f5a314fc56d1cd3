#pragma once
// Processed-profile record 0x6A of processed files (".wpb") and the pairing rule of a plan file
// with its processed file. Every processed file holds, after the configuration records and the
// configuration text, each 0x2B profile record followed by one 0x6A record of the same time.
//
// Layout (B beams, n cells, M = B * n, little-endian):
//   0 sync 0xA5, 1 id 0x6A, 2 u16 size in words (checksum included),
//   4 clock (6 bytes, copied from the 0x2B record), 10 u16 milliseconds (copied),
//   12 u8 B, 13 u8 n mod 256,
//   14 i16[B][n] velocity mm/s (-9 = rejected), 14+2M u16[B][n] SNR 0.01 dB,
//   14+4M u16[B][n] unused (0), 14+6M u8[B][n] beam flags,
//   14+7M u16[n] speed mm/s, +2n u16[n] direction 0.01 deg, +4n u16[n] distance mm,
//   +6n u8[n] cell flags, +7n u8[n] quality code (3 good, 1 flagged),
//   one zero pad byte when the length is odd, then the checksum word.
// Arrays are beam-major: [b][c] at index b * n + c. 0xFFFF in an unsigned field means missing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "processing/prof_proc_param.h"
#include "processing/wave_proc_param.h"

namespace processing {

constexpr uint8_t kProcessedRecordId = files::kIdProcessedProfile; // 106
constexpr size_t kProcessedMaxBeams = 15;
constexpr size_t kProcessedMaxCells = 1023;
constexpr uint16_t kProcessedMissing = 0xFFFF;   // missing value of unsigned fields
constexpr uint16_t kProcessedMaxStored = 65534;  // largest stored unsigned value
constexpr float kInvalidValue = -9.0f;           // invalid marker of processed values
constexpr uint8_t kQualityGood = 3;
constexpr uint8_t kQualityFlagged = 1;

// Pairing: a processed file belongs to a plan file when their first 616 bytes agree
// (hardware 48 + head 224 + user configuration up to byte 344).
constexpr size_t kPairingCompareBytes = 616;
constexpr size_t kUserConfigParamOffset = 344;

namespace p6a {
constexpr size_t kClock = 4;          // 6 bytes, as in the 0x2B record
constexpr size_t kMilliseconds = 10;  // u16
constexpr size_t kBeams = 12;         // u8
constexpr size_t kCells = 13;         // u8, cells mod 256
constexpr size_t kVelocity = 14;      // i16[B][n]
constexpr size_t kTimeBytes = 8;      // clock + milliseconds
} // namespace p6a

// Size in bytes of a 0x6A record of `beams` x `cells`, pad byte and checksum included.
constexpr size_t processedRecordSize(size_t beams, size_t cells) {
    size_t len = cells * (7 * beams + 8) + 16;
    return len + (len & 1);
}

// Byte offsets of the arrays inside a 0x6A record.
struct ProcessedLayout {
    size_t beams = 0, cells = 0;
    size_t velocity() const { return p6a::kVelocity; }
    size_t snr() const { return p6a::kVelocity + 2 * beams * cells; }
    size_t unused() const { return p6a::kVelocity + 4 * beams * cells; }
    size_t beamFlags() const { return p6a::kVelocity + 6 * beams * cells; }
    size_t speed() const { return p6a::kVelocity + 7 * beams * cells; }
    size_t direction() const { return speed() + 2 * cells; }
    size_t distance() const { return speed() + 4 * cells; }
    size_t cellFlags() const { return speed() + 6 * cells; }
    size_t quality() const { return speed() + 7 * cells; }
    size_t size() const { return processedRecordSize(beams, cells); }
};

// Field encodings.
// Unsigned fields: within 1e-4 of -9 -> 0xFFFF; else value * scale truncated, capped at 65534
// (negative products store 0).
// Inline: every processed record encodes a few hundred of them.
inline uint16_t encodeProcessedU16(double value, double scale);
// 0xFFFF -> -9, else raw / scale.
double decodeProcessedU16(uint16_t raw, double scale);
// Velocity mm/s truncated toward zero, clamped to the int16 range (-9 stays -9).
inline int16_t encodeProcessedVelocity(double mmPerSecond);

// Scales of the unsigned fields.
constexpr double kSnrScale = 100.0;        // dB -> 0.01 dB
constexpr double kSpeedScale = 1000.0;     // m/s -> mm/s
constexpr double kDirectionScale = 100.0;  // deg -> 0.01 deg
constexpr double kDistanceScale = 1000.0;  // m -> mm

// Values of one processed profile as produced by the quality-control routine. Per-beam arrays
// hold beam b, cell c at index b * beamStride + c (beamStride 0 means `cells`); per-cell arrays
// at index c. Null pointers write zeros (velocity and unsigned fields then store 0).
struct ProcessedProfileSource {
    unsigned beams = 0;
    unsigned cells = 0;
    size_t beamStride = 0;
    const float* velocity = nullptr;    // mm/s, -9 rejected
    const float* snr = nullptr;         // dB
    const int32_t* beamFlags = nullptr; // low byte stored
    const float* speed = nullptr;       // m/s, -9 rejected
    const float* direction = nullptr;   // degrees, -9 rejected
    const float* distance = nullptr;    // m
    const int32_t* cellFlags = nullptr; // low byte stored
    const int32_t* quality = nullptr;   // 3 good, 1 flagged
};

// Writes one 0x6A record whose time (clock and milliseconds) is copied from `planRecord`
// (a 0x2B record, at least 12 bytes). Returns the record size in bytes, or 0 when the beam or
// cell count is out of range (beams 1..15, cells 0..1023) or `capacity` is too small.
size_t BuildProcessedRecord(const uint8_t* planRecord, const ProcessedProfileSource& src, uint8_t* out,
                            size_t capacity);
// Same into a vector (resized to the record). False on a bad beam or cell count.
bool BuildProcessedRecord(const uint8_t* planRecord, const ProcessedProfileSource& src, std::vector<uint8_t>& out);

// Cell count of a 0x6A record: the byte holds n mod 256; the true count is the one whose
// record size matches the record's size field. nullopt when none does.
std::optional<unsigned> processedRecordCells(const uint8_t* r);

// Read-only view of a validated 0x6A record. Create with `parse`, which checks sync byte,
// identifier, size against the bytes available, checksum and the beam/cell counts.
class ProcessedProfileView {
public:
    static std::optional<ProcessedProfileView> parse(const uint8_t* r, size_t available);

    const uint8_t* data() const { return r_; }
    size_t sizeBytes() const { return layout_.size(); }
    unsigned beams() const { return static_cast<unsigned>(layout_.beams); }
    unsigned cells() const { return static_cast<unsigned>(layout_.cells); }

    const uint8_t* clock() const { return r_ + p6a::kClock; }
    uint16_t milliseconds() const { return files::readU16(r_ + p6a::kMilliseconds); }
    // True when the clock and milliseconds equal those of `planRecord` (a 0x2B record).
    bool sameTimeAs(const uint8_t* planRecord) const;

    int16_t velocityRaw(unsigned beam, unsigned cell) const { return files::readI16(r_ + layout_.velocity() + 2 * idx(beam, cell)); }
    uint16_t snrRaw(unsigned beam, unsigned cell) const { return files::readU16(r_ + layout_.snr() + 2 * idx(beam, cell)); }
    uint8_t beamFlags(unsigned beam, unsigned cell) const { return r_[layout_.beamFlags() + idx(beam, cell)]; }
    uint16_t speedRaw(unsigned cell) const { return files::readU16(r_ + layout_.speed() + 2 * size_t(cell)); }
    uint16_t directionRaw(unsigned cell) const { return files::readU16(r_ + layout_.direction() + 2 * size_t(cell)); }
    uint16_t distanceRaw(unsigned cell) const { return files::readU16(r_ + layout_.distance() + 2 * size_t(cell)); }
    uint8_t cellFlags(unsigned cell) const { return r_[layout_.cellFlags() + cell]; }
    uint8_t quality(unsigned cell) const { return r_[layout_.quality() + cell]; }

    // Physical values; missing unsigned fields read -9.
    double snrDb(unsigned beam, unsigned cell) const { return decodeProcessedU16(snrRaw(beam, cell), kSnrScale); }
    double speed(unsigned cell) const { return decodeProcessedU16(speedRaw(cell), kSpeedScale); }
    double direction(unsigned cell) const { return decodeProcessedU16(directionRaw(cell), kDirectionScale); }
    double distance(unsigned cell) const { return decodeProcessedU16(distanceRaw(cell), kDistanceScale); }

private:
    ProcessedProfileView(const uint8_t* r, ProcessedLayout l) : r_(r), layout_(l) {}
    size_t idx(unsigned beam, unsigned cell) const { return size_t(beam) * layout_.cells + cell; }
    const uint8_t* r_;
    ProcessedLayout layout_;
};

// Stores the processing parameters into a copy of the plan file's 512-byte user configuration
// record (from byte 344 on; earlier bytes untouched) and recomputes its checksum (byte 510):
// 344 SNR x10, 346 side-lobe x100, 348 second side-lobe x100, 350 echo spike x10,
// 352 velocity variation x10, 358 flag bits 0..8 (other bits kept), 360 beam mask,
// 362 correlation threshold, and the wave parameters (354, 356, 384..424).
void StoreProcessingParameters(uint8_t* userConfig, const CProfProcParam& prof, const CWaveProcParam& wave);

// Flag bits of the word at byte 358.
namespace procflags {
constexpr uint16_t kBottomReference = 0x0001;
constexpr uint16_t kRemoveTilt = 0x0002;
constexpr uint16_t kBeamSelection = 0x000C;
constexpr uint16_t kSideLobe = 0x0010;
constexpr uint16_t kSnr = 0x0020;
constexpr uint16_t kEchoSpike = 0x0040;
constexpr uint16_t kVelocityVariation = 0x0080;
constexpr uint16_t kCorrelation = 0x0100;
constexpr uint16_t kAll = 0x01FF;
} // namespace procflags

// The processed file of a plan file: its path with the extension replaced by ".wpb".
std::filesystem::path ProcessedFilePath(const std::filesystem::path& planPath);

// Pairing of the first bytes of a plan file and of a processed file: both at least 616 bytes
// long and equal over those bytes.
bool ProcessedHeaderMatches(const uint8_t* plan, size_t planSize, const uint8_t* processed, size_t processedSize);
// Same on files; false when either cannot be read.
bool ProcessedFileMatches(const std::filesystem::path& planPath, const std::filesystem::path& processedPath);

inline uint16_t encodeProcessedU16(double value, double scale) {
    if (std::isnan(value) || std::fabs(value - kInvalidValue) < 1e-4) return kProcessedMissing;
    // Truncated toward zero: the conversion truncates, the bounds are whole numbers.
    const double p = value * scale;
    if (!(p < kProcessedMaxStored)) return kProcessedMaxStored; // also +inf
    if (p <= 0) return 0;
    return static_cast<uint16_t>(p);
}

inline int16_t encodeProcessedVelocity(double mmPerSecond) {
    if (std::isnan(mmPerSecond)) return static_cast<int16_t>(kInvalidValue);
    // Truncated toward zero by the conversion; values that truncate beyond the range saturate.
    if (mmPerSecond >= 32768.0) return 32767;
    if (mmPerSecond <= -32769.0) return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(mmPerSecond));
}

} // namespace processing

#pragma once
// Plan-file record framing and the layout of the measurement record 0x2B.
// All multi-byte fields are little-endian; the record is addressed through a byte pointer.
#include <cstddef>
#include <cstdint>

#include "files/byte_io.h"

namespace files {

constexpr uint8_t kSyncByte = 0xA5;

// Plan-file record identifiers.
constexpr uint8_t kIdUserConfig = 0x00;
constexpr uint8_t kIdHeadConfig = 0x04;
constexpr uint8_t kIdHardwareConfig = 0x05;
constexpr uint8_t kIdMeasurement = 0x2B;     // current profile (averaged, burst or interleaved)
constexpr uint8_t kIdProcessedProfile = 0x6A; // processed-profile record of processed files
constexpr uint8_t kAnyMeasurement = 255;      // cursor filter: any plan-file measurement identifier

// Fixed sizes of the plan-file configuration records, in bytes.
constexpr size_t kHardwareConfigSize = 48;
constexpr size_t kHeadConfigSize = 224;
constexpr size_t kUserConfigSize = 512;

// Measurement record 0x2B: fixed part 54 bytes, profile blocks, checksum word.
constexpr size_t kMeasurementFixedSize = 54;
constexpr size_t kMeasurementOverhead = 56;   // fixed part + checksum word
constexpr size_t kMaxBeams = 15;
constexpr size_t kMaxCells = 1023;
constexpr size_t kMaxMeasurementSize = kMeasurementOverhead + 4 * kMaxBeams * kMaxCells;

// Size in bytes of a 0x2B record holding `beams` x `cells` samples.
constexpr size_t measurementRecordSize(size_t beams, size_t cells) { return kMeasurementOverhead + 4 * beams * cells; }

// Framing fields common to every plan record.
inline uint8_t recordId(const uint8_t* r) { return r[1]; }
inline uint16_t recordSizeWords(const uint8_t* r) { return readU16(r + 2); }
inline size_t recordSizeBytes(const uint8_t* r) { return static_cast<size_t>(recordSizeWords(r)) * 2; }

// Field offsets of the 0x2B record.
namespace m2b {
constexpr size_t kClock = 4;          // 6 BCD bytes: minute, second, day, hour, year%100, month
constexpr size_t kMilliseconds = 10;  // u16
constexpr size_t kErrorWord = 12;     // u16
constexpr size_t kBattery = 14;       // u16, 0.1 V
constexpr size_t kSoundSpeed = 16;    // u16, 0.1 m/s
constexpr size_t kHeading = 18;       // u16, 0.01 deg
constexpr size_t kPitch = 20;         // i16, 0.01 deg
constexpr size_t kRoll = 22;          // i16, 0.01 deg
constexpr size_t kPressureHigh = 24;  // u8, pressure bits 16-23
constexpr size_t kStatus = 25;        // u8: bit0 down-looking, bit1 0.1 mm/s units, bits4-5 wake-up
constexpr size_t kPressureLow = 26;   // u16, pressure bits 0-15
constexpr size_t kTemperature = 28;   // i16, 0.01 degC
constexpr size_t kEnsemble = 30;      // u32
constexpr size_t kBeams = 34;         // u8
constexpr size_t kCellsLow = 35;      // u8
constexpr size_t kCellsHigh = 52;     // u8
constexpr size_t kProfile = 54;       // velocity i16[B][C], amplitude u8[B][C], correlation u8[B][C]

constexpr uint8_t kStatusDownLooking = 0x01;
constexpr uint8_t kStatusTenthMillimetre = 0x02;
} // namespace m2b

// Read-only view of a 0x2B record. `beams` is the beam count the profile blocks are laid out
// for (the plan file's B); the record's own beam field may be larger.
struct MeasurementView {
    const uint8_t* r;

    uint16_t milliseconds() const { return readU16(r + m2b::kMilliseconds); }
    uint16_t errorWord() const { return readU16(r + m2b::kErrorWord); }
    uint16_t batteryRaw() const { return readU16(r + m2b::kBattery); }
    uint16_t soundSpeedRaw() const { return readU16(r + m2b::kSoundSpeed); }
    uint16_t headingRaw() const { return readU16(r + m2b::kHeading); }
    int16_t pitchRaw() const { return readI16(r + m2b::kPitch); }
    int16_t rollRaw() const { return readI16(r + m2b::kRoll); }
    uint32_t pressureRaw() const { return (static_cast<uint32_t>(r[m2b::kPressureHigh]) << 16) | readU16(r + m2b::kPressureLow); }
    uint8_t status() const { return r[m2b::kStatus]; }
    int16_t temperatureRaw() const { return readI16(r + m2b::kTemperature); }
    uint32_t ensembleCounter() const { return readU32(r + m2b::kEnsemble); }
    uint8_t beamField() const { return r[m2b::kBeams]; }
    unsigned cells() const { return static_cast<unsigned>(r[m2b::kCellsLow]) | (static_cast<unsigned>(r[m2b::kCellsHigh]) << 8); }

    bool downLooking() const { return (status() & m2b::kStatusDownLooking) != 0; }
    // m/s per stored velocity count, from the record's own status byte.
    double velocityScale() const { return (status() & m2b::kStatusTenthMillimetre) ? 0.0001 : 0.001; }
    double pressureDbar() const { return pressureRaw() * 0.001; }
    double temperatureC() const { return temperatureRaw() * 0.01; }
    double headingDeg() const { return headingRaw() * 0.01; }
    double pitchDeg() const { return pitchRaw() * 0.01; }
    double rollDeg() const { return rollRaw() * 0.01; }
    double batteryV() const { return batteryRaw() * 0.1; }
    double soundSpeed() const { return soundSpeedRaw() * 0.1; }

    // Profile samples with blocks laid out for `beams` beams of `nCells` cells (0-based indices).
    int16_t velocity(unsigned beams, unsigned nCells, unsigned beam, unsigned cell) const {
        (void)beams;
        return readI16(r + m2b::kProfile + 2 * (static_cast<size_t>(beam) * nCells + cell));
    }
    uint8_t amplitude(unsigned beams, unsigned nCells, unsigned beam, unsigned cell) const {
        return r[m2b::kProfile + 2 * static_cast<size_t>(beams) * nCells + static_cast<size_t>(beam) * nCells + cell];
    }
    uint8_t correlation(unsigned beams, unsigned nCells, unsigned beam, unsigned cell) const {
        return r[m2b::kProfile + 3 * static_cast<size_t>(beams) * nCells + static_cast<size_t>(beam) * nCells + cell];
    }
};

} // namespace files

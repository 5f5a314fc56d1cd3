#pragma once
// The three configuration records at the start of a plan file (hardware 48 bytes, head 224
// bytes, user 512 bytes) and read access to the fields that readers need.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/plan_record.h"

namespace files {

// Byte offsets of the configuration record fields.
namespace hwconf {
constexpr size_t kName = 4;      // char[14]
constexpr size_t kNameLength = 14;
constexpr size_t kWord18 = 18;   // u16
} // namespace hwconf

namespace headconf {
constexpr size_t kFrequency = 6;   // u16, kHz
constexpr size_t kSerial = 10;     // char[12]
constexpr size_t kSerialLength = 12;
constexpr size_t kMatrix = 30;     // i16 x 16, Q12 (x 4096)
constexpr size_t kMatrixElements = 16;
constexpr size_t kBeams = 220;     // u16
} // namespace headconf

namespace userconf {
constexpr size_t kT1 = 4;
constexpr size_t kT2 = 6;
constexpr size_t kT3 = 8;
constexpr size_t kT4 = 10;
constexpr size_t kT5 = 12;
constexpr size_t kPings = 14;
constexpr size_t kAverageInterval = 16;
constexpr size_t kBeams = 18;
constexpr size_t kIntervalWord = 30;
constexpr size_t kCoordinateSystem = 32;
constexpr size_t kCells = 34;
constexpr size_t kCellLength = 36;
constexpr size_t kMeasurementInterval = 38;
constexpr size_t kModeWord = 58;
constexpr size_t kCommentArea = 256;   // comment area, bytes 256..435
constexpr size_t kCommentAreaEnd = 436;
constexpr size_t kSamples = 452;
constexpr size_t kPlanFileFlags = 466;

constexpr uint16_t kModeTenthMillimetre = 0x0010; // mode word bit 4: velocities in 0.1 mm/s
constexpr uint16_t kFlagPlanFile = 0x0004;        // plan-file flags
constexpr uint16_t kFlagBurst = 0x0008;
constexpr uint16_t kFlagAlternatePlan = 0x0010;
constexpr uint16_t kFlagInterleaved = 0x0020;
} // namespace userconf

// File kinds derived from a hardware configuration.
constexpr int kFileKindUnknown = -1;
constexpr int kFileKindProfile = 2;
constexpr int kFileKindWave = 3;

class CPdConf {
public:
    CPdConf() { Clear(); }
    void Clear();

    std::array<uint8_t, kHardwareConfigSize>& Hardware() { return hardware_; }
    std::array<uint8_t, kHeadConfigSize>& Head() { return head_; }
    std::array<uint8_t, kUserConfigSize>& User() { return user_; }
    const std::array<uint8_t, kHardwareConfigSize>& Hardware() const { return hardware_; }
    const std::array<uint8_t, kHeadConfigSize>& Head() const { return head_; }
    const std::array<uint8_t, kUserConfigSize>& User() const { return user_; }

    // True when `p` holds a configuration record with this identifier, size and checksum.
    static bool IsValidConfigRecord(const uint8_t* p, size_t available, uint8_t id, size_t bytes);
    bool HardwareValid() const;
    bool HeadValid() const;
    bool UserValid() const;
    // Takes the three records from the start of a plan file (offsets 0, 48, 272); false, with
    // the object cleared, unless all three are valid.
    bool LoadFromPlanHeader(const uint8_t* fileStart, size_t available);

    // Hardware configuration.
    std::string InstrumentName() const; // up to the first zero byte, at most 14 characters
    bool IsKelpa() const;               // name starts with "KELPA"
    char ConfigMarker() const;          // seventh character of the name ("A" or "R"), 0 when absent
    int FileKind() const;               // kFileKindWave, kFileKindProfile, or unknown for other names

    // Head configuration.
    unsigned HeadFrequencyKHz() const { return word(head_, headconf::kFrequency); }
    std::string SerialNumber() const;
    std::array<int16_t, headconf::kMatrixElements> MatrixQ12() const;
    int16_t MatrixElement(size_t i) const;
    unsigned HeadBeams() const { return word(head_, headconf::kBeams); }
    // Beam slant angle: 20 degrees for "KELPA" heads of 55, 60, 75 or 250 kHz, else 25.
    double SlantAngleDeg() const;

    // User configuration.
    uint16_t UserWord(size_t offset) const { return offset + 1 < user_.size() ? word(user_, offset) : 0; }
    unsigned Beams() const { return word(user_, userconf::kBeams); }
    unsigned Cells() const { return word(user_, userconf::kCells); }
    unsigned CoordinateSystem() const { return word(user_, userconf::kCoordinateSystem); }
    unsigned AverageInterval() const { return word(user_, userconf::kAverageInterval); }
    unsigned MeasurementInterval() const { return word(user_, userconf::kMeasurementInterval); }
    unsigned IntervalWord() const { return word(user_, userconf::kIntervalWord); }
    unsigned Pings() const { return word(user_, userconf::kPings); }
    unsigned Samples() const { return word(user_, userconf::kSamples); }
    uint16_t ModeWord() const { return word(user_, userconf::kModeWord); }
    uint16_t PlanFileFlags() const { return word(user_, userconf::kPlanFileFlags); }
    uint16_t CellLengthWord() const { return word(user_, userconf::kCellLength); }
    uint16_t TimingWord(int n) const; // T1..T5
    bool IsAlternatePlan() const { return (PlanFileFlags() & userconf::kFlagAlternatePlan) != 0; }
    bool IsBurstFile() const { return (PlanFileFlags() & userconf::kFlagBurst) != 0; }
    bool IsInterleavedFile() const { return (PlanFileFlags() & userconf::kFlagInterleaved) != 0; }
    // m/s per velocity count of the header: 0.0001 with mode word bit 4, else 0.001.
    double VelocityScale() const;

    // Distances recovered from the words. Along the beam:
    double CellSizeAlongBeam() const;    // metres, rounded to 0.01
    int BlankingAlongBeamCm() const;     // centimetres
    // Vertical (along-beam x cos(slant), rounded to 0.01 m):
    double CellSizeVertical() const;
    double BlankingVertical() const;
    // Conversions between along-beam and vertical distances with this head's slant angle.
    double ToVertical(double alongBeam) const;
    double ToAlongBeam(double vertical) const;

    // Overwrites the beams and cells words and the checksum of the user configuration.
    void SetUserBeamsAndCells(unsigned beams, unsigned cells);
    // Recomputes the checksum word of each record.
    void UpdateChecksums();

private:
    template <size_t N>
    static uint16_t word(const std::array<uint8_t, N>& a, size_t offset) { return readU16(a.data() + offset); }

    std::array<uint8_t, kHardwareConfigSize> hardware_;
    std::array<uint8_t, kHeadConfigSize> head_;
    std::array<uint8_t, kUserConfigSize> user_;
};

// Rounds to the nearest hundredth (halves away from zero).
double RoundToCentimetres(double metres);

} // namespace files

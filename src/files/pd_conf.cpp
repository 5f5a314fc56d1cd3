/*
 * Holds the hardware, head and user configuration records as raw byte arrays and reads typed
 * fields from them on demand. Records arrive through LoadFromPlanHeader or the non-const
 * accessors, and each is judged by its identifier, word-count field and trailing checksum word.
 * Geometry getters combine the head frequency, user words and slant angle into distances rounded
 * to centimetres. Bytes edited through an accessor need UpdateChecksums before the Valid checks
 * pass again.
 */
#include "files/pd_conf.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "files/byte_io.h"
#include "files/record_checksum.h"

namespace files {

// Example: 0.125 m becomes 12.5, rounds away from zero to 13, and returns 0.13.
double RoundToCentimetres(double metres) { return std::round(metres * 100.0) / 100.0; }

void CPdConf::Clear() {
    hardware_.fill(0);
    head_.fill(0);
    user_.fill(0);
}

// The size field counts 16-bit words, so it must equal bytes / 2, and the last word holds the
// checksum of all words before it. For the 48-byte hardware record the field must read 24, and
// words 0..22 are checked against the word at byte 46. The bytes < 4 test keeps bytes - 2 and
// bytes / 2 - 1 from wrapping.
bool CPdConf::IsValidConfigRecord(const uint8_t* p, size_t available, uint8_t id, size_t bytes) {
    if (available < bytes || bytes < 4) return false;
    if (p[0] != kSyncByte || p[1] != id || readU16(p + 2) != bytes / 2) return false;
    return RecordChecksumWords(p, bytes / 2 - 1) == readU16(p + bytes - 2);
}

bool CPdConf::HardwareValid() const {
    return IsValidConfigRecord(hardware_.data(), hardware_.size(), kIdHardwareConfig, kHardwareConfigSize);
}
bool CPdConf::HeadValid() const {
    return IsValidConfigRecord(head_.data(), head_.size(), kIdHeadConfig, kHeadConfigSize);
}
bool CPdConf::UserValid() const {
    return IsValidConfigRecord(user_.data(), user_.size(), kIdUserConfig, kUserConfigSize);
}

bool CPdConf::LoadFromPlanHeader(const uint8_t* p, size_t available) {
    constexpr size_t kHeadAt = kHardwareConfigSize;
    constexpr size_t kUserAt = kHardwareConfigSize + kHeadConfigSize;
    // The size test comes first so that available - kHeadAt and available - kUserAt cannot wrap.
    // Nothing is copied until all three records pass, so a failure never leaves old and new
    // records mixed.
    if (available < kUserAt + kUserConfigSize || !IsValidConfigRecord(p, available, kIdHardwareConfig, kHardwareConfigSize) ||
        !IsValidConfigRecord(p + kHeadAt, available - kHeadAt, kIdHeadConfig, kHeadConfigSize) ||
        !IsValidConfigRecord(p + kUserAt, available - kUserAt, kIdUserConfig, kUserConfigSize)) {
        Clear();
        return false;
    }
    std::memcpy(hardware_.data(), p, kHardwareConfigSize);
    std::memcpy(head_.data(), p + kHeadAt, kHeadConfigSize);
    std::memcpy(user_.data(), p + kUserAt, kUserConfigSize);
    return true;
}

std::string CPdConf::InstrumentName() const {
    const char* name = reinterpret_cast<const char*>(hardware_.data() + hwconf::kName);
    size_t len = 0;
    while (len < hwconf::kNameLength && name[len] != '\0') ++len;
    return std::string(name, len);
}

bool CPdConf::IsKelpa() const { return InstrumentName().compare(0, 5, "KELPA") == 0; }

char CPdConf::ConfigMarker() const {
    const std::string name = InstrumentName();
    return name.size() >= 7 ? name[6] : '\0';
}

int CPdConf::FileKind() const {
    const std::string name = InstrumentName();
    if (name.compare(0, 5, "KELPA") != 0) return kFileKindUnknown;
    // "KELPAW…" gives the wave kind; any other name starting "KELPA", including "KELPA" alone,
    // gives the profile kind.
    return name.size() >= 6 && name[5] == 'W' ? kFileKindWave : kFileKindProfile;
}

std::string CPdConf::SerialNumber() const {
    const char* s = reinterpret_cast<const char*>(head_.data() + headconf::kSerial);
    size_t len = 0;
    while (len < headconf::kSerialLength && s[len] != '\0') ++len;
    return std::string(s, len);
}

std::array<int16_t, headconf::kMatrixElements> CPdConf::MatrixQ12() const {
    std::array<int16_t, headconf::kMatrixElements> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = MatrixElement(i);
    return m;
}

int16_t CPdConf::MatrixElement(size_t i) const {
    // An index of 16 or more returns 0 instead of reading past the matrix.
    return i < headconf::kMatrixElements ? readI16(head_.data() + headconf::kMatrix + 2 * i) : 0;
}

double CPdConf::SlantAngleDeg() const {
    const unsigned f = HeadFrequencyKHz();
    if (IsKelpa() && (f == 55 || f == 60 || f == 75 || f == 250)) return 20.0;
    return 25.0;
}

uint16_t CPdConf::TimingWord(int n) const {
    if (n < 1 || n > 5) return 0;
    return word(user_, userconf::kT1 + 2 * static_cast<size_t>(n - 1));
}

double CPdConf::VelocityScale() const { return (ModeWord() & userconf::kModeTenthMillimetre) ? 0.0001 : 0.001; }

double CPdConf::CellSizeAlongBeam() const {
    const double f = HeadFrequencyKHz() * 1000.0;
    if (f <= 0.0) return 0.0;
    // Example: at 1000 kHz, 4f/255 ≈ 15686.3 and 750 divided by it ≈ 0.0478. A cell-length word of
    // 256 leaves that unchanged, and it rounds to 0.05 m.
    return RoundToCentimetres(750.0 / (4.0 * f / 255.0) * CellLengthWord() / 256.0);
}

int CPdConf::BlankingAlongBeamCm() const {
    unsigned kHz = HeadFrequencyKHz();
    // A 200 kHz head is computed as 190 kHz.
    if (kHz == 200) kHz = 190;
    const double f = kHz * 1000.0;
    if (f <= 0.0) return 0;
    const double cellCm = std::floor(TimingWord(1) * 1200000.0 / f);
    return static_cast<int>(std::floor(TimingWord(2) * 2.288818359375 - cellCm));
}

double CPdConf::ToVertical(double alongBeam) const {
    // At 25 degrees, cos ≈ 0.906, so 1.00 m along the beam gives 0.91 m. ToAlongBeam turns 1.00 m
    // into 1.10 m, so a round trip can change the value.
    return RoundToCentimetres(alongBeam * std::cos(SlantAngleDeg() * std::numbers::pi / 180.0));
}

double CPdConf::ToAlongBeam(double vertical) const {
    return RoundToCentimetres(vertical / std::cos(SlantAngleDeg() * std::numbers::pi / 180.0));
}

double CPdConf::CellSizeVertical() const { return ToVertical(CellSizeAlongBeam()); }

double CPdConf::BlankingVertical() const { return ToVertical(BlankingAlongBeamCm() / 100.0); }

void CPdConf::SetUserBeamsAndCells(unsigned beams, unsigned cells) {
    writeU16(user_.data() + userconf::kBeams, static_cast<uint16_t>(beams));
    writeU16(user_.data() + userconf::kCells, static_cast<uint16_t>(cells));
    // The checksum is rewritten at once so UserValid still holds. Values above 65535 keep only
    // their low 16 bits.
    writeU16(user_.data() + kUserConfigSize - 2, RecordChecksumWords(user_.data(), kUserConfigSize / 2 - 1));
}

// Rewrites only the last word of each record. Identifier and size fields are left as they are.
void CPdConf::UpdateChecksums() {
    writeU16(hardware_.data() + kHardwareConfigSize - 2, RecordChecksumWords(hardware_.data(), kHardwareConfigSize / 2 - 1));
    writeU16(head_.data() + kHeadConfigSize - 2, RecordChecksumWords(head_.data(), kHeadConfigSize / 2 - 1));
    writeU16(user_.data() + kUserConfigSize - 2, RecordChecksumWords(user_.data(), kUserConfigSize / 2 - 1));
}

} // namespace files

/*
 * Turns one raw measurement record of version 3 into a plan-file 0x2B record inside a reusable
 * buffer. ConvertMeasurementRecord takes the plan kind from the raw identifier and uses it to
 * index the plan's beam counts. It then checks the data size against the profile arrays and
 * writes, in order, the header, the clock, the sensor words, the status byte and the three profile
 * blocks. The checksum is written last. The buffer is reused on every call, and its size() reports
 * only the last converted record.
 */
#include "files/measurement_conversion.h"

#include <algorithm>
#include <cstring>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/raw_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"

namespace files {

// Sized once to kMaxMeasurementSize and never resized, so conversions write into fixed storage;
// each call overwrites only its first size_ bytes.
PlanRecordBuffer::PlanRecordBuffer() : bytes_(kMaxMeasurementSize, 0) {}

bool ConvertMeasurementRecord(const uint8_t* raw, const PlanBeamCounts& beamCounts, PlanRecordBuffer& out,
                              int& planIndex, uint8_t& identifier) {
    // Set before any check, so the caller learns the identifier even when the conversion returns
    // false.
    identifier = raw[2];
    int kind;
    switch (identifier) {
    case kRawIdAverage: kind = kKindAveraged; break;
    case kRawIdBurst: kind = kKindBurst; break;
    case kRawIdInterleaved: kind = kKindInterleaved; break;
    default: return false;
    }
    // Length of the data part, read from the u16 at byte 4 of the raw header; d points past that
    // header.
    const size_t dataSize = readU16(raw + 4);
    const uint8_t* d = raw + kRawHeaderSize;
    // The short-circuit means the version byte is only judged once the data is known to hold at
    // least kProfiles (76) bytes.
    if (dataSize < kelpa::kProfiles || d[kelpa::kVersion] != kelpa::kVersion3) return false;

    // The kind is also the index into beamCounts, so the averaged, burst and interleaved files
    // each get their own beam count.
    const int planBeams = beamCounts[static_cast<size_t>(kind)];
    if (planBeams < 0 || planBeams > static_cast<int>(kMaxBeams)) return false;
    const size_t B = static_cast<size_t>(planBeams);
    const uint16_t beamsCells = readU16(d + kelpa::kBeamsCells);
    // Beams come from the top 4 bits and cells from the low 10 bits; cells count only when any of
    // bits 5-7 is set, otherwise C is 0 and no profiles are copied. Example: 0x3014 with bit 5 set
    // gives R=3, C=20.
    const size_t R = beamsCells >> 12;
    const size_t C = (readU16(d + kelpa::kDataSetConfig) & 0x00E0) ? (beamsCells & 0x03FF) : 0;
    // The profile arrays must lie inside the record.
    if (dataSize < kelpa::kProfiles + 4 * R * C) return false;

    const uint32_t status = readU32(d + kelpa::kStatus);
    // Status bit 16 selects which of the plan's two plans this record belongs to.
    planIndex = static_cast<int>((status >> 16) & 1);

    // S is the larger beam count, e.g. B=4, R=3 gives S=4, and the fourth beam stays zero.
    const size_t S = std::max(B, R);
    const size_t size = measurementRecordSize(S, C);
    uint8_t* r = out.bytes_.data();
    // Zeroing the whole record leaves beams beyond R and every unwritten field at zero.
    std::memset(r, 0, size);
    out.size_ = size;

    r[0] = kSyncByte;
    r[1] = kIdMeasurement;
    // Record length is stored in 16-bit words.
    writeU16(r + 2, static_cast<uint16_t>(size / 2));
    // The raw year, month, day, hour, minute and second are reordered into minute, second, day,
    // hour, year, month, each BCD-encoded. The year keeps only its last two digits (124 becomes
    // 24) and the 0-11 month is raised by one.
    r[m2b::kClock + 0] = BcdEncode(d[kelpa::kTime + 4]);
    r[m2b::kClock + 1] = BcdEncode(d[kelpa::kTime + 5]);
    r[m2b::kClock + 2] = BcdEncode(d[kelpa::kTime + 2]);
    r[m2b::kClock + 3] = BcdEncode(d[kelpa::kTime + 3]);
    r[m2b::kClock + 4] = BcdEncode(d[kelpa::kTime + 0] % 100u);
    r[m2b::kClock + 5] = BcdEncode(d[kelpa::kTime + 1] + 1u);
    // Hundreds of microseconds divided by 10 give milliseconds, e.g. 1234 becomes 123.
    writeU16(r + m2b::kMilliseconds, static_cast<uint16_t>(readU16(d + kelpa::kHundredMicros) / 10));

    const uint16_t errors = readU16(d + kelpa::kErrorFlags);
    // Any bit of the high byte gives 8, bit 4 adds 2 and bit 5 adds 4, so the word ranges from 0
    // to 14.
    uint16_t errorWord = (errors & 0xFF00) ? 8 : 0;
    if (errors & 0x0010) errorWord += 2;
    if (errors & 0x0020) errorWord += 4;
    writeU16(r + m2b::kErrorWord, errorWord);

    writeU16(r + m2b::kBattery, readU16(d + kelpa::kBattery));
    writeU16(r + m2b::kSoundSpeed, readU16(d + kelpa::kSoundSpeed));
    writeU16(r + m2b::kHeading, readU16(d + kelpa::kHeading));
    writeI16(r + m2b::kPitch, readI16(d + kelpa::kPitch));
    writeI16(r + m2b::kRoll, readI16(d + kelpa::kRoll));

    // Only the low 24 bits are kept, split into a high byte and a low word.
    const uint32_t pressure = readU32(d + kelpa::kPressure) & 0x00FFFFFF;
    r[m2b::kPressureHigh] = static_cast<uint8_t>(pressure >> 16);
    writeU16(r + m2b::kPressureLow, static_cast<uint16_t>(pressure));

    uint8_t statusByte = 0;
    // Status bits 25-27 equal to 5 mark down-looking; a velocity scaling below 10^-3 (e.g. -4)
    // marks tenth-millimetre units; status bits 28-29 go to bits 4-5 of the byte.
    if (((status >> 25) & 7) == 5) statusByte |= m2b::kStatusDownLooking;
    if (static_cast<int8_t>(d[kelpa::kVelocityScaling]) < -3) statusByte |= m2b::kStatusTenthMillimetre;
    statusByte |= static_cast<uint8_t>(((status >> 28) & 3) << 4);
    r[m2b::kStatus] = statusByte;

    writeI16(r + m2b::kTemperature, readI16(d + kelpa::kTemperature));
    writeU32(r + m2b::kEnsemble, readU32(d + kelpa::kEnsemble));
    r[m2b::kBeams] = static_cast<uint8_t>(S);
    r[m2b::kCellsLow] = static_cast<uint8_t>(C & 0xFF);
    r[m2b::kCellsHigh] = static_cast<uint8_t>(C >> 8);

    // Profile blocks: source laid out for R beams, target for B beams.
    const uint8_t* src = d + kelpa::kProfiles;
    uint8_t* dst = r + m2b::kProfile;
    // With equal beam counts the layouts match, and one copy moves 4·R·C bytes: 2C of velocity
    // plus C of amplitude plus C of correlation per beam.
    if (B == R) {
        std::memcpy(dst, src, 4 * R * C);
    } else {
        // Otherwise min(B,R) beams are copied block by block, because the amplitude and
        // correlation blocks start at 2RC and 3RC in the source but at 2BC and 3BC in the target.
        // Example: B=4, R=3, C=10 puts beam 1's amplitude at source 70 and target 90.
        const size_t copied = std::min(B, R);
        for (size_t b = 0; b < copied; ++b) {
            std::memcpy(dst + 2 * b * C, src + 2 * b * C, 2 * C);
            std::memcpy(dst + 2 * B * C + b * C, src + 2 * R * C + b * C, C);
            std::memcpy(dst + 3 * B * C + b * C, src + 3 * R * C + b * C, C);
        }
    }
    // Checksum over every word but the last, stored in that last word.
    writeU16(r + size - 2, RecordChecksumWords(r, size / 2 - 1));
    return true;
}

} // namespace files

/*
 * Reads and writes a record's clock: six BCD bytes from m2b::kClock, plus a 16-bit millisecond
 * count for the record ids that carry one. RecordTime decodes these into a CSystemTime, and
 * SetRecordTime writes the same layout back.
 */
#include "files/record_time.h"

#include "files/byte_io.h"
#include "files/plan_record.h"

namespace files {

namespace {
// Profile records (0x2B) and their processed companions (0x6A) carry milliseconds at offset 10.
bool carriesMilliseconds(uint8_t id) { return id == kIdMeasurement || id == kIdProcessedProfile; }
} // namespace

unsigned BcdDecode(uint8_t bcd) {
    // Clamping first keeps the tens digit at 9 or below.
    if (bcd > 0x99) bcd = 0x99;
    return (bcd >> 4) * 10u + (bcd & 0x0F);
}

uint8_t BcdEncode(unsigned value) {
    if (value > 99) value = 99;
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

CSystemTime RecordTime(const uint8_t* record, size_t recordBytes) {
    // Offsets past the record read as zero, which decodes to 0.
    auto byteAt = [&](size_t i) -> uint8_t { return i < recordBytes ? record[i] : 0; };
    const unsigned minute = BcdDecode(byteAt(m2b::kClock + 0));
    const unsigned second = BcdDecode(byteAt(m2b::kClock + 1));
    const unsigned day = BcdDecode(byteAt(m2b::kClock + 2));
    const unsigned hour = BcdDecode(byteAt(m2b::kClock + 3));
    const unsigned yy = BcdDecode(byteAt(m2b::kClock + 4));
    const unsigned month = BcdDecode(byteAt(m2b::kClock + 5));
    // A two-digit year of 24 gives 2024; 95 gives 1995.
    const int year = 1900 + static_cast<int>(yy) + (yy < 90 ? 100 : 0);
    unsigned ms = 0;
    // record[1] is the id byte; the size check keeps the u16 inside the record.
    if (recordBytes >= m2b::kMilliseconds + 2 && carriesMilliseconds(record[1]))
        ms = readU16(record + m2b::kMilliseconds);
    CSystemTime t(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                  static_cast<int>(minute), static_cast<int>(second), 0);
    // The milliseconds are added, so values of 1000 and more carry into the seconds.
    if (ms != 0 && !t.AddMilliseconds(ms) && ms <= 999) t.wMilliseconds = static_cast<uint16_t>(ms);
    return t;
}

CSystemTime RecordTime(const uint8_t* record) { return RecordTime(record, recordSizeBytes(record)); }

void SetRecordTime(uint8_t* record, const CSystemTime& t) {
    record[m2b::kClock + 0] = BcdEncode(t.wMinute);
    record[m2b::kClock + 1] = BcdEncode(t.wSecond);
    record[m2b::kClock + 2] = BcdEncode(t.wDay);
    record[m2b::kClock + 3] = BcdEncode(t.wHour);
    // Only two year digits are stored; the decode pivot in RecordTime maps them back.
    record[m2b::kClock + 4] = BcdEncode(t.wYear % 100);
    record[m2b::kClock + 5] = BcdEncode(t.wMonth);
    if (carriesMilliseconds(record[1])) writeU16(record + m2b::kMilliseconds, t.wMilliseconds);
}

} // namespace files

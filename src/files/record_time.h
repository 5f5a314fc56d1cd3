#pragma once
// The BCD clock of plan-file records.
#include <cstddef>
#include <cstdint>

#include "files/system_time.h"

namespace files {

// One BCD byte to its value; bytes above 0x99 count as 0x99.
unsigned BcdDecode(uint8_t bcd);
// A value (capped at 99) to one BCD byte.
uint8_t BcdEncode(unsigned value);

// Clock of a plan record: six BCD bytes at offset 4 (minute, second, day, hour, year, month);
// years below 90 are 2000-2089, others 1900-1989. A 0x2B record adds its milliseconds
// (u16 at offset 10). Bytes beyond `recordBytes` count as zero, so a short record never
// causes a read past its end.
CSystemTime RecordTime(const uint8_t* record, size_t recordBytes);
// Same, for a record whose size field has been checked against its block.
CSystemTime RecordTime(const uint8_t* record);

// Writes the BCD clock (and, for 0x2B records, the milliseconds) of a plan record.
void SetRecordTime(uint8_t* record, const CSystemTime& time);

} // namespace files

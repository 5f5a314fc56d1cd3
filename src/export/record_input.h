#pragma once
// Checks shared by the accumulators before they read a plan-file record.
#include <cstddef>
#include <cstdint>

#include "files/plan_record.h"
#include "files/system_time.h"

namespace exporting {

// True when `r` holds a framed plan-file record of at least `minBytes` bytes that lies within
// `available` bytes and whose checksum matches. `sizeBytes` receives the record's size.
bool checkedPlanRecord(const uint8_t* r, size_t available, size_t minBytes, size_t& sizeBytes);

// Beams the profile blocks of a checked 0x2B record of `sizeBytes` bytes are laid out for:
// the plan file's `planBeams` when the record is large enough for them, else the record's own
// beam count when that is smaller and fits; 0 when the record cannot hold its announced cells.
unsigned measurementLayoutBeams(const files::MeasurementView& v, size_t sizeBytes, unsigned planBeams);

// Time of a 0x2B record (clock and milliseconds), or the override when one is given.
files::CSystemTime measurementTime(const files::CSystemTime* timeOverride, const uint8_t* r);

} // namespace exporting

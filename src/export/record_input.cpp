/*
 * Checks plan-file records before the accumulators read them: framing, size and checksum, which
 * beam count a measurement record's profile blocks fit, and which time to stamp the record with.
 */
#include "export/record_input.h"

#include "files/record_checksum.h"
#include "files/record_time.h"

namespace exporting {

// The checksum covers the record's first size/2 - 1 words, meaning every word but the last. The
// last word is the stored checksum. For example, a 40-byte record sums 19 words and compares them
// with the 16-bit value at byte 38.
bool checkedPlanRecord(const uint8_t* r, size_t available, size_t minBytes, size_t& sizeBytes) {
    sizeBytes = 0;
    if (r == nullptr || available < 4 || r[0] != files::kSyncByte) return false;
    size_t size = files::recordSizeBytes(r);
    if (size < 4 || size < minBytes || size > available) return false;
    if (files::RecordChecksumWords(r, size / 2 - 1) != files::readU16(r + size - 2)) return false;
    sizeBytes = size;
    return true;
}

unsigned measurementLayoutBeams(const files::MeasurementView& v, size_t sizeBytes, unsigned planBeams) {
    size_t cells = v.cells();
    // The plan file's beam count wins whenever it fits. The record's own count is tried only when
    // it is smaller than that count.
    if (files::measurementRecordSize(planBeams, cells) <= sizeBytes) return planBeams;
    unsigned own = v.beamField();
    if (own > 0 && own < planBeams && files::measurementRecordSize(own, cells) <= sizeBytes) return own;
    return 0;
}

files::CSystemTime measurementTime(const files::CSystemTime* timeOverride, const uint8_t* r) {
    if (timeOverride != nullptr) return *timeOverride;
    return files::RecordTime(r);
}

} // namespace exporting

/*
 * Fills a document's description of a plan file from the mapped file and keeps the statistics of
 * the records it loaded. ReadPlanHeader loads the binary configuration records and derives the
 * legacy model from them. For kelpa files it also copies the configuration text record that
 * follows the plan header and parses it. SetLoadedSpan, UpdateCounts and ClearCounts maintain the
 * per-block counters that Serialize writes after the path.
 */
#include "files/file_info.h"

#include <algorithm>
#include <cstring>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/raw_record.h"

namespace files {

bool CDataInfo::SetLoadedSpan(const CSystemTime& start, const CSystemTime& end) {
    spanStart = start;
    spanEnd = end;
    const int64_t seconds = SpanSeconds(start, end);
    if (seconds < 1) {
        expectedSamples = 0;
        return false;
    }
    // An interval of 0 or 1 counts every second. A 60-second span at interval 10 gives 60 / 10 + 1
    // = 7 slots, and counts above INT32_MAX are held there.
    const int64_t step = interval < 2 ? 1 : interval;
    const int64_t n = seconds / step + 1;
    expectedSamples = n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
    return true;
}

void CDataInfo::UpdateCounts(int valid, int checksum, int sync, int f1, int f2, int gaps) {
    if (valid > 0) validMeasurements = valid;
    if (checksum > 0) checksumErrors = checksum;
    if (sync > 0) syncErrors = sync;
    if (f1 > 0) further1 = f1;
    if (f2 > 0) further2 = f2;
    if (gaps > 0) timeGaps = gaps;
}

void CDataInfo::ClearCounts() {
    validMeasurements = checksumErrors = syncErrors = further1 = further2 = timeGaps = 0;
}

// The array order is the stored layout, so reordering it changes what is read back from existing
// archives.
bool CDataInfo::Serialize(platform::CArchive& ar) {
    int32_t* fields[] = {&recordId, &interval, &expectedSamples, &validMeasurements, &checksumErrors,
                         &syncErrors, &further1, &further2, &timeGaps};
    for (int32_t* f : fields) ar.exchange(*f);
    return ar.ok();
}

bool CFileInfo::ReadPlanHeader(const uint8_t* start, size_t size) {
    if (!start || !conf.LoadFromPlanHeader(start, size)) return false;
    // The legacy model must be loaded before the kelpa test below, which reads legacy.kelpa.
    legacy.Load(conf);

    if (legacy.kelpa) {
        profileInfo.recordId = kIdMeasurement;
        burstInfo.recordId = kIdMeasurement;
        profileInfo.interval = legacy.measurementInterval;
        // The diagnostics interval is unsigned; values above INT32_MAX are held there so the int
        // field cannot turn negative.
        burstInfo.interval = static_cast<int>(std::min<uint32_t>(legacy.diagnosticsInterval, INT32_MAX));
        // The copy of the configuration text record; bytes past the end of the file read as zero.
        textRecord.clear();
        // Without room for a full record header after the plan header, textRecord stays empty and
        // no configuration text is parsed.
        if (size >= kPlanHeaderSize + kRawHeaderSize) {
            const uint8_t* rec = start + kPlanHeaderSize;
            // The wanted length is the fixed record header plus the 16-bit data length read at
            // offset 4, plus one extra byte.
            const size_t want = kRawHeaderSize + readU16(rec + 4) + 1;
            textRecord.assign(want, 0);
            std::memcpy(textRecord.data(), rec, std::min(want, size - kPlanHeaderSize));
            std::string text;
            if (ExtractRecordText(textRecord.data(), text)) kelpa.Parse(text);
        }
    }
    // This is set for every file that loads, kelpa or not.
    slantAngle = conf.SlantAngleDeg();
    return true;
}

bool CFileInfo::Serialize(platform::CArchive& ar) {
    ar.exchange(path);
    profileInfo.Serialize(ar);
    burstInfo.Serialize(ar);
    return ar.ok();
}

} // namespace files

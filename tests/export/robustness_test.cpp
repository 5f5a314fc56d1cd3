// Damaged records whose checksums still match (so that every parsing path is reached) must
// never make the accumulators read outside the record or produce malformed lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "export/current_data.h"
#include "export/nmea_sentences.h"
#include "export/sensor_data.h"
#include "processing/analog_input.h"
#include "record_builder.h"

namespace {

using exporttest::MeasurementBuilder;

// Recomputes the checksum only when the record's own size field fits inside what is left after
// truncation, so that many mutated records still pass the checksum and reach the field parsing.
// Buffers shorter than 4 bytes, and sizes of 0 to 3 or beyond the buffer, are left as they are and
// should be rejected.
void resealWithinBuffer(std::vector<uint8_t>& r) {
    if (r.size() < 4) return;
    size_t size = files::recordSizeBytes(r.data());
    if (size >= 4 && size <= r.size())
        files::writeU16(&r[size - 2], files::RecordChecksumWords(r.data(), size / 2 - 1));
}

TEST(AccumulatorRobustness, MutatedAndTruncatedRecordsStayInBounds) {
    // The record has 3 beams and 10 cells, with distinct values in each of the three profile
    // blocks, so that reading the wrong block shows up.
    MeasurementBuilder b(3, 10);
    for (unsigned c = 0; c < 10; ++c) b.velocity(0, c, int16_t(c * 10)).amplitude(1, c, uint8_t(c)).correlation(2, c, 50);
    const auto plan = b.ensemble(2).build();
    std::vector<float> vel(30, 12.f), snr(30, 3.f);
    std::vector<int32_t> flags(10, 0), quality(10, 3);
    const auto proc = exporttest::processedRecord(plan, 3, 10, vel, snr, flags, quality);

    exporting::CProfileSetup setup;
    setup.beams = 3;
    setup.cells = 10;
    exporting::CCurrentData cd;
    cd.SetProfileInfo(setup);
    exporting::CSensorData sd;
    const processing::CAnalogInput scaling;

    // A fixed seed makes every failing iteration reproducible.
    std::mt19937 rng(20260301);
    std::string out;
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<uint8_t> r = (iter % 2) ? proc : plan;
        const int mutations = 1 + int(rng() % 4);
        for (int m = 0; m < mutations; ++m) {
            // Favour the header fields: size, cells and beams.
            size_t pos = (rng() % 3 == 0) ? 2 + rng() % 52 : rng() % r.size();
            r[pos] = static_cast<uint8_t>(rng());
        }
        // The sync byte is restored, because otherwise most records would be rejected at their
        // first byte before any parsing.
        r[0] = files::kSyncByte;
        // The kept length runs from 1 byte up to the whole record.
        const size_t len = 1 + rng() % r.size();
        r.resize(len);
        // One record in four keeps its stale checksum, so the rejection path is also exercised.
        if (rng() % 4 != 0) resealWithinBuffer(r);
        // A shrinking resize keeps the old capacity, so reads past `len` in r would go unnoticed;
        // the fresh vector closes that gap.
        std::vector<uint8_t> exact(r.begin(), r.end());  // heap block of exactly `len` bytes

        cd.setAveraging(iter % 3 == 0);
        sd.setAveraging(iter % 3 == 0);
        // The processed flag follows iter % 5 while the record kind follows iter % 2, so each
        // accumulator is also fed the other kind of record.
        const bool processed = iter % 5 < 2;
        cd.AddRecord(nullptr, exact.data(), exact.size(), processed);
        sd.AddRecord(nullptr, exact.data(), exact.size());
        // Every seventh iteration closes an ensemble, which makes averaging code run on whatever
        // damaged state has built up.
        if (iter % 7 == 0) {
            cd.FinishAverage(processed);
            sd.FinishAverage();
        }

        ASSERT_LE(cd.numberOfCells(), 256);
        out.clear();
        cd.FormatVelocityLine(out, 1, 0, 1);
        cd.FormatProfileBlock(out, -1, -1);
        cd.FormatCsvProfile(out, ";");
        cd.FormatCurrentSentences(out);
        sd.FormatSensorLine(out, scaling, scaling, true, 0, 1);
        // Whatever was parsed, the combined output must still end with CRLF.
        ASSERT_TRUE(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0);
    }
}

} // namespace

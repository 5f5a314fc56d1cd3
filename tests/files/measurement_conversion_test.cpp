/*
 * Checks ConvertMeasurementRecord, which takes a raw instrument record plus the plan's beam
 * counts, writes a plan record into a PlanRecordBuffer and reports the plan index and raw id. The
 * convert helper builds the raw bytes from fixture fields, runs the conversion and copies out the
 * result only when it succeeds. MeasurementView then reads the fields back. The tests cover the
 * fixed header (sync, id, size in 16-bit words, trailing checksum), field encodings, resizing when
 * the plan's and record's beam counts differ, and refusal of other ids, versions, truncated data
 * and oversized beam counts.
 */
#include "files/measurement_conversion.h"

#include <gtest/gtest.h>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "record_fixtures.h"

using namespace files;
using fixtures::Bytes;
using fixtures::KelpaFields;

namespace {

// plan is preset to -1 by convert so a test can see whether the conversion set it.
struct Converted {
    bool ok;
    Bytes rec;
    int plan;
    uint8_t id;
};

// Defaults to raw id 0x16 and beam counts {4, 4, 1}; passing reuse shares one buffer across calls
// so stale-content cases can be tested.
Converted convert(const KelpaFields& f, uint8_t rawId = 0x16, PlanBeamCounts beams = {4, 4, 1},
                  PlanRecordBuffer* reuse = nullptr) {
    PlanRecordBuffer local;
    PlanRecordBuffer& out = reuse ? *reuse : local;
    const Bytes raw = fixtures::rawRecord(rawId, fixtures::kelpaData(f));
    Converted c{};
    c.plan = -1;
    c.ok = ConvertMeasurementRecord(raw.data(), beams, out, c.plan, c.id);
    // The bytes are copied so a later call that reuses the buffer cannot change this result.
    if (c.ok) c.rec.assign(out.data(), out.data() + out.size());
    return c;
}

} // namespace

TEST(MeasurementConversion, FixedFields) {
    KelpaFields f;
    // Bit 16 selects plan 1, bits 25 and up carry orientation 5 and bits 28 and up wake-up state
    // 2; scaling -4 and errors 0x0130 feed the status and error words checked below.
    f.status = (1u << 16) | (5u << 25) | (2u << 28);
    f.scaling = -4;
    f.errors = 0x0130;
    const Converted c = convert(f, 0x15);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.id, 0x15);
    EXPECT_EQ(c.plan, 1);
    const Bytes& r = c.rec;
    // 56 fixed bytes plus 4 bytes per beam and cell: 4 beams × 3 cells adds 48.
    ASSERT_EQ(r.size(), 56u + 4 * 4 * 3);
    EXPECT_EQ(r[0], 0xA5);
    EXPECT_EQ(r[1], 0x2B);
    // The size field counts 16-bit words; the last word is the checksum over every word before it.
    EXPECT_EQ(readU16(r.data() + 2), r.size() / 2);
    EXPECT_EQ(readU16(r.data() + r.size() - 2), RecordChecksumWords(r.data(), r.size() / 2 - 1));
    EXPECT_EQ(RecordTime(r.data()), CSystemTime(2026, 3, 1, 12, 30, 45, 123));
    MeasurementView v{r.data()};
    // Error bits map separately and add up: 0x0100 gives 8, 0x0020 gives 4 and 0x0010 gives 2, for
    // 14.
    EXPECT_EQ(v.errorWord(), 14);
    EXPECT_EQ(v.batteryRaw(), 125);
    EXPECT_EQ(v.soundSpeedRaw(), 15001);
    EXPECT_EQ(v.headingRaw(), 35999);
    EXPECT_EQ(v.pitchRaw(), -250);
    EXPECT_EQ(v.rollRaw(), 300);
    EXPECT_EQ(v.pressureRaw(), 1234567u);
    EXPECT_EQ(v.temperatureRaw(), -123);
    EXPECT_EQ(v.ensembleCounter(), 7u);
    // 0x01 from orientation 5, 0x02 from scaling -4, and 0x20 from wake-up state 2 in bits 4-5.
    EXPECT_EQ(v.status(), 0x01 | 0x02 | 0x20);
    EXPECT_EQ(v.beamField(), 4);
    EXPECT_EQ(v.cells(), 3u);
    // Bytes 36-51 and byte 53 get nothing from the raw record and must be zero.
    for (size_t i = 36; i < 52; ++i) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[53], 0);
    // Profiles copied unchanged when the plan's beam count equals the record's.
    for (unsigned b = 0; b < 4; ++b)
        for (unsigned cell = 0; cell < 3; ++cell) {
            EXPECT_EQ(v.velocity(4, 3, b, cell), static_cast<int16_t>(100 * (b + 1) + cell));
            EXPECT_EQ(v.amplitude(4, 3, b, cell), 10 * (b + 1) + cell);
            EXPECT_EQ(v.correlation(4, 3, b, cell), 50 + b * 10 + cell);
        }
}

TEST(MeasurementConversion, FieldRules) {
    struct Case {
        const char* what;
        void (*set)(KelpaFields&);
        size_t offset;
        unsigned expected;
    };
    // Each row changes one input from the fixture defaults and reads one output: a single byte, or
    // a 16-bit word at offsets 10 and 12. Month 11 encodes as 0x12, so the month is shifted by one
    // before BCD.
    const Case cases[] = {
        {"year 125 -> BCD 0x25", [](KelpaFields& f) { f.year = 125; }, 8, 0x25},
        {"month 11 -> BCD 0x12", [](KelpaFields& f) { f.month = 11; }, 9, 0x12},
        {"day capped at 99", [](KelpaFields& f) { f.day = 150; }, 6, 0x99},
        {"9999 hundreds of us -> 999 ms", [](KelpaFields& f) { f.hundredMicros = 9999; }, 10, 999},
        {"scaling -4 sets bit 1", [](KelpaFields& f) { f.scaling = -4; }, 25, 0x02},
        {"scaling -3 leaves it", [](KelpaFields& f) { f.scaling = -3; }, 25, 0x00},
        {"orientation 5 sets bit 0", [](KelpaFields& f) { f.status = 5u << 25; }, 25, 0x01},
        {"orientation 4 does not", [](KelpaFields& f) { f.status = 4u << 25; }, 25, 0x00},
        {"wake-up state in bits 4-5", [](KelpaFields& f) { f.status = 3u << 28; }, 25, 0x30},
        {"error 0x0100 -> 8", [](KelpaFields& f) { f.errors = 0x0100; }, 12, 8},
        {"error 0x0010 -> 2", [](KelpaFields& f) { f.errors = 0x0010; }, 12, 2},
        {"error 0x0020 -> 4", [](KelpaFields& f) { f.errors = 0x0020; }, 12, 4},
        {"error 0x0130 -> 14", [](KelpaFields& f) { f.errors = 0x0130; }, 12, 14},
        {"error 0x000F -> 0", [](KelpaFields& f) { f.errors = 0x000F; }, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KelpaFields f;
        c.set(f);
        const Converted conv = convert(f);
        ASSERT_TRUE(conv.ok);
        const unsigned value = c.offset == 10 || c.offset == 12 ? readU16(conv.rec.data() + c.offset) : conv.rec[c.offset];
        EXPECT_EQ(value, c.expected);
    }
    // Pressure keeps bits 0-23 only: 16,777.216 dbar and more wrap.
    KelpaFields f;
    f.pressure = 16777216u + 1000u;
    // 16,777,216 is 2^24, so adding 1000 leaves just 1000 in the 24 kept bits.
    EXPECT_EQ(MeasurementView{convert(f).rec.data()}.pressureRaw(), 1000u);
}

TEST(MeasurementConversion, ZeroCellsWhenNoProfileData) {
    KelpaFields f;
    // With bits 5-7 clear there is no profile: 28 words is 56 bytes, the header alone.
    f.dataSetConfig = 0x001F; // bits 5-7 clear
    const Converted c = convert(f);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(readU16(c.rec.data() + 2), 28);
    EXPECT_EQ(MeasurementView{c.rec.data()}.cells(), 0u);
}

TEST(MeasurementConversion, BeamCountsOfPlanAndRecordDiffer) {
    // 5 beams into a 4-beam file: beams 1-4 kept in blocks of 4, beam field 5, sized for 5.
    KelpaFields f;
    f.beams = 5;
    f.cells = 3;
    // The output is sized for the larger of the record's and the plan's beam counts: 5 here, and 3
    // in the one-beam case below.
    Converted c = convert(f, 0x16, {4, 4, 1});
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.rec.size(), 56u + 4 * 5 * 3);
    MeasurementView v{c.rec.data()};
    EXPECT_EQ(v.beamField(), 5);
    for (unsigned b = 0; b < 4; ++b)
        for (unsigned cell = 0; cell < 3; ++cell) {
            EXPECT_EQ(v.velocity(4, 3, b, cell), static_cast<int16_t>(100 * (b + 1) + cell));
            EXPECT_EQ(v.amplitude(4, 3, b, cell), 10 * (b + 1) + cell);
            EXPECT_EQ(v.correlation(4, 3, b, cell), 50 + b * 10 + cell);
        }
    // Only beams 1-4 were written in blocks of 4, so every byte after them up to the checksum
    // stays zero.
    for (size_t i = 54 + 4 * 4 * 3; i < c.rec.size() - 2; ++i) EXPECT_EQ(c.rec[i], 0) << i;

    // 1 beam into a 3-beam file: sized for 3 beams, beams 2-3 zero.
    f.beams = 1;
    c = convert(f, 0x15, {4, 3, 1});
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.rec.size(), 56u + 4 * 3 * 3);
    v = MeasurementView{c.rec.data()};
    EXPECT_EQ(v.beamField(), 3);
    for (unsigned cell = 0; cell < 3; ++cell) {
        EXPECT_EQ(v.velocity(3, 3, 0, cell), static_cast<int16_t>(100 + cell));
        EXPECT_EQ(v.amplitude(3, 3, 0, cell), 10 + cell);
        EXPECT_EQ(v.correlation(3, 3, 0, cell), 50 + cell);
        for (unsigned b = 1; b < 3; ++b) {
            EXPECT_EQ(v.velocity(3, 3, b, cell), 0);
            EXPECT_EQ(v.amplitude(3, 3, b, cell), 0);
            EXPECT_EQ(v.correlation(3, 3, b, cell), 0);
        }
    }
    EXPECT_EQ(readU16(c.rec.data() + c.rec.size() - 2), RecordChecksumWords(c.rec.data(), c.rec.size() / 2 - 1));
    // The interleaved count is used for 0x18.
    f.beams = 1;
    // For raw id 0x18 the third plan count (1) applies, giving 1 beam × 3 cells.
    c = convert(f, 0x18, {4, 4, 1});
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.rec.size(), 56u + 4 * 1 * 3);
}

TEST(MeasurementConversion, RejectsOtherRecordsAndShortData) {
    KelpaFields f;
    // Ids 0x17 and 0xA0 are not measurement records, and data version 2 is refused.
    EXPECT_FALSE(convert(f, 0x17).ok);
    EXPECT_FALSE(convert(f, 0xA0).ok);
    f.version = 2;
    EXPECT_FALSE(convert(f).ok);

    // Data shorter than 76 + 4*R*C bytes: not converted, and no stale bytes of an earlier
    // record in the reused buffer leak into anything.
    PlanRecordBuffer buffer;
    KelpaFields big;
    big.beams = 4;
    big.cells = 100;
    ASSERT_TRUE(convert(big, 0x16, {4, 4, 1}, &buffer).ok);
    // Cuts of 1 and 2 bytes, one byte short of the whole profile, and one byte past it; in each
    // case the id is still reported even though the conversion fails.
    for (size_t cut : {size_t(1), size_t(2), size_t(4 * 4 * 100 - 1), size_t(4 * 4 * 100 + 1)}) {
        SCOPED_TRACE(cut);
        Bytes data = fixtures::kelpaData(big);
        data.resize(data.size() - cut);
        const Bytes raw = fixtures::rawRecord(0x16, data);
        int plan = -1;
        uint8_t id = 0;
        EXPECT_FALSE(ConvertMeasurementRecord(raw.data(), {4, 4, 1}, buffer, plan, id));
        EXPECT_EQ(id, 0x16);
    }
    // A plan beam count beyond the record limits is refused rather than overrunning the buffer.
    EXPECT_FALSE(convert(KelpaFields{}, 0x16, {16, 4, 1}).ok);
    // The largest record fits the buffer.
    KelpaFields largest;
    // 15 beams × 1023 cells is the largest record and fills kMaxMeasurementSize exactly.
    largest.beams = 15;
    largest.cells = 1023;
    const Converted c = convert(largest, 0x16, {4, 4, 1}, &buffer);
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.rec.size(), kMaxMeasurementSize);
    EXPECT_GE(buffer.capacity(), kMaxMeasurementSize);
}

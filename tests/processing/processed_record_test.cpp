/*
 * Tests the processed-profile record end to end: the size formula, the byte layout and field
 * encodings that BuildProcessedRecord writes, ProcessedProfileView::parse reading a record back
 * and rejecting damaged input, and the processed file's stored parameters, file name and header
 * pairing. Each record is built from a 64-byte plan record made by planRecordWithTime, whose clock
 * and milliseconds the processed record copies, and every built record's trailing checksum is
 * checked with checksumOk. One test pins fixed offsets for 4 beams and 3 cells by hand, while the
 * whole-record test compares every word against the single-value encoders through ProcessedLayout
 * offsets.
 */
#include "processing/processed_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <random>

#include "files/record_checksum.h"
#include "support/temp_dir.h"

using namespace processing;

namespace {

// A 0x2B record head with a clock and milliseconds; the rest is irrelevant here.
std::vector<uint8_t> planRecordWithTime(uint16_t ms) {
    // Zero-filled so that only the sync byte, identifier, clock bytes (offsets 4..9) and
    // milliseconds (offsets 10..11) carry meaning; the builder copies exactly those time bytes
    // into the processed record.
    std::vector<uint8_t> r(64, 0);
    r[0] = 0xA5;
    r[1] = 0x2B;
    const uint8_t clock[6] = {0x30, 0x15, 0x28, 0x12, 0x25, 0x02};
    std::copy(clock, clock + 6, r.begin() + 4);
    files::writeU16(r.data() + 10, ms);
    return r;
}

bool checksumOk(const std::vector<uint8_t>& rec) {
    // The checksum covers every 16-bit word except the last one and is compared with that last
    // word; for a 104-byte record that is 51 words.
    return files::RecordChecksumWords(rec.data(), rec.size() / 2 - 1) == files::readU16(rec.data() + rec.size() - 2);
}

} // namespace

TEST(ProcessedRecord, SizesAndPadByte) {
    // The sizes follow a 14-byte head, 7 bytes per beam-cell (three 16-bit arrays and one flag
    // byte), 8 bytes per cell, one pad byte when the sum is odd, and a 2-byte checksum: for 3x3
    // that is 14 + 63 + 24 = 101, padded to 102, plus 2 gives 104.
    const struct { size_t beams, cells, size; } cases[] = {
        {4, 20, 736}, {4, 1, 52}, {3, 1, 46}, {3, 2, 74}, {3, 3, 104}, {1, 0, 16}, {4, 256, 9232},
    };
    for (const auto& c : cases) EXPECT_EQ(processedRecordSize(c.beams, c.cells), c.size) << c.beams << "x" << c.cells;

    // Three beams and an odd cell count: one zero byte before the checksum.
    const auto plan = planRecordWithTime(0);
    // Only SNR and quality are supplied; the fields whose pointers are left unset must still
    // build.
    std::vector<float> snr(9, 50.0f);
    std::vector<int32_t> quality(3, 255);
    ProcessedProfileSource src;
    src.beams = 3;
    src.cells = 3;
    src.snr = snr.data();
    src.quality = quality.data();
    std::vector<uint8_t> rec;
    ASSERT_TRUE(BuildProcessedRecord(plan.data(), src, rec));
    ASSERT_EQ(rec.size(), 104u);
    // The size word counts 16-bit words, so 104 bytes gives 52.
    EXPECT_EQ(files::readU16(rec.data() + 2), 52);
    // Quality follows the three 6-byte cell arrays and the 3 cell-flag bytes: 14 + 63 + 18 + 3 =
    // 98, so the last quality byte is at 100.
    EXPECT_EQ(rec[100], 255);  // last quality byte
    EXPECT_EQ(rec[101], 0);    // pad
    EXPECT_TRUE(checksumOk(rec));
}

TEST(ProcessedRecord, BuildAndReadBackWithQualityControlStrides) {
    // S is the source's beam stride: the inputs are indexed beam * S + cell, while the record
    // packs the cells of each beam together, n to a beam.
    constexpr unsigned B = 4, n = 3, S = 256;
    auto vel = std::make_unique<float[]>(B * S);
    auto snr = std::make_unique<float[]>(B * S);
    auto bflags = std::make_unique<int32_t[]>(B * S);
    for (unsigned i = 0; i < B * S; ++i) { vel[i] = 1.0f; snr[i] = 1.0f; bflags[i] = 0; }
    // beam 0: truncation toward zero and the marker; beam 3: clamping to int16
    vel[0] = 123.9f; vel[1] = -45.7f; vel[2] = -9.0f;
    // Beam 3 starts at 3 * S in the source and checks that values are clamped to the int16 range.
    vel[3 * S + 0] = 40000.0f; vel[3 * S + 1] = -40000.0f; vel[3 * S + 2] = 0.9f;
    snr[0] = 12.345f; snr[1] = -9.0f; snr[2] = -3.0f; snr[S + 2] = 700.0f;
    // Only the low byte, 0x44, fits the one-byte flag field.
    bflags[S + 1] = 0x144;
    // -9 is the missing-value marker on input, and 70 m/s is beyond the 16-bit range at a scale of
    // 1000.
    const float speed[n] = {-9.0f, 70.0f, 0.5f};
    const float direction[n] = {359.995f, -9.0f, 0.0f};
    const float distance[n] = {1.25f, 2.0f, 65.6f};
    const int32_t cflags[n] = {0x40, 0, 0x21};
    const int32_t quality[n] = {1, 3, 1};

    ProcessedProfileSource src;
    src.beams = B;
    src.cells = n;
    src.beamStride = S;
    src.velocity = vel.get();
    src.snr = snr.get();
    src.beamFlags = bflags.get();
    src.speed = speed;
    src.direction = direction;
    src.distance = distance;
    src.cellFlags = cflags;
    src.quality = quality;

    const auto plan = planRecordWithTime(999);
    std::vector<uint8_t> rec;
    ASSERT_TRUE(BuildProcessedRecord(plan.data(), src, rec));
    // 14 + 7 * 12 + 8 * 3 = 122 is even, so no pad byte; with the checksum that makes 124.
    ASSERT_EQ(rec.size(), 124u);

    // Raw layout checks at fixed offsets (M = 12).
    const uint8_t* r = rec.data();
    EXPECT_EQ(r[0], 0xA5);
    // The processed record's identifier replaces the plan's 0x2B.
    EXPECT_EQ(r[1], 0x6A);
    EXPECT_EQ(files::readU16(r + 2), 62);
    EXPECT_TRUE(std::equal(r + 4, r + 10, plan.begin() + 4));
    EXPECT_EQ(files::readU16(r + 10), 999);
    EXPECT_EQ(r[12], 4);
    EXPECT_EQ(r[13], 3);
    EXPECT_EQ(files::readI16(r + 14), 123);
    EXPECT_EQ(files::readI16(r + 16), -45);
    EXPECT_EQ(files::readI16(r + 18), -9);
    // 12.345 times 100 is truncated to 1234.
    EXPECT_EQ(files::readU16(r + 38), 1234);     // SNR [0][0]
    EXPECT_EQ(files::readU16(r + 40), 0xFFFF);   // SNR [0][1] missing
    // 38 + 2 * 12 = 62 starts the third per-beam-cell array, for which the source gives no
    // pointer.
    EXPECT_EQ(files::readU16(r + 62), 0);        // third array stays 0
    // Beam flags start at 62 + 24 = 86, and beam 1, cell 1 is index 1 * 3 + 1 = 4.
    EXPECT_EQ(r[86 + 4], 0x44);                  // beam flags [1][1], low byte
    EXPECT_EQ(files::readU16(r + 98), 0xFFFF);   // speed -9
    // 65534 is the cap, keeping 0xFFFF for missing values.
    EXPECT_EQ(files::readU16(r + 100), 65534);   // 70 m/s capped
    // 359.995 times 100 is 35999.5, truncated to 35999.
    EXPECT_EQ(files::readU16(r + 104), 35999);   // direction 359.995
    // Quality starts after the speed, direction and distance arrays and 3 cell-flag bytes: 98 + 18
    // + 3 = 119.
    EXPECT_EQ(r[119], 1);                        // quality [0]
    EXPECT_TRUE(checksumOk(rec));

    const auto view = ProcessedProfileView::parse(rec.data(), rec.size());
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->beams(), 4u);
    EXPECT_EQ(view->cells(), 3u);
    EXPECT_EQ(view->milliseconds(), 999);
    EXPECT_TRUE(view->sameTimeAs(plan.data()));
    EXPECT_EQ(view->velocityRaw(3, 0), 32767);
    EXPECT_EQ(view->velocityRaw(3, 1), -32768);
    EXPECT_EQ(view->velocityRaw(3, 2), 0);
    // Decoding divides the stored 1234 by 100, losing the truncated third decimal.
    EXPECT_DOUBLE_EQ(view->snrDb(0, 0), 12.34);
    EXPECT_EQ(view->snrDb(0, 1), -9.0);
    EXPECT_EQ(view->snrRaw(0, 2), 0);            // negative SNR stores 0, not a wrapped value
    // 700 times 100 is 70000, capped at 65534.
    EXPECT_EQ(view->snrRaw(1, 2), 65534);
    EXPECT_EQ(view->beamFlags(1, 1), 0x44);
    EXPECT_EQ(view->speed(0), -9.0);
    EXPECT_DOUBLE_EQ(view->speed(1), 65.534);
    EXPECT_DOUBLE_EQ(view->speed(2), 0.5);
    EXPECT_DOUBLE_EQ(view->direction(0), 359.99);
    EXPECT_EQ(view->direction(1), -9.0);
    EXPECT_EQ(view->distanceRaw(0), 1250);
    // 65.6 times 1000 is also above the cap.
    EXPECT_EQ(view->distanceRaw(2), 65534);
    EXPECT_EQ(view->cellFlags(2), 0x21);
    EXPECT_EQ(view->quality(1), 3);

    // The time includes the milliseconds.
    const auto other = planRecordWithTime(998);
    // A plan record that differs only in milliseconds must not match.
    EXPECT_FALSE(view->sameTimeAs(other.data()));
}

TEST(ProcessedRecord, CellCountsOf256AndMore) {
    // Counts around the one-byte limit of the cell byte at offset 13.
    for (unsigned n : {255u, 256u, 300u, 1023u}) {
        SCOPED_TRACE(n);
        std::vector<float> speed(n);
        std::vector<int32_t> quality(n, 3);
        for (unsigned c = 0; c < n; ++c) speed[c] = c * 0.001f;
        ProcessedProfileSource src;
        src.beams = 4;
        src.cells = n;
        src.speed = speed.data();
        src.quality = quality.data();
        const auto plan = planRecordWithTime(5);
        std::vector<uint8_t> rec;
        ASSERT_TRUE(BuildProcessedRecord(plan.data(), src, rec));
        // Byte 13 keeps only the count modulo 256 (300 stores 44), so parse must take the real
        // count from the size word.
        EXPECT_EQ(rec[13], n % 256);
        const auto view = ProcessedProfileView::parse(rec.data(), rec.size());
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->cells(), n);
        // The last cell sits past index 255, which shows that cell offsets use the full count and
        // not the truncated byte.
        EXPECT_EQ(view->speedRaw(n - 1), static_cast<uint16_t>(speed[n - 1] * 1000));
        EXPECT_EQ(view->quality(n - 1), 3);
    }
}

TEST(ProcessedRecord, RejectsBadInputs) {
    const auto plan = planRecordWithTime(1);
    ProcessedProfileSource src;
    src.beams = 4;
    src.cells = 10;
    std::vector<uint8_t> rec;
    ASSERT_TRUE(BuildProcessedRecord(plan.data(), src, rec));
    ASSERT_TRUE(ProcessedProfileView::parse(rec.data(), rec.size()));

    // A record one byte short no longer matches its size word.
    EXPECT_FALSE(ProcessedProfileView::parse(rec.data(), rec.size() - 1));  // truncated
    EXPECT_FALSE(ProcessedProfileView::parse(rec.data(), 3));
    EXPECT_FALSE(ProcessedProfileView::parse(nullptr, 100));
    auto bad = rec;
    // Flipping a data bit leaves the checksum stale.
    bad[20] ^= 1;
    EXPECT_FALSE(ProcessedProfileView::parse(bad.data(), bad.size()));  // checksum
    bad = rec;
    bad[1] = 0x2B;
    EXPECT_FALSE(ProcessedProfileView::parse(bad.data(), bad.size()));  // identifier
    bad = rec;
    // The checksum is rewritten so that the only fault left is the cell byte disagreeing with the
    // size.
    bad[13] = 11;  // cell byte disagrees with the size
    files::writeU16(bad.data() + bad.size() - 2, files::RecordChecksumWords(bad.data(), bad.size() / 2 - 1));
    EXPECT_FALSE(ProcessedProfileView::parse(bad.data(), bad.size()));
    bad = rec;
    // Zero beams is rejected even with a valid checksum.
    bad[12] = 0;  // no beams
    files::writeU16(bad.data() + bad.size() - 2, files::RecordChecksumWords(bad.data(), bad.size() / 2 - 1));
    EXPECT_FALSE(ProcessedProfileView::parse(bad.data(), bad.size()));

    ProcessedProfileSource none;
    none.beams = 0;
    EXPECT_FALSE(BuildProcessedRecord(plan.data(), none, rec));
    // 16 beams is rejected like 0, and 1024 cells like the other out-of-range counts.
    none.beams = 16;
    EXPECT_FALSE(BuildProcessedRecord(plan.data(), none, rec));
    none.beams = 4;
    none.cells = 1024;
    EXPECT_FALSE(BuildProcessedRecord(plan.data(), none, rec));
    uint8_t small[50];
    // 4 beams by 10 cells needs 14 + 280 + 80 + 2 = 376 bytes, so the buffer form returns 0 for a
    // 50-byte buffer.
    EXPECT_EQ(BuildProcessedRecord(plan.data(), src, small, sizeof small), 0u);

    // Random bytes behind a sync byte and identifier never read outside the buffer.
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 2 to 301 bytes; the valid sync byte and identifier take parse past its
        // first checks.
        std::vector<uint8_t> junk(2 + rng() % 300);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        junk[0] = 0xA5;
        junk[1] = 0x6A;
        // The size word claims up to 199 words, often more than the buffer holds, so parse must
        // bound every read by the given length.
        if (junk.size() >= 4) files::writeU16(junk.data() + 2, static_cast<uint16_t>(rng() % 200));
        (void)ProcessedProfileView::parse(junk.data(), junk.size());
    }
}

TEST(ProcessedRecord, FieldEncodings) {
    // Each raw value comes from truncating value times scale: values within a hair of -9 give the
    // 0xFFFF marker, other negatives give 0, and anything at or above 65534 after scaling is
    // capped there.
    const struct { double value, scale; uint16_t raw; } cases[] = {
        {-9.0, 1000, 0xFFFF}, {-9.00005, 1000, 0xFFFF}, {-8.9998, 1000, 0},
        {70.0, 1000, 65534}, {65.534, 1000, 65534}, {65.5339, 1000, 65533},
        {359.995, 100, 35999}, {0.0019, 1000, 1}, {1e300, 100, 65534},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeProcessedU16(c.value, c.scale), c.raw) << c.value;
    EXPECT_EQ(decodeProcessedU16(0xFFFF, 100), -9.0);
    EXPECT_EQ(decodeProcessedU16(250, 100), 2.5);
    // Velocity also keeps -9 as the marker, while other small negatives truncate toward zero.
    EXPECT_EQ(encodeProcessedVelocity(-9.0), -9);
    EXPECT_EQ(encodeProcessedVelocity(-0.99), 0);
}

// The record encoder takes several values at a time; every word must still be the one the
// single-value encoders give, for the edge values of each field as much as for ordinary ones.
TEST(ProcessedRecord, WholeRecordEncodesEveryValueLikeTheSingleValueEncoders) {
    // Edge inputs for every field, including infinities, NaN, a denormal and values just around
    // the int16 limits.
    const float edges[] = {-9.0f, -9.00005f, -8.9998f, -8.99995f, 0.0f, -0.0f, 0.49f, -0.99f, 1.5f, -1.5f,
                           65.534f, 65.5339f, 70.0f, 359.995f, 655.34f, 32767.9f, 32768.0f, -32768.9f,
                           -32769.0f, -40000.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::denorm_min(), 1234.567f, -1234.567f};
    constexpr size_t kEdges = sizeof edges / sizeof edges[0];
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-40000.0f, 40000.0f);
    const auto plan = planRecordWithTime(3);
    for (unsigned cells : {1u, 3u, 4u, 7u, 29u, 64u}) {
        for (unsigned beams : {1u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << beams << " beams, " << cells << " cells");
            const size_t m = size_t(beams) * cells;
            std::vector<float> velocity(m), snr(m), speed(cells), direction(cells), distance(cells);
            std::vector<int32_t> beamFlags(m), cellFlags(cells), quality(cells);
            size_t k = rng() % kEdges;
            // About one draw in three is a random value in ±40000; the rest cycle through the edge
            // list from a random starting point, so each combination of sizes sees a different
            // mix.
            auto next = [&] { return rng() % 3 == 0 ? any(rng) : edges[k++ % kEdges]; };
            for (size_t i = 0; i < m; ++i) {
                velocity[i] = next();
                // Each field gets the drawn value divided by its own factor.
                snr[i] = next() / 100.0f;
                beamFlags[i] = static_cast<int32_t>(rng());
            }
            for (size_t c = 0; c < cells; ++c) {
                speed[c] = next() / 1000.0f;
                direction[c] = next() / 100.0f;
                distance[c] = next() / 1000.0f;
                cellFlags[c] = static_cast<int32_t>(rng());
                quality[c] = c % 2 ? 3 : 1;
            }
            ProcessedProfileSource src;
            src.beams = beams;
            src.cells = cells;
            src.velocity = velocity.data();
            src.snr = snr.data();
            src.beamFlags = beamFlags.data();
            src.speed = speed.data();
            src.direction = direction.data();
            src.distance = distance.data();
            src.cellFlags = cellFlags.data();
            src.quality = quality.data();
            std::vector<uint8_t> rec;
            ASSERT_TRUE(BuildProcessedRecord(plan.data(), src, rec));
            // ProcessedLayout gives the byte offset of each array for the given beams and cells.
            const ProcessedLayout lay{beams, cells};
            for (size_t i = 0; i < m; ++i) {
                // Velocity words are read unsigned and reinterpreted as int16, matching the signed
                // encoder's output.
                EXPECT_EQ(static_cast<int16_t>(files::readU16(rec.data() + lay.velocity() + 2 * i)),
                          encodeProcessedVelocity(velocity[i])) << "velocity " << velocity[i];
                EXPECT_EQ(files::readU16(rec.data() + lay.snr() + 2 * i), encodeProcessedU16(snr[i], kSnrScale))
                    << "snr " << snr[i];
                EXPECT_EQ(rec[lay.beamFlags() + i], static_cast<uint8_t>(beamFlags[i]));
            }
            for (size_t c = 0; c < cells; ++c) {
                EXPECT_EQ(files::readU16(rec.data() + lay.speed() + 2 * c), encodeProcessedU16(speed[c], kSpeedScale))
                    << "speed " << speed[c];
                EXPECT_EQ(files::readU16(rec.data() + lay.direction() + 2 * c),
                          encodeProcessedU16(direction[c], kDirectionScale)) << "direction " << direction[c];
                EXPECT_EQ(files::readU16(rec.data() + lay.distance() + 2 * c),
                          encodeProcessedU16(distance[c], kDistanceScale)) << "distance " << distance[c];
                EXPECT_EQ(rec[lay.cellFlags() + c], static_cast<uint8_t>(cellFlags[c]));
                EXPECT_EQ(rec[lay.quality() + c], static_cast<uint8_t>(quality[c]));
            }
        }
    }
}

TEST(ProcessedFile, StoresProcessingParametersInUserConfiguration) {
    std::vector<uint8_t> user(512);
    // A filler pattern that makes any stray write outside the expected fields show up as a
    // mismatch.
    for (size_t i = 0; i < user.size(); ++i) user[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = user;
    // A prior flag word whose bits 9 and up must survive the store.
    files::writeU16(user.data() + 358, 0xFE00 | 0x0155);

    CProfProcParam prof;
    prof.snrThreshold = 3.75;
    prof.setSideLobePercent(85);
    prof.echoSpikeThreshold = 70.0;
    prof.velocityVariationLimit = 5.0;
    prof.sideLobeReference = 1;
    prof.removeTiltEffects = false;
    prof.setBeamRejectChoice(1);
    prof.snrOn = false;
    prof.correlationThreshold = 64;
    CWaveProcParam wave;
    wave.compassOffset = -12.36;
    wave.pressureOffset = 0.5;

    StoreProcessingParameters(user.data(), prof, wave);
    const uint8_t* u = user.data();
    EXPECT_TRUE(std::equal(u, u + 344, before.begin()));  // the plan file's part is untouched
    // The SNR threshold is stored times 10 and truncated: 3.75 gives 37.
    EXPECT_EQ(files::readU16(u + 344), 37);
    EXPECT_EQ(files::readU16(u + 346), 85);
    EXPECT_EQ(files::readU16(u + 348), 85);
    // The echo threshold times 10 (70 gives 700), then the variation limit times 10 (5 gives 50).
    EXPECT_EQ(files::readU16(u + 350), 700);
    EXPECT_EQ(files::readU16(u + 352), 50);
    // The compass offset times 10, truncated toward zero: -12.36 gives -123; the pressure offset
    // is stored times 1000.
    EXPECT_EQ(files::readI16(u + 354), -123);
    EXPECT_EQ(files::readU16(u + 356), 500);
    // bottom reference, beam selection (bits 2,3), side-lobe, echo, variation, correlation; bits 9+ kept
    EXPECT_EQ(files::readU16(u + 358), 0xFE00 | 0x01 | 0x0C | 0x10 | 0x40 | 0x80 | 0x100);
    EXPECT_EQ(files::readU16(u + 360), 14);
    EXPECT_EQ(files::readU16(u + 362), 64);
    EXPECT_EQ(files::readU16(u + 384), 4);
    // The last word is the checksum over the first 255 words.
    EXPECT_EQ(files::readU16(u + 510), files::RecordChecksumWords(u, 255));
}

TEST(ProcessedFile, NameAndPairing) {
    EXPECT_EQ(ProcessedFilePath("/data/run/site_A0.prf"), std::filesystem::path("/data/run/site_A0.wpb"));
    // Only the final .prf extension changes; earlier dots and the _B1 suffix stay.
    EXPECT_EQ(ProcessedFilePath("site.v2_B1.prf"), std::filesystem::path("site.v2_B1.wpb"));

    testsupport::TempDir dir;
    // A 784-byte header filled with a pattern, written as both the plan file and the processed
    // files.
    std::vector<uint8_t> head(784);
    for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i * 13 + 1);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    };
    const auto plan = write("a.prf", head);

    auto later = head;
    // Byte 616 is byte 344 of the user configuration, which starts at byte 272, so changes from
    // there on still match.
    later[616] ^= 0xFF;  // differs from byte 344 of the user configuration on
    later[783] ^= 0xFF;
    EXPECT_TRUE(ProcessedFileMatches(plan, write("b.wpb", later)));

    auto early = head;
    early[615] ^= 1;
    // Byte 615 lies inside the compared prefix, so changing it breaks the pairing.
    EXPECT_FALSE(ProcessedFileMatches(plan, write("c.wpb", early)));

    // A 615-byte file is too short to hold the compared prefix, and a missing file also fails.
    EXPECT_FALSE(ProcessedFileMatches(plan, write("d.wpb", std::vector<uint8_t>(head.begin(), head.begin() + 615))));
    EXPECT_FALSE(ProcessedFileMatches(plan, dir / "missing.wpb"));
    EXPECT_TRUE(ProcessedHeaderMatches(head.data(), 616, later.data(), 616));
}

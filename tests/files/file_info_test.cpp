// File information and statistics of a plan file, and the archive forms.
#include <gtest/gtest.h>

#include "extract_fixture.h"
#include "files/data_file.h"
#include "files/file_converter.h"
#include "files/file_info.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"

using namespace files;
using namespace extracttest;
namespace fs = std::filesystem;

TEST(FileInfo, LoadedSpanGivesTheExpectedSamples) {
    struct Case {
        int interval;
        CSystemTime end;
        bool ok;
        int expected;
    };
    const CSystemTime start(2025, 1, 1, 0, 0, 0, 0);
    // 3600 s / 600 = 6, plus one, gives 7. Interval 1 gives 3601, and interval 0 gives the same
    // 3601. 4199.999 s holds 6 whole intervals, so 7. A 0.9 s span and an end before the start
    // fail and set 0.
    const Case cases[] = {
        {600, CSystemTime(2025, 1, 1, 0, 0, 0, 900), false, 0},
        {600, CSystemTime(2025, 1, 1, 1, 0, 0, 0), true, 7},
        {1, CSystemTime(2025, 1, 1, 1, 0, 0, 0), true, 3601},
        {0, CSystemTime(2025, 1, 1, 1, 0, 0, 0), true, 3601},
        {600, CSystemTime(2025, 1, 1, 1, 9, 59, 999), true, 7},
        {600, CSystemTime(2024, 12, 31, 23, 0, 0, 0), false, 0}, // end before start
    };
    for (const auto& c : cases) {
        CDataInfo info;
        info.interval = c.interval;
        // 99 is overwritten in every case, failures included.
        info.expectedSamples = 99;
        EXPECT_EQ(info.SetLoadedSpan(start, c.end), c.ok) << c.end.ToIso8601(true);
        EXPECT_EQ(info.expectedSamples, c.expected) << c.end.ToIso8601(true);
        // Start and end are stored whether or not the span is accepted.
        EXPECT_EQ(info.spanStart, start);
        EXPECT_EQ(info.spanEnd, c.end);
    }
}

TEST(FileInfo, CountsAreReplacedOnlyByPositiveValues) {
    CDataInfo info;
    info.UpdateCounts(10, 2, 3, 4, 5, 6);
    // -1 and 0 leave every count as it was.
    info.UpdateCounts(-1, 0, -1, 0, -1, 0);
    EXPECT_EQ(info.validMeasurements, 10);
    EXPECT_EQ(info.checksumErrors, 2);
    EXPECT_EQ(info.syncErrors, 3);
    EXPECT_EQ(info.further1, 4);
    EXPECT_EQ(info.further2, 5);
    EXPECT_EQ(info.timeGaps, 6);
    // Any value above zero replaces a count, even a smaller one: 6 becomes 1.
    info.UpdateCounts(11, -1, -1, -1, -1, 1);
    EXPECT_EQ(info.validMeasurements, 11);
    EXPECT_EQ(info.timeGaps, 1);
    info.expectedSamples = 7;
    // Zeroes the six counts but leaves expectedSamples.
    info.ClearCounts();
    EXPECT_EQ(info.validMeasurements + info.checksumErrors + info.syncErrors + info.further1 + info.further2 +
                  info.timeGaps,
              0);
    EXPECT_EQ(info.expectedSamples, 7);
}

TEST(FileInfo, ArchiveForms) {
    CFileInfo info;
    info.path = "/data/deploy_A0.prf";
    int v = 1;
    // Fills both blocks with 1 to 16 in field order, so each archive position shows which field it
    // holds.
    for (CDataInfo* d : {&info.profileInfo, &info.burstInfo}) {
        d->recordId = 0x2B;
        d->interval = v++;
        d->expectedSamples = v++;
        d->validMeasurements = v++;
        d->checksumErrors = v++;
        d->syncErrors = v++;
        d->further1 = v++;
        d->further2 = v++;
        d->timeGaps = v++;
    }
    platform::CArchive out;
    ASSERT_TRUE(info.Serialize(out));
    const std::vector<uint8_t>& bytes = out.buffer();
    // One length byte, the path, then nine 32-bit values per block for two blocks: 1 + 19 + 72 =
    // 92 bytes.
    ASSERT_EQ(bytes.size(), 1 + info.path.size() + 2 * 9 * 4);
    EXPECT_EQ(bytes[0], info.path.size());
    const uint8_t* p = bytes.data() + 1 + info.path.size();
    // Each block opens with the record id 0x2B.
    EXPECT_EQ(readI32(p), 0x2B);
    EXPECT_EQ(readI32(p + 4), 1);      // interval
    EXPECT_EQ(readI32(p + 8), 2);      // expected samples
    EXPECT_EQ(readI32(p + 32), 8);     // time gaps last
    EXPECT_EQ(readI32(p + 36), 0x2B);  // burst statistics follow

    // Serialize on an input archive reads back what it wrote.
    platform::CArchive in(bytes);
    CFileInfo back;
    ASSERT_TRUE(back.Serialize(in));
    EXPECT_EQ(back.path, info.path);
    EXPECT_EQ(back.burstInfo.timeGaps, info.burstInfo.timeGaps);
    EXPECT_EQ(back.profileInfo.further2, info.profileInfo.further2);

    // A cut-short archive reports failure instead of inventing values.
    platform::CArchive cut(std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
    CFileInfo partial;
    // With the last value 3 bytes short, reading fails.
    EXPECT_FALSE(partial.Serialize(cut));

    CDataFile e;
    e.path = "p_B1.prf";
    e.kind = 1;
    e.plan = 1;
    e.firstTime = CSystemTime(2025, 3, 1, 12, 0, 0);
    e.waveFlag = true;
    e.beamCount = 3;
    e.samples = 2048;
    e.extraCount = 5;
    e.interval = 1800;
    platform::CArchive eo;
    ASSERT_TRUE(e.Serialize(eo));
    // Length byte and path, two 32-bit values, first and last time as 8-byte doubles, two 32-bit
    // values, the one-byte wave flag, then two more 32-bit values.
    ASSERT_EQ(eo.buffer().size(), 1 + e.path.size() + 4 + 4 + 8 + 8 + 4 + 4 + 1 + 4 + 4);
    const uint8_t* q = eo.buffer().data() + 1 + e.path.size();
    EXPECT_DOUBLE_EQ(readF64(q + 8), 45717.5); // 2025-03-01 12:00 as an OLE date
    EXPECT_EQ(readF64(q + 16), 0.0);            // null last time
    EXPECT_EQ(q[32], 1);                        // wave flag, one byte
    platform::CArchive ei(eo.buffer());
    CDataFile eb;
    ASSERT_TRUE(eb.Serialize(ei));
    EXPECT_EQ(eb.path, e.path);
    EXPECT_EQ(eb.firstTime, e.firstTime);
    // A null time stays null after the round trip.
    EXPECT_TRUE(eb.lastTime.IsNull());
    EXPECT_TRUE(eb.waveFlag);
    EXPECT_EQ(eb.samples, 2048);
    EXPECT_EQ(eb.interval, 1800);
}

namespace {
// Writes the tiny scenario with text identifier 0x12 in its first segment and extracts it with no
// answers queued and no progress callback. Returns the path of the averaged plan-0 file.
fs::path extractTiny(const testsupport::TempDir& dir) {
    const fs::path raw = dir / "tiny.kelpa";
    synth::Deployment d = synth::scenario("tiny", 1);
    d.segments[0].textIdentifier = 0x12;
    EXPECT_TRUE(synth::writeRawFile(raw, d).ok);
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    CDataFileList list;
    EXPECT_TRUE(CFileConverter().ExtractPlanFiles(raw.string(), list, {}));
    return dir / "tiny_A0.prf";
}
} // namespace

TEST(FileInfo, ReadPlanHeaderOfAnExtractedFile) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> bytes = readAll(extractTiny(dir));
    CFileInfo info;
    ASSERT_TRUE(info.ReadPlanHeader(bytes.data(), bytes.size()));
    EXPECT_TRUE(info.IsKelpa());
    EXPECT_EQ(info.profileInfo.recordId, 0x2B);
    EXPECT_EQ(info.burstInfo.recordId, 0x2B);
    // The profile interval comes from the parsed configuration's measurement interval.
    EXPECT_EQ(info.profileInfo.interval, static_cast<int>(info.conf.MeasurementInterval()));
    EXPECT_EQ(info.burstInfo.interval, 10800);
    EXPECT_EQ(info.slantAngle, 25.0);
    EXPECT_EQ(info.legacy.beams, 4);
    EXPECT_EQ(info.legacy.cells, 10);
    EXPECT_EQ(info.legacy.planKind(), 0);
    EXPECT_EQ(info.kelpa.serialNumber, 100234);
    EXPECT_TRUE(info.kelpa.textIdentifier12 == false); // parsing never sets the flag
    // The text record at 784 takes 10 bytes plus the 16-bit value at 784 + 4. info.textRecord
    // holds one byte more, and every byte must match the file from 784 on.
    const size_t textBytes = 10 + readU16(bytes.data() + 784 + 4);
    ASSERT_EQ(info.textRecord.size(), textBytes + 1);
    EXPECT_TRUE(std::equal(info.textRecord.begin(), info.textRecord.end(), bytes.begin() + 784));
}

TEST(FileInfo, ReadPlanHeaderRejectsDamagedHeadersAndSurvivesShortFiles) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> good = readAll(extractTiny(dir));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    // Flips one bit at the offset; each case's name tells which header record the offset falls in.
    auto damaged = [&](size_t at) {
        std::vector<uint8_t> b = good;
        b[at] ^= 0x40;
        return b;
    };
    // Header records start at 0, 48 and 272, and the text record starts at 784. A header of 784
    // bytes reads, a shorter one fails, and a cut text record does not make reading fail.
    const Case cases[] = {
        {"empty", {}, false},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 700), false},
        {"hardware record damaged", damaged(10), false},
        {"head record damaged", damaged(48 + 100), false},
        {"user record damaged", damaged(272 + 300), false},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 784), true},
        {"text record cut short", std::vector<uint8_t>(good.begin(), good.begin() + 800), true},
    };
    // Each case is read from a buffer of exactly its own size.
    for (const auto& c : cases) {
        CFileInfo info;
        EXPECT_EQ(info.ReadPlanHeader(c.bytes.data(), c.bytes.size()), c.ok) << c.what;
    }
}

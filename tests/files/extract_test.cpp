// Plan extraction: file layout, routing by segment, plan and kind, segment questions,
// deletion of empty files and the file-error path.
#include <gtest/gtest.h>


#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <map>
#include <set>

#include "extract_fixture.h"
#include "files/file_converter.h"
#include "files/raw_record.h"
#include "platform/prompter.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

using namespace files;
using namespace extracttest;
namespace fs = std::filesystem;

namespace {

// Fixed deployment time given to every converter and to expectedHeader, so the headers built here
// match the extraction's headers byte for byte.
const DeploymentTime kDeployment{2025, 1, 2, 3, 4, 5};
// The exact text of the split prompt; the tests compare the recorded prompt entry with it, so any
// change to the converter's wording must be made here too.
constexpr const char* kSplitQuestion =
    "The file contains multiple segments.\r\rDo you want to split the segments into files?";

// Everything one extraction leaves behind: the return value, the listed files, every prompt shown
// in order, and every value passed to the progress callback.
struct ExtractRun {
    bool ok = false;
    CDataFileList list;
    std::vector<platform::ScriptedPrompter::Entry> prompts;
    std::vector<int> progress;
};

// Runs one extraction with a scripted prompter that answers questions from answers in order. The
// scoped prompter is installed for the whole run, and its entries are copied out before it goes
// out of scope at return.
ExtractRun extract(const fs::path& raw, std::vector<bool> answers = {}) {
    platform::ScriptedPrompter prompter;
    for (bool a : answers) prompter.queueAnswer(a);
    platform::ScopedPrompter scoped(prompter);
    ExtractRun r;
    CFileConverter conv;
    conv.SetDeploymentTime(kDeployment);
    r.ok = conv.ExtractPlanFiles(raw.string(), r.list, [&](int p) { r.progress.push_back(p); });
    r.prompts = prompter.entries();
    return r;
}

// Builds the plan header the converter should write for this configuration text, plan and kind.
// textId 0x12 sets the flag that Parse never sets on its own, and kDeployment keeps the deployment
// time equal to the extraction's.
std::vector<uint8_t> expectedHeader(const std::string& text, uint8_t textId, int plan, int kind) {
    CKelpaConfig c;
    c.Parse(text);
    c.textIdentifier12 = textId == 0x12;
    PlanHeader h;
    EXPECT_TRUE(BuildPlanHeader(c, plan, kind, h, kDeployment));
    return {h.bytes.begin(), h.bytes.end()};
}

// Linear search by the path string as the converter stores it; nullptr means the file is not
// listed, which the tests use to assert absence.
const CDataFile* findEntry(const CDataFileList& list, const fs::path& path) {
    for (const auto& e : list)
        if (e.path == path.string()) return &e;
    return nullptr;
}

// File names only, not recursive, so a test can compare the whole folder with the set of files it
// expects to survive.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

} // namespace

// Builds one segment with two averaged records and checks the single plan file's header, text
// record and both records against hand-laid bytes.
TEST(Extract, OneSegmentFileIsLaidOutByteForByte) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "deploy.kelpa";
    const Config cfg;
    RawBuilder b;
    b.text(cfg.text());
    // Kept for comparison with the plan file's text record, which must equal the raw one exactly.
    const std::vector<uint8_t> textRecord = b.bytes;

    synth::MeasurementFields f = fields(0, 0);
    // The last field, 9999, shows up as 999 both in the record's bytes 10-11 and in the entry's
    // milliseconds.
    f.time = synth::Timestamp{2025, 12, 31, 23, 59, 58, 9999};
    f.errorFlags = 0x0130;
    f.velocityScaling = -4;
    f.status = synth::statusWord(0, 5, 2);
    f.pressure = 0x01ABCDEF;
    f.temperature = -123;
    f.pitch = -250;
    f.roll = 310;
    f.heading = 35999;
    f.battery = 121;
    f.soundSpeed = 14987;
    f.ensemble = 0x01020304;
    b.measurement(synth::kIdAverage, f);
    // A five-beam record in a four-beam file keeps beams 1 to 4.
    synth::MeasurementFields g = fields(0, 1, 5, 3);
    // The second argument 1 puts this record at minute 1, which is why lastTime below is 10:01:00.
    b.measurement(synth::kIdAverage, g);
    writeAll(raw, b.bytes);

    const ExtractRun r = extract(raw);
    ASSERT_TRUE(r.ok);
    // With one configuration record the split question is never asked.
    EXPECT_TRUE(r.prompts.empty());
    ASSERT_EQ(r.list.size(), 1u);
    const CDataFile& e = r.list.front();
    EXPECT_EQ(e.path, (dir / "deploy_A0.prf").string());
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.plan, 0);
    EXPECT_EQ(e.beamCount, 4);
    EXPECT_EQ(e.firstTime, CSystemTime(2025, 12, 31, 23, 59, 58, 999));
    // lastTime is the last record's time even though it is earlier than firstTime: the entry
    // follows record order, not the earliest and latest times.
    EXPECT_EQ(e.lastTime, CSystemTime(2025, 3, 1, 10, 1, 0, 0));
    // The default Config creates only the averaged plan-0 file, and the raw file stays beside it.
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"deploy.kelpa", "deploy_A0.prf"}));

    const PlanFileContent c = readPlanFile(e.path);
    ASSERT_TRUE(c.wellFormed);
    EXPECT_EQ(c.header, expectedHeader(cfg.text(), 0x10, 0, kKindAveraged));
    EXPECT_EQ(c.textRecord, textRecord);
    ASSERT_EQ(c.records.size(), 2u);

    // First record, field by field.
    std::vector<uint8_t> want(104, 0);
    // Hand-built four-beam record of 104 bytes; every byte not set below stays zero.
    want[0] = 0xA5;
    want[1] = 0x2B;
    writeU16(&want[2], 52);
    // Six clock bytes built from f.time; the sub-second part goes separately into bytes 10-11.
    const uint8_t clock[6] = {0x59, 0x58, 0x31, 0x23, 0x25, 0x12};
    std::copy(clock, clock + 6, want.begin() + 4);
    writeU16(&want[10], 999);
    writeU16(&want[12], 14); // 8 for bits 8-15, 2 for bit 4, 4 for bit 5
    writeU16(&want[14], 121);
    writeU16(&want[16], 14987);
    writeU16(&want[18], 35999);
    writeI16(&want[20], -250);
    writeI16(&want[22], 310);
    want[24] = 0xAB;
    want[25] = 0x01 | 0x02 | 0x20; // looking down, 0.1 mm/s, wake-up state 2
    writeU16(&want[26], 0xCDEF);
    writeI16(&want[28], -123);
    writeU32(&want[30], 0x01020304);
    // Bytes 34 and 35 hold 4 and 3, and the 12 velocities from byte 54 are 4 times 3. Amplitudes
    // start at byte 78 and correlations at byte 90.
    want[34] = 4;
    want[35] = 3;
    for (int i = 0; i < 12; ++i) {
        writeI16(&want[54 + 2 * i], f.velocity[i]);
        want[78 + i] = f.amplitude[i];
        want[90 + i] = f.correlation[i];
    }
    // The checksum covers the 51 16-bit words (102 bytes) before it and fills the last two bytes.
    // Using RecordChecksumWords here ties the expectation to that function.
    writeU16(&want[102], RecordChecksumWords(want.data(), 51));
    EXPECT_EQ(c.records[0], want);

    // Second record: five beams in the beam field, blocks of four beams.
    const std::vector<uint8_t>& r2 = c.records[1];
    // 116 bytes, 12 more than the four-beam record, although only the first four beams' blocks are
    // checked.
    ASSERT_EQ(r2.size(), 116u);
    EXPECT_EQ(r2[34], 5);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(readI16(&r2[54 + 2 * i]), g.velocity[i]);
        EXPECT_EQ(r2[78 + i], g.amplitude[i]);
        EXPECT_EQ(r2[90 + i], g.correlation[i]);
    }
    // The 12 bytes from byte 102, after the last copied block, stay zero.
    for (size_t i = 102; i < 114; ++i) EXPECT_EQ(r2[i], 0) << i;
}

// Five-beam head with the alternate plan and bursts in both plans. Each record must land in the
// file of its plan and kind, and averaged records of both plans must also land in the merged _AA
// file.
TEST(Extract, RecordsAreRoutedByPlanAndKind) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "r.kelpa";
    Config cfg;
    cfg.headBeams = 5;
    cfg.avgBeams = 5;
    cfg.burstBeams = 5;
    cfg.alternate = true;
    cfg.bursts0 = cfg.bursts1 = true;
    RawBuilder b;
    // Text identifier 0x12, checked below through header byte 10.
    b.text(cfg.text(), 0x12);
    b.measurement(synth::kIdAverage, fields(0, 0, 5));
    b.measurement(synth::kIdAverage, fields(1, 1, 5));
    b.measurement(synth::kIdBurst, fields(0, 2, 4));
    b.measurement(synth::kIdBurst, fields(1, 3, 4));
    b.measurement(synth::kIdInterleaved, fields(0, 4, 1));
    b.measurement(synth::kIdInterleaved, fields(1, 5, 1));
    b.measurement(synth::kIdAverage, fields(0, 6, 5));
    writeAll(raw, b.bytes);

    const ExtractRun r = extract(raw);
    ASSERT_TRUE(r.ok);
    struct Want {
        const char* name;
        int kind, plan, beams;
        std::vector<int> minutes;
    };
    // fields' second argument sets the minute, and records carry minute+1 in the 32-bit field at
    // byte 30. Files hold 4 beams for averaged and burst records and 1 for interleaved, whatever
    // the configuration says.
    const Want wants[] = {
        {"r_AA.prf", 0, 0, 4, {0, 1, 6}}, {"r_A0.prf", 0, 0, 4, {0, 6}}, {"r_A1.prf", 0, 1, 4, {1}},
        {"r_B0.prf", 1, 0, 4, {2}},       {"r_B1.prf", 1, 1, 4, {3}},    {"r_I0.prf", 2, 0, 1, {4}},
        {"r_I1.prf", 2, 1, 1, {5}},
    };
    ASSERT_EQ(r.list.size(), std::size(wants));
    for (const auto& w : wants) {
        SCOPED_TRACE(w.name);
        const CDataFile* e = findEntry(r.list, dir / w.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, w.kind);
        EXPECT_EQ(e->plan, w.plan);
        EXPECT_EQ(e->beamCount, w.beams);
        const PlanFileContent c = readPlanFile(dir / w.name);
        ASSERT_TRUE(c.wellFormed);
        EXPECT_EQ(c.header[10], 'A'); // text record 0x12
        ASSERT_EQ(c.records.size(), w.minutes.size());
        for (size_t i = 0; i < w.minutes.size(); ++i)
            EXPECT_EQ(readU32(c.records[i].data() + 30), static_cast<uint32_t>(w.minutes[i] + 1));
        // Burst and interleaved entries carry 16 samples and the interval of their plan: 600 s for
        // plan 0, 1200 s for plan 1.
        if (w.kind != 0) {
            EXPECT_EQ(e->samples, 16);
            EXPECT_EQ(e->interval, w.plan ? 1200 : 600);
        }
    }
    // The merged file carries plan 0's averaged header.
    EXPECT_EQ(readPlanFile(dir / "r_AA.prf").header, readPlanFile(dir / "r_A0.prf").header);
}

// alternate=true also creates plan 1's averaged file, but no record reaches it, so it is deleted
// at the end and not listed.
TEST(Extract, FilesWithoutRecordsAreDeletedAtTheEnd) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "alt.kelpa";
    Config cfg;
    cfg.alternate = true;
    RawBuilder b;
    b.text(cfg.text());
    b.measurement(synth::kIdAverage, fields(0, 0));
    writeAll(raw, b.bytes);
    const ExtractRun r = extract(raw);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.list.size(), 1u);
    EXPECT_EQ(r.list.front().path, (dir / "alt_A0.prf").string());
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"alt.kelpa", "alt_A0.prf"}));
}

// Three configuration records, the first followed by no data. Only one question is asked, and the
// answer decides between one file and one file per segment.
TEST(Extract, SegmentsAreSplitOnlyWhenTheUserSaysSo) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "s.kelpa";
    const Config cfg;
    RawBuilder b;
    b.text(cfg.text());
    b.text(cfg.text()); // a segment without data
    b.measurement(synth::kIdAverage, fields(0, 10));
    b.text(cfg.text());
    b.measurement(synth::kIdAverage, fields(0, 20));
    b.measurement(synth::kIdAverage, fields(0, 21));
    writeAll(raw, b.bytes);

    {
        // Answer no: all three records go into s_A0.prf and no numbered file appears.
        const ExtractRun r = extract(raw, {false});
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.prompts.size(), 1u); // asked once, at the second configuration
        EXPECT_EQ(r.prompts[0].text, kSplitQuestion);
        EXPECT_TRUE(r.prompts[0].question);
        ASSERT_EQ(r.list.size(), 1u);
        const PlanFileContent c = readPlanFile(dir / "s_A0.prf");
        ASSERT_TRUE(c.wellFormed);
        EXPECT_EQ(c.records.size(), 3u);
        EXPECT_FALSE(fs::exists(dir / "s1_A0.prf"));
    }
    // Removes the unsplit output so the second run starts with only the raw file.
    for (const auto& name : {"s_A0.prf"}) fs::remove(dir / name);
    {
        // Answer yes: the files are named s_, s1_ and s2_ by segment index.
        const ExtractRun r = extract(raw, {true});
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.prompts.size(), 1u);
        ASSERT_EQ(r.list.size(), 3u);
        // The first segment's file is listed although it received nothing.
        const CDataFile* s0 = findEntry(r.list, dir / "s_A0.prf");
        ASSERT_NE(s0, nullptr);
        // A file that received no record has null first and last times.
        EXPECT_TRUE(s0->firstTime.IsNull());
        EXPECT_TRUE(s0->lastTime.IsNull());
        EXPECT_TRUE(readPlanFile(dir / "s_A0.prf").records.empty());
        const CDataFile* s1 = findEntry(r.list, dir / "s1_A0.prf");
        ASSERT_NE(s1, nullptr);
        EXPECT_EQ(s1->firstTime, CSystemTime(2025, 3, 1, 10, 10, 0));
        EXPECT_EQ(s1->lastTime, CSystemTime(2025, 3, 1, 10, 10, 0));
        const CDataFile* s2 = findEntry(r.list, dir / "s2_A0.prf");
        ASSERT_NE(s2, nullptr);
        EXPECT_EQ(s2->firstTime, CSystemTime(2025, 3, 1, 10, 20, 0));
        EXPECT_EQ(s2->lastTime, CSystemTime(2025, 3, 1, 10, 21, 0));
        EXPECT_EQ(readPlanFile(dir / "s2_A0.prf").records.size(), 2u);
    }
}

// Output that cannot be written: nothing of the run keeps a final name, earlier files stay.
TEST(Extract, FileErrorsStopTheExtraction) {
    // Stands for an earlier extraction's output; it must survive a failed run unchanged.
    const std::vector<uint8_t> earlier = {1, 2, 3, 4, 5};
    {
        testsupport::TempDir dir;
        const fs::path raw = dir / "x.kelpa";
        Config c;
        c.bursts0 = true;
        RawBuilder b;
        b.text(c.text());
        b.measurement(synth::kIdAverage, fields(0, 0));
        writeAll(raw, b.bytes);
        writeAll(dir / "x_A0.prf", earlier);
        fs::create_directory(dir / "x_B0.prf");  // a folder in the way of a plan file
        const ExtractRun r = extract(raw);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.list.empty());
        // The error comes as one message, not a question: the raw path, a carriage return, then
        // the system's error text.
        ASSERT_EQ(r.prompts.size(), 1u);
        EXPECT_EQ(r.prompts[0].text, raw.string() + "\rIs a directory");
        EXPECT_FALSE(r.prompts[0].question);
        // No partial or temporary file remains, and x_B0.prf is still the folder.
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"x.kelpa", "x_A0.prf", "x_B0.prf"}));
        EXPECT_EQ(readAll(dir / "x_A0.prf"), earlier);
    }
    // Writing fails while the files are being kept at a stray record: the file-size limit lets
    // the first segment's file through, not the second's.
    {
        testsupport::TempDir dir;
        const fs::path raw = dir / "x.kelpa";
        const Config avgOnly;
        RawBuilder b;
        b.text(avgOnly.text());
        b.measurement(synth::kIdAverage, fields(0, 0));
        b.text(avgOnly.text());
        // Minutes 1 to 39 go into the second segment's file, making it much larger than the first.
        for (int m = 1; m < 40; ++m) b.measurement(synth::kIdAverage, fields(0, m));
        // A plan-1 record in an averaged-only configuration is stray; the converter then keeps the
        // files written so far, and that is where writing fails.
        b.measurement(synth::kIdAverage, fields(1, 40));
        writeAll(raw, b.bytes);
        writeAll(dir / "x_A0.prf", earlier);
        writeAll(dir / "x1_A0.prf", earlier);

        ExtractRun r;
        {
            // While limit lives, writes past 4096 bytes fail with EFBIG, as the expected message
            // below shows. If ok() is false the limit could not be set, and the test stops.
            testsupport::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.ok());
            // Runs in the inner scope so the limit is lifted before the test reads and compares
            // files.
            r = extract(raw, {true});
        }

        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.list.empty());
        // Two prompts: the split question, answered yes, then the EFBIG error.
        ASSERT_EQ(r.prompts.size(), 2u);
        EXPECT_EQ(r.prompts[1].text, raw.string() + "\r" + std::system_category().message(EFBIG));
        // Neither file got its final name: both earlier files keep their bytes and no new name
        // appears.
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"x.kelpa", "x_A0.prf", "x1_A0.prf"}));
        EXPECT_EQ(readAll(dir / "x_A0.prf"), earlier);
        EXPECT_EQ(readAll(dir / "x1_A0.prf"), earlier);
    }
}

// A measurement record for a file the configuration did not create stops the extraction: every
// file written up to it keeps its final name, as a complete extraction of the raw file cut before
// that record writes it; nothing is listed, and the message says what the record was.
TEST(Extract, StrayRecordStopsAndKeepsWhatWasWritten) {
    const Config avgOnly;
    Config withAlternate;
    withAlternate.alternate = true;
    Config withBursts;
    withBursts.bursts0 = true;
    // Shared start of the reason for alternate-plan records; each case appends its own ending.
    const std::string alternate = "a measurement record of the alternate plan, which ";
    struct Case {
        const char* name;
        // Builds the raw file; returns the offset of the stray record (the file's size when none).
        std::function<size_t(RawBuilder&)> build;
        // Answer given to the split question.
        bool split;
        int strayMinute;  // -1: no stop
        // Text that follows " is " in the message; empty means the record comes before any
        // configuration record.
        std::string what;
        std::vector<std::pair<std::string, std::vector<int>>> kept;  // in the order written: minutes of the records
    };
    // Alternate-plan record in a file whose configuration has no second plan, in its second segment.
    auto strayAlternate = [&](RawBuilder& b) {
        b.text(avgOnly.text());
        b.measurement(synth::kIdAverage, fields(0, 0));
        b.measurement(synth::kIdAverage, fields(0, 1));
        b.text(avgOnly.text());
        b.measurement(synth::kIdAverage, fields(0, 2));
        const size_t stray = b.bytes.size();
        // Split, this stray record ends x1_A0.prf at minute 2; unsplit, x_A0.prf already holds
        // minutes 0 to 2. Minute 4 after it is never written.
        b.measurement(synth::kIdAverage, fields(1, 3));
        b.measurement(synth::kIdAverage, fields(0, 4));
        return stray;
    };
    // The second segment enables the alternate plan.
    auto laterAlternate = [&](RawBuilder& b) {
        b.text(avgOnly.text());
        b.measurement(synth::kIdAverage, fields(0, 0));
        // Split, this segment's own configuration enables plan 1, so the plan-1 record is not
        // stray and goes to x1_A1.prf. Unsplit, only the first segment's configuration counts, and
        // the record stops the run.
        b.text(withAlternate.text());
        b.measurement(synth::kIdAverage, fields(0, 1));
        const size_t stray = b.bytes.size();
        b.measurement(synth::kIdAverage, fields(1, 2));
        b.measurement(synth::kIdAverage, fields(0, 3));
        return stray;
    };
    const Case cases[] = {
        {"alternate record, split", strayAlternate, true, 3, alternate + "this configuration does not enable.",
         {{"x_A0.prf", {0, 1}}, {"x1_A0.prf", {2}}}},
        {"alternate record, not split", strayAlternate, false, 3,
         alternate + "the configuration of the first segment (not split) does not enable.",
         {{"x_A0.prf", {0, 1, 2}}}},
        {"later segment enables the alternate plan, not split", laterAlternate, false, 2,
         alternate + "the configuration of the first segment (not split) does not enable.", {{"x_A0.prf", {0, 1}}}},
        {"later segment enables the alternate plan, split", laterAlternate, true, -1, "",
         {{"x_A0.prf", {0}}, {"x1_A0.prf", {1, 3}}, {"x1_A1.prf", {2}}}},
        {"bursts of a plan without bursts",
         [&](RawBuilder& b) {
             b.text(avgOnly.text());
             b.measurement(synth::kIdAverage, fields(0, 0));
             const size_t stray = b.bytes.size();
             b.measurement(synth::kIdBurst, fields(0, 1));
             return stray;
         },
         false, 1, "a measurement record of bursts of the main plan, which this configuration does not record.",
         {{"x_A0.prf", {0}}}},
        // A file that has received nothing yet is kept too: it is a whole plan file.
        {"alternate record while the burst file is still empty",
         [&](RawBuilder& b) {
             b.text(withBursts.text());
             b.measurement(synth::kIdAverage, fields(0, 0));
             const size_t stray = b.bytes.size();
             b.measurement(synth::kIdAverage, fields(1, 1));
             return stray;
         },
         false, 1, alternate + "this configuration does not enable.", {{"x_A0.prf", {0}}, {"x_B0.prf", {}}}},
        {"record before the first configuration",
         [&](RawBuilder& b) {
             b.measurement(synth::kIdAverage, fields(0, 0));
             b.text(avgOnly.text());
             return size_t{0};
         },
         false, 0, "", {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        testsupport::TempDir dir;
        const fs::path raw = dir / "x.kelpa";
        RawBuilder b;
        // For cases that never stop, the comma expression runs build and then takes the whole
        // file's size, so the clean run extracts the same bytes.
        const size_t stray = k.strayMinute < 0 ? (k.build(b), b.bytes.size()) : k.build(b);
        writeAll(raw, b.bytes);
        // An earlier extraction's file of a kept name is replaced; of another name, left alone.
        writeAll(dir / "x_A0.prf", {1, 2, 3});
        // No case writes x_I0.prf, so it must keep its bytes.
        writeAll(dir / "x_I0.prf", {1, 2, 3});
        const ExtractRun r = extract(raw, {k.split});

        // What a complete extraction of the raw file up to the stray record writes.
        testsupport::TempDir cleanDir;
        // The raw file cut at the stray record, in its own folder so its outputs don't mix with
        // the run under test.
        writeAll(cleanDir / "x.kelpa", std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + static_cast<long>(stray)));
        const ExtractRun clean = extract(cleanDir / "x.kelpa", {k.split});
        // When the stray record comes first the cut is empty, and that extraction succeeds with no
        // files.
        ASSERT_TRUE(clean.ok);

        std::set<std::string> want = {"x.kelpa", "x_I0.prf"};
        for (const auto& [name, minutes] : k.kept) want.insert(name);
        if (k.kept.empty()) want.insert("x_A0.prf");  // nothing written: the earlier file stays
        EXPECT_EQ(filesIn(dir.path()), want);
        EXPECT_EQ(readAll(dir / "x_I0.prf"), (std::vector<uint8_t>{1, 2, 3}));
        // Each kept file must be well formed and hold exactly the listed minutes in order. With
        // records, it must equal the clean run's file byte for byte. The only empty kept file is
        // the withBursts burst file, hence the header built from that configuration, plan 0, kind
        // 1.
        for (const auto& [name, minutes] : k.kept) {
            SCOPED_TRACE(name);
            const PlanFileContent c = readPlanFile(dir / name);
            ASSERT_TRUE(c.wellFormed);
            std::vector<int> got;
            // Undoes the +1 of the field at byte 30 to recover each record's minute.
            for (const auto& rec : c.records) got.push_back(static_cast<int>(readU32(rec.data() + 30)) - 1);
            EXPECT_EQ(got, minutes);
            // An empty file is deleted at the end of a complete extraction; its header is the same.
            if (minutes.empty())
                EXPECT_EQ(c.header, expectedHeader(withBursts.text(), 0x10, 0, 1));
            else
                EXPECT_EQ(readAll(dir / name), readAll(cleanDir / name));
        }

        // Cases with no stray record succeed and list exactly the kept files.
        if (k.strayMinute < 0) {
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.list.size(), k.kept.size());
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.list.empty());
        ASSERT_FALSE(r.prompts.empty());
        const auto& message = r.prompts.back();
        EXPECT_FALSE(message.question);
        // Expected message: raw path, the stray record's formatted time and the reason. Then the
        // stop sentence, worded for none, one or several files, and the kept names, one per line
        // in the order written.
        std::string text = raw.string() + "\rThe measurement record of " +
                           CSystemTime(2025, 3, 1, 10, k.strayMinute, 0).Format();
        text += k.what.empty() ? " comes before the first configuration record." : " is " + k.what;
        text += "\rThe extraction stopped at this record; ";
        if (k.kept.empty()) {
            text += "no plan file was written.";
        } else {
            text += k.kept.size() == 1 ? "the plan file written up to it is kept:"
                                       : "the " + std::to_string(k.kept.size()) + " plan files written up to it are kept:";
            for (const auto& [name, minutes] : k.kept) text += "\r" + name;
        }
        EXPECT_EQ(message.text, text);
    }
}

TEST(Extract, MissingRawFileAndFilesWithoutConfiguration) {
    testsupport::TempDir dir;
    {
        // A missing raw file fails with one message: the path and the system's error text.
        const ExtractRun r = extract(dir / "none.kelpa");
        EXPECT_FALSE(r.ok);
        ASSERT_EQ(r.prompts.size(), 1u);
        EXPECT_EQ(r.prompts[0].text, (dir / "none.kelpa").string() + "\rNo such file or directory");
    }
    // Empty, garbage only, and a cut-short configuration record: nothing to extract.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        std::vector<uint8_t>(5000, 0xA5),
        [] {
            RawBuilder b;
            b.text(Config{}.text());
            // Dropping the last 3 bytes leaves a configuration record that cannot be read whole.
            b.bytes.resize(b.bytes.size() - 3);
            return b.bytes;
        }(),
    };
    // Each input succeeds with no files and no prompts, and progress still runs from 0 to 100. The
    // garbage input is 5000 copies of 0xA5, the first byte of the record laid out in the first
    // test.
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        testsupport::TempDir d;
        writeAll(d / "e.kelpa", inputs[i]);
        const ExtractRun r = extract(d / "e.kelpa");
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.list.empty());
        EXPECT_TRUE(r.prompts.empty());
        EXPECT_EQ(filesIn(d.path()), std::set<std::string>{"e.kelpa"});
        ASSERT_FALSE(r.progress.empty());
        EXPECT_EQ(r.progress.front(), 0);
        EXPECT_EQ(r.progress.back(), 100);
    }
}

namespace {

// Every intact measurement record of a synthetic file, in the order the generator wrote it,
// must appear in the plan file of its segment, plan and kind (and averaged ones in the merged
// file); headers and text records must be those of the segment.
void checkAgainstGenerator(const std::string& scenario, bool split) {
    SCOPED_TRACE(scenario);
    testsupport::TempDir dir;
    const fs::path raw = dir / (scenario + ".kelpa");
    synth::Deployment d = synth::scenario(scenario, 7);
    struct Text {
        std::vector<uint8_t> bytes;
    };
    std::vector<Text> texts;
    struct Rec {
        size_t segment;
        int plan, kind;
        std::string time;
        uint32_t ensemble;
        unsigned beams, cells;
    };
    std::vector<Rec> recs;
    // The callback sees each record as it is written. Text records (kind below zero) are kept as
    // raw bytes, one per segment, and damaged measurement records are left out because extraction
    // must drop them.
    const synth::Summary s = synth::writeRawFile(raw, d, [&](const synth::WrittenRecord& w) {
        if (w.kind < 0) texts.push_back({std::vector<uint8_t>(w.bytes, w.bytes + w.size)});
        else if (!w.damaged) recs.push_back({w.segment, w.plan, w.kind, w.time.iso(), w.ensemble, w.beams, w.cells});
    });
    ASSERT_TRUE(s.ok) << s.error;

    // One answer is queued; it is used only when the file has more than one segment, the only case
    // in which the question is asked.
    const ExtractRun r = extract(raw, std::vector<bool>(1, split));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.prompts.size(), texts.size() > 1 ? 1u : 0u);
    // Progress must never go down, and must start at 0 and end at 100.
    for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_LE(r.progress[i - 1], r.progress[i]);
    EXPECT_EQ(r.progress.front(), 0);
    EXPECT_EQ(r.progress.back(), 100);

    // Configuration of each segment (texts overlay), and which files it creates.
    std::map<std::string, std::vector<const Rec*>> expected; // path -> records
    std::map<std::string, std::vector<uint8_t>> headers, textRecords;
    // One object parsed text after text without reset, so each segment's settings lie over the
    // earlier ones. textIdentifier12 is set by hand because parsing never sets it.
    CKelpaConfig config;
    std::string cumulative;
    std::vector<CKelpaConfig> configs;
    for (size_t seg = 0; seg < texts.size(); ++seg) {
        std::string text;
        uint8_t id = 0;
        ASSERT_TRUE(ExtractRecordText(texts[seg].bytes.data(), text, &id));
        config.Parse(text);
        config.textIdentifier12 = id == 0x12;
        configs.push_back(config);
        // Unsplit, files come from the first segment's configuration only.
        if (seg > 0 && !split) continue;
        for (int p = 0; p < config.PlanCount(); ++p)
            for (int kind = 0; kind < 3; ++kind) {
                PlanHeader h;
                // Interleaved files (kind 2) exist only for plans whose bursts use the vertical
                // beam, and any plan and kind that BuildPlanHeader rejects gets no file.
                if (kind == 2 && !config.BurstUsesVerticalBeam(p)) continue;
                if (!BuildPlanHeader(config, p, kind, h, kDeployment)) continue;
                const std::string path = CFileConverter::PlanFileName(raw.string(), static_cast<int>(seg), p, kind);
                headers[path].assign(h.bytes.begin(), h.bytes.end());
                textRecords[path] = texts[seg].bytes;
                // Creates the entry even with no records, so a file that receives nothing is still
                // checked: deleted or listed empty.
                expected[path];
                // The merged averaged file, named with plan -1, exists only when both plans record
                // bursts, and it carries plan 0's averaged header.
                if (kind == 0 && p == 0 && config.PlanCount() == 2 && config.plan[0].burstEnabled &&
                    config.plan[1].burstEnabled) {
                    const std::string merged = CFileConverter::PlanFileName(raw.string(), static_cast<int>(seg), -1, 0);
                    headers[merged].assign(h.bytes.begin(), h.bytes.end());
                    textRecords[merged] = texts[seg].bytes;
                    expected[merged];
                }
            }
    }
    for (const Rec& rec : recs) {
        // Unsplit, every record maps to segment 0's file names.
        const int seg = split ? static_cast<int>(rec.segment) : 0;
        expected[CFileConverter::PlanFileName(raw.string(), seg, rec.plan, rec.kind)].push_back(&rec);
        const std::string merged = CFileConverter::PlanFileName(raw.string(), seg, -1, 0);
        // Averaged records also go to the merged file, but only where that segment has one.
        if (rec.kind == 0 && headers.count(merged)) expected[merged].push_back(&rec);
    }

    size_t listed = 0;
    // Only the last segment's empty files are deleted at the end; earlier segments' empty files
    // stay listed.
    const int lastSegment = split ? static_cast<int>(texts.size()) - 1 : 0;
    for (const auto& [path, want] : expected) {
        SCOPED_TRACE(path);
        const CDataFile* e = findEntry(r.list, path);
        // Merged files are never deleted, even when empty.
        const bool merged = path.size() > 7 && path.compare(path.size() - 7, 7, "_AA.prf") == 0;
        // Matches the last segment's names: scenario, then its index, then "_"; or scenario then
        // "_" when the last segment is 0. Unsplit, this covers every file.
        const bool inLast = path.find(scenario + (lastSegment > 0 ? std::to_string(lastSegment) : "") + "_") !=
                            std::string::npos;
        if (want.empty() && inLast && !merged) {
            EXPECT_EQ(e, nullptr);
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        ASSERT_NE(e, nullptr);
        ++listed;
        const PlanFileContent c = readPlanFile(path);
        ASSERT_TRUE(c.wellFormed);
        EXPECT_EQ(c.header, headers[path]);
        EXPECT_EQ(c.textRecord, textRecords[path]);
        ASSERT_EQ(c.records.size(), want.size());
        // The file's beam count, read from the header at 272 + 18, must match the entry.
        const int fileBeams = readU16(c.header.data() + 272 + 18);
        EXPECT_EQ(e->beamCount, fileBeams);
        for (size_t i = 0; i < want.size(); ++i) {
            const std::vector<uint8_t>& rec = c.records[i];
            EXPECT_EQ(recordIso(rec), want[i]->time) << i;
            EXPECT_EQ(readU32(rec.data() + 30), want[i]->ensemble) << i;
            // The beam byte holds the larger of the record's beams and the file's. The cell count
            // is split between byte 35 (low) and byte 52 (high).
            EXPECT_EQ(rec[34], std::max<unsigned>(want[i]->beams, static_cast<unsigned>(fileBeams))) << i;
            EXPECT_EQ(rec[35] | (rec[52] << 8), static_cast<int>(want[i]->cells)) << i;
        }
        if (!want.empty()) {
            EXPECT_EQ(e->firstTime.ToIso8601(true), want.front()->time);
            EXPECT_EQ(e->lastTime.ToIso8601(true), want.back()->time);
        }
    }
    // Every listed file was checked above, so nothing extra is listed.
    EXPECT_EQ(r.list.size(), listed);
}

} // namespace

// Each scenario is split; demo also runs unsplit to check that segments merge into the first
// segment's files.
TEST(Extract, MatchesTheGeneratorOnSyntheticFiles) {
    for (const char* s : {"tiny", "damaged", "vertical", "threebeam", "multisegment", "demo"})
        checkAgainstGenerator(s, true);
    checkAgainstGenerator("demo", false);
}

TEST(Extract, UnsplitSegmentsNeedTheFirstSegmentsFiles) {
    // The last segment records bursts, the first does not: without splitting they have
    // nowhere to go, and what came before them is kept.
    testsupport::TempDir dir;
    const fs::path raw = dir / "m.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("multisegment", 1)).ok);
    const ExtractRun r = extract(raw, {false});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.list.empty());
    // The split question, answered no, then the stop message about the burst record.
    ASSERT_EQ(r.prompts.size(), 2u);
    EXPECT_EQ(r.prompts[0].text, kSplitQuestion);
    EXPECT_NE(r.prompts[1].text.find("is a measurement record of bursts of the main plan, which the configuration "
                                     "of the first segment (not split) does not record."),
              std::string::npos)
        << r.prompts[1].text;
    const PlanFileContent c = readPlanFile(dir / "m_A0.prf");
    ASSERT_TRUE(c.wellFormed);
    // The records before the stray burst record stay in m_A0.prf.
    EXPECT_FALSE(c.records.empty());
}

TEST(Extract, ThreeBeamHeadWithoutMatricesGetsAMatrixFromBeamAngles) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "t.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("threebeam", 1)).ok);
    const ExtractRun r = extract(raw);
    ASSERT_TRUE(r.ok);
    const PlanFileContent c = readPlanFile(dir / "t_A0.prf");
    ASSERT_TRUE(c.wellFormed);
    // The header's 16-bit value at 48 + 220 is 3 for this three-beam head.
    EXPECT_EQ(readU16(c.header.data() + 48 + 220), 3);
    EXPECT_NE(readI16(c.header.data() + 48 + 30), 0);        // element (1,1)
    // The seven values after element 8, from offset 48 + 30, must all be zero.
    for (int i = 9; i < 16; ++i) EXPECT_EQ(readI16(c.header.data() + 48 + 30 + 2 * i), 0) << i;
}

TEST(Extract, CorruptedInputNeverYieldsMalformedPlanFiles) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "c.kelpa";
    synth::Deployment d = synth::scenario("tiny", 5);
    ASSERT_TRUE(synth::writeRawFile(raw, d).ok);
    const std::vector<uint8_t> clean = readAll(raw);
    // Three damage patterns, each applied to a fresh copy of the clean file.
    for (size_t stride : {97u, 389u, 1201u}) {
        SCOPED_TRACE(stride);
        std::vector<uint8_t> bytes = clean;
        // XOR with a value that depends on the position, so damaged bytes differ from each other.
        for (size_t i = stride; i < bytes.size(); i += stride) bytes[i] ^= static_cast<uint8_t>(i * 31 + 7);
        writeAll(raw, bytes);
        // The result and the prompts are not checked; each listed file only has to read as a
        // well-formed plan file.
        const ExtractRun r = extract(raw);
        for (const auto& e : r.list) {
            const PlanFileContent c = readPlanFile(e.path);
            EXPECT_TRUE(c.wellFormed) << e.path;
        }
        // Removes every output except the raw file, so the next stride starts clean and no stale
        // file is read.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path() != raw) fs::remove(entry.path());
    }
}

/*
 * Runs the processing step end to end on plan files extracted from synthetic deployments and
 * checks the processed output byte by byte. Each test writes a raw file with the synth library and
 * extracts one plan file from it. It may then damage or widen that file before calling
 * RunProcessing through the fixture, and it walks the output with processedPairs. Expected
 * processed records are rebuilt separately: the test reads the measurement records directly
 * through directInfo and directInput, then calls the quality library and BuildProcessedRecord. The
 * fixture owns a temporary folder and a scripted prompter, so prompts raised during a run are
 * recorded rather than shown.
 */
#include "processing/processing_run.h"

#include <gtest/gtest.h>


#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/byte_io.h"
#include "files/file_converter.h"
#include "files/memory_buffer.h"
#include "files/pd_conf.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "flowqual/flowqual.h"
#include "platform/prompter.h"
#include "processing/processed_record.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "swellcore/swellcore.h"
#include "synth/synth.h"

using namespace processing;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, which later
// comparisons treat as ordinary content.
std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Truncates and overwrites the file, so damaged plans or stale processed files can be planted at
// an exact path.
void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Recomputes a record's checksum after the test edits it. The word count sits at byte 2, the
// checksum covers the first words-1 words, and it is stored in the last word. For a 20-word
// record, words 0..18 are summed and the result goes to bytes 38..39.
void seal(uint8_t* r) {
    const uint16_t words = files::readU16(r + 2);
    files::writeU16(r + 2 * words - 2, files::RecordChecksumWords(r, words - 1u));
}

// Uses the same layout as seal. A word count of 0 or 1 is rejected first, so the last-word offset
// can never fall before the start of the record.
bool checksumOk(const uint8_t* r) {
    const uint16_t words = files::readU16(r + 2);
    return words > 1 && files::RecordChecksumWords(r, words - 1u) == files::readU16(r + 2 * words - 2);
}

// Extracts a synthetic deployment and returns the plan file whose name ends in `suffix`.
fs::path extractPlan(const fs::path& dir, const synth::Deployment& d, const std::string& suffix) {
    const fs::path raw = dir / "fix.kelpa";
    // Every failure returns an empty path, and each test asserts against that before using the
    // result.
    if (!synth::writeRawFile(raw, d).ok) return {};
    files::CFileConverter conv;
    files::CDataFileList list;
    if (!conv.ExtractPlanFiles(raw.string(), list, {})) return {};
    for (const auto& e : list)
        if (e.path.size() >= suffix.size() && e.path.compare(e.path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return e.path;
    return {};
}

// Gives the length of the configuration text record that follows the 784-byte header: the 16-bit
// field four bytes into that record, plus 10. Processed files copy this record unchanged, so the
// same value also locates their first record pair.
size_t textRecordBytes(const std::vector<uint8_t>& plan) { return 10 + files::readU16(plan.data() + 784 + 4); }

// The 0x2B records of a plan file, in order.
std::vector<std::vector<uint8_t>> planProfiles(const std::vector<uint8_t>& plan) {
    std::vector<std::vector<uint8_t>> out;
    // The cursor starts at the first measurement record. The returned pointers point into plan, so
    // each record is copied out at once.
    files::CPdDataBuffer cursor(plan.data(), plan.size());
    for (const uint8_t* r = cursor.FirstRecord(files::kIdMeasurement); r; r = cursor.NextRecord())
        out.emplace_back(r, r + cursor.CurrentRecordSize());
    return out;
}

// Holds one measurement record and the processed record written right after it, both as owned
// copies.
struct ProcessedPair {
    std::vector<uint8_t> profile, processed;
};

// Walks a processed file strictly: header, text record, then 0x2B / 0x6A pairs back to back.
// Fails the test on anything else.
std::vector<ProcessedPair> processedPairs(const std::vector<uint8_t>& wpb, size_t textBytes) {
    std::vector<ProcessedPair> out;
    // Pairs begin right after the 784-byte header and the copied text record.
    size_t p = 784 + textBytes;
    while (p < wpb.size()) {
        ProcessedPair pair;
        for (uint8_t id : {files::kIdMeasurement, files::kIdProcessedProfile}) {
            // Each check both reports through EXPECT and stops the walk. A malformed file
            // therefore returns the pairs read so far instead of reading past the end.
            EXPECT_LE(p + 4, wpb.size());
            if (p + 4 > wpb.size()) return out;
            const size_t bytes = files::recordSizeBytes(&wpb[p]);
            EXPECT_EQ(wpb[p], 0xA5) << "at " << p;
            EXPECT_EQ(wpb[p + 1], id) << "at " << p;
            EXPECT_LE(p + bytes, wpb.size());
            // A size under 4 would leave p stuck and loop forever, and an overrun would read past
            // the buffer, so both end the walk.
            if (wpb[p] != 0xA5 || wpb[p + 1] != id || bytes < 4 || p + bytes > wpb.size()) return out;
            EXPECT_TRUE(checksumOk(&wpb[p])) << "at " << p;
            (id == files::kIdMeasurement ? pair.profile : pair.processed).assign(wpb.begin() + p, wpb.begin() + p + bytes);
            p += bytes;
        }
        out.push_back(std::move(pair));
    }
    return out;
}

// Library inputs built straight from the record bytes, independently of the run's own code.
CurrentDataInfo directInfo(const files::CPdConf& conf, int beams, int cells) {
    // Zero-initialised, so every field not set here reaches the library as zero.
    CurrentDataInfo info{};
    info.nCells = cells;
    info.nBeams = beams;
    info.frequency = static_cast<float>(files::readU16(conf.Head().data() + 6) * 1000.0);
    info.ampScaleCode = 16;
    info.coordSystem = files::readU16(conf.User().data() + 32);
    // Sixteen signed words from byte 30 of the head record form the transformation matrix, in
    // storage order.
    for (int k = 0; k < 16; ++k) info.transMatrix[k] = files::readI16(conf.Head().data() + 30 + 2 * k);
    info.slantAngle = static_cast<float>(conf.SlantAngleDeg());
    // Blanking is stored in centimetres and handed over in metres: 50 cm becomes 0.5.
    info.blankingDistance = static_cast<float>(conf.BlankingAlongBeamCm() * 0.01);
    info.cellSize = static_cast<float>(conf.CellSizeAlongBeam());
    return info;
}

void directInput(const uint8_t* r, unsigned planBeams, unsigned beams, unsigned cells, double pressureOffset,
                 CurrentQualityInput& in) {
    // The cell count is split into a low byte at 35 and a high byte at 52. For example, 0x2C and
    // 0x01 give 300 cells.
    const unsigned n = r[35] | (r[52] << 8);
    in.errorWord = files::readU16(r + 12);
    in.status = static_cast<float>(files::readU16(r + 30));
    in.battery = static_cast<float>(files::readU16(r + 14) * 0.1);
    in.soundSpeed = static_cast<float>(files::readU16(r + 16) * 0.1);
    in.heading = static_cast<float>(files::readU16(r + 18) * 0.01);
    in.pitch = static_cast<float>(files::readI16(r + 20) * 0.01);
    in.roll = static_cast<float>(files::readI16(r + 22) * 0.01);
    in.temperature = static_cast<float>(files::readI16(r + 28) * 0.01);
    // Pressure is a 24-bit count in thousandths: byte 24 supplies the top byte and the word at 26
    // the low 16 bits. Bytes 1 and 500 give (65536 + 500) × 0.001 = 66.036 before the offset is
    // added.
    in.pressure = static_cast<float>((r[24] * 65536.0 + files::readU16(r + 26)) * 0.001 + pressureOffset);
    in.downLooking = r[25] & 1;
    // Bit 1 of byte 25 marks velocities in 0.1 mm/s. They are divided by 10 with truncation toward
    // zero, so 1234 becomes 123 and -15 becomes -1.
    const bool tenth = (r[25] & 2) != 0;
    for (unsigned b = 0; b < beams; ++b)
        for (unsigned c = 0; c < cells; ++c) {
            // Velocities are laid out beam after beam, n cells per beam, two bytes per value.
            const int16_t v = files::readI16(r + 54 + 2 * (b * n + c));
            in.velocity[b][c] = tenth ? static_cast<int16_t>(v / 10) : v;
            // Amplitude bytes follow all planBeams velocity rows, and correlation bytes follow the
            // amplitudes. planBeams fixes these offsets even when fewer beams are copied out.
            in.amplitude[b][c] = r[54 + 2 * planBeams * n + b * n + c];
            in.correlation[b][c] = r[54 + 3 * planBeams * n + b * n + c];
        }
}

// Switches off all five screening checks and leaves the thresholds at their defaults, so stored
// velocities can be compared unchanged.
CProfProcParam allChecksOff() {
    CProfProcParam p;
    p.sideLobeOn = p.snrOn = p.echoSpikeOn = p.velocityVariationOn = p.correlationOn = false;
    return p;
}

// Each test gets its own temporary folder. Members are built in declaration order, so scoped
// installs prompts after prompts exists and removes it before prompts is destroyed.
class ProcessingRunTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    platform::ScriptedPrompter prompts;
    platform::ScopedPrompter scoped{prompts};

    // A default-constructed from or to leaves that end of the span open; the first time-window
    // case, which writes all 60 profiles, shows this.
    ProcessingRunResult run(const fs::path& plan, const CProfProcParam& prof = {}, const CWaveProcParam& wave = {},
                            files::CSystemTime from = {}, files::CSystemTime to = {}) {
        ProcessingRunRequest rq;
        rq.planPath = plan;
        rq.profParam = prof;
        rq.waveParam = wave;
        rq.from = from;
        rq.to = to;
        return RunProcessing(rq);
    }

    // Files in the fixture folder whose names mark them as temporary output.
    int leftoverTempFiles() const {
        // Counts names containing .part-, which marks an unfinished output file. Every finished
        // run, whether it succeeded or failed, must leave zero.
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().find(".part-") != std::string::npos) ++n;
        return n;
    }
};

} // namespace

// Header words, text record, record pairs and 0x6A contents against a direct library call, for
// an averaged 4-beam ENU file, a burst file (times with milliseconds) and a 3-beam XYZ file with
// an odd cell count (pad byte).
TEST_F(ProcessingRunTest, ProcessedFileMatchesDirectLibraryResults) {
    struct Case {
        const char* scenario;
        const char* suffix;
    };
    const Case cases[] = {{"tiny", "_A0.prf"}, {"tiny", "_B0.prf"}, {"threebeam", "_A0.prf"}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.scenario) + tc.suffix);
        const fs::path planPath = extractPlan(dir.path(), synth::scenario(tc.scenario, 3), tc.suffix);
        ASSERT_FALSE(planPath.empty());
        const auto plan = readFile(planPath);

        // The values carry fractional digits so that the stored integer fields reveal how each
        // value is scaled and truncated.
        CProfProcParam prof;
        prof.snrThreshold = 4.56;
        prof.echoSpikeThreshold = 12.34;
        prof.velocityVariationLimit = 3.0;
        prof.sideLobeFraction = prof.sideLobeFraction2 = 0.85;
        prof.compassOffset = -2.57;
        prof.pressureOffset = 1.2349;
        prof.correlationThreshold = 40;
        prof.removeTiltEffects = true;
        CWaveProcParam wave;
        wave.compassOffset = 7.5;
        wave.pressureOffset = 0.25;

        const auto r = run(planPath, prof, wave);
        ASSERT_TRUE(r.ok()) << ProcessingStatusText(r.status) << " " << r.errorText;
        EXPECT_EQ(r.processedPath, ProcessedFilePath(planPath));
        const auto wpb = readFile(r.processedPath);
        // More than the 784-byte header must be present before any offset into it is read.
        ASSERT_GT(wpb.size(), 784u);

        // Configuration records: the plan's up to byte 344 of the user record, so they pair.
        EXPECT_TRUE(ProcessedHeaderMatches(plan.data(), plan.size(), wpb.data(), wpb.size()));
        files::CPdConf stored;
        ASSERT_TRUE(stored.LoadFromPlanHeader(wpb.data(), wpb.size())) << "checksums of the stored records";
        const uint8_t* u = stored.User().data();
        // Fractions below the stored unit are dropped, not rounded: 4.56 in tenths becomes 45, a
        // side-lobe fraction of 0.85 becomes 85, 12.34 becomes 123 and 3.0 becomes 30.
        EXPECT_EQ(files::readU16(u + 344), 45);
        EXPECT_EQ(files::readU16(u + 346), 85);
        EXPECT_EQ(files::readU16(u + 350), 123);
        EXPECT_EQ(files::readU16(u + 352), 30);
        // The offsets processing applied, not the wave parameters' (which stay at 398 and 410).
        EXPECT_EQ(static_cast<int16_t>(files::readU16(u + 354)), -25);
        // The pressure offset 1.2349 in thousandths truncates to 1234, just as the compass offset
        // -2.57 in tenths truncated toward zero to -25.
        EXPECT_EQ(files::readU16(u + 356), 1234);
        EXPECT_EQ(files::readU16(u + 358) & 0x1FF, 0x1F2);
        EXPECT_EQ(files::readU16(u + 362), 40);
        // Wave offsets use the same scales: 7.5 in tenths is 75 and 0.25 in thousandths is 250.
        EXPECT_EQ(files::readU16(u + 398), 75);
        EXPECT_EQ(files::readU16(u + 410), 250);

        // Configuration text copied unchanged.
        const size_t text = textRecordBytes(plan);
        ASSERT_GE(wpb.size(), 784 + text);
        // The text record must be byte-identical in the plan and the processed file.
        EXPECT_TRUE(std::equal(plan.begin() + 784, plan.begin() + 784 + text, wpb.begin() + 784));

        const auto profiles = planProfiles(plan);
        const auto pairs = processedPairs(wpb, text);
        // With no time window, every plan profile must appear in the output.
        ASSERT_EQ(pairs.size(), profiles.size());
        EXPECT_EQ(r.profilesWritten, profiles.size());

        files::CPdConf conf;
        ASSERT_TRUE(conf.LoadFromPlanHeader(plan.data(), plan.size()));
        const unsigned B = conf.Beams();
        // Allocated once on the heap and reused for every profile of every case.
        auto in = std::make_unique<CurrentQualityInput>();
        auto flags = std::make_unique<CurrentQualityFlags>();
        auto res = std::make_unique<CurrentQualityResult>();
        const CurrentQualitySettings settings = ToCurrentQualitySettings(prof);
        bool sawMilliseconds = false;
        for (size_t k = 0; k < profiles.size(); ++k) {
            const auto& rec = profiles[k];
            EXPECT_EQ(pairs[k].profile, rec) << "profile " << k;
            const auto view = ProcessedProfileView::parse(pairs[k].processed.data(), pairs[k].processed.size());
            ASSERT_TRUE(view) << "profile " << k;
            EXPECT_TRUE(view->sameTimeAs(rec.data()));
            EXPECT_EQ(view->milliseconds(), files::readU16(rec.data() + 10));
            sawMilliseconds |= files::readU16(rec.data() + 10) != 0;

            // Recomputed for each record, since directInput and the view both depend on it.
            const unsigned n = rec[35] | (rec[52] << 8);
            ASSERT_EQ(view->beams(), B);
            ASSERT_EQ(view->cells(), n);
            const CurrentDataInfo info = directInfo(conf, static_cast<int>(B), static_cast<int>(n));
            // The data info is set before each quality call because the cell count is taken from
            // each record.
            PDSetCurrentDataInfo(&info);
            directInput(rec.data(), B, B, n, prof.pressureOffset, *in);
            FlowqualQuality(&settings, in.get(), flags.get(), res.get());
            ProcessedProfileSource src;
            src.beams = B;
            src.cells = n;
            // Beam rows in the library's result and flag arrays lie 256 entries apart, whatever
            // the cell count.
            src.beamStride = 256;
            src.velocity = &res->velocity[0][0];
            src.snr = &res->snr[0][0];
            src.beamFlags = &flags->beamFlags[0][0];
            src.speed = res->speed;
            src.direction = res->direction;
            src.distance = res->distance;
            src.cellFlags = flags->cellFlags;
            src.quality = res->quality;
            std::vector<uint8_t> expected;
            // Builds the record the run should have written from the same library output. Any
            // mismatch therefore lies in how the run gathers inputs or writes output.
            ASSERT_TRUE(BuildProcessedRecord(rec.data(), src, expected));
            EXPECT_EQ(pairs[k].processed, expected) << "profile " << k;
        }
        // Burst records carry milliseconds; this guards that the burst case actually exercises
        // them.
        if (std::string(tc.suffix) == "_B0.prf") {
            EXPECT_TRUE(sawMilliseconds);
        }
        // Removes this case's output so the next case starts without an earlier processed file.
        fs::remove(r.processedPath);
    }
}

// Both ends of the span are included; a span beyond the data writes a header-only file.
TEST_F(ProcessingRunTest, TimeWindowSelectsProfiles) {
    const fs::path planPath = extractPlan(dir.path(), synth::scenario("tiny", 1), "_A0.prf");
    ASSERT_FALSE(planPath.empty());
    const auto plan = readFile(planPath);
    const auto profiles = planProfiles(plan);
    ASSERT_EQ(profiles.size(), 60u);  // one per minute from 00:00 to 00:59
    const files::CSystemTime t10(2025, 3, 1, 0, 10, 0), t20(2025, 3, 1, 0, 20, 0);
    const files::CSystemTime t20ms(2025, 3, 1, 0, 20, 0, 1), t20s1(2025, 3, 1, 0, 20, 1), later(2025, 3, 2);
    const files::CSystemTime t10ms(2025, 3, 1, 0, 10, 0, 999), t9ms(2025, 3, 1, 0, 9, 59, 999);
    struct Case {
        files::CSystemTime from, to;
        uint64_t written;
    };
    // The span selects whole seconds: a record within the second of From or To belongs to it.
    const Case cases[] = {
        {{}, {}, 60},     {t10, t20, 11}, {t10, {}, 50},  {{}, t10, 11},   {t20ms, {}, 40},
        {t20s1, {}, 39},  {{}, t10ms, 11}, {{}, t9ms, 10}, {later, {}, 0},
    };
    // There are 60 profiles, one at each whole minute from 00:00 to 00:59. t10..t20 keeps 10
    // through 20, which is 11 profiles. A From of 00:20:00.001 still keeps 00:20 (40 profiles),
    // while 00:20:01 drops it (39). A To of 00:09:59.999 keeps 00:00..00:09 (10).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.ToIso8601(true) + " .. " + c.to.ToIso8601(true));
        const auto r = run(planPath, {}, {}, c.from, c.to);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.profilesWritten, c.written);
        // These records are undamaged, so every profile not written must be counted as outside the
        // span.
        EXPECT_EQ(r.outsideSpan, 60 - c.written);
        const auto wpb = readFile(r.processedPath);
        const auto pairs = processedPairs(wpb, textRecordBytes(plan));
        ASSERT_EQ(pairs.size(), c.written);
        for (const auto& p : pairs) {
            const files::CSystemTime t = files::RecordTime(p.profile.data());
            EXPECT_TRUE(files::WithinSpan(t, c.from, c.to)) << t.ToIso8601(true);
        }
    }
}

// One-beam interleaved files cannot be screened: a message, no library call, nothing written.
TEST_F(ProcessingRunTest, RefusesPlanFilesWithFewerThanThreeBeams) {
    const fs::path planPath = extractPlan(dir.path(), synth::scenario("vertical", 1), "_I0.prf");
    ASSERT_FALSE(planPath.empty());
    const fs::path wpbPath = ProcessedFilePath(planPath);
    // Stale bytes that must survive the refused run unchanged.
    const std::vector<uint8_t> earlier = {1, 2, 3, 4, 5};
    writeFile(wpbPath, earlier);
    // Clears the wave library's call counters, so the zero below refers to this run alone.
    SwellcoreReset();

    const auto r = run(planPath);
    EXPECT_EQ(r.status, ProcessingStatus::TooFewBeams);
    EXPECT_EQ(r.beams, 1);
    ASSERT_EQ(prompts.entries().size(), 1u);
    EXPECT_EQ(prompts.entries()[0].text, TooFewBeamsText(1));
    EXPECT_EQ(SwellcoreInstrumentConfigCalls(), 0);
    EXPECT_EQ(readFile(wpbPath), earlier);
    EXPECT_EQ(leftoverTempFiles(), 0);
}

// A run that fails leaves the earlier processed file as it was and no temporary file behind;
// a successful run replaces it.
TEST_F(ProcessingRunTest, FailedRunKeepsEarlierProcessedFile) {
    const fs::path planPath = extractPlan(dir.path(), synth::scenario("tiny", 1), "_A0.prf");
    ASSERT_FALSE(planPath.empty());
    const fs::path wpbPath = ProcessedFilePath(planPath);
    // The first run produces the file that the failing runs must leave untouched.
    ASSERT_TRUE(run(planPath).ok());
    const auto earlier = readFile(wpbPath);
    ASSERT_GT(earlier.size(), 784u);

    // Writing fails part-way: the file-size limit stops the output after a few kilobytes.
    {
        CProfProcParam other;
        other.snrThreshold = 9.0;
        // Declared outside the inner block so the result outlives the size limit.
        ProcessingRunResult r;
        {
            // The limit holds only inside this block and is lifted before the files are read back.
            testsupport::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.ok());
            r = run(planPath, other);
        }
        EXPECT_EQ(r.status, ProcessingStatus::WriteFailed);
        EXPECT_FALSE(r.errorText.empty());
    }
    EXPECT_EQ(readFile(wpbPath), earlier);
    EXPECT_EQ(leftoverTempFiles(), 0);

    // A plan file whose configuration records are damaged.
    {
        auto bad = readFile(planPath);
        // Flips one byte inside the record at offset 272, so its stored checksum no longer
        // matches.
        bad[272 + 100] ^= 0xFF;
        const fs::path badPlan = dir / "bad_A0.prf";
        writeFile(badPlan, bad);
        const std::vector<uint8_t> badEarlier = {9, 9, 9};
        writeFile(ProcessedFilePath(badPlan), badEarlier);
        EXPECT_EQ(run(badPlan).status, ProcessingStatus::BadConfiguration);
        EXPECT_EQ(readFile(ProcessedFilePath(badPlan)), badEarlier);
    }
    // A missing plan file.
    EXPECT_EQ(run(dir / "missing_A0.prf").status, ProcessingStatus::MapFailed);
    EXPECT_FALSE(fs::exists(dir / "missing_A0.wpb"));
    EXPECT_EQ(leftoverTempFiles(), 0);

    // Success replaces the file.
    CProfProcParam other;
    other.snrThreshold = 9.0;
    ASSERT_TRUE(run(planPath, other).ok());
    const auto replaced = readFile(wpbPath);
    EXPECT_NE(replaced, earlier);
    // 9.0 in tenths gives 90 at byte 344 of the record at 272, unlike the default used by the
    // first run.
    EXPECT_EQ(files::readU16(replaced.data() + 272 + 344), 90);
}

// Records in 0.1 mm/s are screened and stored in mm/s.
TEST_F(ProcessingRunTest, TenthMillimetreVelocitiesBecomeMillimetres) {
    synth::Deployment d = synth::scenario("tiny", 5);
    // Makes the synthetic records carry the 0.1 mm/s flag, which is checked for each record below.
    d.instrument.velocityScaling = -4;
    const fs::path planPath = extractPlan(dir.path(), d, "_A0.prf");
    ASSERT_FALSE(planPath.empty());
    const auto plan = readFile(planPath);
    const auto r = run(planPath, allChecksOff());
    ASSERT_TRUE(r.ok());
    const auto pairs = processedPairs(readFile(r.processedPath), textRecordBytes(plan));
    ASSERT_EQ(pairs.size(), 60u);
    int large = 0;
    for (const auto& p : pairs) {
        ASSERT_TRUE(p.profile[25] & 2) << "fixture records carry 0.1 mm/s";
        const auto view = ProcessedProfileView::parse(p.processed.data(), p.processed.size());
        ASSERT_TRUE(view);
        const unsigned B = view->beams(), n = view->cells();
        for (unsigned b = 0; b < B; ++b)
            for (unsigned c = 0; c < n; ++c) {
                const int16_t stored = files::readI16(p.profile.data() + 54 + 2 * (b * n + c));
                // Integer division truncates toward zero, as in directInput: a stored 1234 becomes
                // 123.
                EXPECT_EQ(view->velocityRaw(b, c), stored / 10);
                // Counts magnitudes of 1000 or more, where the two units differ by at least 100
                // mm/s.
                large += std::abs(stored) >= 1000;
            }
        // ENU: speed from the mm/s components.
        for (unsigned c = 0; c < n; ++c) {
            const double e = view->velocityRaw(0, c), nn = view->velocityRaw(1, c);
            // Speed is in m/s from the first two beams' mm/s values. The tolerance allows about 1
            // mm/s of difference.
            EXPECT_NEAR(view->speed(c), std::hypot(e, nn) / 1000.0, 0.0011);
        }
    }
    EXPECT_GT(large, 0) << "the fixture should hold velocities that differ between the two units";
}

// Profiles of more than 256 cells: the first 256 are screened, the rest stored as rejected.
TEST_F(ProcessingRunTest, CellsBeyondTheLibraryLimitAreMarkedRejected) {
    synth::Deployment d = synth::scenario("tiny", 2);
    d.segments[0].plans[0].average.cells = 300;
    d.segments[0].plans[0].average.cellSize = 0.1;  // distances stay below the 65 m field limit
    d.segments[0].plans[0].average.blanking = 0.2;
    d.segments[0].durationSeconds = 600;
    const fs::path planPath = extractPlan(dir.path(), d, "_A0.prf");
    ASSERT_FALSE(planPath.empty());
    const auto plan = readFile(planPath);
    const auto r = run(planPath, allChecksOff());
    ASSERT_TRUE(r.ok());
    ASSERT_GT(r.profilesWritten, 0u);
    // Every profile has cells past 256, so every written profile counts as partly screened.
    EXPECT_EQ(r.partlyScreened, r.profilesWritten);
    const auto pairs = processedPairs(readFile(r.processedPath), textRecordBytes(plan));
    ASSERT_EQ(pairs.size(), r.profilesWritten);
    for (const auto& p : pairs) {
        const auto view = ProcessedProfileView::parse(p.processed.data(), p.processed.size());
        ASSERT_TRUE(view);
        ASSERT_EQ(view->cells(), 300u);
        ASSERT_EQ(view->beams(), 4u);
        for (unsigned c = 0; c < 300; ++c) {
            const bool screened = c < 256;
            EXPECT_EQ(view->quality(c), screened ? kQualityGood : kQualityFlagged) << c;
            EXPECT_EQ(view->speedRaw(c) == kProcessedMissing, !screened) << c;
            EXPECT_EQ(view->directionRaw(c) == kProcessedMissing, !screened) << c;
            if (c > 0) {
                EXPECT_GT(view->distanceRaw(c), view->distanceRaw(c - 1)) << c;
            }
            for (unsigned b = 0; b < 4; ++b) {
                const int16_t stored = files::readI16(p.profile.data() + 54 + 2 * (b * 300 + c));
                // With all checks off, screened cells keep their stored velocity, and every later
                // cell reads -9.
                EXPECT_EQ(view->velocityRaw(b, c), screened ? stored : -9) << b << "," << c;
                EXPECT_EQ(view->snrRaw(b, c) == kProcessedMissing, !screened) << b << "," << c;
            }
        }
        // Cell spacing continues past the screened cells.
        EXPECT_NEAR(view->distanceRaw(299) - view->distanceRaw(298), view->distanceRaw(255) - view->distanceRaw(254), 2);
    }
}

// Five beams: the first four are screened, the fifth is stored as rejected.
TEST_F(ProcessingRunTest, BeamsBeyondFourAreMarkedRejected) {
    const fs::path src = extractPlan(dir.path(), synth::scenario("tiny", 4), "_A0.prf");
    ASSERT_FALSE(src.empty());
    const auto plan4 = readFile(src);
    const size_t text = textRecordBytes(plan4);

    // A 5-beam copy: beam 5 repeats beam 1.
    std::vector<uint8_t> plan5(plan4.begin(), plan4.begin() + 784 + text);
    // Sets the beam count in the header records at offsets 48 and 272 to 5, then reseals both so
    // their checksums hold.
    files::writeU16(&plan5[48 + 220], 5);
    files::writeU16(&plan5[272 + 18], 5);
    seal(&plan5[48]);
    seal(&plan5[272]);
    for (const auto& rec : planProfiles(plan4)) {
        const unsigned n = rec[35] | (rec[52] << 8);
        // Sized for five beams of n cells. The first 54 bytes are copied unchanged from the 4-beam
        // record.
        std::vector<uint8_t> r(files::measurementRecordSize(5, n));
        std::copy(rec.begin(), rec.begin() + 54, r.begin());
        // The word count at byte 2 must match the new size, or the record walk and the checksum
        // would use the old length.
        files::writeU16(&r[2], static_cast<uint16_t>(r.size() / 2));
        r[34] = 5;
        for (unsigned b = 0; b < 5; ++b) {
            const unsigned from = b < 4 ? b : 0;
            for (unsigned c = 0; c < n; ++c) {
                std::memcpy(&r[54 + 2 * (b * n + c)], &rec[54 + 2 * (from * n + c)], 2);
                // A 4-beam record places amplitudes after 8n velocity bytes and correlations after
                // another 4n bytes. With five beams these offsets become 10n and 15n.
                r[54 + 10 * n + b * n + c] = rec[54 + 8 * n + from * n + c];
                r[54 + 15 * n + b * n + c] = rec[54 + 12 * n + from * n + c];
            }
        }
        seal(r.data());
        plan5.insert(plan5.end(), r.begin(), r.end());
    }
    const fs::path path5 = dir / "five_A0.prf";
    writeFile(path5, plan5);

    const auto r4 = run(src, allChecksOff());
    const auto r5 = run(path5, allChecksOff());
    ASSERT_TRUE(r4.ok());
    ASSERT_TRUE(r5.ok());
    // Every profile has a fifth beam, so every written profile counts as partly screened.
    EXPECT_EQ(r5.partlyScreened, r5.profilesWritten);
    const auto pairs4 = processedPairs(readFile(r4.processedPath), text);
    const auto pairs5 = processedPairs(readFile(r5.processedPath), text);
    ASSERT_EQ(pairs4.size(), pairs5.size());
    ASSERT_FALSE(pairs5.empty());
    for (size_t k = 0; k < pairs5.size(); ++k) {
        const auto v4 = ProcessedProfileView::parse(pairs4[k].processed.data(), pairs4[k].processed.size());
        const auto v5 = ProcessedProfileView::parse(pairs5[k].processed.data(), pairs5[k].processed.size());
        ASSERT_TRUE(v4 && v5);
        ASSERT_EQ(v5->beams(), 5u);
        for (unsigned c = 0; c < v5->cells(); ++c) {
            // Adding the fifth beam must not change anything derived from the first four.
            EXPECT_EQ(v5->speedRaw(c), v4->speedRaw(c));
            EXPECT_EQ(v5->directionRaw(c), v4->directionRaw(c));
            EXPECT_EQ(v5->quality(c), v4->quality(c));
            for (unsigned b = 0; b < 4; ++b) EXPECT_EQ(v5->velocityRaw(b, c), v4->velocityRaw(b, c));
            EXPECT_EQ(v5->velocityRaw(4, c), -9);
            EXPECT_EQ(v5->snrRaw(4, c), kProcessedMissing);
        }
    }
}

// Damaged records: a profile whose cell count does not fit its record is skipped, a record cut
// short at the end of the file is passed over, and the walk goes on after both.
TEST_F(ProcessingRunTest, DamagedRecordsAreSkipped) {
    const fs::path src = extractPlan(dir.path(), synth::scenario("tiny", 6), "_A0.prf");
    ASSERT_FALSE(src.empty());
    auto plan = readFile(src);
    const size_t text = textRecordBytes(plan);
    const auto profiles = planProfiles(plan);
    // The second record's offset is computed as if the first record were recSize bytes long.
    const size_t recSize = profiles[0].size();

    // Second profile claims more cells than it holds (checksum kept valid).
    const size_t second = 784 + text + recSize;
    ASSERT_EQ(plan[second + 1], files::kIdMeasurement);
    // Claims one more cell than the record holds. Resealing keeps the checksum valid, so only the
    // size mismatch makes the record malformed.
    plan[second + 35] = static_cast<uint8_t>(plan[second + 35] + 1);
    seal(&plan[second]);
    // A copy of a record whose end is missing.
    plan.insert(plan.end(), profiles[3].begin(), profiles[3].begin() + static_cast<long>(recSize / 2));
    const fs::path path = dir / "damaged_A0.prf";
    writeFile(path, plan);

    std::vector<int> progress;
    ProcessingRunRequest rq;
    rq.planPath = path;
    // Progress values are collected to check that they start at 0, end at 100 and rise strictly in
    // between.
    rq.progress = [&](int pct) { progress.push_back(pct); };
    const auto r = RunProcessing(rq);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.malformed, 1u);
    EXPECT_EQ(r.profilesWritten, profiles.size() - 1);
    const auto pairs = processedPairs(readFile(r.processedPath), text);
    ASSERT_EQ(pairs.size(), profiles.size() - 1);
    EXPECT_EQ(pairs[0].profile, profiles[0]);
    // The damaged second profile is skipped, so the second pair holds the plan's third profile.
    EXPECT_EQ(pairs[1].profile, profiles[2]);

    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    for (size_t k = 1; k < progress.size(); ++k) EXPECT_GT(progress[k], progress[k - 1]);
}

// The wave library receives the instrument record and the adjusted parameters.
TEST_F(ProcessingRunTest, ConfiguresTheWaveLibrary) {
    const fs::path planPath = extractPlan(dir.path(), synth::scenario("tiny", 1), "_A0.prf");
    ASSERT_FALSE(planPath.empty());
    files::CPdConf conf;
    const auto plan = readFile(planPath);
    ASSERT_TRUE(conf.LoadFromPlanHeader(plan.data(), plan.size()));
    // Clears the call counters, so the counts of 1 below belong to this run.
    SwellcoreReset();
    const auto r = run(planPath);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(SwellcoreInstrumentConfigCalls(), 1);
    EXPECT_EQ(SwellcoreProcParCalls(), 1);
    WaveInstrumentConfig inst{};
    WaveProcParameters par{};
    ASSERT_EQ(SwellcoreLastInstrumentConfig(&inst), 1);
    ASSERT_EQ(SwellcoreLastProcPar(&par), 1);
    // No vertical beam: method 4 becomes 3 with all four beams; ENU data are handed over as BEAM.
    EXPECT_EQ(par.method, 3);
    // 15 sets all four beam bits.
    EXPECT_EQ(par.beamMask, 15);
    EXPECT_EQ(inst.coordSystem, 2);
    EXPECT_EQ(r.waveCoordSystem, 2);
    EXPECT_EQ(inst.userWord66, conf.UserWord(66));
    EXPECT_EQ(inst.userWord454, conf.UserWord(454));
    EXPECT_FLOAT_EQ(inst.frequency, 1000000.0f);
    EXPECT_FLOAT_EQ(inst.slantAngle, 25.0f);
    EXPECT_EQ(inst.ampScaleCode, 16);
    EXPECT_EQ(inst.burstBeams, 4);
    EXPECT_FLOAT_EQ(inst.burstCellSize, 1.0f);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(inst.transMatrix[k], conf.MatrixElement(static_cast<size_t>(k)));
}

/*
 * Tests CContTSProcDoc::LoadProcessed on files that interleave profile records with processed
 * records, which makeProcessed builds from a profile record's bytes. A processed record is merged
 * only when it follows its profile and carries the same time. It then supplies the velocities,
 * SNRs and per-cell quality flags, while amplitudes and sensor values still come from the profile.
 * LoadProcessed returns the number of points, or 0 for an unreadable file. The last test loads
 * randomly damaged files and reads raw pings from them, and it passes when both finish.
 */
#include "app/cont_ts_proc_doc.h"

#include <gtest/gtest.h>

#include "doc_fixture.h"
#include "files/memory_buffer.h"
#include "platform/prompter.h"

using namespace app;
using namespace docfixture;
using files::CSystemTime;

namespace {

const CSystemTime kT0(2025, 3, 1, 0, 0, 0);

CSystemTime at(int64_t ms) {
    CSystemTime t = kT0;
    t.AddMilliseconds(ms);
    return t;
}

Rec rec(int64_t ms, uint32_t ensemble = 1, unsigned cells = 2) {
    Rec r;
    r.time = at(ms);
    r.cells = cells;
    // Amplitude is 80 and correlation 70 for 3 beams, so the profile-sourced series can be
    // recognised.
    r.velocity.assign(3 * cells, 999);   // raw velocities: never shown by the processed document
    r.amplitude.assign(3 * cells, 80);
    r.correlation.assign(3 * cells, 70);
    r.ensemble = ensemble;
    return r;
}

// Processed record of `plan` (3 beams): every beam of cell c gets velocity vel[c] mm/s.
std::vector<uint8_t> proc(const std::vector<uint8_t>& plan, std::vector<float> vel, std::vector<int32_t> quality,
                          std::vector<float> snr = {10, 10, 20, 20, 30, 30}) {
    // Repeats vel for each of the 3 beams in beam-major order and pads snr with zeros to the same
    // length. quality holds one flag per cell.
    const unsigned cells = static_cast<unsigned>(vel.size());
    std::vector<float> v;
    for (int b = 0; b < 3; ++b) v.insert(v.end(), vel.begin(), vel.end());
    if (snr.size() < v.size()) snr.resize(v.size(), 0);
    return makeProcessed(plan, 3, cells, v, snr, quality);
}

class ProcDocTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        const std::string plan = extractPlanFile(dir_->path(), "_A0.prf");
        ASSERT_FALSE(plan.empty());
        realBytes_ = readFile(plan);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const auto path = scratch_.path() / name;
        writeFile(path, bytes);
        return path.string();
    }
    // Gives LoadProcessed fresh start and stop values and returns its point count.
    int load(CContTSProcDoc& doc, const std::string& path) {
        CSystemTime start, stop;
        return doc.LoadProcessed(path, {}, {}, start, stop, {});
    }

    static testsupport::TempDir* dir_;
    static std::vector<uint8_t> realBytes_;
    testsupport::TempDir scratch_;
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scoped_{prompter_};
};

testsupport::TempDir* ProcDocTest::dir_ = nullptr;
std::vector<uint8_t> ProcDocTest::realBytes_;

} // namespace

TEST_F(ProcDocTest, MergesOnlyTheProcessedRecordThatFollowsWithTheSameTime) {
    HeaderSpec layout;
    std::vector<uint8_t> file = makeHeader(realBytes_, layout);
    // 0 s: merged; cell 1 flagged.
    const auto r0 = makeRecord(rec(0));
    append(file, r0);
    // As the expectations below read, quality 3 keeps a cell and 1 masks it, so cell 1 of the 0 s
    // point is missing.
    append(file, proc(r0, {100, 200}, {3, 1}));
    // 1 s: no processed record at all.
    append(file, makeRecord(rec(1000)));
    // 2 s: a processed record whose milliseconds differ.
    const auto r2 = makeRecord(rec(2000));
    Rec other = rec(2000);
    other.time = at(2007);
    append(file, r2);
    append(file, proc(makeRecord(other), {300, 300}, {3, 3}));
    // 3 s and 4 s: the 3 s record's processed record comes after the 4 s profile.
    const auto r3 = makeRecord(rec(3000));
    const auto r4 = makeRecord(rec(4000));
    append(file, r3);
    append(file, r4);
    append(file, proc(r3, {400, 400}, {3, 3}));
    // 5 s: merged, after a few bytes of garbage.
    const auto r5 = makeRecord(rec(5000));
    append(file, r5);
    // The reader must step over these stray bytes to reach the 5 s processed record.
    append(file, {0x00, 0xA5, 0x01, 0x02});
    append(file, proc(r5, {500, -600}, {3, 3}));

    CContTSProcDoc doc;
    // Six one-second points from 0 s to 5 s; only the 0 s and 5 s points get processed values.
    ASSERT_EQ(load(doc, write("set_A0.wpb", file)), 6);
    EXPECT_EQ(doc.GetTitle(), "set_A0.wpb:curr(proc)");
    EXPECT_TRUE(prompter_.entries().empty());
    const CGraphData& g = doc.TimeSeries();
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 0), 0.1f);
    EXPECT_FLOAT_EQ(g.Value(series::SnrBeam1 + 1, 0, 0), 20.0f);
    // The beam mean of SNRs 10, 20 and 30 for cell 0 is 20.
    EXPECT_FLOAT_EQ(g.Value(series::SnrAverage, 0, 0), 20.0f);   // beam mean of the processed SNRs
    EXPECT_FLOAT_EQ(g.Value(series::AmpBeam1, 0, 0), 80.0f);      // amplitudes come from the profile
    EXPECT_EQ(g.Value(series::VelBeam1, 1, 0), kMissingValue);   // flagged cell
    // Points 1 to 4 have no merged processed record. Neither a record whose milliseconds differ
    // nor one that arrives after the next profile is matched, so their velocities and ENU are
    // missing.
    for (int p = 1; p <= 4; ++p)
        for (unsigned c = 0; c < 2; ++c) {
            EXPECT_EQ(g.Value(series::VelBeam1, c, p), kMissingValue) << p;
            EXPECT_EQ(g.Value(series::East, c, p), kMissingValue) << p;
        }
    EXPECT_FLOAT_EQ(g.Value(series::Pressure, 0, 1), 5.0f);        // sensors still count
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 5), 0.5f);
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 1, 5), -0.6f);
    EXPECT_EQ(doc.FileInfo().profileInfo.checksumErrors, 0);
}

TEST_F(ProcDocTest, ProcessedRecordJoinsTheEnsembleOfItsProfile) {
    HeaderSpec layout;
    layout.marker = 'R';
    layout.cells = 1;
    std::vector<uint8_t> file = makeHeader(realBytes_, layout);
    const auto a1 = makeRecord(rec(0, 1, 1));
    const auto a2 = makeRecord(rec(100, 2, 1));
    const auto b1 = makeRecord(rec(1000, 1, 1));
    append(file, a1);
    append(file, proc(a1, {100}, {3}));
    append(file, a2);
    append(file, proc(a2, {300}, {3}));
    append(file, b1);
    append(file, proc(b1, {900}, {3}));
    // A ping flagged in one of four pings keeps the cell; two of four mask it.
    const int64_t t = 2000;
    for (int k = 0; k < 4; ++k) {
        const auto r = makeRecord(rec(t + 100 * k, static_cast<uint32_t>(k + 1), 1));
        append(file, r);
        append(file, proc(r, {100}, {k == 0 ? 1 : 3}));
    }
    for (int k = 0; k < 4; ++k) {
        const auto r = makeRecord(rec(3000 + 100 * k, static_cast<uint32_t>(k + 1), 1));
        append(file, r);
        append(file, proc(r, {100}, {k < 2 ? 1 : 3}));
    }
    CContTSProcDoc doc;
    // Four points: the A pings, B, the four pings from 2 s and the four from 3 s.
    ASSERT_EQ(load(doc, write("ens_A0.wpb", file)), 4);
    const CGraphData& g = doc.TimeSeries();
    // A averages processed 100 and 300 to 200 counts, which reads as 0.2. B alone reads as 0.9.
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 0), 0.2f);
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 1), 0.9f);
    // One masked ping in four keeps the cell at 0.1; two masked pings in four make it missing.
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 2), 0.1f);
    EXPECT_EQ(g.Value(series::VelBeam1, 0, 3), kMissingValue);
}

TEST_F(ProcDocTest, ACellCountByteOfZeroMeans256Cells) {
    HeaderSpec layout;
    layout.cells = 256;
    std::vector<uint8_t> file = makeHeader(realBytes_, layout);
    for (int k = 0; k < 2; ++k) {
        const auto r = makeRecord(rec(1000 * k, 1, 256));
        std::vector<float> vel(256, 0.0f);
        vel[255] = 250;
        // Every beam of every cell has SNR 12, and cell 255 gets 250 counts.
        const auto p = proc(r, vel, std::vector<int32_t>(256, 3), std::vector<float>(768, 12.0f));
        // The record's byte 13 must be 0 at 256 cells, the case named in this test.
        ASSERT_EQ(p[13], 0);
        append(file, r);
        append(file, p);
    }
    CContTSProcDoc doc;
    ASSERT_EQ(load(doc, write("wide_A0.wpb", file)), 2);
    // Beam 3 of cell 255 reads 250 counts as 0.25, which shows the document took the 0 byte as 256
    // cells.
    EXPECT_FLOAT_EQ(doc.TimeSeries().Value(series::VelBeam1 + 2, 255, 1), 0.25f);
    EXPECT_FLOAT_EQ(doc.TimeSeries().Value(series::SnrAverage, 255, 1), 12.0f);
}

TEST_F(ProcDocTest, UnreadableFileLoadsNothing) {
    CContTSProcDoc doc;
    // A missing file returns 0 and raises no prompt.
    EXPECT_EQ(load(doc, (scratch_.path() / "none_A0.wpb").string()), 0);
    EXPECT_TRUE(prompter_.entries().empty());
}

TEST_F(ProcDocTest, CorruptedFilesNeverCrash) {
    // A processed file of the extracted records, then random damage.
    std::vector<uint8_t> clean(realBytes_.begin(), realBytes_.begin() + 784 + 10 + files::readU16(&realBytes_[788]));
    {
        // Each measurement record of the real plan is followed by a processed record with velocity
        // 50 and SNR 3 on all 4 beams and quality 3 for every cell.
        files::CPdDataBuffer cursor(realBytes_.data(), realBytes_.size());
        for (const uint8_t* r = cursor.FirstRecord(files::kIdMeasurement); r; r = cursor.NextRecord()) {
            const std::vector<uint8_t> rec(r, r + files::recordSizeBytes(r));
            const unsigned cells = files::MeasurementView{r}.cells();
            append(clean, rec);
            append(clean, makeProcessed(rec, 4, cells, std::vector<float>(4 * cells, 50.0f),
                                        std::vector<float>(4 * cells, 3.0f), std::vector<int32_t>(cells, 3)));
        }
    }
    {
        CContTSProcDoc doc;
        EXPECT_GT(load(doc, write("clean_A0.wpb", clean)), 10);
        // Spot check of one merged value in the clean file before any damage is applied.
        EXPECT_FLOAT_EQ(doc.TimeSeries().Value(series::East, 3, 5), 0.05f);
    }
    uint32_t seed = 12345;
    // Fixed seed: each of 25 rounds overwrites 40 random bytes at or after offset 784, and every
    // fifth round also cuts up to 699 bytes off the end.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 25; ++round) {
        std::vector<uint8_t> bytes = clean;
        for (int k = 0; k < 40; ++k) {
            const size_t pos = 784 + next() % (bytes.size() - 784);
            bytes[pos] = static_cast<uint8_t>(next() >> 24);
        }
        if (round % 5 == 0) bytes.resize(bytes.size() - next() % 700);
        CContTSProcDoc doc;
        // The load result is ignored here. The round passes when loading, and reading raw pings at
        // every seventh point, both return.
        load(doc, write("bad_A0.wpb", bytes));
        for (int p = 0; p < doc.PointCount(); p += 7) {
            doc.SetPosition(p);
            doc.ReadRawPings();
        }
    }
}

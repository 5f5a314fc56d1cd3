/*
 * Tests CContTSDoc, which loads a plan file of measurement records into a time grid (CGraphData)
 * of cell and point series. The document fills gap slots, averages pings into ensembles and
 * samples into points, and reports problems through the prompter. Each fixture test builds a file
 * with the docfixture helpers, using the header of a real plan file that is extracted once per
 * suite. It then loads the file and checks point counts, stored values, file statistics and
 * prompter entries. OnShowDataGaps, AttachProcParam with ReadSeries, SetPosition and ReadRawPings
 * all act on a document that has already been loaded.
 */
#include "app/cont_ts_doc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/profile_data.h"
#include "common/coord_trans.h"
#include "doc_fixture.h"
#include "files/memory_buffer.h"
#include "platform/prompter.h"

using namespace app;
using namespace docfixture;
using files::CSystemTime;

namespace {

// Base time of the synthetic records; at() adds a millisecond offset to it.
const CSystemTime kT0(2025, 3, 1, 0, 0, 0);

CSystemTime at(int64_t ms) {
    CSystemTime t = kT0;
    t.AddMilliseconds(ms);
    return t;
}

Rec rec(int64_t ms, std::vector<int16_t> vel, uint32_t ensemble = 1, double heading = 0) {
    Rec r;
    r.time = at(ms);
    r.velocity = std::move(vel);
    r.amplitude = {100, 102, 110, 112, 120, 122};
    r.correlation = {90, 91, 92, 93, 94, 95};
    r.ensemble = ensemble;
    r.heading = heading;
    return r;
}

// Gives the distance between two angles in degrees, folded into 0..180, so 359 and 1 differ by 2
// rather than 358.
double angleDiff(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

// Expected ENU of an XYZ vector at an attitude, from the transform class itself.
std::vector<double> xyzToEnu(const std::vector<int16_t>& q12, std::vector<double> xyz, double heading) {
    // Uses the 3-beam matrix at the given heading with zero pitch and roll, which matches the
    // attitude of the synthetic records.
    CCoordTrans t;
    t.Init(XYZ, ENU, q12.data(), 0, 3);
    t.SetOrientation(heading, 0, 0);
    std::vector<double> out(3);
    t.Transform(xyz.data(), out.data());
    return out;
}

class DocTest : public ::testing::Test {
protected:
    // The real plan is extracted once for the whole suite. Its bytes are the source of every
    // header that makeHeader reshapes for a synthetic layout. An empty path stops the suite setup.
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        realPlan_ = extractPlanFile(dir_->path(), "_A0.prf");
        ASSERT_FALSE(realPlan_.empty());
        realBytes_ = readFile(realPlan_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Writes a header derived from the real plan and shaped by layout, then each record in order,
    // into this test's scratch directory. When bytes is given it receives the same image, so a
    // test can damage it and write it again.
    std::string writePlan(const std::string& name, const HeaderSpec& layout, const std::vector<Rec>& recs,
                          std::vector<uint8_t>* bytes = nullptr) {
        std::vector<uint8_t> file = makeHeader(realBytes_, layout);
        for (const Rec& r : recs) append(file, makeRecord(r));
        if (bytes) *bytes = file;
        const auto path = scratch_.path() / name;
        writeFile(path, file);
        return path.string();
    }

    // start and stop are passed as copies, so any value Load writes back to them is lost here.
    // Tests that need those values call doc.Load directly.
    bool load(CContTSDoc& doc, const std::string& path, CSystemTime start = {}, CSystemTime stop = {}) {
        return doc.Load(path, {}, {}, start, stop, {});
    }

    static testsupport::TempDir* dir_;
    static std::string realPlan_;
    static std::vector<uint8_t> realBytes_;
    // Each test gets its own directory. scoped_ installs prompter_ for the test's lifetime, so
    // prompts raised by the document collect in prompter_.entries().
    testsupport::TempDir scratch_;
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scoped_{prompter_};
};

testsupport::TempDir* DocTest::dir_ = nullptr;
std::string DocTest::realPlan_;
std::vector<uint8_t> DocTest::realBytes_;

} // namespace

TEST_F(DocTest, ExtractedPlanFileLoadsEveryRecordInAllThreeSystems) {
    // Count the records independently.
    int records = 0;
    const uint8_t* firstRecord = nullptr;
    {
        // Walks the measurement records with the file layer's cursor, so the record count and the
        // first record come from outside the document.
        files::CPdDataBuffer cursor(realBytes_.data(), realBytes_.size());
        for (const uint8_t* r = cursor.FirstRecord(files::kIdMeasurement); r; r = cursor.NextRecord()) {
            if (!firstRecord) firstRecord = r;
            ++records;
        }
    }
    ASSERT_GT(records, 10);

    CContTSDoc doc;
    CSystemTime start, stop;
    std::vector<int> progress;
    // The progress values must start at 0, end at 100 and never decrease.
    ASSERT_TRUE(doc.Load(realPlan_, {}, {}, start, stop, [&](int p) { progress.push_back(p); }));
    EXPECT_TRUE(prompter_.entries().empty());
    // The title is the file name followed by the raw-data suffix.
    EXPECT_EQ(doc.GetTitle(), "fix_A0.prf:curr(raw)");
    EXPECT_EQ(start, files::RecordTime(firstRecord));
    EXPECT_FALSE(stop.IsNull());
    EXPECT_EQ(doc.PointCount(), records);
    const files::CDataInfo& stats = doc.FileInfo().profileInfo;
    EXPECT_EQ(stats.validMeasurements, records);
    EXPECT_EQ(stats.checksumErrors, 0);
    EXPECT_EQ(stats.timeGaps, 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(doc.ViewSettings().mountingDepth, 0.0);

    // Stored ENU velocities come through unchanged; the beam velocities convert back to them.
    const files::CPdConf& conf = doc.FileInfo().conf;
    // The checks below assume stored ENU velocities (coordinate system 0) and four beams. A
    // different plan file fails here instead of comparing the wrong series.
    ASSERT_EQ(conf.CoordinateSystem(), 0u);
    ASSERT_EQ(conf.Beams(), 4u);
    const files::MeasurementView v{firstRecord};
    const CGraphData& g = doc.TimeSeries();
    const unsigned cells = v.cells();
    for (unsigned c = 0; c < cells; ++c) {
        // Beam index 0 of a stored ENU record is east and index 1 is north, both as counts x
        // 0.001. The amplitude series holds the raw count and SNR holds half of it, checked here
        // on beam 3 (index 2).
        EXPECT_NEAR(g.Value(series::East, c, 0), v.velocity(4, cells, 0, c) * 0.001, 1e-6);
        EXPECT_NEAR(g.Value(series::North, c, 0), v.velocity(4, cells, 1, c) * 0.001, 1e-6);
        EXPECT_NEAR(g.Value(series::AmpBeam1 + 2, c, 0), v.amplitude(4, cells, 2, c), 1e-6);
        EXPECT_NEAR(g.Value(series::SnrBeam1 + 2, c, 0), v.amplitude(4, cells, 2, c) * 0.5, 1e-6);
        const double e = g.Value(series::East, c, 0), n = g.Value(series::North, c, 0);
        // Speed is the hypotenuse of east and north. angleDiff lets a direction near 0 match one
        // near 360.
        EXPECT_NEAR(g.Value(series::Speed, c, 0), std::hypot(e, n), 1e-5);
        EXPECT_NEAR(angleDiff(g.Value(series::Direction, c, 0), DirectionDegrees(e, n)), 0.0, 1e-3);

        // The beam velocities, converted back to ENU with the record's own heading, pitch, roll
        // and looking direction, must reproduce east and north to within 1e-4.
        CCoordTrans b2e;
        const auto q = conf.MatrixQ12();
        ASSERT_TRUE(b2e.Init(BEAM, ENU, q.data(), v.downLooking(), 4));
        b2e.SetOrientation(v.headingDeg(), v.pitchDeg(), v.rollDeg());
        double beam[4], enu[4];
        for (int b = 0; b < 4; ++b) beam[b] = g.Value(series::VelBeam1 + b, c, 0);
        b2e.Transform(beam, enu);
        EXPECT_NEAR(enu[0], e, 1e-4);
        EXPECT_NEAR(enu[1], n, 1e-4);
    }
    // Point series such as heading and pressure are read at cell index 0.
    EXPECT_NEAR(g.Value(series::Heading, 0, 0), v.headingDeg(), 1e-3);
    EXPECT_NEAR(g.Value(series::Pressure, 0, 0), v.pressureDbar(), 1e-3);
}

TEST_F(DocTest, GapPointsRepeatTheLastEnsembleOrShowAsMissing) {
    HeaderSpec layout;
    // Records at 0, 1, 3 and 4.999 s: one gap at 2 s; 4.999 s is less than a second late.
    const std::string path = writePlan("gaps_A0.prf", layout,
                                       {rec(0, {100, 110, 120, 130, 140, 150}), rec(1000, {200, 210, 220, 230, 240, 250}),
                                        rec(3000, {300, 310, 320, 330, 340, 350}),
                                        rec(4999, {400, 410, 420, 430, 440, 450})});
    CContTSDoc doc;
    // A stop of 5 s gives one-second slots 0 to 4. No record falls in slot 2, so it is the only
    // gap.
    ASSERT_TRUE(load(doc, path, {}, at(5000)));
    ASSERT_EQ(doc.PointCount(), 5);
    const CGraphData& g = doc.TimeSeries();
    // The gap slot still sits on the one-second grid. The late record keeps its own 4999 ms time
    // instead of being rounded to 5000.
    EXPECT_EQ(g.TimeMs(2) - g.TimeMs(0), 2000);
    EXPECT_EQ(g.TimeMs(4) - g.TimeMs(0), 4999);
    EXPECT_EQ(doc.FileInfo().profileInfo.timeGaps, 1);
    EXPECT_EQ(doc.FileInfo().profileInfo.validMeasurements, 5);
    // By default every cell or point series at the gap slot repeats the 1 s ensemble. Series that
    // are neither kind are skipped.
    for (int s = 0; s <= series::MaxNumber; ++s) {
        if (!IsCellSeries(s) && PointSeriesIndex(s) < 0) continue;
        for (unsigned c = 0; c < 2; ++c) EXPECT_EQ(g.Value(s, c, 2), g.Value(s, c, 1)) << "series " << s;
    }
    // Slot 2 repeats the 1 s record's count of 200, which reads as 0.2.
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 2), 0.2f);

    int updates = 0;
    // The view counts only updates with hint 1, the hint this test expects OnShowDataGaps to send
    // to attached views.
    struct V : IView {
        int* n;
        void OnUpdate(IView*, long hint) override { *n += hint == 1; }
    } view;
    view.n = &updates;
    doc.AddView(&view);
    // Turning gap display on rebuilds the series exactly once. The gap slot then holds
    // kMissingValue, while slot 3 keeps its real 0.3.
    doc.OnShowDataGaps();
    EXPECT_TRUE(doc.ShowDataGaps());
    EXPECT_EQ(updates, 1);
    ASSERT_EQ(doc.PointCount(), 5);
    for (int s = 0; s <= series::MaxNumber; ++s) {
        if (!IsCellSeries(s) && PointSeriesIndex(s) < 0) continue;
        for (unsigned c = 0; c < 2; ++c) EXPECT_EQ(doc.TimeSeries().Value(s, c, 2), kMissingValue) << "series " << s;
    }
    EXPECT_FLOAT_EQ(doc.TimeSeries().Value(series::VelBeam1, 0, 3), 0.3f);
    // The view is a local object, so it is detached before it goes out of scope.
    doc.RemoveView(&view);
}

TEST_F(DocTest, AGapBeforeAnyEnsembleHoldsMissingValues) {
    HeaderSpec layout;
    const std::string path = writePlan("late_A0.prf", layout, {rec(2000, {100}), rec(3000, {100})});
    CContTSDoc doc;
    // With the start at kT0 and the first record at 2 s, slots 0 and 1 come before any ensemble.
    // With nothing to repeat, they hold missing values.
    ASSERT_TRUE(load(doc, path, kT0, at(3000)));
    ASSERT_EQ(doc.PointCount(), 4);
    EXPECT_EQ(doc.TimeSeries().Value(series::VelBeam1, 0, 0), kMissingValue);
    EXPECT_EQ(doc.TimeSeries().Value(series::Pressure, 0, 1), kMissingValue);
    EXPECT_FLOAT_EQ(doc.TimeSeries().Value(series::VelBeam1, 0, 2), 0.1f);
}

TEST_F(DocTest, TimeSpanChecks) {
    HeaderSpec layout;
    layout.interval = 600;
    const std::string path = writePlan("span_A0.prf", layout, {rec(0, {100}), rec(600000, {100})});
    {
        CContTSDoc doc;
        // A span of 900 ms with a 600 s interval is refused with kTimeSpanText. The one-second
        // span below loads.
        EXPECT_FALSE(load(doc, path, kT0, at(900)));
        ASSERT_EQ(prompter_.entries().size(), 1u);
        EXPECT_EQ(prompter_.entries()[0].text, CContTSDoc::kTimeSpanText);
    }
    prompter_.clear();
    {
        CContTSDoc doc;   // one second, shorter than the interval: one slot
        ASSERT_TRUE(load(doc, path, kT0, at(1000)));
        EXPECT_EQ(doc.PointCount(), 1);
        EXPECT_EQ(doc.FileInfo().profileInfo.expectedSamples, 1);
        EXPECT_TRUE(prompter_.entries().empty());
    }
    {
        CContTSDoc doc;
        // An empty path and a file that does not exist both fail without any prompt.
        EXPECT_FALSE(load(doc, ""));
        EXPECT_FALSE(load(doc, (scratch_.path() / "missing_A0.prf").string()));
        EXPECT_TRUE(prompter_.entries().empty());
    }
    {
        const auto junk = scratch_.path() / "junk_A0.prf";
        // A file made of one repeated byte has no valid header. It fails with the header message.
        writeFile(junk, std::vector<uint8_t>(2000, 0xA5));
        CContTSDoc doc;
        EXPECT_FALSE(load(doc, junk.string()));
        ASSERT_EQ(prompter_.entries().size(), 1u);
        EXPECT_EQ(prompter_.entries()[0].text, "Invalid data file header");
    }
}

TEST_F(DocTest, DamagedRecordsAreCountedAndGiveNoSamples) {
    HeaderSpec layout;
    Rec wrongSize = rec(1000, {900, 900, 900, 900, 900, 900});
    wrongSize.sizeAdjustWords = 2;   // size disagrees with 3 beams x 2 cells, checksum fine
    Rec oneCell = rec(3000, {300, 310, 320});
    // This record declares a single cell in a plan of two cells.
    oneCell.cells = 1;
    std::vector<uint8_t> file;
    writePlan("damaged_A0.prf", layout,
              {rec(0, {100, 110, 120, 130, 140, 150}), wrongSize, rec(2000, {800, 800, 800, 800, 800, 800}), oneCell,
               rec(4000, {400, 410, 420, 430, 440, 450})},
              &file);
    // Corrupt one data byte of the 2 s record: the cursor passes over it.
    const size_t recSize = files::measurementRecordSize(3, 2);
    const size_t header = makeHeader(realBytes_, layout).size();
    const size_t third = header + recSize + (recSize + 4);
    // The record id is checked at byte 1 to confirm the offset reached the 2 s record before one
    // of its data bytes is flipped.
    ASSERT_EQ(file[third + 1], files::kIdMeasurement);
    file[third + 40] ^= 0x55;
    const auto path = scratch_.path() / "damaged_A0.prf";
    writeFile(path, file);

    CContTSDoc doc;
    ASSERT_TRUE(load(doc, path.string()));
    // Both damaged records are counted under checksumErrors, and their slots are counted as time
    // gaps.
    EXPECT_EQ(doc.FileInfo().profileInfo.checksumErrors, 2);
    EXPECT_EQ(doc.FileInfo().profileInfo.timeGaps, 2);
    ASSERT_EQ(doc.PointCount(), 5);
    const CGraphData& g = doc.TimeSeries();
    // Neither damaged record reached the store: the gaps repeat the first ensemble.
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 1), 0.1f);
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 2), 0.1f);
    // The one-cell record has no sample for cell 1, not the values of an earlier record.
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 0, 3), 0.3f);
    // Every cell series of cell 1 is missing at slot 3, because the one-cell record has nothing
    // for that cell.
    for (int s = 0; s < series::CellSeriesCount; ++s) EXPECT_EQ(g.Value(s, 1, 3), kMissingValue) << s;
    // Slot 4, cell 1, beam 1 is count 410 (index 1 of the beam-major list), which reads as 0.41.
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 1, 4), 0.41f);
}

TEST_F(DocTest, RecordWithFewerBeamsThanThePlanReadsOnlyItsOwn) {
    HeaderSpec layout;
    Rec narrow = rec(0, {100, 110});
    narrow.beams = 1;
    narrow.beamField = 1;   // one beam of two cells
    const std::string path = writePlan("narrow_A0.prf", layout, {narrow, rec(1000, {1})});
    CContTSDoc doc;
    ASSERT_TRUE(load(doc, path));
    const CGraphData& g = doc.TimeSeries();
    // Cell 1 of the record's only beam is count 110. Beams the record lacks stay missing.
    EXPECT_FLOAT_EQ(g.Value(series::VelBeam1, 1, 0), 0.11f);
    EXPECT_EQ(g.Value(series::VelBeam1 + 1, 1, 0), kMissingValue);
    EXPECT_EQ(g.Value(series::East, 1, 0), kMissingValue);   // no conversion without all beams
    // A record that is short but self-consistent is not a checksum error.
    EXPECT_EQ(doc.FileInfo().profileInfo.checksumErrors, 0);
}

TEST_F(DocTest, PingsFormEnsemblesWithCircularHeading) {
    HeaderSpec layout;
    // These tests set the 'R' marker to get ping accumulation. Each ensemble number of 1 opens a
    // new point, and later numbers join it.
    layout.marker = 'R';
    layout.coordSystem = 1;   // XYZ
    layout.cells = 1;
    auto xyzRec = [](int64_t ms, uint32_t ens, double heading, int16_t x) {
        Rec r = rec(ms, {x, 0, 0}, ens, heading);
        r.cells = 1;
        return r;
    };
    // A: two pings heading 359 and 1; B: three pings; C: one ping; D: one ping.
    const std::string path = writePlan("pings_A0.prf", layout,
                                       {xyzRec(0, 1, 359, 1000), xyzRec(100, 2, 1, 1000), xyzRec(1000, 1, 90, 500),
                                        xyzRec(1100, 2, 90, 500), xyzRec(1200, 3, 90, 800), xyzRec(2000, 1, 0, 300),
                                        xyzRec(3000, 1, 0, 200)});
    CContTSDoc doc;
    ASSERT_TRUE(load(doc, path));
    EXPECT_TRUE(doc.PingAccumulation());
    ASSERT_EQ(doc.PointCount(), 4);
    // B, with three pings, is the largest ensemble.
    EXPECT_EQ(doc.PingsPerEnsembleSeen(), 3);
    const CGraphData& g = doc.TimeSeries();
    EXPECT_EQ(g.TimeMs(1) - g.TimeMs(0), 1000);   // an ensemble takes its first ping's time
    // The heading mean of 359 and 1 is circular: it comes out near 0 and stays below 360.
    EXPECT_LT(angleDiff(g.Value(series::Heading, 0, 0), 0.0), 1e-3);
    EXPECT_LT(g.Value(series::Heading, 0, 0), 360.0f);
    // B's x velocity is (500 + 500 + 800) / 3 = 600 counts, which reads as 0.6.
    EXPECT_FLOAT_EQ(g.Value(series::VelX, 0, 1), 0.6f);
    // The ensemble was converted at heading 0, not at the arithmetic mean 180.
    const std::vector<int16_t> q = layout.matrix;
    auto enu = xyzToEnu(q, {1.0, 0.0, 0.0}, 0.0);
    EXPECT_NEAR(g.Value(series::East, 0, 0), enu[0], 1e-4);
    EXPECT_NEAR(g.Value(series::North, 0, 0), enu[1], 1e-4);

    // The compass offset turns the conversion.
    processing::CProfProcParam param;
    // With the offset, A's heading of 0 is converted at 90. ReadSeries rebuilds the series and
    // returns the point count.
    param.compassOffset = 90.0;
    doc.AttachProcParam(&param);
    ASSERT_EQ(doc.ReadSeries({}), 4);
    enu = xyzToEnu(q, {1.0, 0.0, 0.0}, 90.0);
    EXPECT_NEAR(doc.TimeSeries().Value(series::East, 0, 0), enu[0], 1e-4);
    EXPECT_NEAR(doc.TimeSeries().Value(series::North, 0, 0), enu[1], 1e-4);

    // Raw pings: the pings of the ensemble at the position, and nothing of the next one.
    const int expected[] = {2, 3, 1, 1};
    for (int p = 0; p < 4; ++p) {
        doc.SetPosition(p);
        ASSERT_TRUE(doc.ReadRawPings()) << p;
        ASSERT_NE(doc.PingStore(), nullptr);
        EXPECT_EQ(doc.PingStore()->Count(), static_cast<size_t>(expected[p])) << p;
    }
    doc.SetPosition(1);
    ASSERT_TRUE(doc.ReadRawPings());
    // B's third ping has 800 counts and comes 200 ms after its first (1200 - 1000).
    EXPECT_FLOAT_EQ(doc.PingStore()->Value(series::VelX, 0, 2), 0.8f);
    EXPECT_EQ(doc.PingStore()->TimeMs(2) - doc.PingStore()->TimeMs(0), 200);
}

// Ensembles of one to five pings, beam velocities stored: every beam value of the store is the
// plain mean of its pings' counts (amplitude and correlation rounded, signal-to-noise half the
// amplitude), and the beam averages are the integer means of the rounded counts.
TEST_F(DocTest, PingEnsemblesHoldTheMeansOfTheirCounts) {
    HeaderSpec layout;
    layout.marker = 'R';
    layout.cells = 3;
    std::vector<Rec> recs;
    std::vector<std::vector<size_t>> ensembles;   // record indices of each ensemble
    // A fixed-seed linear congruential generator makes the random ensembles the same on every run.
    uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int e = 0; e < 12; ++e) {
        ensembles.emplace_back();
        // Each ensemble has 1 to 5 pings. Ping k carries ensemble number k + 1 and comes 100 ms
        // after the previous one, and ensembles start one second apart.
        const unsigned pings = 1 + next() % 5;
        for (unsigned k = 0; k < pings; ++k) {
            Rec r = rec(1000 * e + 100 * k, {}, k + 1);
            r.cells = 3;
            // Each ping has nine values, 3 beams x 3 cells in beam-major order, so beam b, cell c
            // is at index b*3+c. Velocity ranges over -10000..10000, amplitude over 0..255 and
            // correlation over 0..100.
            for (int i = 0; i < 9; ++i) {
                r.velocity.push_back(static_cast<int16_t>(static_cast<int>(next() % 20001) - 10000));
                r.amplitude.push_back(static_cast<uint8_t>(next() % 256));
                r.correlation.push_back(static_cast<uint8_t>(next() % 101));
            }
            ensembles.back().push_back(recs.size());
            recs.push_back(r);
        }
    }
    const std::string path = writePlan("means_A0.prf", layout, recs);
    CContTSDoc doc;
    ASSERT_TRUE(load(doc, path));
    ASSERT_EQ(doc.PointCount(), 12);
    const CGraphData& g = doc.TimeSeries();
    for (size_t e = 0; e < ensembles.size(); ++e) {
        const double n = static_cast<double>(ensembles[e].size());
        for (unsigned c = 0; c < 3; ++c) {
            double snrTotal = 0;
            unsigned ampTotal = 0, corrTotal = 0;
            for (unsigned b = 0; b < 3; ++b) {
                const size_t i = b * 3 + c;
                double vel = 0, snr = 0;
                unsigned amp = 0, corr = 0;
                for (size_t r : ensembles[e]) {
                    vel += recs[r].velocity[i] * 0.001;
                    snr += recs[r].amplitude[i] * 0.5;
                    amp += recs[r].amplitude[i];
                    corr += recs[r].correlation[i];
                }
                // Amplitude and correlation means are rounded to whole counts; for example, 10 and
                // 11 give 10.5, which rounds to 11.
                const long ampMean = std::lround(amp / n), corrMean = std::lround(corr / n);
                SCOPED_TRACE(testing::Message() << "ensemble " << e << " cell " << c << " beam " << b);
                // The comparisons are exact, so the store must form the same double mean and then
                // cast it to float.
                EXPECT_EQ(g.Value(series::VelBeam1 + b, c, e), static_cast<float>(vel / n));
                EXPECT_EQ(g.Value(series::SnrBeam1 + b, c, e), static_cast<float>(snr / n));
                EXPECT_EQ(g.Value(series::AmpBeam1 + b, c, e), static_cast<float>(ampMean));
                EXPECT_EQ(g.Value(series::CorrBeam1 + b, c, e), static_cast<float>(corrMean));
                snrTotal += snr / n;
                ampTotal += static_cast<unsigned>(ampMean);
                corrTotal += static_cast<unsigned>(corrMean);
            }
            // The SNR average uses the unrounded beam means. The amplitude and correlation
            // averages are integer divisions of the sum of the rounded means by 3; for example, 11
            // + 12 + 12 = 35 gives 11.
            EXPECT_EQ(g.Value(series::SnrAverage, c, e), static_cast<float>(snrTotal / 3));
            EXPECT_EQ(g.Value(series::AmpAverage, c, e), static_cast<float>(ampTotal / 3));
            EXPECT_EQ(g.Value(series::CorrAverage, c, e), static_cast<float>(corrTotal / 3));
        }
    }
}

// Records closer than the measurement interval fill the grid's slots before the file ends:
// the load stops there, well before the last record, with the rest of the file unread.
TEST_F(DocTest, LoadStopsWhenTheGridIsFull) {
    HeaderSpec layout;
    layout.cells = 1;
    std::vector<Rec> recs;
    // Records 250 ms apart; the last one is at 19999 x 250 = 4999750 ms.
    for (int k = 0; k < 20000; ++k) {
        Rec r = rec(250 * k, {static_cast<int16_t>(k % 1000)});
        r.cells = 1;
        recs.push_back(r);
    }
    const std::string path = writePlan("dense_A0.prf", layout, recs);
    CContTSDoc doc;
    ASSERT_TRUE(load(doc, path));
    ASSERT_GT(doc.PointCount(), 0);
    const CGraphData& g = doc.TimeSeries();
    // The last stored point must lie more than 3600 s before the last record, that is, before
    // about 1399.75 s.
    EXPECT_LT(g.TimeMs(g.Count() - 1), StoreTimeMs(at(250 * 19999)) - 3600 * 1000);
    EXPECT_EQ(doc.FileInfo().profileInfo.checksumErrors, 0);
    EXPECT_TRUE(prompter_.entries().empty());
}

// Files of 4 MiB and more are walked ahead on a second thread, smaller ones in the loading
// thread: both must place every record, in order, and count the damaged ones the same way.
TEST_F(DocTest, SmallAndLargeFilesLoadEveryRecordWhicheverThreadWalksThem) {
    // 3000 one-cell records stay under 4 MiB and 90000 go over it, so both walking paths are
    // covered.
    for (const int records : {3000, 90000}) {
        SCOPED_TRACE(records);
        HeaderSpec layout;
        layout.cells = 1;
        std::vector<Rec> recs;
        for (int k = 0; k < records; ++k) {
            Rec r = rec(1000 * int64_t(k), {static_cast<int16_t>(k % 1000)});
            r.cells = 1;
            recs.push_back(r);
        }
        std::vector<uint8_t> bytes;
        const std::string path = writePlan("walk_A0.prf", layout, recs, &bytes);
        if (records > 10000) ASSERT_GE(bytes.size(), size_t(4) << 20) << "the large case must be walked ahead";
        else ASSERT_LT(bytes.size(), size_t(4) << 20);
        // Two damaged records in the middle: a bad checksum byte each.
        const size_t recordBytes = (bytes.size() - makeHeader(realBytes_, layout).size()) / records;
        for (const int k : {records / 3, 2 * records / 3}) {
            // Start of record k, counted back from the end of the file; its last byte is flipped.
            const size_t at = bytes.size() - size_t(records - k) * recordBytes;
            bytes[at + recordBytes - 1] ^= 0x5A;
        }
        writeFile(path, bytes);

        CContTSDoc doc;
        // With gap display on, the damaged records' slots read kMissingValue instead of repeating
        // the previous value.
        doc.ViewSettings().showDataGaps = 1;
        ASSERT_TRUE(load(doc, path));
        const CGraphData& g = doc.TimeSeries();
        ASSERT_EQ(g.Count(), static_cast<size_t>(records));
        size_t wrong = 0;
        for (int k = 0; k < records; ++k) {
            const bool damaged = k == records / 3 || k == 2 * records / 3;
            const float v = g.Value(series::VelBeam1, 0, static_cast<size_t>(k));
            const float want = damaged ? kMissingValue : static_cast<float>(k % 1000) / 1000.0f;
            // Only the first five mismatches are reported, but wrong counts them all.
            if (std::fabs(v - want) > 1e-6f && wrong++ < 5) ADD_FAILURE() << "point " << k << ": " << v << " != " << want;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(doc.FileInfo().profileInfo.checksumErrors, 2);
    }
}

TEST_F(DocTest, AveragedPointsAndTheirRawPings) {
    HeaderSpec layout;
    std::vector<Rec> recs;
    for (int k = 0; k < 6; ++k) recs.push_back(rec(1000 * k, {static_cast<int16_t>(100 * (k + 1))}));
    const std::string path = writePlan("avg_A0.prf", layout, recs);
    CContTSDoc doc;
    // Two samples per point turn six one-second records into three points.
    doc.ViewSettings().samples = 2;
    ASSERT_TRUE(load(doc, path));
    EXPECT_EQ(doc.AveragingInterval(), 2);
    ASSERT_EQ(doc.PointCount(), 3);
    // Point 1 averages the 2 s and 3 s records: (300 + 400) / 2 = 350 counts, which reads as 0.35.
    EXPECT_FLOAT_EQ(doc.TimeSeries().Value(series::VelBeam1, 0, 1), 0.35f);
    // The raw pings of point 1 are those of its own first ensemble (the 2 s record).
    doc.SetPosition(1);
    ASSERT_TRUE(doc.ReadRawPings());
    ASSERT_EQ(doc.PingStore()->Count(), 1u);
    EXPECT_FLOAT_EQ(doc.PingStore()->Value(series::VelBeam1, 0, 0), 0.3f);
    EXPECT_EQ(doc.PingStore()->TimeMs(0), StoreTimeMs(at(2000)));
}

TEST_F(DocTest, PlaybackPositions) {
    HeaderSpec layout;
    std::vector<Rec> recs;
    for (int k = 0; k < 4; ++k) recs.push_back(rec(1000 * k, {1}));
    const std::string path = writePlan("play_A0.prf", layout, recs);
    CContTSDoc doc;
    ASSERT_TRUE(load(doc, path));
    ASSERT_EQ(doc.PointCount(), 4);
    // code is either a named move or a plain position, and atEnd is what SetPosition returns.
    // Previous with interval 2 moves 3 to 1 and then stops at 0. Next with interval 2 from 2, and
    // a plain 10, both clamp to 3 and report the end. -4 and -5 leave the position unchanged.
    struct Step { int code; int interval; int position; bool atEnd; };
    const Step steps[] = {
        {CContTSDoc::Next, 1, 1, false}, {CContTSDoc::Last, 1, 3, false}, {CContTSDoc::Next, 1, 3, true},
        {CContTSDoc::Previous, 2, 1, false}, {CContTSDoc::Previous, 2, 0, false}, {-4, 1, 0, false},
        {2, 1, 2, false}, {CContTSDoc::Next, 2, 3, true}, {CContTSDoc::First, 1, 0, false}, {10, 1, 3, true},
        {-3, 1, 3, false}, {-5, 1, 3, false},
    };
    for (const auto& s : steps) {
        doc.ViewSettings().playbackInterval = s.interval;
        EXPECT_EQ(doc.SetPosition(s.code), s.atEnd) << s.code;
        EXPECT_EQ(doc.Position(), s.position) << s.code;
    }
}

TEST_F(DocTest, StoresLargerThanMemoryAreRefused) {
    HeaderSpec layout;
    layout.cells = 1000;
    const std::string path = writePlan("huge_A0.prf", layout, {rec(0, {1})});
    // With 1000 cells, both far stop times need a store too large to allocate. Each load gives a
    // single out-of-memory prompt and no points.
    for (const CSystemTime stop : {CSystemTime(2080, 1, 1), CSystemTime(2035, 1, 1)}) {
        prompter_.clear();
        CContTSDoc doc;
        EXPECT_FALSE(load(doc, path, kT0, stop));
        EXPECT_EQ(doc.PointCount(), 0);
        ASSERT_EQ(prompter_.entries().size(), 1u);
        EXPECT_EQ(prompter_.entries()[0].text, NotEnoughMemoryText());
    }
}

// Bytes are inserted mid-file and the last 7 bytes are cut off. The load must still succeed with
// more than ten points, and every point's raw pings must be readable.
TEST_F(DocTest, TruncatedAndGarbledFilesLoadWhatIsIntact) {
    std::vector<uint8_t> bytes = realBytes_;
    ASSERT_GT(bytes.size(), 3000u);
    // Garbage in the middle and the last record cut short.
    const size_t mid = bytes.size() / 2;
    const std::vector<uint8_t> garbage = {0xA5, 0x2B, 0x10, 0x00, 0xA5, 0x2B, 0xFF, 0xFF, 0xA5, 0x2B, 0xFF, 0x7F, 1, 2};
    bytes.insert(bytes.begin() + static_cast<long>(mid), garbage.begin(), garbage.end());
    bytes.resize(bytes.size() - 7);
    const auto path = scratch_.path() / "cut_A0.prf";
    writeFile(path, bytes);
    CContTSDoc doc;
    ASSERT_TRUE(load(doc, path.string()));
    EXPECT_GT(doc.PointCount(), 10);
    for (int p = 0; p < doc.PointCount(); ++p) {
        doc.SetPosition(p);
        EXPECT_TRUE(doc.ReadRawPings());
    }
}

// Store times are signed milliseconds from the epoch, so earlier times are negative. One day plus
// 1 s plus 5 ms gives 86400000 + 1000 + 5 = 86401005. Every case must also convert back to the
// same time.
TEST(StoreTime, MillisecondsSinceTheAutomationDateEpoch) {
    struct Case { CSystemTime t; int64_t ms; };
    const Case cases[] = {
        {CSystemTime(1899, 12, 30), 0},
        {CSystemTime(1899, 12, 31, 0, 0, 1, 5), 86401005},
        {CSystemTime(2025, 3, 1, 12, 30, 15, 999), (45717LL * 86400 + 45015) * 1000 + 999},
        {CSystemTime(1899, 12, 29, 23, 59, 59, 0), -1000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreTimeMs(c.t), c.ms) << c.t.ToIso8601(true);
        EXPECT_EQ(SystemTimeFromStoreMs(c.ms), c.t) << c.ms;
    }
}

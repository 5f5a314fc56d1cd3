// The processed export: pairing of profile and processed records, screened averages, "_p"
// files and the ".whr" header with the quality-control settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/export_selection.h"
#include "export/processed_export.h"
#include "platform/prompter.h"
#include "processing/processed_record.h"
#include "processing/processing_run.h"
#include "raw_export_fixture.h"

namespace {

namespace fs = std::filesystem;
using exportfixture::at;
using exportfixture::HeaderSpec;
using exportfixture::lines;
using exportfixture::PlanImage;
using exportfixture::readText;
using exportfixture::record;
namespace sel = exporting::selection;

// Fixture for the processed export. Each test assembles a plan image at `file_` and exports into
// the `out_` directory. The scripted prompter records every message, so tests can check that none
// was shown.
class ProcessedExport : public ::testing::Test {
protected:
    // Three beams of two cells each give six values per block. `addProfile` and the expected file
    // texts rely on this geometry unless a test changes `spec_` before building its image.
    void SetUp() override {
        file_ = dir_ / "deploy_A0.wpb";
        out_ = dir_ / "out";
        fs::create_directory(out_);
        spec_.marker = 'R';
        spec_.beams = 3;
        spec_.cells = 2;
        spec_.coordSystem = 0;
    }

    // A profile record and its processed record: beam-1 velocities `mm` per cell (other beams
    // 0), SNR 20 dB, quality codes `quality`.
    void addProfile(PlanImage& img, const files::CSystemTime& t, uint32_t ensemble, std::vector<float> mm,
                    std::vector<int32_t> quality, bool withProcessed = true) {
        const auto rec = docfixture::makeRecord(record(spec_, t, ensemble));
        img.add(rec);
        if (!withProcessed) return;
        // Both arrays hold beams × cells values. The first `cells` entries are beam 1, so only
        // beam 1 carries the test velocities; `mm` needs at least `spec_.cells` entries.
        std::vector<float> vel(spec_.beams * spec_.cells, 0.f), snr(spec_.beams * spec_.cells, 20.f);
        for (unsigned c = 0; c < spec_.cells; ++c) vel[c] = mm[c];
        // The processed record is built from the profile record just added, so the two share its
        // time and are paired.
        img.add(docfixture::makeProcessed(rec, spec_.beams, spec_.cells, vel, snr, quality));
    }

    // The span from at(0) to at(59) is what the header reports when no window narrows it. Empty
    // `from`/`to` leave the whole file in range.
    bool run(uint32_t selection, bool rawPings = false, files::CSystemTime from = {}, files::CSystemTime to = {}) {
        exporting::ProcessedExportOptions o;
        o.processedPath = file_;
        o.destination = out_;
        o.selection = selection;
        o.rawPings = rawPings;
        o.from = from;
        o.to = to;
        o.spanStart = at(0);
        o.spanEnd = at(59);
        // `result_` is overwritten on every call, so a test that runs twice sees only the second
        // run's counters.
        return exporting::ExportProcessedCurrent(o, times_, &result_);
    }

    // Output names are the processed file's stem under `out_`, plus a suffix such as "_p.v1" or
    // ".whr".
    std::string base() const { return (out_ / "deploy_A0").string(); }
    std::string file(const std::string& suffix) const { return readText(base() + suffix); }

    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    // Declared after `prompter_` so the prompter is constructed before the scope takes a reference
    // to it.
    platform::ScopedPrompter scoped_{prompter_};
    HeaderSpec spec_;
    fs::path file_, out_;
    exporting::ProcessedExportTimes times_;
    exporting::ProcessedExportResult result_;
};

TEST_F(ProcessedExport, FlaggedPingsAreLeftOutOfTheAverageAndMaskTheCellAboveAQuarter) {
    PlanImage img(spec_);
    // Cell 1 flagged in one ping of four, cell 2 in two.
    addProfile(img, at(0), 1, {100, 100}, {3, 1});
    addProfile(img, at(1), 2, {200, 200}, {1, 3});
    addProfile(img, at(2), 3, {300, 300}, {3, 1});
    addProfile(img, at(3), 4, {400, 400}, {3, 3});
    img.write(file_);

    // Ensemble counters 1 to 4 form one burst, so the four pings average into a single
    // measurement.
    ASSERT_TRUE(run(sel::kVelocity | sel::kProfile));
    EXPECT_EQ(result_.measurements, 1);
    // Cell 1: (100 + 300 + 400) / 3; cell 2 masked.
    EXPECT_EQ(file("_p.v1"), "   0.267   -9.000\r\n");
    const auto dat = lines(file("_p.dat"));
    ASSERT_EQ(dat.size(), 3u);
    EXPECT_NE(dat[2].find("  -9.000  -9.000  -9.000  -9.0  -9.0  -9.0  -9.0  -9.0  -9.0  -9.000   -9.00"),
              std::string::npos)
        << dat[2];
}

TEST_F(ProcessedExport, MissingProcessedRecordCostsOnlyItsOwnProfile) {
    PlanImage img(spec_);
    // This profile has no processed record of its own; the next profile's record must not be
    // borrowed for it.
    addProfile(img, at(0), 1, {10, 11}, {3, 3}, false);   // no processed record
    addProfile(img, at(1), 1, {20, 21}, {3, 3});
    // A processed record whose time belongs to another profile is not taken.
    const auto rec = docfixture::makeRecord(record(spec_, at(2), 1));
    img.add(rec);
    // The processed record is built from a profile at at(7), not at at(2). The 99 mm/s values
    // would therefore show up as 0.099 if the time check let it pair with the at(2) profile.
    const auto other = docfixture::makeRecord(record(spec_, at(7), 1));
    std::vector<float> vel(6, 99.f), snr(6, 20.f);
    img.add(docfixture::makeProcessed(other, 3, 2, vel, snr, {3, 3}));
    addProfile(img, at(3), 1, {30, 31}, {3, 3});
    img.write(file_);

    // With raw pings, each line starts with burst number and ensemble counter. Only the profiles
    // at at(1) and at(3) have matching processed records, and their beam-1 velocities (20/21 and
    // 30/31 mm/s) come from those records.
    ASSERT_TRUE(run(sel::kVelocity, true));
    EXPECT_EQ(file("_p.v1"), "    1     1    0.020    0.021\r\n    1     1    0.030    0.031\r\n");
    EXPECT_EQ(result_.measurements, 2);
}

TEST_F(ProcessedExport, TwoBeamDataFillTwoBeamFilesAndLeaveTheThirdEmpty) {
    // Changing the geometry before `PlanImage` is built makes the header describe two beams.
    spec_.beams = 2;
    PlanImage img(spec_);
    addProfile(img, at(0), 1, {10, 11}, {3, 3});
    addProfile(img, at(1), 1, {20, 21}, {3, 3});
    img.write(file_);

    ASSERT_TRUE(run(sel::kHeader | sel::kProcessedHeader | sel::kVelocity));
    EXPECT_EQ(lines(file("_p.v1")).size(), 2u);
    EXPECT_EQ(lines(file("_p.v2")).size(), 2u);
    // The third beam file is created but stays empty. No fourth file exists, and the header lists
    // only the beam files that carry data.
    ASSERT_TRUE(fs::exists(base() + "_p.v3"));
    EXPECT_EQ(fs::file_size(base() + "_p.v3"), 0u);
    EXPECT_FALSE(fs::exists(base() + "_p.v4"));
    const std::string whr = file(".whr");
    EXPECT_NE(whr.find("[" + base() + "_p.v2]\r\n"), std::string::npos);
    EXPECT_EQ(whr.find("_p.v3]"), std::string::npos);
}

TEST_F(ProcessedExport, HeaderReportsTheStoredSettingsAndKeepsTheFirstTimeAcrossRuns) {
    PlanImage img(spec_);
    processing::CProfProcParam prof;
    prof.snrThreshold = 4.5;
    prof.sideLobeReference = 1;
    prof.echoSpikeOn = false;
    prof.beamSelectionActive = true;
    prof.beamMask = 5;
    prof.velocityVariationLimit = 3.7;
    processing::CWaveProcParam wave;
    wave.compassOffset = -12.5;
    wave.pressureOffset = 1.5;
    // The settings are written into the header bytes of the image. The header checks below read
    // them back: beam mask 5 has bits 1 and 3 set and shows as "Use beams 1 & 3", and the 3.7
    // limit shows as its whole part, "3 #Std".
    processing::StoreProcessingParameters(&img.bytes[272], prof, wave);
    // Six single-ping profiles at seconds 0, 10, …, 50. The window from at(10) to at(20) admits
    // two of them, hence "Number of measurements 2".
    for (int i = 0; i < 6; ++i) addProfile(img, at(i * 10), 1, {1, 2}, {3, 3});
    img.write(file_);

    const uint32_t word = sel::kHeader | sel::kProcessedHeader | sel::kCsv;
    ASSERT_TRUE(run(word, false, at(10), at(20)));
    const std::string whr = file(".whr");
    for (const char* line : {"Number of measurements                2\r\n",
                             "Number of checksum errors             0\r\n",
                             "\r\nCurrent Data QC settings\r\n---------------------------------------------------------------------\r\n",
                             "Low signal SNR threshold              4.5 dB\r\n",
                             "Sidelobe rejection                    90.0% - BOTTOM\r\n",
                             "Beam rejection                        Use beams 1 & 3\r\n",
                             "Remove tilt effects                   DISABLED\r\n",
                             "Compass offset                        -12.5 deg\r\n",
                             "Pressure Offset                       1.5 dbar\r\n",
                             "Velocity variations rejection         3 #Std\r\n",
                             "Echo spikes rejection                 DISABLED\r\n",
                             "Correlation threshold                 50 %\r\n"})
        EXPECT_NE(whr.find(line), std::string::npos) << line;
    EXPECT_NE(whr.find("Time of first measurement             " + at(10).Format()), std::string::npos);
    // The header opens with the bracketed output base plus ".wpb".
    EXPECT_EQ(whr.find("[" + base() + ".wpb]"), 0u);

    // A later window: the last time moves, the first stays that of the first run.
    ASSERT_TRUE(run(word, false, at(40), at(50)));
    const std::string second = file(".whr");
    EXPECT_NE(second.find("Time of first measurement             " + at(10).Format()), std::string::npos);
    EXPECT_NE(second.find("Time of last measurement              " + at(50).Format()), std::string::npos);
}

TEST_F(ProcessedExport, HeaderAloneWritesNothing) {
    PlanImage img(spec_);
    addProfile(img, at(0), 1, {1, 2}, {3, 3});
    img.write(file_);
    // Header selections without any data selection succeed but create no file and show no message.
    EXPECT_TRUE(run(sel::kHeader | sel::kProcessedHeader));
    EXPECT_TRUE(fs::is_empty(out_));
    EXPECT_TRUE(prompter_.entries().empty());

    // A missing processed file or destination stops the run silently.
    file_ = dir_ / "none.wpb";
    EXPECT_FALSE(run(sel::kCsv));
    // The valid processed path is restored first, so only the missing destination causes this
    // failure.
    file_ = dir_ / "deploy_A0.wpb";
    out_ = dir_ / "missing";
    EXPECT_FALSE(run(sel::kCsv));
    EXPECT_TRUE(prompter_.entries().empty());
}

TEST_F(ProcessedExport, ProcessingRunOutputExportsEveryProfile) {
    testsupport::TempDir src;
    const std::string plan = docfixture::extractPlanFile(src.path(), "_A0.prf");
    ASSERT_FALSE(plan.empty());
    processing::ProcessingRunRequest req;
    req.planPath = plan;
    // This local `run` hides the fixture's helper, so from here on `run` is the processing result,
    // not the export call.
    const auto run = processing::RunProcessing(req);
    ASSERT_TRUE(run.ok());
    file_ = run.processedPath;

    exporting::ProcessedExportOptions o;
    o.processedPath = file_;
    o.destination = out_;
    o.selection = sel::kHeader | sel::kProcessedHeader | sel::kVelocity | sel::kCsv | sel::kNmea;
    ASSERT_TRUE(exporting::ExportProcessedCurrent(o, times_, &result_));
    EXPECT_EQ(result_.measurements, static_cast<int>(run.profilesWritten));
    const std::string b = exporting::OutputBase(out_, file_);
    EXPECT_EQ(lines(readText(b + "_p.v1")).size(), run.profilesWritten);
    const auto csv = lines(readText(b + "_p.csv"));
    // One column-header line plus one line per written profile. The loop below checks that every
    // line splits into the same number of ';' fields.
    ASSERT_EQ(csv.size(), run.profilesWritten + 1);
    const size_t fields = exportfixture::split(csv[0], ';').size();
    for (const auto& l : csv) EXPECT_EQ(exportfixture::split(l, ';').size(), fields);
}

} // namespace

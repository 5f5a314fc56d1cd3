// The raw export run: record walk, ensembles, window, counters, file set, header and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "export/export_selection.h"
#include "export/raw_export.h"
#include "files/plan_record.h"
#include "platform/prompter.h"
#include "raw_export_fixture.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using exportfixture::at;
using exportfixture::HeaderSpec;
using exportfixture::lines;
using exportfixture::PlanImage;
using exportfixture::readText;
using exportfixture::record;
namespace sel = exporting::selection;

constexpr uint32_t kAllFiles = sel::kHeader | sel::kVelocity | sel::kAmplitude | sel::kCorrelation | sel::kSensors |
                               sel::kProfile | sel::kCsv | sel::kNmea;

class RawExport : public ::testing::Test {
protected:
    void SetUp() override {
        prompter_.defaultAnswer = false;
        plan_ = dir_ / "deploy_A0.prf";
        out_ = dir_ / "out";
        fs::create_directory(out_);
    }

    HeaderSpec layout(unsigned beams, unsigned cells, char marker = 'R', int coord = 0) {
        HeaderSpec s;
        s.marker = marker;
        s.beams = beams;
        s.cells = cells;
        s.coordSystem = coord;
        return s;
    }

    bool run(uint32_t selection, bool rawPings = false, files::CSystemTime from = {}, files::CSystemTime to = {}) {
        exporting::RawExportOptions o;
        o.destination = out_;
        o.selection = selection;
        o.rawPings = rawPings;
        o.from = from;
        o.to = to;
        o.spanStart = at(0);
        o.spanEnd = at(59);
        return exporting::ExportRawFiles(plan_, o, &result_);
    }

    std::string file(const std::string& ext) const { return readText(base() + ext); }
    std::string base() const { return (out_ / "deploy_A0").string(); }

    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scoped_{prompter_};
    fs::path plan_, out_;
    exporting::RawExportResult result_;
};

TEST_F(RawExport, ExtractedPlanFileGivesOneLinePerRecordInEveryFile) {
    testsupport::TempDir src;
    const std::string planPath = docfixture::extractPlanFile(src.path(), "_A0.prf");
    ASSERT_FALSE(planPath.empty());
    plan_ = planPath;
    ASSERT_TRUE(run(kAllFiles));
    const std::string b = exporting::OutputBase(out_, plan_);
    const auto csv = lines(readText(b + ".csv"));
    ASSERT_EQ(csv.size(), 61u);  // column header + 60 averaged profiles (ensemble counters all 1)
    EXPECT_EQ(result_.measurements, 60);
    EXPECT_EQ(result_.checksumErrors, 0);

    // The CSV loads with its delimiter: every line has the header's field count.
    const size_t fields = exportfixture::split(csv[0], ';').size();
    for (const auto& l : csv) EXPECT_EQ(exportfixture::split(l, ';').size(), fields) << l;
    for (const char* ext : {".v1", ".v4", ".a2", ".c3", ".sen"}) EXPECT_EQ(lines(readText(b + ext)).size(), 60u) << ext;
    // Profile file: a header line and one line per cell for every profile; sentences: info,
    // sensors and one per cell.
    EXPECT_EQ(lines(readText(b + ".dat")).size(), 60u * 11);
    EXPECT_EQ(lines(readText(b + ".nmea")).size(), 60u * 12);
    // Every line of every file ends in CR LF.
    for (const char* ext : {".hdr", ".v1", ".csv", ".dat", ".nmea", ".sen"}) {
        const std::string t = readText(b + ext);
        ASSERT_FALSE(t.empty()) << ext;
        EXPECT_EQ(t.substr(t.size() - 2), "\r\n") << ext;
        for (size_t p = t.find('\n'); p != std::string::npos; p = t.find('\n', p + 1))
            ASSERT_TRUE(p > 0 && t[p - 1] == '\r') << ext << " at " << p;
    }
    const std::string hdr = readText(b + ".hdr");
    EXPECT_NE(hdr.find("Number of measurements                60\r\n"), std::string::npos);
    EXPECT_NE(hdr.find("[" + b + ".prf]\r\n"), std::string::npos);
}

TEST_F(RawExport, BurstsAreAveragedAndTheLastOneIsWrittenAfterTheWalk) {
    const HeaderSpec s = layout(3, 2);
    PlanImage img(s);
    // Two bursts: velocities 0/20/40 mm/s (mean 20) and 100/200 (mean 150) in cell 1 of beam 1.
    img.add(docfixture::makeRecord(record(s, at(0), 1, 0)));
    img.add(docfixture::makeRecord(record(s, at(1), 2, 20)));
    img.add(docfixture::makeRecord(record(s, at(2), 3, 40)));
    img.add(docfixture::makeRecord(record(s, at(10), 1, 100)));
    img.add(docfixture::makeRecord(record(s, at(11), 2, 200)));
    img.write(plan_);

    ASSERT_TRUE(run(sel::kHeader | sel::kVelocity | sel::kSensors));
    EXPECT_EQ(result_.measurements, 2);
    EXPECT_EQ(file(".v1"), "   0.020    0.021\r\n   0.150    0.151\r\n");
    // The averaged lines carry no counters and the time of each burst's first ping.
    const auto sen = lines(file(".sen"));
    ASSERT_EQ(sen.size(), 2u);
    EXPECT_EQ(sen[0].substr(0, 20), "03 01 2025 00 00 00 ");
    EXPECT_EQ(sen[1].substr(0, 20), "03 01 2025 00 00 10 ");

    // Raw pings: every record with its burst number and ensemble counter.
    ASSERT_TRUE(run(sel::kVelocity, true));
    EXPECT_EQ(result_.measurements, 5);
    const auto v = lines(file(".v1"));
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], "    1     1    0.000    0.001");
    EXPECT_EQ(v[3], "    2     1    0.100    0.101");
}

TEST_F(RawExport, WindowStartingInsideABurstAveragesItsTailIntoTheFirstLine) {
    const HeaderSpec s = layout(3, 1);
    PlanImage img(s);
    for (uint32_t e = 1; e <= 4; ++e) img.add(docfixture::makeRecord(record(s, at(int(e)), e, int16_t(10 * e))));
    for (uint32_t e = 1; e <= 4; ++e) img.add(docfixture::makeRecord(record(s, at(int(10 + e)), e, int16_t(100 * e))));
    img.write(plan_);

    // From the third ping of the first burst to the second ping of the second.
    ASSERT_TRUE(run(sel::kVelocity | sel::kSensors, false, at(3), at(12)));
    EXPECT_EQ(file(".v1"), "   0.035\r\n   0.150\r\n");  // (30+40)/2, (100+200)/2
    EXPECT_EQ(lines(file(".sen"))[0].substr(0, 20), "03 01 2025 00 00 03 ");
}

TEST_F(RawExport, ConfigurationMarkerAlwaysGivesSinglePings) {
    const HeaderSpec s = layout(3, 1, 'A');
    PlanImage img(s);
    img.add(docfixture::makeRecord(record(s, at(0), 1)));
    img.add(docfixture::makeRecord(record(s, at(1), 1)));
    img.write(plan_);

    ASSERT_TRUE(run(sel::kHeader | sel::kVelocity, false));
    EXPECT_TRUE(result_.rawPings);
    EXPECT_EQ(file(".v1"), "    1     1    0.000\r\n    1     1    0.000\r\n");
    EXPECT_NE(file(".hdr").find(" 1   Burst counter\r\n 2   Ensemble counter\r\n"), std::string::npos);
}

TEST_F(RawExport, RecordGoingBackInTimeIsSkippedAndTheTruncatedCopyEndsInsideIt) {
    const HeaderSpec s = layout(3, 1);
    PlanImage img(s);
    img.add(docfixture::makeRecord(record(s, at(0), 1, 1)));
    img.add(docfixture::makeRecord(record(s, at(10), 1, 2)));
    const size_t back = img.add(docfixture::makeRecord(record(s, at(5), 1, 3)));
    img.add(docfixture::makeRecord(record(s, at(20), 1, 4)));
    img.add(docfixture::makeRecord(record(s, at(3), 1, 5)));  // a second step back changes nothing
    img.write(plan_);
    const size_t recordSize = files::measurementRecordSize(3, 1);

    prompter_.queueAnswer(true);
    ASSERT_TRUE(run(sel::kVelocity));
    EXPECT_EQ(file(".v1"), "   0.001\r\n   0.002\r\n   0.004\r\n");
    ASSERT_EQ(prompter_.entries().size(), 1u);
    EXPECT_TRUE(prompter_.entries()[0].question);
    EXPECT_EQ(prompter_.entries()[0].text, "Time discrepancy found.\r\rPress Yes to create a truncated file.");
    const fs::path copy = dir_ / "deploy_A0_trunc.prf";
    EXPECT_EQ(result_.truncatedCopy, copy);
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(fs::file_size(copy), back + recordSize - 4);
    const std::string original = readText(plan_), cut = readText(copy);
    EXPECT_EQ(original.substr(0, cut.size()), cut);

    // Answered No: no copy.
    fs::remove(copy);
    prompter_.clear();
    ASSERT_TRUE(run(sel::kVelocity));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(prompter_.entries().size(), 1u);

    // The disk fills up during the copy: an earlier copy stays as it was and nothing cut short
    // is left beside it.
    { std::ofstream(copy) << "earlier copy"; }
    prompter_.clear();
    prompter_.queueAnswer(true);
    {
        bool ok = false;
        {
            testsupport::FileSizeLimit limit(512);  // room for the beam file, not for the copy
            ASSERT_TRUE(limit.ok());
            ok = run(sel::kVelocity);
        }
        EXPECT_TRUE(ok);
    }
    ASSERT_EQ(prompter_.entries().size(), 2u);
    EXPECT_EQ(prompter_.entries()[1].text, copy.string() + "\r\rFailed to copy file!");
    EXPECT_EQ(readText(copy), "earlier copy");
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(RawExport, ChecksumErrorsAreCountedExceptForACutLastRecord) {
    const HeaderSpec s = layout(3, 2);
    struct Case {
        const char* name;
        bool damageMiddle;
        bool cutLast;
        int errors;
        int lines;
    };
    const Case cases[] = {
        {"intact", false, false, 0, 4},
        {"damaged middle record", true, false, 1, 3},
        {"cut last record", false, true, 0, 3},
        {"both", true, true, 1, 2},
    };
    for (const Case& c : cases) {
        PlanImage img(s);
        for (int i = 0; i < 4; ++i) img.add(docfixture::makeRecord(record(s, at(i), 1, int16_t(i))));
        if (c.damageMiddle) img.bytes[img.offsets[1] + 60] ^= 0x5A;
        if (c.cutLast) img.bytes.resize(img.bytes.size() - 7);
        img.write(plan_);
        ASSERT_TRUE(run(sel::kVelocity)) << c.name;
        EXPECT_EQ(result_.checksumErrors, c.errors) << c.name;
        EXPECT_EQ(result_.measurements, c.lines) << c.name;
        EXPECT_EQ(lines(file(".v1")).size(), size_t(c.lines)) << c.name;
    }
}

TEST_F(RawExport, RecordIsRecognisedByItsOwnBeamField) {
    // A three-beam plan file whose records say four beams and are sized for them; their blocks
    // are laid out for the plan's three beams.
    const HeaderSpec s = layout(3, 2);
    PlanImage img(s);
    for (int i = 0; i < 2; ++i) {
        docfixture::Rec r = record(s, at(i), 1, int16_t(7 + i));
        r.beamField = 4;
        img.add(docfixture::makeRecord(r));
    }
    img.write(plan_);

    ASSERT_TRUE(run(sel::kHeader | sel::kVelocity | sel::kAmplitude));
    EXPECT_EQ(result_.measurements, 2);
    EXPECT_EQ(result_.checksumErrors, 0);
    // Beam 3, cell 2: 7 + 20 + 1 mm/s; amplitudes from the three-beam amplitude block.
    EXPECT_EQ(lines(file(".v3"))[0], "   0.027    0.028");
    EXPECT_EQ(lines(file(".a1"))[0], " 100.0  101.0");
    EXPECT_FALSE(fs::exists(base() + ".v4"));
}

// A record converted with zero cells carries sensors only: it is a measurement like any
// other, with its own sensor, profile, CSV and sentence lines and an empty line per beam file.
TEST_F(RawExport, ZeroCellRecordIsExportedWithItsOwnSensorValues) {
    const HeaderSpec s = layout(3, 2);
    auto zeroCell = [&](const files::CSystemTime& t) {
        docfixture::Rec r = record(s, t, 1);
        r.cells = 0;
        r.temperature = 21.5;
        r.pressure = 9.25;
        r.status = 0x31;
        return docfixture::makeRecord(r);
    };
    // Neighbours with the same codes (an averaged line shows the codes of the record that
    // closes it) and other sensor values.
    auto full = [&](const files::CSystemTime& t, int16_t base) {
        docfixture::Rec r = record(s, t, 1, base);
        r.status = 0x31;
        return docfixture::makeRecord(r);
    };
    // The zero-cell record alone gives the reference lines.
    {
        PlanImage alone(s);
        alone.add(zeroCell(at(1)));
        alone.write(plan_);
        ASSERT_TRUE(run(kAllFiles));
        EXPECT_EQ(result_.measurements, 1);
    }
    const std::string aloneSen = file(".sen"), aloneCsv = lines(file(".csv")).at(1);
    const auto aloneDat = lines(file(".dat")), aloneNmea = lines(file(".nmea"));
    EXPECT_EQ(aloneDat.size(), 1u);    // the sensor line and no cell lines
    EXPECT_EQ(aloneNmea.size(), 2u);   // information and sensor sentences, no current sentences
    EXPECT_NE(aloneSen.find("21.5"), std::string::npos);

    PlanImage img(s);
    img.add(full(at(0), 5));
    img.add(zeroCell(at(1)));
    img.add(full(at(2), 9));
    img.write(plan_);
    ASSERT_TRUE(run(kAllFiles));
    EXPECT_EQ(result_.measurements, 3);
    EXPECT_EQ(result_.checksumErrors, 0);
    EXPECT_NE(file(".hdr").find("Number of measurements                3\r\n"), std::string::npos);
    for (const char* ext : {".v1", ".v3", ".a2", ".c1"}) {
        const auto l = lines(file(ext));
        ASSERT_EQ(l.size(), 3u) << ext;
        EXPECT_FALSE(l[0].empty()) << ext;
        EXPECT_EQ(l[1], "") << ext;
        EXPECT_FALSE(l[2].empty()) << ext;
    }
    EXPECT_EQ(lines(file(".sen")).at(1) + "\r\n", aloneSen);
    EXPECT_EQ(lines(file(".csv")).at(2), aloneCsv);
    const auto dat = lines(file(".dat")), nmea = lines(file(".nmea"));
    ASSERT_EQ(dat.size(), 3u + 1 + 3);
    EXPECT_EQ(dat[3], aloneDat[0]);
    ASSERT_EQ(nmea.size(), 4u + 2 + 4);
    EXPECT_EQ(nmea[4].rfind("$PQLMI,", 0), 0u);   // describes the file, not the record
    EXPECT_EQ(nmea[5], aloneNmea[1]);
}

// A file that starts with a zero-cell record still has the cells of its other records: the CSV
// columns and lines and the information sentence are those of the file without that record.
TEST_F(RawExport, ZeroCellFirstRecordDoesNotHideTheProfiles) {
    const HeaderSpec s = layout(3, 2);
    auto rec = [&](const files::CSystemTime& t, unsigned cells) {
        docfixture::Rec r = record(s, t, 1, 7);
        r.cells = cells;
        return docfixture::makeRecord(r);
    };
    {
        PlanImage without(s);
        without.add(rec(at(2), 2));
        without.add(rec(at(3), 2));
        without.write(plan_);
        ASSERT_TRUE(run(kAllFiles));
    }
    const auto csv = lines(file(".csv")), nmea = lines(file(".nmea"));
    PlanImage img(s);
    img.add(rec(at(1), 0));
    img.add(rec(at(2), 2));
    img.add(rec(at(3), 2));
    img.write(plan_);
    ASSERT_TRUE(run(kAllFiles));
    const auto csv2 = lines(file(".csv")), nmea2 = lines(file(".nmea"));
    ASSERT_GE(csv.size(), 3u);
    ASSERT_GE(csv2.size(), 4u);
    EXPECT_NE(csv.at(0).find("Speed#2"), std::string::npos);
    EXPECT_EQ(csv2.at(0), csv.at(0));
    EXPECT_EQ(csv2.at(2), csv.at(1));
    EXPECT_EQ(csv2.at(3), csv.at(2));
    ASSERT_FALSE(nmea.empty());
    ASSERT_FALSE(nmea2.empty());
    EXPECT_EQ(nmea2.at(0), nmea.at(0));   // $PQLMI: the file's cells
}

TEST_F(RawExport, TwoBeamPlanWritesTwoBeamFilesAndDescribesOnlyThem) {
    const HeaderSpec s = layout(2, 3);
    PlanImage img(s);
    img.add(docfixture::makeRecord(record(s, at(0), 1)));
    img.write(plan_);
    ASSERT_TRUE(run(sel::kHeader | sel::kVelocity));
    EXPECT_TRUE(fs::exists(base() + ".v1"));
    EXPECT_TRUE(fs::exists(base() + ".v2"));
    EXPECT_FALSE(fs::exists(base() + ".v3"));
    const std::string hdr = file(".hdr");
    EXPECT_NE(hdr.find("[" + base() + ".v2]"), std::string::npos);
    EXPECT_EQ(hdr.find("[" + base() + ".v3]"), std::string::npos);
}

TEST_F(RawExport, HeaderOnlyWritesNoDataAndReadsNotAvailable) {
    const HeaderSpec s = layout(3, 2);
    PlanImage img(s);
    img.add(docfixture::makeRecord(record(s, at(0), 1)));
    img.write(plan_);
    ASSERT_TRUE(run(sel::kHeader));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"deploy_A0.hdr"});
    const std::string hdr = file(".hdr");
    EXPECT_NE(hdr.find("Number of measurements                N/A\r\n"
                       "Number of checksum errors             N/A\r\n"
                       "Time of first measurement             " + at(0).Format() + "\r\n"
                       "Time of last measurement              " + at(59).Format() + "\r\n"),
              std::string::npos);
    EXPECT_EQ(hdr.find("Data file format"), hdr.rfind("Data file format"));
}

TEST_F(RawExport, HeaderTimesAreThoseOfTheFirstAndLastAcceptedRecords) {
    const HeaderSpec s = layout(3, 1);
    PlanImage img(s);
    for (int i = 0; i < 6; ++i) img.add(docfixture::makeRecord(record(s, at(i * 10, 250), 1)));
    img.write(plan_);
    ASSERT_TRUE(run(sel::kHeader | sel::kCsv, false, at(10), at(40)));
    EXPECT_EQ(result_.measurements, 4);
    const std::string hdr = file(".hdr");
    EXPECT_NE(hdr.find("Time of first measurement             " + at(10, 250).Format()), std::string::npos);
    EXPECT_NE(hdr.find("Time of last measurement              " + at(40, 250).Format()), std::string::npos);
}

TEST_F(RawExport, UnwritableOutputStopsWithTheMessageAndLeavesNoHeader) {
    const HeaderSpec s = layout(3, 1);
    PlanImage img(s);
    img.add(docfixture::makeRecord(record(s, at(0), 1)));
    img.write(plan_);

    // A destination that does not exist.
    exporting::RawExportOptions o;
    o.destination = dir_ / "missing";
    o.selection = sel::kHeader | sel::kCsv;
    EXPECT_FALSE(exporting::ExportRawFiles(plan_, o, &result_));
    ASSERT_EQ(prompter_.entries().size(), 1u);
    EXPECT_EQ(prompter_.entries()[0].text, (dir_ / "missing" / "deploy_A0").string() + "\rUnable to open file.");
    EXPECT_EQ(prompter_.entries()[0].icon, platform::MessageIcon::Error);

    // A data file that cannot be created: the run stops before the header is written.
    prompter_.clear();
    fs::create_directory(base() + ".csv");
    EXPECT_FALSE(run(sel::kHeader | sel::kVelocity | sel::kCsv));
    ASSERT_EQ(prompter_.entries().size(), 1u);
    EXPECT_EQ(prompter_.entries()[0].text, base() + "\rUnable to open file.");
    EXPECT_FALSE(fs::exists(base() + ".hdr"));
}

TEST_F(RawExport, MissingPlanFileShowsTheReadersMessage) {
    EXPECT_FALSE(run(sel::kHeader | sel::kCsv));
    ASSERT_EQ(prompter_.entries().size(), 1u);
    EXPECT_EQ(prompter_.entries()[0].text, plan_.string() + "\rFile not found.");
    EXPECT_TRUE(fs::is_empty(out_));
    // Selection 0 exports nothing.
    PlanImage(layout(3, 1)).write(plan_);
    EXPECT_FALSE(run(0));
}

TEST_F(RawExport, DamagedPlanFilesNeverBreakTheWalk) {
    const HeaderSpec s = layout(4, 3);
    PlanImage img(s);
    for (int i = 0; i < 12; ++i) img.add(docfixture::makeRecord(record(s, at(i), uint32_t(1 + i % 3), int16_t(i))));
    const std::vector<uint8_t> clean = img.bytes;
    std::mt19937 rng(4242);
    for (int iter = 0; iter < 60; ++iter) {
        img.bytes = clean;
        const int mutations = 1 + int(rng() % 12);
        for (int m = 0; m < mutations; ++m) {
            const size_t pos = rng() % img.bytes.size();
            img.bytes[pos] = static_cast<uint8_t>(rng());
        }
        if (iter % 4 == 0) img.bytes.resize(rng() % img.bytes.size());
        img.write(plan_);
        prompter_.clear();
        // The file may no longer open (then the reader says so); when it does, the run ends.
        if (run(kAllFiles, iter % 2 == 0)) {
            EXPECT_GE(result_.measurements, 0);
            EXPECT_LE(result_.measurements, 12);
        }
    }
}

} // namespace

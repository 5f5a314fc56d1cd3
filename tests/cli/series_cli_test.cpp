// tidalis series, run as the user runs it, against the document loaded in-process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/cont_ts_doc.h"
#include "app/graph_data.h"
#include "files/data_file.h"
#include "files/file_converter.h"
#include "platform/prompter.h"
#include "processing/processing_run.h"
#include "support/plan_fixture.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

using Result = testsupport::CommandResult;

// prefix is shell text run before the command, such as a cd or a ulimit.
Result run(const testsupport::TempDir& dir, const std::string& args, const std::string& prefix = "") {
    return testsupport::runTidalis(dir, args, prefix);
}

// Splits text into lines. getline yields no extra empty entry after a final newline, so empty
// output gives an empty vector.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string l;
    while (std::getline(ss, l)) out.push_back(l);
    return out;
}

// Splits one CSV line on commas with no quoting. An empty field after a final comma is dropped.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, ',')) out.push_back(f);
    return out;
}

// Parses with from_chars, so the result does not depend on the locale. If parsing fails, v stays
// 0.
float parseFloat(const std::string& s) {
    float v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// ExtractedPlanSuite supplies the dir_ and plan_ that the tests below use.
class SeriesCli : public testsupport::ExtractedPlanSuite<SeriesCli> {};

} // namespace

TEST_F(SeriesCli, CsvRowsAreTheDocumentsStore) {
    // Series can be named or numbered: 3 is a series number that the CSV header below calls north.
    const Result r = run(*dir_, "series '" + plan_ + "' --series speed,pressure,3,analog1 --cell 2 --stats");
    ASSERT_EQ(r.status, 0) << r.err;

    // The same load in-process.
    platform::ScriptedPrompter quiet;
    // Prompts from the in-process load go to quiet for the rest of this test.
    platform::ScopedPrompter scope(quiet);
    app::CContTSDoc doc;
    files::CSystemTime none, start, stop;
    ASSERT_TRUE(doc.Load(plan_, none, none, start, stop, {}));
    const app::CGraphData& store = doc.TimeSeries();
    // 60 points, one per minute from 00:00 to 00:59, as the first and last rows check.
    ASSERT_EQ(store.Count(), 60u);

    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 1 + store.Count());
    EXPECT_EQ(rows[0], "time,speed,pressure,north,analog1");
    EXPECT_EQ(fields(rows[1])[0], "2025-03-01T00:00:00.000");
    EXPECT_EQ(fields(rows.back())[0], "2025-03-01T00:59:00.000");
    const int numbers[] = {app::series::Speed, app::series::Pressure, app::series::North, app::series::Analog1};
    // Each CSV value, parsed back to float, must equal the stored cell-2 value at the same point,
    // with the series in the order requested.
    for (size_t p = 0; p < store.Count(); ++p) {
        const auto f = fields(rows[p + 1]);
        ASSERT_EQ(f.size(), 5u) << rows[p + 1];
        for (int k = 0; k < 4; ++k) EXPECT_EQ(parseFloat(f[k + 1]), store.Value(numbers[k], 2, p)) << p << " " << k;
    }
    EXPECT_NE(store.Value(app::series::Speed, 2, 0), store.Value(app::series::Speed, 0, 0));   // the cell matters

    // The --stats lines go to standard error, so standard output stays plain CSV.
    EXPECT_NE(r.err.find("valid: 60\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("checksum_errors: 0\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("time_gaps: 0\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("expected_samples: 60\n"), std::string::npos) << r.err;
}

TEST_F(SeriesCli, RelativePathsNameTheSameFile) {
    // Runs from inside the data folder, so relative names resolve there. "../" is completed with
    // the folder's own name, which reaches the same file through the parent folder.
    const std::string cd = "cd '" + dir_->path().string() + "' && ";
    const Result absolute = run(*dir_, "series '" + plan_ + "' --series speed --cell 1");
    for (const char* name : {"site_A0.prf", "./site_A0.prf", "../" }) {
        std::string arg = name;
        if (arg == "../") arg += dir_->path().filename().string() + "/site_A0.prf";
        const Result r = run(*dir_, "series '" + arg + "' --series speed --cell 1", cd);
        ASSERT_EQ(r.status, 0) << arg << ": " << r.err;
        EXPECT_EQ(r.out, absolute.out) << arg;
    }
}

TEST_F(SeriesCli, ViewSettingsAndWindowShapeTheRows) {
    struct Case {
        std::string args;
        size_t rows;
        std::string firstTime;
    };
    // Each row gives the extra arguments, the expected number of data rows and the first time.
    // Averaged rows are stamped with the last minute of their window: hourly gives 1 row at 00:59,
    // 10 samples give 6 rows from 00:09, and 30 minutes gives 2 rows from 00:29. The 00:10 to
    // 00:20 window holds 11 points because both ends are included.
    const Case cases[] = {
        {"--average hourly", 1, "2025-03-01T00:59:00.000"},
        {"--average samples:10", 6, "2025-03-01T00:09:00.000"},
        {"--average hms:0:30:0", 2, "2025-03-01T00:29:00.000"},
        {"--from 2025-03-01T00:10:00 --to 2025-03-01T00:20:00", 11, "2025-03-01T00:10:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(*dir_, "series '" + plan_ + "' --series speed " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = lines(r.out);
        ASSERT_EQ(rows.size(), 1 + c.rows);
        EXPECT_EQ(fields(rows[1])[0], c.firstTime);
    }
}

TEST_F(SeriesCli, JsonAndProcessedFile) {
    platform::ScriptedPrompter quiet;
    platform::ScopedPrompter scope(quiet);
    processing::ProcessingRunRequest rq;
    rq.planPath = plan_;
    ASSERT_TRUE(processing::RunProcessing(rq).ok());
    const std::string wpb = (dir_->path() / "site_A0.wpb").string();

    // The processed .wpb opens as the curr(proc) document with the same 60 points, and each row
    // carries the time plus the two requested series.
    const Result r = run(*dir_, "series '" + wpb + "' --series speed,heading --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["document"], "site_A0.wpb:curr(proc)");
    EXPECT_EQ(j["points"], 60);
    ASSERT_EQ(j["rows"].size(), 60u);
    EXPECT_EQ(j["rows"][0]["time"], "2025-03-01T00:00:00.000");
    EXPECT_TRUE(j["rows"][0].contains("speed"));
    EXPECT_TRUE(j["rows"][0].contains("heading"));
    // Removed so the folder holds no processed file afterwards.
    fs::remove(wpb);
}

TEST_F(SeriesCli, BadInputsGiveTheExitStatus) {
    std::ofstream(dir_->path() / "junk_A0.prf") << "no header here";
    const struct {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"series '" + plan_ + "' --series speed,nonsense", 2, "unknown series \"nonsense\""},
        {"series '" + plan_ + "' --series 40", 2, "unknown series \"40\""},
        {"series '" + plan_ + "' --average weekly", 2, "--average"},
        {"series '" + plan_ + "' --cell 10", 2, "out of range"},
        {"series '" + plan_ + "' --from 2025-03-01T00:20:00 --to 2025-03-01T00:10:00", 2, "--to"},
        {"series '" + plan_ + "' --format xml", 2, ""},
        {"series '" + (dir_->path() / "site.kelpa").string() + "'", 2, "expected a plan file"},
        {"series '" + (dir_->path() / "gone_A0.prf").string() + "'", 1, "Invalid or incompatible data file."},
        {"series '" + (dir_->path() / "junk_A0.prf").string() + "'", 1, "Invalid data file header"},
        // Its siblings exist, the file itself does not: no other plan file is shown instead.
        {"series '" + (dir_->path() / "site_A1.prf").string() + "'", 1, "not among the files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(*dir_, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // A failing case must print no rows at all on standard output.
        if (c.status != 0) {
            EXPECT_EQ(lines(r.out).size(), 0u) << r.out;
        }
    }
    fs::remove(dir_->path() / "junk_A0.prf");
}

TEST(SeriesCliGaps, GapsAreLeftEmptyOrRepeated) {
    testsupport::TempDir dir;
    synth::Deployment d = synth::scenario("tiny", 1);
    d.damage.badChecksumEvery = 10;   // these records never reach the plan file
    const fs::path raw = dir / "gappy.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, d).ok);
    files::CFileConverter conv;
    files::CDataFileList list;
    // Extracted in-process into the same folder, and the runs below read gappy_A0.prf.
    ASSERT_TRUE(conv.ExtractPlanFiles(raw.string(), list, {}));
    const std::string plan = (dir / "gappy_A0.prf").string();

    const Result shown = run(dir, "series '" + plan + "' --series speed,pressure --gaps --stats");
    const Result repeated = run(dir, "series '" + plan + "' --series speed,pressure");
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(repeated.status, 0) << repeated.err;
    // With --gaps shown, the stats must report a time_gaps count other than 0.
    EXPECT_EQ(shown.err.find("time_gaps: 0\n"), std::string::npos) << shown.err;

    const auto a = lines(shown.out), b = lines(repeated.out);
    ASSERT_EQ(a.size(), b.size());
    int gaps = 0;
    // Starting at 2 keeps b[i - 1] a data row, never the header line at index 0.
    for (size_t i = 2; i < a.size(); ++i) {
        const auto fa = fields(a[i]), fb = fields(b[i]);
        ASSERT_EQ(fa.size(), 3u);
        EXPECT_EQ(fa[0], fb[0]);   // the same grid either way
        // When gaps are shown, a missing ensemble is written as -99999 in both value columns.
        if (fa[1] == "-99999") {
            ++gaps;
            EXPECT_EQ(fa[2], "-99999");
            // Without gap display the gap repeats the previous ensemble.
            const auto prev = fields(b[i - 1]);
            EXPECT_EQ(fb[1], prev[1]);
            EXPECT_EQ(fb[2], prev[2]);
        } else {
            EXPECT_EQ(fa[1], fb[1]);
        }
    }
    EXPECT_GT(gaps, 0);
}

// Standard output that cannot be written (a file-size limit on the output file stands in for
// a full disk): a message with the system's error and status 1, not a quiet success.
TEST(CliSeries, WriteErrorOnStandardOutputIsReported) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "demo.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("demo", 1)).ok);
    ASSERT_EQ(run(dir, "extract '" + raw.string() + "' --split yes").status, 0);
    // The small file size limit applies to the output file. The message must name standard output
    // and carry the system's error text, with status 1.
    const auto r = run(dir, "series '" + (dir / "demo_B0.prf").string() + "' --series speed", "ulimit -f 1; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tidalis series: writing standard output failed: File too large"), std::string::npos) << r.err;
}


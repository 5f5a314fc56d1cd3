// tidalis qc, run as the user runs it on a synthesised deployment: flags that agree with the
// values the document holds, a summary that counts them, and bad configurations refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qartod/flags.h"
#include "support/plan_fixture.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

// Splits on newlines, then on commas, with no handling of quotes. Fields must therefore hold no
// commas.
std::vector<std::vector<std::string>> csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string field; std::getline(ls, field, ',');) f.push_back(field);
        rows.push_back(f);
    }
    return rows;
}

// A missing name records a non-fatal failure and returns header.size().
std::size_t column(const std::vector<std::string>& header, const std::string& name) {
    const auto it = std::find(header.begin(), header.end(), name);
    EXPECT_NE(it, header.end()) << name;
    return static_cast<std::size_t>(it - header.begin());
}

// Gives each test a helper that runs tidalis in the suite's directory, and one that writes a file
// there and returns its path.
class QcCli : public testsupport::ExtractedPlanSuite<QcCli> {
protected:
    static testsupport::CommandResult run(const std::string& args) { return testsupport::runTidalis(*dir_, args); }
    static std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir_->path() / name;
        std::ofstream(p) << text;
        return p.string();
    }
};

} // namespace

TEST_F(QcCli, FlagsFollowTheValuesOfTheSeries) {
    // Speed of cell 2 against spans around its own median, so every flag occurs.
    const auto series = run("series " + plan_ + " --series speed,pitch --cell 2");
    ASSERT_EQ(series.status, 0) << series.err;
    const auto values = csv(series.out);
    ASSERT_GT(values.size(), 10u);
    std::vector<float> speeds;
    for (std::size_t r = 1; r < values.size(); ++r) {
        float v = 0;
        // Column 0 of the series output is matched row for row against the qc output below, and
        // column 1 is the speed value. If parsing fails, v stays 0.
        std::from_chars(values[r][1].data(), values[r][1].data() + values[r][1].size(), v);
        speeds.push_back(v);
    }
    std::vector<float> sorted = speeds;
    // Missing values are removed first so the quartiles come from real speeds only.
    std::erase(sorted, qartod::kMissingValue);
    std::sort(sorted.begin(), sorted.end());
    // With 100 values these are indices 25, 50 and 75. The fail span is therefore [lower quartile,
    // upper quartile] and the suspect span [lower quartile, median], so the pass, suspect and fail
    // flags all occur.
    const float lo = sorted[sorted.size() / 4], mid = sorted[sorted.size() / 2], hi = sorted[sorted.size() * 3 / 4];
    const std::string config = write("spans.yaml", "speed:\n  qartod:\n    gross_range_test:\n      fail_span: [" +
                                                       std::to_string(lo) + ", " + std::to_string(hi) +
                                                       "]\n      suspect_span: [" + std::to_string(lo) + ", " +
                                                       std::to_string(mid) + "]\n");
    const auto qc = run("qc " + plan_ + " --config " + config + " --cell 2");
    ASSERT_EQ(qc.status, 0) << qc.err;
    const auto flags = csv(qc.out);
    // One flag row per series row, header included, so rows can be paired by index.
    ASSERT_EQ(flags.size(), values.size());
    const std::size_t g = column(flags[0], "speed.gross_range_test"), a = column(flags[0], "speed.aggregate");
    std::map<int, int> seen;
    for (std::size_t r = 1; r < flags.size(); ++r) {
        EXPECT_EQ(flags[r][0], values[r][0]);
        // The second column must read 2 on every row, the cell requested with --cell.
        EXPECT_EQ(flags[r][1], "2");
        const float v = speeds[r - 1];
        // The config holds the spans as printed: compare against those, not the floats.
        const double flo = std::stod(std::to_string(lo)), fmid = std::stod(std::to_string(mid)),
                     fhi = std::stod(std::to_string(hi));
        // For example, with limits 0.1, 0.3 and 0.5, speed 0.2 passes, 0.4 is suspect and 0.6
        // fails. Since the suspect span starts where the fail span does, anything below the lower
        // limit fails.
        const int expected = v == qartod::kMissingValue ? 9 : (v < flo || v > fhi) ? 4 : v > fmid ? 3 : 1;
        EXPECT_EQ(std::stoi(flags[r][g]), expected) << "row " << r << " speed " << v;
        // Only one test is configured, so the aggregate must equal that test's flag on every row.
        EXPECT_EQ(flags[r][a], flags[r][g]);
        ++seen[expected];
    }
    // Missing values (9) are not required, since the series may have none.
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[3], 0);
    EXPECT_GT(seen[4], 0);
}

TEST_F(QcCli, SummaryCountsTheFlagsOfEveryTestAndTheAggregateIsTheWorst) {
    const auto all = run("qc " + plan_ + " --format json");
    ASSERT_EQ(all.status, 0) << all.err;
    const auto j = nlohmann::json::parse(all.out);
    const auto& rows = j["rows"];
    ASSERT_FALSE(rows.empty());
    // The JSON holds one row per point and cell.
    EXPECT_EQ(rows.size(), j["points"].get<std::size_t>() * j["cells"].get<std::size_t>());

    const auto summary = run("qc " + plan_ + " --summary");
    ASSERT_EQ(summary.status, 0) << summary.err;
    const auto table = csv(summary.out);
    ASSERT_EQ(table[0], (std::vector<std::string>{"variable", "test", "pass", "not_evaluated", "suspect", "fail",
                                                  "missing"}));
    ASSERT_GT(table.size(), 5u);
    // Each summary row is checked by recounting its variable.test key over all JSON rows. Flags 1,
    // 2, 3, 4 and 9 map to columns 2 to 6 of the header above.
    for (std::size_t r = 1; r < table.size(); ++r) {
        const std::string key = table[r][0] + "." + table[r][1];
        std::map<int, long> counts;
        for (const auto& row : rows) ++counts[row[key].get<int>()];
        EXPECT_EQ(std::to_string(counts[1]), table[r][2]) << key;
        EXPECT_EQ(std::to_string(counts[2]), table[r][3]) << key;
        EXPECT_EQ(std::to_string(counts[3]), table[r][4]) << key;
        EXPECT_EQ(std::to_string(counts[4]), table[r][5]) << key;
        EXPECT_EQ(std::to_string(counts[9]), table[r][6]) << key;
    }
    // The aggregate of speed is the worst of its tests, row by row.
    for (const auto& row : rows) {
        // Starts from missing, the lowest rank, so a row whose speed tests are all missing
        // aggregates to missing.
        qartod::Flag worst = qartod::kMissing;
        for (auto it = row.begin(); it != row.end(); ++it)
            if (it.key().rfind("speed.", 0) == 0 && it.key() != "speed.aggregate")
                worst = qartod::Worse(worst, static_cast<qartod::Flag>(it.value().get<int>()));
        ASSERT_EQ(row["speed.aggregate"].get<int>(), worst);
    }
}

TEST_F(QcCli, PercentGoodJudgesTheShareOfPingsTheScreeningKept) {
    // A processed copy of the plan with a strict correlation screening: some cells go.
    const fs::path plan = dir_->path() / "screened_A0.prf";
    fs::copy_file(plan_, plan, fs::copy_options::overwrite_existing);
    // A correlation threshold of 90 is strict enough to reject some cells. Processing writes
    // screened_A0.wpb beside the copied plan.
    const auto processed = run("process " + plan.string() + " --set correlation-on=1 --set correlation-threshold=90");
    ASSERT_EQ(processed.status, 0) << processed.err;
    const std::string wpb = (dir_->path() / "screened_A0.wpb").string();
    ASSERT_TRUE(fs::exists(wpb));
    const std::string config =
        write("pgood.yaml", "speed:\n  qartod:\n    percent_good_test:\n      fail_threshold: 25\n"
                            "      suspect_threshold: 75\n");

    const auto qc = run("qc " + wpb + " --config " + config + " --format json");
    ASSERT_EQ(qc.status, 0) << qc.err;
    const auto j = nlohmann::json::parse(qc.out);
    std::map<int, int> seen;
    for (const auto& row : j["rows"]) ++seen[row["speed.percent_good_test"].get<int>()];
    EXPECT_EQ(seen[2], 0) << "a processed file records the pings of every point";
    EXPECT_GT(seen[1], 0);
    // The processed file gives percent good values that both pass and fall short of the 75 and 25
    // thresholds.
    EXPECT_GT(seen[3] + seen[4], 0);

    // The plan file itself records no screening: nothing to judge.
    const auto raw = run("qc " + plan_ + " --config " + config + " --summary");
    ASSERT_EQ(raw.status, 0) << raw.err;
    const auto table = csv(raw.out);
    ASSERT_EQ(table.size(), 3u);   // header, the test, the aggregate
    EXPECT_EQ(table[1][1], "percent_good_test");
    // Columns 2 to 5 are pass, not evaluated, suspect and fail. On the plan file every flag is not
    // evaluated and none is judged.
    EXPECT_EQ(table[1][2], "0");
    EXPECT_NE(table[1][3], "0");
    EXPECT_EQ(table[1][4], "0");
    EXPECT_EQ(table[1][5], "0");
}

TEST_F(QcCli, BadConfigurationsAndOptionsRunNothing) {
    const std::string bad = write("bad.yaml", "speed:\n  qartod:\n    spike_test:\n      suspect_threshold: 0.5\n"
                                              "      fail_treshold: 1\n");
    auto r = run("qc " + plan_ + " --config " + bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("tidalis qc: " + bad + ", line 5, speed.qartod.spike_test.fail_treshold: unknown parameter"),
              std::string::npos)
        << r.err;

    r = run("qc " + plan_ + " --tests spike");
    // Bad options exit with 2, unlike the configuration error above.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown test \"spike\""), std::string::npos) << r.err;

    r = run("qc " + plan_ + " --cell 999");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("out of range"), std::string::npos) << r.err;

    r = run("qc " + plan_ + " --tests tilt_test,current_direction_test --summary");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto table = csv(r.out);
    // Rows come grouped by variable, each test followed by that variable's aggregate. The
    // direction test is therefore the fourth row, after speed's two.
    ASSERT_EQ(table.size(), 5u);   // header, speed tilt and aggregate, direction test and aggregate
    EXPECT_EQ(table[1][1], "tilt_test");
    EXPECT_EQ(table[3][1], "current_direction_test");
}

// tidalis tides and series --depth-average on a synthetic deployment whose tidal current is
// known: the analysis must give back what the synthesiser put in.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/plan_fixture.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"
#include "tides/astro.h"
#include "tides/constituents.h"

namespace fs = std::filesystem;

namespace {

using Result = testsupport::CommandResult;

// Splits text into lines and each line on commas, with no quoting. A blank line gives an empty
// row, and a trailing comma adds no empty field.
std::vector<std::vector<std::string>> csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        std::string x;
        while (std::getline(ls, x, ',')) f.push_back(x);
        rows.push_back(f);
    }
    return rows;
}

double num(const std::string& s) {
    double v = 0;
    // If the text does not parse, from_chars leaves v untouched, so unparsable fields read as 0.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// fmod keeps the sign of a - b, so d is in (-360, 360) before wrapping into [-180, 180]. For
// example, a = 350 and b = 10 give 340, which becomes -20.
double angleDiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

class TidesCli : public ::testing::Test {
protected:
    // The extracted plan is built once and shared by every test in the suite, since each test only
    // reads it through separate runs.
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        deployment_ = testsupport::TidalChannel();
        plan_ = testsupport::ExtractedPlan(*dir_, "channel", deployment_);
        ASSERT_FALSE(plan_.empty());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Arguments are passed as one string, so paths are wrapped in single quotes by the callers.
    static Result run(const std::string& args) { return testsupport::runTidalis(*dir_, args); }
    static testsupport::TempDir* dir_;
    static std::string plan_;
    static synth::Deployment deployment_;
};

testsupport::TempDir* TidesCli::dir_ = nullptr;
std::string TidesCli::plan_;
synth::Deployment TidesCli::deployment_;

} // namespace

// The synthesiser's current turns clockwise along 60 degrees true (30 anticlockwise from
// east) with a minor axis of 0.12 of the major, sea level and current peaking a quarter of
// a cycle apart; its tide starts at the deployment's first second.
TEST_F(TidesCli, GivesBackTheSynthesisedTide) {
    // The synthesiser's current direction and phases are defined relative to the deployment's
    // start, so every expected value below is rebuilt from deployment_ rather than hard-coded.
    const Result r = run("tides '" + plan_ + "' --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    // The synthetic channel profile has eight cells; a different count means extraction or the
    // fixture changed shape.
    ASSERT_EQ(j["cells"].size(), 8u);

    // Greenwich phase of the synthesiser's M2: its argument at the start, plus u.
    const synth::Timestamp& t0 = deployment_.segments[0].start;
    // Ticks become seconds, then days; adding 25569 gives the day number that
    // AstronomicalArguments takes, so the reference phase uses the same time origin as the
    // analysis.
    const double start = static_cast<double>(t0.ticks()) / synth::kTicksPerSecond / 86400.0 + 25569.0;
    const int m2 = *tides::FindConstituent("M2");
    const tides::AstroArguments a = tides::AstronomicalArguments(start);
    // f scales the M2 amplitude and u shifts its phase over the 18.6-year nodal cycle; both depend
    // only on the node longitude at the start.
    const tides::Nodal nod = tides::NodalCorrection(m2, a.node);
    const double v0 = tides::EquilibriumArgument(m2, a) + nod.u;
    const synth::Environment& env = deployment_.environment;
    // Mean spring-neap factor over the record (0.75 + 0.25 cos over 3 of 14.77 days).
    const double spring = 0.75 + 0.25 * std::sin(2 * M_PI * 3 / 14.77) / (2 * M_PI * 3 / 14.77);

    for (const auto& cell : j["cells"]) {
        SCOPED_TRACE("cell " + cell["cell"].dump());
        // distance is measured from the instrument, so adding its height gives height above the
        // bed for the shear profile.
        const double hab = cell["distance"].get<double>() + env.instrumentHeight;
        // A one-seventh power law of relative height, with the ratio clamped to [0.02, 1] so cells
        // near the bed or above the surface stay finite. For example, half depth gives 0.5^(1/7) ≈
        // 0.906.
        const double shear = std::pow(std::clamp(hab / env.waterDepth, 0.02, 1.0), 1.0 / 7.0);
        const auto& list = cell["constituents"];
        const auto m2It = std::find_if(list.begin(), list.end(), [](const auto& c) { return c["name"] == "M2"; });
        ASSERT_NE(m2It, list.end());
        const auto& c = *m2It;
        // The analysis divides out the nodal factor f, so the expected major axis is the
        // synthesised amplitude scaled by the spring-neap mean and shear, then divided by f. The
        // tolerance is 4% of the amplitude.
        EXPECT_NEAR(c["major"].get<double>(), env.currentAmplitude * spring * shear / nod.f,
                    0.04 * env.currentAmplitude);
        // The negative ratio is the clockwise turning; 0.12 is the synthesiser's minor-to-major
        // ratio.
        EXPECT_NEAR(c["minor"].get<double>() / c["major"].get<double>(), -0.12, 0.015);
        // Inclination is measured anticlockwise from east, so a bearing of 60 true should come out
        // as 30.
        EXPECT_NEAR(c["inclination"].get<double>(), 90.0 - env.currentDirection, 1.5);
        // The current peaks a quarter cycle away from sea level, so its Greenwich phase is v0
        // minus 90. angleDiff keeps results near 0/360 from failing.
        EXPECT_NEAR(angleDiff(c["phase"].get<double>(), v0 - 90.0), 0.0, 1.5);
        EXPECT_GT(c["snr"].get<double>(), 1000.0);
        EXPECT_LT(c["phase_ci"].get<double>(), 5.0);
        EXPECT_GT(c["phase_ci"].get<double>(), 0.0);
        // The synthetic current is almost purely tidal, so the fit should explain nearly all of
        // its variance.
        EXPECT_GT(cell["variance_explained"].get<double>(), 0.9);
    }
    const auto& p = j["pressure"]["constituents"];
    const auto pm2 = std::find_if(p.begin(), p.end(), [](const auto& c) { return c["name"] == "M2"; });
    ASSERT_NE(pm2, p.end());
    // Sea level has no shear, so its expected amplitude uses only the spring-neap mean and f, and
    // its phase is v0 itself.
    EXPECT_NEAR((*pm2)["amplitude"].get<double>(), env.tideAmplitude * spring / nod.f, 0.04 * env.tideAmplitude);
    EXPECT_NEAR(angleDiff((*pm2)["phase"].get<double>(), v0), 0.0, 1.5);

    // The CSV form carries the same numbers.
    const Result c = run("tides '" + plan_ + "' --cells 2");
    ASSERT_EQ(c.status, 0) << c.err;
    const auto rows = csv(c.out);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "cell");
    EXPECT_EQ(rows[0][4], "major");
    bool found = false;
    for (const auto& row : rows)
        if (row.size() > 4 && row[0] == "2" && row[2] == "M2") {
            found = true;
            const auto& jm2 = *std::find_if(j["cells"][2]["constituents"].begin(), j["cells"][2]["constituents"].end(),
                                            [](const auto& x) { return x["name"] == "M2"; });
            // A tolerance of 1e-4 allows for the CSV's rounding of the printed number.
            EXPECT_NEAR(num(row[4]), jm2["major"].get<double>(), 1e-4);
        }
    EXPECT_TRUE(found) << c.out;
}

// Prediction plus residual is the data at every valid point, and missing where the data is.
TEST_F(TidesCli, PredictionPlusResidualIsTheData) {
    const std::string pred = (dir_->path() / "tide.csv").string(), res = (dir_->path() / "resid.csv").string();
    const Result r =
        run("tides '" + plan_ + "' --cells 1,5 --constituents M2,S2,M4 --predict '" + pred + "' --residual '" + res + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto tide = csv(testsupport::readFileText(pred));
    const auto resid = csv(testsupport::readFileText(res));
    ASSERT_GT(tide.size(), 100u);
    ASSERT_EQ(tide.size(), resid.size());
    EXPECT_EQ(tide[0][1], "east_tide_cell1");
    EXPECT_EQ(resid[0][3], "east_residual_cell5");
    EXPECT_EQ(tide[0].back(), "pressure_tide");
    for (int cell : {1, 5}) {
        // series with --gaps keeps missing points as -99999, so its rows line up one to one with
        // the prediction's timestamps.
        const Result s = run("series '" + plan_ + "' --series east,north,pressure --gaps --cell " + std::to_string(cell));
        ASSERT_EQ(s.status, 0) << s.err;
        const auto data = csv(s.out);
        ASSERT_EQ(data.size(), tide.size());
        // Cell 1's east/north are columns 1 and 2 of the tide and residual files; cell 5's are
        // columns 3 and 4.
        const size_t col = cell == 1 ? 1 : 3;
        size_t checked = 0;
        for (size_t i = 1; i < data.size(); ++i) {
            ASSERT_EQ(data[i][0], tide[i][0]);
            for (size_t k = 0; k < 2; ++k) {
                const double d = num(data[i][1 + k]);
                // Where the data is missing, the residual must carry the same -99999 marker
                // instead of a number.
                if (d == -99999) {
                    EXPECT_EQ(num(resid[i][col + k]), -99999) << i;
                    continue;
                }
                EXPECT_NEAR(num(tide[i][col + k]) + num(resid[i][col + k]), d, 2e-6) << i;
                ++checked;
            }
            // Pressure is compared at every row without a missing-data check, with a looser
            // tolerance for its larger values.
            EXPECT_NEAR(num(tide[i].back()) + num(resid[i].back()), num(data[i][3]), 2e-5) << i;
        }
        // The check requires that a large share of points was compared, not just that the missing
        // ones matched.
        EXPECT_GT(checked, 500u);
    }
}

// Depth averages are the mean of the chosen cells' velocities point by point.
TEST_F(TidesCli, DepthAverageIsTheMeanOfTheCells) {
    const Result avg = run("series '" + plan_ + "' --depth-average --cells 0,3 --series east,north,speed,direction");
    ASSERT_EQ(avg.status, 0) << avg.err;
    const Result c0 = run("series '" + plan_ + "' --series east,north --cell 0");
    const Result c3 = run("series '" + plan_ + "' --series east,north --cell 3");
    const auto a = csv(avg.out), r0 = csv(c0.out), r3 = csv(c3.out);
    ASSERT_EQ(a.size(), r0.size());
    EXPECT_EQ(a[0], (std::vector<std::string>{"time", "east", "north", "speed", "direction"}));
    for (size_t i = 1; i < a.size(); ++i) {
        // The expected average is the plain mean of the two cells' components at the same row.
        const double e = (num(r0[i][1]) + num(r3[i][1])) / 2, n = (num(r0[i][2]) + num(r3[i][2])) / 2;
        EXPECT_NEAR(num(a[i][1]), e, 1e-5);
        EXPECT_NEAR(num(a[i][2]), n, 1e-5);
        EXPECT_NEAR(num(a[i][3]), std::hypot(e, n), 1e-5);
        // atan2(east, north) gives a compass bearing, clockwise from north, which is moved into
        // [0, 360). angleDiff absorbs a 0 versus 360 disagreement.
        double dir = std::atan2(e, n) * 180 / M_PI;
        if (dir < 0) dir += 360;
        EXPECT_NEAR(angleDiff(num(a[i][4]), dir), 0.0, 1e-3);
    }
    // Every cell by default: JSON says so.
    const Result all = run("series '" + plan_ + "' --depth-average --format json");
    ASSERT_EQ(all.status, 0) << all.err;
    // Without --cells, the JSON form reports that a depth average was taken, which by default
    // covers every cell.
    EXPECT_TRUE(nlohmann::json::parse(all.out)["depthAverage"].get<bool>());
}

// Bad options are usage errors with a message; a record too short for any constituent and an
// output that cannot be written are reported failures.
TEST_F(TidesCli, RefusesBadRequests) {
    // Status 2 marks a usage error found while reading the options; status 1 marks a failure
    // during the run. Each message is matched as a substring of standard error.
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"--constituents M2,XX", 2, "unknown constituent \"XX\""},
        {"--cells 0,99", 2, "cell 99 is out of range"},
        {"--cells 3-1", 2, "bad cell list item"},
        {"--rayleigh 0", 2, "--rayleigh must be a positive number"},
        {"--from 2025-06-02T08:00:00 --to 2025-06-02T10:00:00", 1, "too short to separate any constituent"},
        {"--predict /nonexistent-folder/tide.csv", 1, "/nonexistent-folder/tide.csv: cannot be written"},
    };
    for (const auto& c : cases) {
        const Result r = run("tides '" + plan_ + "' " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // --cells on series is only accepted together with --depth-average.
    const Result r = run("series '" + plan_ + "' --cells 0,1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--cells goes with --depth-average"), std::string::npos) << r.err;
    // Per-beam quantities such as signal-to-noise have no depth average and are refused.
    const Result s = run("series '" + plan_ + "' --depth-average --series snr_beam1");
    EXPECT_EQ(s.status, 2);
    EXPECT_NE(s.err.find("has no depth average"), std::string::npos) << s.err;
}

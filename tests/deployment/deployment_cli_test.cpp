// tidalis deployment: the record set, shown and refused from the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/run_tidalis.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

// Runs the command line in a temporary folder. One run sets four keys; later runs show the record
// through another file of the data set, try refused values, clear a key and name a missing file.
TEST(DeploymentCli, SetShowAndRefuse) {
    testsupport::TempDir dir;
    { std::ofstream(dir / "bay.kelpa") << "raw"; }
    { std::ofstream(dir / "bay_A0.prf") << "plan"; }
    // Prefix given to each run so that XDG_CONFIG_HOME points at dir/config, which is where the
    // defaults file is expected below.
    const std::string env = "XDG_CONFIG_HOME='" + (dir / "config").string() + "' ";
    const std::string plan = "'" + (dir / "bay_A0.prf").string() + "'";

    auto r = testsupport::runTidalis(dir, "deployment " + plan +
                                              " --set station_id=KB01 --set 'latitude=48 12.5 N' "
                                              "--set creator_email=ops@example.org --set water_depth=42 --json",
                                     env);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["station_id"], "KB01");
    // The text "48 12.5 N" becomes 48 + 12.5/60 = 48.2083333 degrees.
    EXPECT_NEAR(j["latitude"].get<double>(), 48.208333333, 1e-8);
    EXPECT_TRUE(fs::exists(dir / "bay.deployment.json"));
    // The people field became the user's default.
    EXPECT_TRUE(fs::exists(dir / "config" / "Quillmere" / "TidalisViewer-deployment.json"));

    // Any file of the data set shows the same record; the text names what IOOS still lacks.
    r = testsupport::runTidalis(dir, "deployment '" + (dir / "bay.kelpa").string() + "'", env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The plain output turns the stored latitude back into degrees and decimal minutes with three
    // decimals.
    EXPECT_NE(r.out.find("48\xC2\xB0 12.500' N"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Missing for IOOS-1.2: creator_country"), std::string::npos) << r.out;

    struct Case {
        const char* set;
        int status;
        const char* message;
    } cases[] = {
        {"latitude=91", 1, "tidalis deployment: latitude: "},
        {"instrument_depth=50", 1, "instrument_depth: 50 m lies below the water depth of 42 m"},
        {"creator_sector=navy", 1, "creator_sector: \"navy\" is not one of academic"},
        {"colour=red", 2, "colour: not a deployment key"},
        {"station_id", 2, "--set takes KEY=VALUE"},
    };
    // Value errors exit with 1; unknown keys and a --set without '=' exit with 2. Every refusal
    // must leave the sidecar byte for byte as it was.
    for (const Case& c : cases) {
        // Read again before each case, so each one is compared with the file exactly as the
        // earlier runs left it.
        const std::string before = testsupport::readFileText((dir / "bay.deployment.json").string());
        r = testsupport::runTidalis(dir, "deployment " + plan + " --set '" + c.set + "'", env);
        EXPECT_EQ(r.status, c.status) << c.set;
        // The instrument_depth case is refused against the water depth of 42 that the first run
        // stored.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.set << ": " << r.err;
        EXPECT_EQ(testsupport::readFileText((dir / "bay.deployment.json").string()), before) << c.set;
    }
    // An empty value removes the key.
    r = testsupport::runTidalis(dir, "deployment " + plan + " --set station_id= --json", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(nlohmann::json::parse(r.out).contains("station_id"));
    // A data file that does not exist exits with 1 and names the problem on the error stream.
    r = testsupport::runTidalis(dir, "deployment '" + (dir / "nothere.prf").string() + "'", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no such data file"), std::string::npos);
}

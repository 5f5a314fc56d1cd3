// A disk that fills up during a run (a file size limit stands in for it): every command that
// writes files stops with the path and the system's error, and the folder is left exactly as
// it was before the run — earlier results unchanged, nothing new, nothing cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

using testsupport::runTidalis;

// Every file of the folder with its bytes, except the captured output of the runs.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        files[name] = e.is_regular_file() ? testsupport::readFileText(e.path().string()) : std::string("<folder>");
    }
    return files;
}

TEST(CliWriteFailure, FullDiskLeavesEarlierResultsAsTheyWere) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "tiny.kelpa";
    const std::string plan = (dir / "tiny_A0.prf").string();
    const std::string processed = (dir / "tiny_A0.wpb").string();
    const std::string base = (dir / "tiny_A0").string();
    const std::string workspace = (dir / "tiny.qpw").string();
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("tiny", 1)).ok);
    const std::string all = " --files hdr,v,a,c,sen,dat,csv,nmea";

    // Earlier results of every kind, written without a limit.
    for (const std::string& args :
         {"extract '" + raw.string() + "'", "process '" + plan + "'",
          "export-raw '" + plan + "' --dest '" + dir.path().string() + "'" + all,
          "export-processed '" + processed + "' --dest '" + dir.path().string() + "'" + all,
          "workspace --new '" + plan + "' --out '" + workspace + "'"}) {
        const auto r = runTidalis(dir, args);
        ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
    }
    const auto before = snapshot(dir.path());
    ASSERT_GE(before.size(), 30u);

    struct Case {
        std::string args;
        std::string limit;     // shell prefix
        std::string message;   // the whole standard error
    };
    const std::string full = "File too large";
    const Case cases[] = {
        {"extract '" + raw.string() + "' --reextract yes", "ulimit -f 8; ", raw.string() + "\n" + full + "\n"},
        {"process '" + plan + "'", "ulimit -f 8; ",
         "tidalis process: " + plan + ": writing the processed file failed: " + full + "\n"},
        {"export-raw '" + plan + "' --dest '" + dir.path().string() + "'" + all, "ulimit -f 8; ",
         base + "\n" + full + "\n"},
        {"export-processed '" + processed + "' --dest '" + dir.path().string() + "'" + all, "ulimit -f 8; ",
         "tidalis export-processed: " + base + ": " + full + "\n"},
        // The workspace file is small (a few hundred bytes): the limit is one block of 512 bytes.
        {"workspace --new '" + plan + "' --out '" + workspace + "'", "ulimit -f 1; ", workspace + "\n" + full + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = runTidalis(dir, c.args, c.limit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(CliWriteFailure, UnusableDestinationNamesThePath) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "tiny.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("tiny", 1)).ok);
    ASSERT_EQ(runTidalis(dir, "extract '" + raw.string() + "'").status, 0);
    const std::string plan = (dir / "tiny_A0.prf").string();

    // A workspace in a folder that does not exist: the path the user gave, not a temporary one.
    const std::string workspace = (dir / "missing" / "w.qpw").string();
    auto r = runTidalis(dir, "workspace --new '" + plan + "' --out '" + workspace + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, workspace + "\nNo such file or directory\n");

    // A folder where the processed file would go: the run fails and the folder stays.
    fs::create_directory(dir / "tiny_A0.wpb");
    r = runTidalis(dir, "process '" + plan + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(plan), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_directory(dir / "tiny_A0.wpb"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

} // namespace

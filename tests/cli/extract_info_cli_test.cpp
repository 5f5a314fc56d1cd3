// tidalis extract and tidalis info, run as the user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

using Result = testsupport::CommandResult;

// prefix is shell text run before the command, used below for ulimit settings.
Result run(const testsupport::TempDir& dir, const std::string& args, const std::string& prefix = "") {
    return testsupport::runTidalis(dir, args, prefix);
}

// Counts newline characters, so a final line without a newline is not counted.
int lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

} // namespace

TEST(CliExtract, ExtractsListsAndReusesPlanFiles) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "tiny.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("tiny", 1)).ok);

    Result r = run(dir, "extract '" + raw.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The tiny scenario gives one averaged and one burst plan file. Each printed line is
    // tab-separated: the path, the kind, the plan number and the first time.
    EXPECT_EQ(lines(r.out), 2);
    EXPECT_NE(r.out.find((dir / "tiny_A0.prf").string() + "\taveraged\tplan=0\tfirst=2025-03-01T00:00:00\t"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("tiny_B0.prf\tburst\tplan=0"), std::string::npos) << r.out;

    // Plan files exist now: without an answer they are listed again, not rewritten.
    fs::remove(dir / "tiny_B0.prf");
    // Plan files already exist and --reextract is not given, so the files on disk are listed
    // instead of written. Since tiny_B0.prf was removed, only the averaged file is listed and the
    // burst file stays missing.
    r = run(dir, "extract '" + raw.string() + "' --json");
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["kindName"], "averaged");
    EXPECT_EQ(j[0]["first"], "2025-03-01T00:00:00");
    EXPECT_EQ(j[0]["beams"], 4);
    EXPECT_FALSE(fs::exists(dir / "tiny_B0.prf"));

    // --reextract yes writes both plan files again, which brings back the removed one.
    r = run(dir, "extract '" + raw.string() + "' --reextract yes --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 2u);
    EXPECT_TRUE(fs::exists(dir / "tiny_B0.prf"));

    // A plan file lists its siblings.
    r = run(dir, "extract '" + (dir / "tiny_B0.prf").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Given a plan file instead of the raw file, the command lists both files of its set.
    EXPECT_EQ(lines(r.out), 2);
}

TEST(CliExtract, SegmentsFollowTheSplitAnswer) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "demo.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("demo", 1)).ok);
    Result r = run(dir, "extract '" + raw.string() + "' --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 10u); // split by default: 5 files per segment
    // With --split no the segments are not separated, so 5 files are written instead of 10.
    r = run(dir, "extract '" + raw.string() + "' --reextract yes --split no --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 5u);
}

TEST(CliExtract, FailuresPrintTheMessageAndNoListing) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "demo.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("demo", 1)).ok);

    // A missing input gives status 1 and empty standard output. Standard error holds the path,
    // then the system's error text on the next line.
    Result r = run(dir, "extract '" + (dir / "missing.kelpa").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, (dir / "missing.kelpa").string() + "\nNo such file or directory\n");

    // The disk fills up half-way (a file size limit stands in for a full disk).
    r = run(dir, "extract '" + raw.string() + "'", "trap '' XFSZ; ulimit -f 64; ");
    // With SIGXFSZ ignored by the shell and a small file size limit, writing fails. Only the raw
    // path and "File too large" are reported, and no listing is printed.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, raw.string() + "\nFile too large\n");
    // The same without the shell ignoring the signal: the program is not killed by the limit.
    r = run(dir, "extract '" + raw.string() + "' --reextract yes", "ulimit -f 64; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, raw.string() + "\nFile too large\n");

    // A file with nothing to extract.
    std::ofstream(dir / "empty.kelpa").put('x');
    // A one-byte file holds nothing to extract, and the message lists the accepted file name
    // extensions.
    r = run(dir, "extract '" + (dir / "empty.kelpa").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "Invalid or incompatible data file.\n\nValid file name extensions are .kelpa (raw data) and\n"
                     "_[A|B][0|1|A].prf (extracted measurement plan data)\n");

    // An unknown --split answer is a usage error with status 2, unlike the status 1 of failed
    // runs.
    r = run(dir, "extract '" + raw.string() + "' --split maybe");
    EXPECT_EQ(r.status, 2);
}

TEST(CliInfo, ShowsTheGridRowsAndHeaderValues) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "v.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("vertical", 1)).ok);
    ASSERT_EQ(run(dir, "extract '" + raw.string() + "'").status, 0);

    // The averaged file of the vertical scenario must show the statistics, system, deployment and
    // header sections. The system counts 5 beams, while the deployment shows 4 plus the vertical
    // beam.
    Result r = run(dir, "info '" + (dir / "v_A0.prf").string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* row : {"[Data File Statistics]\n  Name: v_A0.prf\n", "  Profile Data: 72 samples\n",
                            "    # Valid meas: 72\n", "    # Sync errors: 0\n", "[System Information]\n",
                            "  Number of beams: 5\n", "[Deployment configuration]\n", "  Sound speed: MEASURED\n",
                            "  Number of beams: 4 + vertical (0)\n", "  Multiplexing: OFF\n", "[Header]\n",
                            "  Beams: 4\n", "  Cells: 25\n"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;

    // The JSON form of the burst file has four categories. The first three names are checked, and
    // the deployment configuration must contain a Sampling rate row.
    r = run(dir, "info '" + (dir / "v_B0.prf").string() + "' --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0]["category"], "Data File Statistics");
    EXPECT_EQ(j[1]["category"], "System Information");
    EXPECT_EQ(j[2]["category"], "Deployment configuration");
    bool sampling = false;
    for (const auto& row : j[2]["rows"])
        if (row["label"] == "Sampling rate") sampling = true;
    EXPECT_TRUE(sampling);
}

TEST(CliInfo, UnreadableFilesFail) {
    testsupport::TempDir dir;
    // A file named like a plan file but filled with 'z' fails with the header message. For the
    // missing file below, the message only has to be non-empty.
    std::ofstream(dir / "bad_A0.prf") << std::string(2000, 'z');
    Result r = run(dir, "info '" + (dir / "bad_A0.prf").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "Invalid data file header\n");
    r = run(dir, "info '" + (dir / "none_A0.prf").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
}

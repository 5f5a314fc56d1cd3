// Two processes on the same data set at once: extractions and processing runs of the same
// files never interleave (each writes its own temporary file and renames it whole), and a
// reader of a plan file being extracted again sees the old file or the new one, complete.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFileText;
using testsupport::runTidalis;

// Runs the commands at the same time through one shell; the exit status of each goes to
// "status.N" in the folder. True when the shell itself ran.
bool runTogether(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
    std::string script;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string n = std::to_string(i);
        script += "('" + testsupport::tidalisPath() + "' " + args[i] + " </dev/null >'" + (dir / ("out." + n)).string() +
                  "' 2>'" + (dir / ("err." + n)).string() + "'; echo $? >'" + (dir / ("status." + n)).string() +
                  "') & ";
    }
    script += "wait";
    const std::string path = (dir / "together.sh").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const int rc = std::system(("sh '" + path + "'").c_str());
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// The plan file without its three configuration records (they carry the extraction time).
std::string records(const fs::path& plan) { return readFileText(plan.string()).substr(784); }

class Concurrent : public ::testing::Test {
protected:
    void SetUp() override {
        synth::Deployment d = synth::scenario("bench", 3);
        d.targetBytes = 4u << 20;
        ASSERT_TRUE(synth::writeRawFile(raw_, d).ok);
        const auto r = runTidalis(dir_, "extract '" + raw_.string() + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        burst_ = records(dir_ / "b_B0.prf");
        averaged_ = records(dir_ / "b_A0.prf");
        ASSERT_GT(burst_.size(), 1000000u);
    }
    void expectNoTemporaryFiles() {
        for (const auto& e : fs::directory_iterator(dir_.path()))
            EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
    }
    std::string status(int n) { return readFileText((dir_ / ("status." + std::to_string(n))).string()); }
    std::string out(int n) { return readFileText((dir_ / ("out." + std::to_string(n))).string()); }

    testsupport::TempDir dir_;
    const fs::path raw_ = dir_ / "b.kelpa";
    std::string burst_, averaged_;
};

TEST_F(Concurrent, TwoExtractionsOfOneRawFile) {
    const std::string extract = "extract '" + raw_.string() + "' --reextract yes";
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(runTogether(dir_, {extract, extract}));
        EXPECT_EQ(status(0), "0\n");
        EXPECT_EQ(status(1), "0\n");
        EXPECT_TRUE(records(dir_ / "b_B0.prf") == burst_);
        EXPECT_TRUE(records(dir_ / "b_A0.prf") == averaged_);
        EXPECT_EQ(runTidalis(dir_, "info '" + (dir_ / "b_B0.prf").string() + "'").status, 0);
    }
    expectNoTemporaryFiles();
}

TEST_F(Concurrent, TwoProcessingRunsOfOnePlanFile) {
    const std::string plan = (dir_ / "b_B0.prf").string();
    auto r = runTidalis(dir_, "process '" + plan + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string alone = readFileText((dir_ / "b_B0.wpb").string());
    ASSERT_FALSE(alone.empty());
    fs::remove(dir_ / "b_B0.wpb");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(runTogether(dir_, {"process '" + plan + "'", "process '" + plan + "'"}));
        EXPECT_EQ(status(0), "0\n");
        EXPECT_EQ(status(1), "0\n");
        EXPECT_TRUE(readFileText((dir_ / "b_B0.wpb").string()) == alone);
    }
    expectNoTemporaryFiles();
}

TEST_F(Concurrent, ReadersOfAPlanFileBeingExtractedAgainSeeAWholeFile) {
    const std::string plan = (dir_ / "b_B0.prf").string();
    auto r = runTidalis(dir_, "series '" + plan + "' --stats");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stats = r.out;
    const std::string extract = "extract '" + raw_.string() + "' --reextract yes";
    const std::string series = "series '" + plan + "' --stats";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(runTogether(dir_, {extract, series, extract, series}));
        for (int n = 0; n < 4; ++n) EXPECT_EQ(status(n), "0\n") << n;
        EXPECT_EQ(out(1), stats);
        EXPECT_EQ(out(3), stats);
    }
    expectNoTemporaryFiles();
}

} // namespace

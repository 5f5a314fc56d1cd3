// The command `tidalis process`, run as a separate program (found through TIDALIS_BIN).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/byte_io.h"
#include "files/file_converter.h"
#include "processing/processed_record.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

// Passed to posix_spawn so that the child inherits the test's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path tidalisBinary() {
    const char* bin = std::getenv("TIDALIS_BIN");
    // Yields an empty path when the variable is unset, which SetUp treats as a reason to skip.
    return bin ? fs::path(bin) / "tidalis" : fs::path();
}

// Runs the program with an argument vector; returns its exit status (-1 when it did not exit).
int runTidalis(const std::vector<std::string>& args, const fs::path& errFile) {
    const std::string exe = tidalisBinary().string();
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into the strings in all, which must outlive the posix_spawn call;
    // the trailing null ends the vector.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard output is discarded; standard error goes to errFile, truncated each run so that it
    // holds only this run's messages.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A child killed by a signal also yields -1, which no test expects.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string readText(const fs::path& p) {
    const auto b = readFile(p);
    return std::string(b.begin(), b.end());
}

class ProcessCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when the program was not built or TIDALIS_BIN is not set.
        if (tidalisBinary().empty() || !fs::exists(tidalisBinary())) GTEST_SKIP() << "TIDALIS_BIN not set or not built";
        const fs::path raw = dir / "cli.kelpa";
        synth::Deployment d = synth::scenario("vertical", 1);
        ASSERT_TRUE(synth::writeRawFile(raw, d).ok);
        files::CFileConverter conv;
        files::CDataFileList list;
        ASSERT_TRUE(conv.ExtractPlanFiles(raw.string(), list, {}));
        for (const auto& e : list) {
            // Picks the averaged plan and the interleaved one by their 7-character suffixes; if
            // several names match, the last one wins.
            if (e.path.size() > 7 && e.path.compare(e.path.size() - 7, 7, "_A0.prf") == 0) plan = e.path;
            if (e.path.size() > 7 && e.path.compare(e.path.size() - 7, 7, "_I0.prf") == 0) interleaved = e.path;
        }
        ASSERT_FALSE(plan.empty());
        ASSERT_FALSE(interleaved.empty());
    }

    testsupport::TempDir dir;
    fs::path plan, interleaved;
    fs::path err() const { return dir / "stderr.txt"; }
};

} // namespace

TEST_F(ProcessCommandTest, UsageErrorsExitWithTwoAndWriteNothing) {
    // Unknown names, out-of-range or non-numeric values, a missing value, an unreadable time and a
    // reversed time range.
    const std::vector<std::vector<std::string>> cases = {
        {"--set", "no-such-name=1"},
        {"--set", "snr-on=2"},
        {"--set", "snr-threshold=abc"},
        {"--set", "snr-threshold=nan"},
        {"--set", "sidelobe-reference=left"},
        {"--set", "correlation-threshold=101"},
        {"--set", "beam-mask=16"},
        {"--set", "snr-threshold"},
        {"--wave-set", "no-such-name=1"},
        {"--wave-set", "method=5"},
        {"--from", "yesterday"},
        {"--from", "2025-09-15T13:00:00", "--to", "2025-09-15T12:00:00"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"process", plan.string()};
        args.insert(args.end(), c.begin(), c.end());
        EXPECT_EQ(runTidalis(args, err()), 2) << c[0] << " " << c[1];
    }
    // No usage error may leave a processed file behind.
    EXPECT_FALSE(fs::exists(processing::ProcessedFilePath(plan)));
}

TEST_F(ProcessCommandTest, SettingsReachTheProcessedFile) {
    const int rc = runTidalis({"process", plan.string(), "--set", "snr-threshold=4.5", "--set", "compass-offset=-1.5",
                               "--set", "sidelobe-fraction=0.8", "--set", "sidelobe-reference=bottom", "--set",
                               "snr-on=0", "--wave-set", "compass-offset=3", "--from", "2025-09-15T13:00:00",
                               "--to", "2025-09-15T14:00:00"},
                              err());
    ASSERT_EQ(rc, 0) << readText(err());
    const auto wpb = readFile(processing::ProcessedFilePath(plan));
    ASSERT_GT(wpb.size(), 784u);
    // The user configuration begins at byte 272 of the processed file's 784-byte header.
    const uint8_t* u = wpb.data() + 272;
    // 4.5 times 10, then the side-lobe fraction 0.8 as 80 in both words.
    EXPECT_EQ(files::readU16(u + 344), 45);
    EXPECT_EQ(files::readU16(u + 346), 80);
    EXPECT_EQ(files::readU16(u + 348), 80);
    // -1.5 times 10 gives -15; the wave compass offset of 3 is stored as 30 at 398.
    EXPECT_EQ(static_cast<int16_t>(files::readU16(u + 354)), -15);
    EXPECT_EQ(files::readU16(u + 398), 30);
    const uint16_t flags = files::readU16(u + 358);
    EXPECT_EQ(flags & 0x0001, 0x0001);  // bottom reference
    EXPECT_EQ(flags & 0x0020, 0);       // SNR test off

    // 13:00 .. 14:00 at one profile every 300 s: 13 profiles.
    size_t profiles = 0;
    // The first record after the header is skipped by 10 bytes plus the length word at its offset
    // 4.
    for (size_t p = 784 + 10 + files::readU16(wpb.data() + 784 + 4); p + 4 <= wpb.size();
         p += files::recordSizeBytes(wpb.data() + p)) {
        // A zero size would leave p unchanged and loop forever, so the walk stops there.
        if (files::recordSizeBytes(wpb.data() + p) == 0) break;
        profiles += wpb[p + 1] == 0x2B;
    }
    // 13:00 to 14:00 inclusive at 300-second steps: 3600 / 300 + 1 = 13.
    EXPECT_EQ(profiles, 13u);
}

TEST_F(ProcessCommandTest, OneBeamFileFailsWithMessage) {
    // The interleaved plan has one beam, so the run fails with exit code 1 and writes no output
    // file.
    EXPECT_EQ(runTidalis({"process", interleaved.string()}, err()), 1);
    EXPECT_NE(readText(err()).find("three or four beams"), std::string::npos) << readText(err());
    EXPECT_FALSE(fs::exists(processing::ProcessedFilePath(interleaved)));
}

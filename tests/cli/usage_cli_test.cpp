// Command-line usage errors, and the commands on a file whose records carry milliseconds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

// Every name here must appear in the list printed after an unknown command.
const char* const kCommands[] = {"export-processed", "export-raw", "extract", "info", "process", "series", "synth"};

TEST(CliUsage, UnknownCommandIsNamedWithTheListOfCommands) {
    testsupport::TempDir dir;
    // The unknown word is checked first, last, with --help, and in a capitalised form of a real
    // command, which shows that matching is case-sensitive.
    for (const char* args : {"foo", "foo --help", "foo bar.prf --json", "Info x.prf"}) {
        SCOPED_TRACE(args);
        const testsupport::CommandResult r = testsupport::runTidalis(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        // The unknown word is the first space-separated token of the arguments.
        const std::string word = std::string(args).substr(0, std::string(args).find(' '));
        // rfind at position 0 tests that standard error starts with the message.
        EXPECT_EQ(r.err.rfind("tidalis: unknown command '" + word + "'\n", 0), 0u) << r.err;
        const size_t at = r.err.find("\nCommands: ");
        ASSERT_NE(at, std::string::npos) << r.err;
        // The text after the 11 characters of "\nCommands: " up to the end of its line is wrapped
        // in a leading space and a trailing comma. Each command can then be matched as " name,"
        // without a longer name such as export-raw matching a shorter one.
        const std::string list = " " + r.err.substr(at + 11, r.err.find('\n', at + 1) - at - 11) + ",";
        for (const char* c : kCommands) EXPECT_NE(list.find(std::string(" ") + c + ","), std::string::npos) << c;
    }
    // Known commands and options are untouched.
    EXPECT_EQ(testsupport::runTidalis(dir, "info --help").status, 0);
    EXPECT_EQ(testsupport::runTidalis(dir, "--help").status, 0);
    // No arguments at all is a usage error, unlike a bare --help.
    EXPECT_EQ(testsupport::runTidalis(dir, "").status, 2);
    EXPECT_EQ(testsupport::runTidalis(dir, "--frobnicate").status, 2);
}

// Records stamped at .250: the span starts on the first record, which loads like any other.
TEST(CliUsage, SeriesAndInfoKeepTheFirstRecordOfASpanWithMilliseconds) {
    testsupport::TempDir dir;
    synth::Deployment d = synth::scenario("tiny", 1);
    // 2500 units of 100 microseconds put the first record at 0.250 s past the minute.
    d.segments[0].start.hundredMicros = 2500;
    const fs::path raw = dir / "ms.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, d).ok);
    ASSERT_EQ(testsupport::runTidalis(dir, "extract '" + raw.string() + "'").status, 0);
    const std::string plan = (dir / "ms_A0.prf").string();

    const std::string first = "2025-03-01T00:00:00.250";
    // Three windows are tried: none, a --from equal to the first stamp, and a --from/--to pair
    // spanning all 60 one-minute records inclusive.
    for (const std::string& window : {std::string(), " --from " + first, " --from " + first + " --to 2025-03-01T00:59:00.250"}) {
        SCOPED_TRACE(window);
        const testsupport::CommandResult r =
            testsupport::runTidalis(dir, "series '" + plan + "' --series temperature --gaps --stats" + window);
        ASSERT_EQ(r.status, 0) << r.err;
        std::istringstream out(r.out);
        std::vector<std::string> rows;
        for (std::string l; std::getline(out, l);) rows.push_back(l);
        ASSERT_EQ(rows.size(), 61u);   // column line + one point per minute
        // The first data row must be the .250 record itself, not the next one.
        EXPECT_EQ(rows[1].rfind(first + ",", 0), 0u) << rows[1];
        for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].find("-99999"), std::string::npos) << rows[i];
        // Statistics are printed to standard error; no gaps and 60 valid points mean no record was
        // dropped at the window edges.
        EXPECT_NE(r.err.find("time_gaps: 0\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("valid: 60\n"), std::string::npos) << r.err;
    }

    const testsupport::CommandResult info = testsupport::runTidalis(dir, "info '" + plan + "'");
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* row : {"  Profile Data: 60 samples\n", "    # Valid meas: 60\n", "    # Time gaps: 0\n"})
        EXPECT_NE(info.out.find(row), std::string::npos) << row << "\n" << info.out;
}

} // namespace

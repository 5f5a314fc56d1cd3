// Finding and listing plan files that already exist.
#include <gtest/gtest.h>

#include <algorithm>

#include "extract_fixture.h"
#include "files/file_converter.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"

using namespace files;
using namespace extracttest;
namespace fs = std::filesystem;

// Writes a synthetic raw file and checks that no plan files exist before extraction. It then
// extracts with a scripted prompter whose default answer is true and adds decoy files.
// CollectPlanFiles must list only the extracted files, and each entry must agree with the
// extraction result and with the bytes of its own file.
TEST(ExtractCollect, ListsThePlanFilesOfTheFirstSegment) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "demo.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("demo", 3)).ok);
    EXPECT_FALSE(CFileConverter::PlanFilesExist(raw.string()));

    platform::ScriptedPrompter prompter;
    prompter.defaultAnswer = true;
    platform::ScopedPrompter scoped(prompter);
    CDataFileList extracted;
    ASSERT_TRUE(CFileConverter().ExtractPlanFiles(raw.string(), extracted, {}));
    EXPECT_TRUE(CFileConverter::PlanFilesExist(raw.string()));

    // Files that must not be listed next to the real ones.
    writeAll(dir / "demo_A0.wpb", std::vector<uint8_t>(1000, 1));
    writeAll(dir / "demo_X0.prf", std::vector<uint8_t>(1000, 1));
    writeAll(dir / "demox_A0.prf", std::vector<uint8_t>(1000, 1));
    writeAll(dir / "other_A0.prf", std::vector<uint8_t>(1000, 1));

    CDataFileList collected;
    CFileConverter::CollectPlanFiles(raw.string(), collected);
    std::vector<std::string> names;
    for (const auto& e : collected) names.push_back(fs::path(e.path).filename().string());
    // The comparison needs this exact order, in which "demo_AA" comes after "demo_A1" as in byte
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"demo_A0.prf", "demo_A1.prf", "demo_AA.prf", "demo_B0.prf",
                                               "demo_B1.prf"}));
    for (const auto& c : collected) {
        SCOPED_TRACE(c.path);
        const auto it = std::find_if(extracted.begin(), extracted.end(),
                                     [&](const CDataFile& e) { return e.path == c.path; });
        ASSERT_NE(it, extracted.end());
        EXPECT_EQ(c.kind, it->kind);
        EXPECT_EQ(c.plan, it->plan);
        EXPECT_EQ(c.beamCount, it->beamCount);
        // Collected times are whole seconds.
        CSystemTime first = it->firstTime, last = it->lastTime;
        // Milliseconds are cleared only on the extraction's times before they are compared with
        // the collected ones.
        first.wMilliseconds = last.wMilliseconds = 0;
        EXPECT_EQ(c.firstTime, first);
        EXPECT_EQ(c.lastTime, last);
        const PlanFileContent content = readPlanFile(c.path);
        ASSERT_TRUE(content.wellFormed);
        // These checks take the user record to start 272 bytes into the 784-byte header, with the
        // samples word at 452 and the interval word at 38 within it.
        EXPECT_EQ(c.samples, readU16(content.header.data() + 272 + 452));
        EXPECT_EQ(c.interval, readU16(content.header.data() + 272 + 38));
        // The cell count is built little-endian from byte 35 (low) and byte 52 (high) of the first
        // record. For example, 3 cells give max(1, 3 - 15) = 1 expected extra count.
        const int cells = content.records.front()[35] | (content.records.front()[52] << 8);
        EXPECT_EQ(c.extraCount, std::max(1, cells - 15));
        // The interval is compared with the extraction result only for kinds other than 0.
        if (it->kind != 0) {
            EXPECT_EQ(c.interval, it->interval);
        }
    }
}

// A zero-length plan file does not make PlanFilesExist true, but a 300-byte file of 0x5A bytes
// does, even though it is not a well-formed plan file.
TEST(ExtractCollect, EmptyAndUnreadablePlanFiles) {
    testsupport::TempDir dir;
    const std::string raw = (dir / "x.kelpa").string();
    writeAll(dir / "x_A0.prf", {});
    EXPECT_FALSE(CFileConverter::PlanFilesExist(raw)); // empty files do not count
    writeAll(dir / "x_B1.prf", std::vector<uint8_t>(300, 0x5A));
    EXPECT_TRUE(CFileConverter::PlanFilesExist(raw));

    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    CDataFileList list;
    CFileConverter::CollectPlanFiles(raw, list);
    // Listed by its name although it holds no plan file; its times stay null.
    ASSERT_EQ(list.size(), 1u);
    // The empty x_A0 is left out, and kind 1 comes from the "B" in the name "x_B1".
    EXPECT_EQ(list.front().kind, 1);
    EXPECT_TRUE(list.front().firstTime.IsNull());
    EXPECT_TRUE(list.front().lastTime.IsNull());
}

TEST(ExtractCollect, PlanEndings) {
    struct Case {
        const char* name;
        bool ok;
        int kind, plan;
    };
    const Case cases[] = {{"a_AA.prf", true, 0, -1}, {"a_a0.PRF", true, 0, 0}, {"a_A1.prf", true, 0, 1},
                          {"a_BA.prf", true, 1, -1}, {"a_B0.prf", true, 1, 0}, {"a_B1.prf", true, 1, 1},
                          {"a_IA.prf", true, 2, -1}, {"a_I0.prf", true, 2, 0}, {"a_I1.prf", true, 2, 1},
                          {"a_C0.prf", false, 0, 0}, {"a_A2.prf", false, 0, 0}, {"a_A0.wpb", false, 0, 0}};
    for (const auto& c : cases) {
        // The outputs start at -9 so that values left unwritten would show, and they are checked
        // only when parsing succeeds.
        int kind = -9, plan = -9;
        EXPECT_EQ(CFileConverter::ParsePlanEnding(c.name, kind, plan), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(kind, c.kind) << c.name;
            EXPECT_EQ(plan, c.plan) << c.name;
        }
    }
}

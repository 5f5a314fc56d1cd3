// tidalis workspace, run as the user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "graphs/workspace_documents.h"
#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

using testsupport::runTidalis;

// Runs the program on a synthetic raw file: extract is expected to leave tiny_A0.prf in the
// directory, workspace --new builds tiny.qpw from that profile file, and the JSON listing then
// reports the new workspace.
TEST(CliWorkspace, NewWorkspaceForADataSetAndItsListing) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "tiny.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("tiny", 1)).ok);
    auto r = runTidalis(dir, "extract '" + raw.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;

    const fs::path qpw = dir / "tiny.qpw";
    r = runTidalis(dir, "workspace --new '" + (dir / "tiny_A0.prf").string() + "' --out '" + qpw.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(qpw));
    // A successful write must leave no file with ".tmp" in its path anywhere in the directory.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();

    r = runTidalis(dir, "workspace '" + qpw.string() + "' --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // The listing reports format 110, both the data file and the raw plan file as the profile file
    // given to --new, a positive count of valid profiles, no documents yet and a playback rate of
    // 500 in the view settings.
    EXPECT_EQ(j["format"], 110);
    EXPECT_EQ(j["data_file"], (dir / "tiny_A0.prf").string());
    EXPECT_EQ(j["raw_plan_file"], (dir / "tiny_A0.prf").string());
    EXPECT_GT(j["raw_file_info"]["profile"]["valid"].get<int>(), 0);
    EXPECT_TRUE(j["documents"].empty());
    EXPECT_EQ(j["view_settings"]["playback_rate"], 500);

    // Usage errors.
    EXPECT_EQ(runTidalis(dir, "workspace").status, 2);
    // --new without --out is a usage error, just like a bare workspace command, and both exit with
    // status 2.
    EXPECT_EQ(runTidalis(dir, "workspace --new x.prf").status, 2);
}

// Writes a workspace in process, with one raw document holding the window that AddDocument makes
// plus one added with contour quantity 22, then checks the tab-separated plain listing for the
// document, its second window and a band line.
TEST(CliWorkspace, ListsDocumentsWindowsAndRefusesOtherFiles) {
    testsupport::TempDir dir;
    app::CVeskerGUIDoc ws;
    graphs::HeadlessWorkspaceWindows hw;
    auto& doc = hw.AddDocument(graphs::ProfileDocKind::Raw, "set:curr(raw)", 0);
    hw.AddWindow(doc, 22);
    graphs::CWorkspaceDocuments lists(hw);
    platform::CArchive ar;
    ASSERT_TRUE(ws.Serialize(ar, &lists));
    std::error_code ec;
    const fs::path qpw = dir / "two.qpw";
    ASSERT_TRUE(ar.saveToFile(qpw, ec));

    auto r = runTidalis(dir, "workspace '" + qpw.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("CContTSDoc\tset:curr(raw)\twindows=2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("window 2\tcontour quantity 22"), std::string::npos) << r.out;
    // A band line carries its type and its titles joined by " | ".
    EXPECT_NE(r.out.find("band\ttype=8\tHeading (deg) | Tilt (deg)"), std::string::npos) << r.out;

    // Another format, and a file that ends early.
    std::vector<uint8_t> bytes = ar.buffer();
    const fs::path wrong = dir / "wrong.qpw";
    // Byte 0 holds the format number, so 109 differs from the expected 110; only the first 400
    // bytes are written, yet the message is the incompatibility one, with status 1.
    bytes[0] = 109;
    std::ofstream(wrong, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 400);
    r = runTidalis(dir, "workspace '" + wrong.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Invalid or incompatible workspace file!"), std::string::npos) << r.err;
    // With 110 back in place but the last ten bytes dropped, the format passes and the early end
    // is reported as "Unexpected file format." with status 1.
    bytes[0] = 110;
    const fs::path shortFile = dir / "short.qpw";
    std::ofstream(shortFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 10);
    r = runTidalis(dir, "workspace '" + shortFile.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unexpected file format."), std::string::npos) << r.err;
}

} // namespace

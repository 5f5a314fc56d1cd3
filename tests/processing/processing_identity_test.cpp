// The processed file does not depend on how the run is scheduled: one thread or several give
// the same bytes, and both match the bytes the run wrote before it screened in parallel.
#include "processing/processing_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_converter.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

using namespace processing;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

fs::path extractPlan(const fs::path& dir, const synth::Deployment& d, const std::string& suffix) {
    const fs::path raw = dir / "fix.kelpa";
    if (!synth::writeRawFile(raw, d).ok) return {};
    files::CFileConverter conv;
    conv.SetDeploymentTime({2026, 3, 1, 12, 0, 0});  // the plan header would carry today's date
    files::CDataFileList list;
    if (!conv.ExtractPlanFiles(raw.string(), list, {})) return {};
    for (const auto& e : list)
        if (e.path.size() >= suffix.size() && e.path.compare(e.path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return e.path;
    return {};
}

// Every check on, tilt removal and a compass offset: the longest path through the library.
CProfProcParam everything(bool tilt, double compass) {
    CProfProcParam p;
    p.snrThreshold = 20.5;
    p.echoSpikeThreshold = 6.0;
    p.velocityVariationLimit = 2.5;
    p.sideLobeFraction = p.sideLobeFraction2 = 0.9;
    p.correlationThreshold = 55;
    p.compassOffset = compass;
    p.pressureOffset = -0.75;
    p.removeTiltEffects = tilt;
    return p;
}

} // namespace

TEST(ProcessingIdentity, SameBytesWithOneThreadAndSeveralAndAsBefore) {
    testsupport::TempDir dir;
    platform::ScriptedPrompter prompts;
    platform::ScopedPrompter scoped{prompts};
    // Hashes of the processed files written by the single-threaded run before the library's
    // transforms were cached and the screening moved to worker threads.
    struct Case {
        const char* scenario;
        uint64_t seed;
        const char* suffix;  // ENU averages, BEAM bursts, a 3-beam XYZ head
        bool tilt;
        double compass;
        uint64_t golden;
    };
    const Case cases[] = {
        {"tiny", 11, "_A0.prf", true, 3.25, 0x1b07206790d91769ull},  {"tiny", 11, "_A0.prf", false, 0.0, 0x850c8f1aa5ad115cull},
        {"tiny", 11, "_B0.prf", true, -7.5, 0xa58dac0332ae9d3bull},  {"tiny", 11, "_B0.prf", false, 0.0, 0x49cb88e4541a09d5ull},
        {"threebeam", 11, "_A0.prf", true, 12.0, 0x76b15d5c14df6b9eull}, {"threebeam", 11, "_A0.prf", false, 0.0, 0xd025ce3f8510dc22ull},
        {"demo", 5, "_A0.prf", true, 1.5, 0x2673ee167937c2d6ull},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.scenario) + tc.suffix + (tc.tilt ? " tilt" : ""));
        const fs::path sub = dir.path() / (std::string(tc.scenario) + (tc.tilt ? "_t" : "_n") + tc.suffix);
        fs::create_directories(sub);
        const fs::path plan = extractPlan(sub, synth::scenario(tc.scenario, tc.seed), tc.suffix);
        ASSERT_FALSE(plan.empty());
        std::vector<uint8_t> first;
        for (unsigned workers : {1u, 2u, 3u, 0u}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            ProcessingRunRequest rq;
            rq.planPath = plan;
            rq.processedPath = sub / ("out" + std::to_string(workers) + ".wpb");
            rq.profParam = everything(tc.tilt, tc.compass);
            std::vector<int> progress;
            rq.progress = [&](int pct) { progress.push_back(pct); };
            const auto r = RunProcessing(rq);
            ASSERT_TRUE(r.ok()) << ProcessingStatusText(r.status) << " " << r.errorText;
            ASSERT_GT(r.profilesWritten, 0u);
            const auto bytes = readFile(rq.processedPath);
            if (first.empty()) {
                first = bytes;
                if (std::getenv("TIDALIS_PRINT_GOLDEN"))
                    std::printf("golden 0x%016llxull\n", static_cast<unsigned long long>(fnv1a(bytes)));
                EXPECT_EQ(fnv1a(bytes), tc.golden);
            } else {
                EXPECT_EQ(bytes, first);
            }
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.front(), 0);
            EXPECT_EQ(progress.back(), 100);
            for (size_t k = 1; k < progress.size(); ++k) EXPECT_LT(progress[k - 1], progress[k]);
        }
    }
}

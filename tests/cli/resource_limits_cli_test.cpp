// A plan file of several gigabytes (sparse, so it costs no disk space) on a system that
// cannot map it: the commands stop with the memory message instead of being killed.
// scripts/fault_limits.sh runs the same files through every command without the limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_tidalis.h"
#include "support/temp_dir.h"
#include "synth/synth.h"

namespace fs = std::filesystem;

namespace {

using testsupport::runTidalis;

TEST(CliResourceLimits, PlanFileLargerThanTheAddressSpaceIsRefusedWithTheMemoryMessage) {
    testsupport::TempDir dir;
    const fs::path raw = dir / "tiny.kelpa";
    ASSERT_TRUE(synth::writeRawFile(raw, synth::scenario("tiny", 1)).ok);
    ASSERT_EQ(runTidalis(dir, "extract '" + raw.string() + "'").status, 0);
    const fs::path plan = dir / "tiny_A0.prf";
    // The records, then a hole to 3 GiB.
    ASSERT_EQ(::truncate(plan.c_str(), off_t(3) << 30), 0);

    const std::string memory = "Not enough memory.\nConsider installing the 64-bit version of TidalisViewer.\n";
    const std::string limit = "ulimit -v 1048576; ";  // 1 GiB of address space
    auto r = runTidalis(dir, "info '" + plan.string() + "'", limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, memory);
    r = runTidalis(dir, "process '" + plan.string() + "'", limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find(memory), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "tiny_A0.wpb"));
}

} // namespace

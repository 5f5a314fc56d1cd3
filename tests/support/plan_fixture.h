#pragma once
// A synthetic deployment written as a raw file in a test folder and extracted to plan files.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "synth/synth.h"

namespace testsupport {

// Writes `deployment` as <dir>/<stem>.kelpa, extracts it (no questions asked) and returns the
// path of <stem>_A0.prf; "" when any step failed.
std::string ExtractedPlan(const TempDir& dir, const std::string& stem, const synth::Deployment& deployment);

// Three days of the demo scenario's tidal current at one station: one segment, one plan of 8
// cells without bursts or an alternate plan (enough for the tidal analysis to separate the main
// constituents).
synth::Deployment TidalChannel();

// A test suite whose tests share one synthetic deployment (the tiny scenario of seed `Seed`),
// written and extracted once into a folder of the suite's own as "site.kelpa" → `plan_`
// ("site_A0.prf"). `Suite` is the suite itself, so that every suite has its own folder.
template <class Suite, unsigned Seed = 1>
class ExtractedPlanSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        plan_ = ExtractedPlan(*dir_, "site", synth::scenario("tiny", Seed));
        ASSERT_FALSE(plan_.empty());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static inline TempDir* dir_ = nullptr;
    static inline std::string plan_;
};

} // namespace testsupport

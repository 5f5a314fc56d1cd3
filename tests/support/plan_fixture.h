#pragma once
// A synthetic deployment written as a raw file in a test folder and extracted to plan files.
#include <string>

#include "support/temp_dir.h"
#include "synth/synth.h"

namespace testsupport {

// Writes `deployment` as <dir>/<stem>.kelpa, extracts it (no questions asked) and returns the
// path of <stem>_A0.prf; "" when any step failed.
std::string ExtractedPlan(const TempDir& dir, const std::string& stem, const synth::Deployment& deployment);

} // namespace testsupport

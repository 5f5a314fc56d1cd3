/*
 * ExtractedPlan writes a synthetic deployment as a raw file in the test folder and runs the
 * converter on it, returning the path of <stem>_A0.prf or an empty string when any step fails.
 * TidalChannel trims the demo scenario to one three-day segment.
 */
#include "support/plan_fixture.h"

#include <filesystem>

#include "files/data_file.h"
#include "files/file_converter.h"

namespace testsupport {

std::string ExtractedPlan(const TempDir& dir, const std::string& stem, const synth::Deployment& deployment) {
    const std::filesystem::path raw = dir.path() / (stem + ".kelpa");
    if (!synth::writeRawFile(raw, deployment).ok) return {};
    files::CFileConverter conv;
    files::CDataFileList list;
    if (!conv.ExtractPlanFiles(raw.string(), list, {})) return {};
    // Conversion can report success without producing this file, so its existence decides the
    // result.
    const std::filesystem::path plan = dir.path() / (stem + "_A0.prf");
    return std::filesystem::exists(plan) ? plan.string() : std::string();
}

synth::Deployment TidalChannel() {
    synth::Deployment d = synth::scenario("demo", 3);
    d.segments.resize(1);
    synth::Segment& s = d.segments[0];
    s.durationSeconds = 3 * 86400;
    s.alternate = false;
    s.plans[0].average.cells = 8;
    s.plans[0].burst.enabled = false;
    return d;
}

} // namespace testsupport

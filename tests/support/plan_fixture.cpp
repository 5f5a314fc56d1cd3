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
    const std::filesystem::path plan = dir.path() / (stem + "_A0.prf");
    return std::filesystem::exists(plan) ? plan.string() : std::string();
}

} // namespace testsupport

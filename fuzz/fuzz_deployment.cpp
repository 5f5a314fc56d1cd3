// The deployment record: its sidecar file read as the program reads it, keys set from typed
// text, and angles typed in any of the accepted forms. Whatever is accepted must save and read
// back to the same record.
#include <cmath>
#include <cstdlib>
#include <string>

#include "deployment/deployment.h"
#include "deployment/netcdf_attributes.h"
#include "fuzz_support.h"

namespace {

void use(const deployment::Record& record) {
    (void)deployment::DisplayRows(record);
    (void)record.MissingForIoos();
    (void)record.InstrumentDepth();
    (void)deployment::Conventions(record);
    (void)deployment::GlobalAttributes(record, {"title"});
    (void)deployment::StationId(record, "station");
}

// Saves the record and reads it again: the file must hold the same record.
void roundTrip(const deployment::Record& record) {
    const auto path = fuzz::ScratchDir() / "saved.deployment.json";
    if (!deployment::SaveFile(path, record).empty()) return;  // a value the file cannot hold was refused
    deployment::Record again;
    if (!deployment::LoadFile(path, again).empty() || again.ToJson() != record.ToJson()) std::abort();
}

void angles(const std::string& text) {
    for (bool latitude : {true, false}) {
        std::string error;
        const auto degrees = deployment::ParseAngle(text, latitude, error);
        if (!degrees) continue;
        if (!std::isfinite(*degrees) || std::fabs(*degrees) > (latitude ? 90.0 : 180.0)) std::abort();
        const auto back = deployment::ParseAngle(deployment::FormatDegreesMinutes(*degrees, latitude), latitude, error);
        if (!back || std::fabs(*back - *degrees) > 1e-4) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The sidecar as a file.
    deployment::Record record;
    if (deployment::LoadFile(fuzz::WriteInput("input.deployment.json", data, size), record).empty()) {
        use(record);
        roundTrip(record);
    }

    // Lines "key=value", as typed on the command line or in the dialog.
    deployment::Record typed;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) (void)typed.Set(line.substr(0, eq), line.substr(eq + 1));
        start = end + 1;
    }
    if (typed.CheckConsistency().empty()) {
        use(typed);
        roundTrip(typed);
    }

    angles(text);
    return 0;
}

// The configuration text parser alone.
#include <string>

#include "files/kelpa_config.h"
#include "fuzz_support.h"

// Any bytes go to Parse as text; only after a successful parse are the accessors called for plans
// 0 and 1 and for the instrument name. The result is 0 in every case.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    files::CKelpaConfig config;
    if (config.Parse(std::string(reinterpret_cast<const char*>(data), size))) {
        for (int plan = 0; plan < 2; ++plan) {
            (void)config.AverageBeamCount(plan);
            (void)config.BurstBeamCount(plan);
            (void)config.AverageUsesVerticalBeam(plan);
            (void)config.BurstUsesVerticalBeam(plan);
            (void)config.FileName(plan);
        }
        (void)config.InstrumentName();
    }
    return 0;
}

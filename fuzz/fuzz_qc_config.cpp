// The quality-control configuration: a file's text (YAML or JSON) read as `tidalis qc --config`
// reads it, one test's parameters as typed in the dialog. An accepted configuration must give
// every parameter its tests ask for, and save and read back to the same configuration.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "qartod/config.h"

namespace {

void use(const qartod::Config& config) {
    for (const qartod::VariableConfig& v : config.variables) {
        for (const qartod::TestConfig& t : v.tests) {
            (void)t.ParamText();
            (void)t.Windows();
            (void)t.SpanOf("fail_span");
            (void)t.SpanOf("suspect_span");
            (void)t.Number("tolerance");
            (void)t.Text("method", "");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (const auto config = qartod::ParseConfig(text, "input.yaml", error)) {
        use(*config);
        // As JSON, as the program hands a configuration on.
        const auto json = config->ToJson();
        const auto fromJson = qartod::ConfigFromJson(json, "json", error);
        if (!fromJson || fromJson->ToJson() != json) std::abort();
        // As the YAML file the dialog saves.
        const std::string path = (fuzz::ScratchDir() / "saved.yaml").string();
        if (qartod::SaveConfig(*config, path, error)) {
            const auto loaded = qartod::LoadConfig(path, error);
            if (!loaded || loaded->ToJson() != json) std::abort();
        }
    }
    (void)qartod::ParseParamsText(text, error);
    return 0;
}

#pragma once
// Quality-control configuration in the shape of the open reference implementation (ioos_qc):
// variable → "qartod" → test → parameters, read from YAML or JSON, checked before anything runs.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qartod/catalogue.h"
#include "qartod/timeseries_tests.h"

namespace qartod {

struct TestConfig {
    const TestDefinition* definition = nullptr;
    nlohmann::ordered_json params;   // as given, checked

    std::optional<double> Number(const char* name) const;
    double Number(const char* name, double fallback) const;
    std::optional<Span> SpanOf(const char* name) const;
    std::string Text(const char* name, const char* fallback) const;
    std::vector<ClimatologyWindow> Windows() const;
    // The parameters as one line of text ("fail_span=[0, 2.5] suspect_span=[0, 1.5]").
    std::string ParamText() const;
};

struct VariableConfig {
    const VariableDefinition* variable = nullptr;
    std::vector<TestConfig> tests;
};

struct Config {
    std::string source;   // the file, or "built-in"
    std::vector<VariableConfig> variables;

    // The configuration in ioos_qc's shape.
    nlohmann::ordered_json ToJson() const;
    // Keeps only the named tests; false (with `error`) when a name is no known test.
    bool KeepTests(const std::vector<std::string>& names, std::string& error);
    std::size_t TestCount() const;
};

// Reads a configuration (YAML or JSON, by content). On a bad file `error` gets a message that
// names the file, the line and the key, and nothing is returned.
std::optional<Config> LoadConfig(const std::string& path, std::string& error);
// Same from text; `name` stands for the file in messages.
std::optional<Config> ParseConfig(const std::string& text, const std::string& name, std::string& error);

// A configuration given as JSON (variable → "qartod" → test → parameters), checked as a file
// is; `name` stands for its source in messages (which name the key, no line).
std::optional<Config> ConfigFromJson(const nlohmann::ordered_json& root, const std::string& name, std::string& error);
// One test's parameters as text: a YAML flow mapping with or without its braces
// ("fail_span: [0, 2.5], suspect_span: [0, 1.5]"); empty text is no parameters.
std::optional<nlohmann::ordered_json> ParseParamsText(const std::string& text, std::string& error);

// The manual's example thresholds for current profilers.
Config DefaultConfig();
const char* DefaultConfigYaml();

// Writes the configuration as YAML (temporary name, then renamed); false with `error`.
bool SaveConfig(const Config& config, const std::string& path, std::string& error);

} // namespace qartod

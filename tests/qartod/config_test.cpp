// Configurations in ioos_qc's shape, from YAML and JSON: what they hold, and bad ones refused
// with the file, the line and the key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qartod/config.h"

using namespace qartod;

TEST(QcConfig, ReadsIoosQcShapeFromJsonAndYamlAlike) {
    const std::string jsonText = R"({"speed": {"qartod": {"gross_range_test":
        {"suspect_span": [0, 1.5], "fail_span": [0, 2.5]}}},
        "pitch": {"qartod": {"spike_test": {"suspect_threshold": 2, "fail_threshold": 5}}}})";
    const std::string yamlText = "speed:\n  qartod:\n    gross_range_test:\n      suspect_span: [0, 1.5]\n"
                                 "      fail_span: [0, 2.5]\npitch:\n  qartod:\n    spike_test:\n"
                                 "      suspect_threshold: 2\n      fail_threshold: 5\n";
    for (const std::string& text : {jsonText, yamlText}) {
        std::string error;
        // "qc" is only the name used in error messages; the format is judged from the text, since
        // both forms go through the same call.
        const auto c = ParseConfig(text, "qc", error);
        ASSERT_TRUE(c) << error;
        ASSERT_EQ(c->variables.size(), 2u);
        EXPECT_STREQ(c->variables[0].variable->name, "speed");
        const TestConfig& g = c->variables[0].tests.at(0);
        EXPECT_STREQ(g.definition->method, "qartod_gross_range");
        EXPECT_EQ(g.SpanOf("fail_span")->hi, 2.5);
        EXPECT_EQ(g.SpanOf("suspect_span")->hi, 1.5);
        EXPECT_EQ(*c->variables[1].tests.at(0).Number("fail_threshold"), 5.0);
        // The JSON text is reparsed and redumped so spacing does not matter while key order does.
        // ordered_json keeps insertion order, so both the YAML and the JSON input must come back
        // in their written order of variables, tests and parameters.
        EXPECT_EQ(c->ToJson().dump(), nlohmann::ordered_json::parse(jsonText).dump());
    }
}

// Each message has the form "file, line N, dotted path: reason". Only the prefix is compared. The
// rules shown include: a span needs exactly two numbers in rising order, and the suspect span must
// lie inside the fail span. The suspect threshold must not be above the fail threshold, except for
// tests where low values are bad, where it must not be below. Thresholds must not be negative.
TEST(QcConfig, BadConfigurationsNameFileLineAndKey) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;   // the message begins with this
    } cases[] = {
        {"unknown test", "speed:\n  qartod:\n    gross_range_tset:\n      fail_span: [0, 2]\n",
         "qc.yaml, line 3, speed.qartod.gross_range_tset: unknown test"},
        {"unknown variable", "velocity:\n  qartod:\n    checksum_test: {}\n", "qc.yaml, line 1, velocity: unknown variable"},
        {"unknown parameter", "speed:\n  qartod:\n    spike_test:\n      suspect_threshold: 1\n      fail_threshold: 2\n"
                              "      window: 3\n",
         "qc.yaml, line 6, speed.qartod.spike_test.window: unknown parameter of spike_test"},
        {"wrong type", "speed:\n  qartod:\n    rate_of_change_test:\n      threshold: fast\n",
         "qc.yaml, line 4, speed.qartod.rate_of_change_test.threshold: expected a number"},
        {"span of three", "speed:\n  qartod:\n    gross_range_test:\n      fail_span: [0, 1, 2]\n",
         "qc.yaml, line 4, speed.qartod.gross_range_test.fail_span: expected a span of two numbers"},
        {"reversed span", "speed:\n  qartod:\n    gross_range_test:\n      fail_span: [3, 1]\n",
         "qc.yaml, line 4, speed.qartod.gross_range_test.fail_span: the span [3, 1] has its minimum above"},
        {"suspect outside fail",
         "speed:\n  qartod:\n    gross_range_test:\n      fail_span: [0, 2.5]\n      suspect_span: [0, 3]\n",
         "qc.yaml, line 5, speed.qartod.gross_range_test.suspect_span: the suspect span [0, 3] must lie within the "
         "fail span [0, 2.5]"},
        {"suspect above fail", "speed:\n  qartod:\n    spike_test: {suspect_threshold: 3, fail_threshold: 2}\n",
         "qc.yaml, line 3, speed.qartod.spike_test.suspect_threshold: the suspect threshold 3 must not lie above"},
        {"suspect below fail where low is bad",
         "speed:\n  qartod:\n    correlation_magnitude_test:\n      fail_threshold: 50\n      suspect_threshold: 20\n",
         "qc.yaml, line 5, speed.qartod.correlation_magnitude_test.suspect_threshold: the suspect threshold 20 must "
         "not lie below"},
        {"missing parameter", "speed:\n  qartod:\n    flat_line_test:\n      tolerance: 0.01\n      fail_threshold: 60\n",
         "qc.yaml, line 3, speed.qartod.flat_line_test.suspect_threshold: flat_line_test needs suspect_threshold"},
        {"profile test on a sensor", "pitch:\n  qartod:\n    current_speed_test: {suspect_threshold: 2}\n",
         "qc.yaml, line 3, pitch.qartod.current_speed_test: current_speed_test needs a variable on time and cell"},
        {"other module", "speed:\n  axds:\n    valid_range_test: {}\n", "qc.yaml, line 2, speed.axds: unknown test module"},
        {"climatology window", "speed:\n  qartod:\n    climatology_test:\n      config:\n        - vspan: [0, 1]\n"
                               "          tspan: [1, 3]\n          period: season\n",
         "qc.yaml, line 7, speed.qartod.climatology_test.config[0].period: expected month, dayofyear or hour"},
        {"bad yaml", "speed:\n  qartod: [\n", "qc.yaml, line 3: not valid YAML"},
        {"number past a double in JSON", R"({"speed": {"qartod": {"gross_range_test": {"fail_span": [0, 1e400]}}}})",
         "qc.yaml: not valid JSON (number overflow parsing '1e400')"},
        {"number past a double in YAML", "speed:\n  qartod:\n    gross_range_test:\n      fail_span: [0, 1e400]\n",
         "qc.yaml, line 4, speed.qartod.gross_range_test.fail_span: expected a span of two numbers"},
        {"negative threshold", "speed:\n  qartod:\n    tilt_test: {fail_threshold: -1}\n",
         "qc.yaml, line 3, speed.qartod.tilt_test.fail_threshold: must not be negative"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Every case is named qc.yaml, including the JSON overflow case. That case still reports
        // "not valid JSON", so the parser picks the format from the content. In YAML the same
        // overflow passes the parser and is caught as a span that is not two numbers.
        EXPECT_FALSE(ParseConfig(c.text, "qc.yaml", error)) << c.what;
        EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << c.what << ": " << error;
    }
}

TEST(QcConfig, JsonErrorsNameTheLineOfTheKey) {
    const std::string text = "{\n  \"speed\": {\n    \"qartod\": {\n      \"gross_range_test\": {\n"
                             "        \"fail_span\": [0, 2.5],\n        \"suspect_span\": [-1, 1]\n      },\n"
                             "      \"flat_line_test\": {\"tolerance\": \"none\"}\n    }\n  }\n}\n";
    std::string error;
    EXPECT_FALSE(ParseConfig(text, "qc.json", error));
    EXPECT_EQ(error.rfind("qc.json, line 6, speed.qartod.gross_range_test.suspect_span: the suspect span [-1, 1]", 0), 0u)
        << error;
    EXPECT_FALSE(ParseConfig("{\n \"speed\": {\n \"qartod\": }\n}", "qc.json", error));
    EXPECT_EQ(error.rfind("qc.json, line 3: not valid JSON", 0), 0u) << error;
}

TEST(QcConfig, BuiltInSetHasTheManualsExamples) {
    const Config c = DefaultConfig();
    ASSERT_FALSE(c.variables.empty());
    const VariableConfig& speed = c.variables[0];
    // Returns null for a test not in speed's list. Only tilt_test is guarded by an assertion
    // before being dereferenced.
    auto find = [&](const char* name) -> const TestConfig* {
        for (const TestConfig& t : speed.tests)
            if (std::string(t.definition->name) == name) return &t;
        return nullptr;
    };
    ASSERT_TRUE(find("tilt_test"));
    EXPECT_EQ(*find("tilt_test")->Number("fail_threshold"), 15.0);
    EXPECT_EQ(find("speed_of_sound_test")->SpanOf("fail_span")->lo, 1475.0);
    EXPECT_EQ(find("speed_of_sound_test")->SpanOf("fail_span")->hi, 1560.0);
    EXPECT_EQ(*find("current_speed_test")->Number("suspect_threshold"), 2.5);
    EXPECT_EQ(*find("echo_intensity_test")->Number("threshold"), 30.0);
}

TEST(QcConfig, SavedFileReadsBackTheSameAndTestsCanBeChosen) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qartod_config_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "qc.yaml").string();
    Config c = DefaultConfig();
    std::string error;
    // The saved YAML must load back to the same JSON form. No path + ".tmp" file may remain next
    // to it after the save.
    ASSERT_TRUE(SaveConfig(c, path, error)) << error;
    const auto back = LoadConfig(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->ToJson(), c.ToJson());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // KeepTests keeps only the named tests. Here tilt_test and current_direction_test leave a
    // count of 2.
    ASSERT_TRUE(c.KeepTests({"tilt_test", "current_direction_test"}, error));
    EXPECT_EQ(c.TestCount(), 2u);
    // Names must match a test name exactly. The prefix "tilt" is refused with the quoted name in
    // the message.
    EXPECT_FALSE(c.KeepTests({"tilt"}, error));
    EXPECT_EQ(error, "unknown test \"tilt\"");

    EXPECT_FALSE(LoadConfig((dir / "none.yaml").string(), error));
    // The load error carries the file name and the system's reason, so only that fragment is
    // searched for.
    EXPECT_NE(error.find("none.yaml: No such file or directory"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

TEST(QcConfig, TableRowsAsParameterTextAndJson) {
    std::string error;
    // A parameter row may be written as bare key-value pairs or as a braced flow map, and is
    // turned into a JSON object. Blank text gives an empty object.
    const auto p = ParseParamsText("fail_span: [0, 2.5], suspect_span: [0, 1.5]", error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->dump(), R"({"fail_span":[0,2.5],"suspect_span":[0,1.5]})");
    EXPECT_EQ(ParseParamsText("{tolerance: 0.1}", error)->dump(), R"({"tolerance":0.1})");
    EXPECT_EQ(ParseParamsText("  ", error)->dump(), "{}");
    EXPECT_FALSE(ParseParamsText("fail_span: [0, 2.5", error));
    EXPECT_NE(error.find("not readable"), std::string::npos) << error;

    nlohmann::ordered_json root;
    root["speed"]["qartod"]["spike_test"] = {{"suspect_threshold", 2}, {"fail_threshold", 1}};
    // Without source text the error has no line number, only the given name and the key path.
    // Suspect 2 above fail 1 breaks the spike test's ordering.
    EXPECT_FALSE(ConfigFromJson(root, "the table", error));
    EXPECT_EQ(error, "the table, speed.qartod.spike_test.suspect_threshold: the suspect threshold 2 must not lie "
                     "above the fail threshold 1");
    // Raising the fail threshold to 3 puts the suspect threshold below it, so the same tree now
    // builds a configuration with its one test.
    root["speed"]["qartod"]["spike_test"]["fail_threshold"] = 3;
    const auto c = ConfigFromJson(root, "the table", error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->TestCount(), 1u);
}

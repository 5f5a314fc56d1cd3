// Reading and checking quality-control configurations.
#include "qartod/config.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <system_error>

#include <yaml-cpp/yaml.h>

#include "files/system_time.h"

namespace qartod {

using json = nlohmann::ordered_json;

namespace {

// Thrown inside this file's checks and caught only by ParseConfig and ConfigFromJson, which turn
// it into error text. path is the dotted key path of the offending value, or empty for the whole
// document.
struct ConfigError {
    std::string path;   // key path, e.g. speed.qartod.gross_range_test.fail_span
    std::string reason;
};

// Lines of the keys of a parsed text, by key path (1-based).
using LineMap = std::map<std::string, int>;

// Key paths join with dots and have no leading dot at the top: join("", "speed") is "speed", and
// join("speed", "qartod") is "speed.qartod".
std::string join(const std::string& base, const std::string& key) { return base.empty() ? key : base + "." + key; }

// YAML node → JSON value, recording the line of every key.
json fromYaml(const YAML::Node& node, const std::string& path, LineMap& lines) {
    // Converts recursively, building each key's path the same way jsonLines does, so lineOf can
    // look up a ConfigError path in either map.
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        json o = json::object();
        for (const auto& kv : node) {
            const std::string key = kv.first.as<std::string>();
            const std::string p = join(path, key);
            // yaml-cpp marks are 0-based, hence the +1.
            lines[p] = kv.first.Mark().line + 1;
            o[key] = fromYaml(kv.second, p, lines);
        }
        return o;
    }
    case YAML::NodeType::Sequence: {
        json a = json::array();
        std::size_t i = 0;
        for (const auto& item : node) {
            // Sequence items get an indexed path such as speed.qartod.climatology_test.config[0].
            const std::string p = path + "[" + std::to_string(i++) + "]";
            lines[p] = item.Mark().line + 1;
            a.push_back(fromYaml(item, p, lines));
        }
        return a;
    }
    case YAML::NodeType::Scalar: {
        const std::string s = node.Scalar();
        // yaml-cpp gives quoted scalars the non-specific tag "!", so a quoted '12' stays the
        // string "12" rather than becoming a number.
        if (node.Tag() == "!") return s;   // quoted: always text
        if (s == "true" || s == "True") return true;
        if (s == "false" || s == "False") return false;
        // An empty plain scalar, as in a key with nothing after its colon, becomes null. checkTest
        // accepts null test parameters as meaning none.
        if (s == "~" || s == "null" || s.empty()) return nullptr;
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        // A scalar is numeric only if strtod consumed the whole text: "2.5" parses, while "2.5m"
        // stops at 'm' and stays a string. "1e400" overflows to infinity here and is later refused
        // by isNumber.
        if (end && *end == '\0' && !s.empty()) {
            // Without a dot or an exponent the value becomes an integer, so "3" is int64 3, which
            // the Count check needs, while "3.0" and "3e0" stay doubles. The bound keeps the cast
            // below 2^53, where a double still holds each integer exactly.
            if (s.find_first_of(".eE") == std::string::npos && std::fabs(d) < 9e15) return static_cast<int64_t>(d);
            return d;
        }
        return s;
    }
    default: return nullptr;
    }
}

// Lines of the keys of a JSON text that has already parsed: a scan of its strings and brackets.
LineMap jsonLines(const std::string& text) {
    // Runs only on text that json::parse accepted, so the brackets balance. A stack of open
    // containers tracks the current path. A key is a string followed by ':' inside an object, and
    // array elements are numbered by counting commas at that level. For {"a": [1, {"b": 2}]} it
    // records a, a[1] and a[1].b.
    LineMap lines;
    struct Level {
        bool array;
        std::string path;
        std::size_t index;
    };
    std::vector<Level> stack;
    std::string pendingKey;   // path of the key whose value comes next
    int line = 1;
    // Path of the value about to open: inside an array its indexed element, inside an object the
    // last key seen, and at the top the empty path.
    auto valuePath = [&]() -> std::string {
        if (stack.empty()) return "";
        if (stack.back().array) return stack.back().path + "[" + std::to_string(stack.back().index) + "]";
        return pendingKey;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\n') ++line;
        else if (ch == '"') {
            std::string s;
            const int startLine = line;
            // Consumes the whole string, taking the character after a backslash as it is. Quotes,
            // brackets and commas inside strings therefore never reach the structure tracking
            // below.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) s += text[++i];
                else s += text[i];
            }
            std::size_t j = i + 1;
            while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
            // Only a string directly followed by a colon at object level is a key. Strings in
            // arrays and string values are skipped.
            if (j < text.size() && text[j] == ':' && !stack.empty() && !stack.back().array) {
                pendingKey = join(stack.back().path, s);
                lines[pendingKey] = startLine;
            }
        } else if (ch == '{' || ch == '[') {
            const std::string p = valuePath();
            // Objects and arrays inside arrays have no key of their own, so their opening line is
            // recorded under the indexed path.
            if (!stack.empty() && stack.back().array) lines[p] = line;
            stack.push_back({ch == '[', p, 0});
        } else if (ch == '}' || ch == ']') {
            if (!stack.empty()) stack.pop_back();
        } else if (ch == ',') {
            // Commas at object level separate keys, which are named anyway, so only array indices
            // advance.
            if (!stack.empty() && stack.back().array) ++stack.back().index;
        }
    }
    return lines;
}

// %.10g drops trailing zeros and switches to exponent form for very large or very small values:
// 54.9 prints as 54.9, and 1e20 as 1e+20.
std::string numberText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string spanText(const Span& s) { return "[" + numberText(s.lo) + ", " + numberText(s.hi) + "]"; }

// Accepts numbers only, and only finite ones, so an overflowed value such as 1e400 is refused with
// a type error.
bool isNumber(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// The order of the two bounds is the only relation checked: [5, 5] is accepted as a single point,
// and [5, 4] is rejected.
Span readSpan(const json& v, const std::string& path) {
    if (!v.is_array() || v.size() != 2 || !isNumber(v[0]) || !isNumber(v[1]))
        throw ConfigError{path, "expected a span of two numbers [min, max]"};
    Span s{v[0].get<double>(), v[1].get<double>()};
    if (s.lo > s.hi) throw ConfigError{path, "the span " + spanText(s) + " has its minimum above its maximum"};
    return s;
}

// Wording that follows "expected" in checkTest's type errors.
const char* typeName(ParamType t) {
    switch (t) {
    case ParamType::Number: return "a number";
    case ParamType::Span: return "a span of two numbers [min, max]";
    case ParamType::Count: return "a whole number of at least 1";
    case ParamType::Choice: return "one of";
    case ParamType::Windows: return "a list of windows";
    }
    return "";
}

// Checks the climatology config list structurally. TestConfig::Windows later reads the same keys
// without checking them again, so any key it reads must be validated here.
void checkWindows(const json& v, const std::string& path) {
    if (!v.is_array() || v.empty()) throw ConfigError{path, "expected a list of windows, each with a vspan"};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string p = path + "[" + std::to_string(i) + "]";
        const json& w = v[i];
        if (!w.is_object()) throw ConfigError{p, "expected a window with vspan and optional tspan, fspan, zspan, period"};
        for (auto it = w.begin(); it != w.end(); ++it) {
            const std::string& k = it.key();
            // Unknown window keys are rejected, so a misspelt key is reported instead of dropped.
            if (k != "vspan" && k != "tspan" && k != "fspan" && k != "zspan" && k != "period")
                throw ConfigError{join(p, k), "unknown key of a climatology window (vspan, tspan, fspan, zspan, period)"};
        }
        if (!w.contains("vspan")) throw ConfigError{p, "a climatology window needs a vspan"};
        const Span vs = readSpan(w["vspan"], join(p, "vspan"));
        if (w.contains("fspan")) {
            const Span fs = readSpan(w["fspan"], join(p, "fspan"));
            // The expected span must fit inside the fail span: vspan [5, 20] with fspan [0, 30]
            // passes, but with fspan [10, 30] it fails on vspan.
            if (vs.lo < fs.lo || vs.hi > fs.hi)
                throw ConfigError{join(p, "vspan"),
                                  "the span " + spanText(vs) + " must lie within the fail span " + spanText(fs)};
        }
        if (w.contains("zspan")) readSpan(w["zspan"], join(p, "zspan"));
        // A period requires a tspan, and with a period the tspan must be two numbers in the
        // period's unit.
        if (w.contains("period")) {
            const json& per = w["period"];
            if (!per.is_string() || (per != "month" && per != "dayofyear" && per != "hour"))
                throw ConfigError{join(p, "period"), "expected month, dayofyear or hour"};
            if (!w.contains("tspan")) throw ConfigError{join(p, "period"), "a period needs a tspan"};
        }
        if (w.contains("tspan")) {
            // A two-item tspan whose first item is a string is read as two ISO 8601 times, which a
            // period forbids. Any other form goes to readSpan, which also rejects a string in the
            // second place.
            if (w["tspan"].is_array() && w["tspan"].size() == 2 && w["tspan"][0].is_string()) {
                if (w.contains("period"))
                    throw ConfigError{join(p, "tspan"), "with a period the tspan is two numbers in its unit"};
                for (int k = 0; k < 2; ++k)
                    if (!files::CSystemTime::ParseIso8601(w["tspan"][k].get<std::string>()))
                        throw ConfigError{join(p, "tspan"), "expected two ISO 8601 times"};
            } else {
                readSpan(w["tspan"], join(p, "tspan"));
            }
        }
    }
}

// Parameters of one test against its definition, and the relations between them.
void checkTest(const TestDefinition& definition, const json& params, const std::string& path) {
    // A test may be written with no value at all (null), which counts as no parameters. Required
    // parameters are still enforced below.
    if (!params.is_object() && !params.is_null())
        throw ConfigError{path, "expected the test's parameters (a mapping of names to values)"};
    if (params.is_object()) {
        for (auto it = params.begin(); it != params.end(); ++it) {
            const ParamDefinition* ps = nullptr;
            for (const ParamDefinition& p : definition.params)
                if (it.key() == p.name) ps = &p;
            const std::string p = join(path, it.key());
            if (!ps) {
                std::string known;
                for (const ParamDefinition& q : definition.params) known += (known.empty() ? "" : ", ") + std::string(q.name);
                throw ConfigError{p, "unknown parameter of " + std::string(definition.name) +
                                         (known.empty() ? " (it takes none)" : " (it takes " + known + ")")};
            }
            const json& v = it.value();
            switch (ps->type) {
            case ParamType::Number:
                if (!isNumber(v)) throw ConfigError{p, std::string("expected ") + typeName(ps->type)};
                // Every Number parameter must be non-negative. time_gap_test and
                // u_v_rate_of_change_test also exclude 0 at the end.
                if (v.get<double>() < 0) throw ConfigError{p, "must not be negative"};
                break;
            case ParamType::Span: readSpan(v, p); break;
            case ParamType::Count:
                // is_number_integer is true only when the source wrote 3, not 3.0, because
                // fromYaml and the JSON parser keep the difference; so 3.0 is refused here.
                if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 1000000000)
                    throw ConfigError{p, std::string("expected ") + typeName(ps->type)};
                break;
            case ParamType::Choice: {
                const std::string choices = ps->choices;
                bool ok = false;
                if (v.is_string()) {
                    std::istringstream words(choices);
                    // The value must exactly match one blank-separated word of choices. A
                    // non-string value leaves ok false.
                    for (std::string w; words >> w;) ok = ok || w == v.get<std::string>();
                }
                if (!ok) throw ConfigError{p, "expected one of: " + choices};
                break;
            }
            case ParamType::Windows: checkWindows(v, p); break;
            }
        }
    }
    // Required parameters are checked after the types, so a present but malformed value reports
    // its own problem first.
    for (const ParamDefinition& ps : definition.params)
        if (ps.required && !(params.is_object() && params.contains(ps.name)))
            throw ConfigError{join(path, ps.name), std::string(definition.name) + " needs " + ps.name};

    // Reads the value as a double. Any key present here has already passed its type check above,
    // since unknown keys were rejected.
    auto num = [&](const char* n) -> std::optional<double> {
        if (params.is_object() && params.contains(n)) return params[n].get<double>();
        return std::nullopt;
    };
    const auto suspect = num("suspect_threshold"), fail = num("fail_threshold");
    const std::string name = definition.name;
    // Lists the tests where low values are bad. For them suspect must not lie below fail:
    // percent_good with suspect 75 and fail 25 passes. For all other tests suspect must not lie
    // above fail: current_speed with suspect 2.5 and fail 3 passes, while 3 and 2.5 throws.
    const bool belowIsBad = name == "battery_test" || name == "signal_strength_test" ||
                            name == "signal_to_noise_test" || name == "correlation_magnitude_test" ||
                            name == "percent_good_test" || name == "attenuated_signal_test";
    if (suspect && fail) {
        if (belowIsBad && *suspect < *fail)
            throw ConfigError{join(path, "suspect_threshold"), "the suspect threshold " + numberText(*suspect) +
                                                                   " must not lie below the fail threshold " +
                                                                   numberText(*fail)};
        if (!belowIsBad && *suspect > *fail)
            throw ConfigError{join(path, "suspect_threshold"), "the suspect threshold " + numberText(*suspect) +
                                                                   " must not lie above the fail threshold " +
                                                                   numberText(*fail)};
    }
    // Picks out the profile tests whose only two parameters are the optional kSuspectAbove and
    // kFailAbove pair, such as current_speed_test and current_gradient_test, and requires at least
    // one of the two thresholds.
    if (definition.scope == Scope::Profile && !belowIsBad && definition.params.size() == 2 && !suspect && !fail &&
        definition.params[0].type == ParamType::Number && !definition.params[0].required)
        throw ConfigError{path, std::string(definition.name) + " needs suspect_threshold or fail_threshold"};
    // Applies only when both spans are given: suspect [2, 8] inside fail [0, 10] passes, while
    // suspect [-1, 8] throws.
    if (params.is_object() && params.contains("suspect_span") && params.contains("fail_span")) {
        const Span s = readSpan(params["suspect_span"], join(path, "suspect_span"));
        const Span f = readSpan(params["fail_span"], join(path, "fail_span"));
        if (s.lo < f.lo || s.hi > f.hi)
            throw ConfigError{join(path, "suspect_span"),
                              "the suspect span " + spanText(s) + " must lie within the fail span " + spanText(f)};
    }
    // A value of 0 passed the non-negative check above and is refused here.
    if (name == "time_gap_test" && num("max_time_interval") && *num("max_time_interval") <= 0)
        throw ConfigError{join(path, "max_time_interval"), "must be above 0"};
    // n_dev is required, so after the required check above the dereference finds a value.
    if (name == "u_v_rate_of_change_test" && *num("n_dev") <= 0)
        throw ConfigError{join(path, "n_dev"), "must be above 0"};
}

// Walks each variable, then its qartod module, then each test, in document order (ordered_json
// keeps that order), and stops at the first error. Each TestConfig keeps a pointer into the static
// Tests table together with that test's parameters.
Config buildConfig(const json& root, const std::string& source) {
    Config c;
    c.source = source;
    if (!root.is_object()) throw ConfigError{"", "expected a mapping of variable names to their tests"};
    for (auto vit = root.begin(); vit != root.end(); ++vit) {
        const std::string& vname = vit.key();
        const VariableDefinition* var = FindVariable(vname);
        if (!var) {
            std::string known;
            for (const VariableDefinition& v : Variables()) known += (known.empty() ? "" : ", ") + std::string(v.name);
            throw ConfigError{vname, "unknown variable (the variables are " + known + ")"};
        }
        const json& body = vit.value();
        if (!body.is_object()) throw ConfigError{vname, "expected a mapping with \"qartod\""};
        VariableConfig vc;
        vc.variable = var;
        // Any key besides qartod is an error, and this is checked before looking for qartod
        // itself, so {qartod: ..., other: ...} fails on other.
        for (auto mit = body.begin(); mit != body.end(); ++mit)
            if (mit.key() != "qartod")
                throw ConfigError{join(vname, mit.key()), "unknown test module (only qartod tests run here)"};
        if (!body.contains("qartod")) throw ConfigError{vname, "expected a mapping with \"qartod\""};
        const json& tests = body["qartod"];
        const std::string qpath = join(vname, "qartod");
        if (!tests.is_object()) throw ConfigError{qpath, "expected a mapping of test names to their parameters"};
        for (auto tit = tests.begin(); tit != tests.end(); ++tit) {
            const std::string tpath = join(qpath, tit.key());
            const TestDefinition* definition = FindTest(tit.key());
            if (!definition) {
                // These two names get a specific message instead of the generic unknown-test one.
                if (tit.key() == "location_test" || tit.key() == "density_inversion_test")
                    throw ConfigError{tpath, "this test needs data that current-profiler files do not hold"};
                throw ConfigError{tpath, "unknown test (see the help page for the tests there are)"};
            }
            // Profile tests need a TimeCell variable, so Time or TimeBeamCell variables such as
            // pressure or snr_beam are refused.
            if (definition->scope == Scope::Profile && var->shape != Shape::TimeCell)
                throw ConfigError{tpath, std::string(definition->name) + " needs a variable on time and cell (such as speed)"};
            checkTest(*definition, tit.value(), tpath);
            // A null test body is stored as an empty object, so later readers such as ToJson and
            // ParamText always see a mapping.
            vc.tests.push_back({definition, tit.value().is_null() ? json::object() : tit.value()});
        }
        c.variables.push_back(std::move(vc));
    }
    return c;
}

// Falls back by cutting the last ".key" or "[n]" step. If
// speed.qartod.climatology_test.config[0].fspan is absent, it tries ...config[0], then ...config,
// and so on. A result of 0 means no line, which ParseConfig leaves out of the message.
int lineOf(const LineMap& lines, std::string path) {
    // The key itself, else the nearest enclosing key.
    while (true) {
        auto it = lines.find(path);
        if (it != lines.end()) return it->second;
        const std::size_t cut = path.find_last_of(".[");
        if (cut == std::string::npos) return 0;
        path.resize(cut);
    }
}

} // namespace

// Gives nullopt when the parameter is absent or not a number; integers come back as doubles.
std::optional<double> TestConfig::Number(const char* name) const {
    if (params.contains(name) && params[name].is_number()) return params[name].get<double>();
    return std::nullopt;
}

double TestConfig::Number(const char* name, double fallback) const { return Number(name).value_or(fallback); }

// Assumes the value passed readSpan in buildConfig, so only presence is checked here.
std::optional<Span> TestConfig::SpanOf(const char* name) const {
    if (!params.contains(name)) return std::nullopt;
    return Span{params[name][0].get<double>(), params[name][1].get<double>()};
}

std::string TestConfig::Text(const char* name, const char* fallback) const {
    if (params.contains(name) && params[name].is_string()) return params[name].get<std::string>();
    return fallback;
}

// Rebuilds the windows that checkWindows accepted, without checking them again. The result is an
// empty list if the test has no config key.
std::vector<ClimatologyWindow> TestConfig::Windows() const {
    std::vector<ClimatologyWindow> out;
    if (!params.contains("config")) return out;
    for (const json& w : params["config"]) {
        ClimatologyWindow cw;
        cw.vspan = {w["vspan"][0].get<double>(), w["vspan"][1].get<double>()};
        if (w.contains("fspan")) cw.fspan = Span{w["fspan"][0].get<double>(), w["fspan"][1].get<double>()};
        if (w.contains("zspan")) cw.zspan = Span{w["zspan"][0].get<double>(), w["zspan"][1].get<double>()};
        if (w.contains("period")) {
            const std::string p = w["period"].get<std::string>();
            // checkWindows allows only three words, so anything that is not month or dayofyear is
            // hour.
            cw.period = p == "month" ? Period::Month : p == "dayofyear" ? Period::DayOfYear : Period::Hour;
        }
        if (w.contains("tspan")) {
            if (w["tspan"][0].is_string()) {
                // Turns an ISO time into seconds: the OLE date counts days, so its difference from
                // 25569 times 86400 gives seconds. If parsing fails, ole stays 25569 and the
                // result is 0.
                auto secs = [](const std::string& iso) {
                    const auto t = files::CSystemTime::ParseIso8601(iso);
                    double ole = 25569.0;
                    if (t) t->GetOleDate(ole);
                    return (ole - 25569.0) * 86400.0;
                };
                cw.tspan = Span{secs(w["tspan"][0].get<std::string>()), secs(w["tspan"][1].get<std::string>())};
            } else {
                cw.tspan = Span{w["tspan"][0].get<double>(), w["tspan"][1].get<double>()};
            }
        }
        out.push_back(cw);
    }
    return out;
}

// Produces name=value pairs separated by spaces, with each value as compact JSON; the built-in
// tilt_test gives fail_threshold=15.
std::string TestConfig::ParamText() const {
    std::string s;
    for (auto it = params.begin(); it != params.end(); ++it)
        s += (s.empty() ? "" : " ") + it.key() + "=" + it.value().dump();
    return s;
}

// Mirrors buildConfig's layout of variable, then qartod, then test, then parameters, so the result
// can go back through ConfigFromJson.
json Config::ToJson() const {
    json root = json::object();
    for (const VariableConfig& v : variables) {
        json tests = json::object();
        for (const TestConfig& t : v.tests) tests[t.definition->name] = t.params;
        root[v.variable->name]["qartod"] = tests;
    }
    return root;
}

// Checks all names before removing anything, so an unknown name leaves the configuration
// unchanged. Then tests not named are dropped, and so are variables left with none: keeping
// ["tilt_test"] on the default configuration leaves only speed with tilt_test.
bool Config::KeepTests(const std::vector<std::string>& names, std::string& error) {
    for (const std::string& n : names)
        if (!FindTest(n)) {
            error = "unknown test \"" + n + "\"";
            return false;
        }
    for (VariableConfig& v : variables)
        std::erase_if(v.tests, [&](const TestConfig& t) {
            return std::find(names.begin(), names.end(), t.definition->name) == names.end();
        });
    std::erase_if(variables, [](const VariableConfig& v) { return v.tests.empty(); });
    return true;
}

// Counts test entries, so a test set on two variables counts twice.
std::size_t Config::TestCount() const {
    std::size_t n = 0;
    for (const VariableConfig& v : variables) n += v.tests.size();
    return n;
}

// Text is treated as JSON if its first non-blank character is '{', and as YAML otherwise. Both
// paths produce a JSON tree plus a LineMap, so buildConfig errors can report the line of their key
// path.
std::optional<Config> ParseConfig(const std::string& text, const std::string& name, std::string& error) {
    json root;
    LineMap lines;
    std::size_t first = text.find_first_not_of(" \t\r\n");
    const bool isJson = first != std::string::npos && text[first] == '{';
    if (isJson) {
        try {
            root = json::parse(text);
        } catch (const json::exception& e) {
            // A syntax error knows where it is; a number too large for a double ("1e400") does not.
            std::string where;
            // Only parse_error carries a byte offset. The line is 1 plus the newlines before that
            // offset, with the offset limited to the text's length.
            if (const auto* syntax = dynamic_cast<const json::parse_error*>(&e)) {
                int line = 1;
                const std::size_t end = std::min<std::size_t>(syntax->byte, text.size());
                for (std::size_t i = 0; i < end; ++i) line += text[i] == '\n';
                where = ", line " + std::to_string(line);
            }
            const std::string what = e.what();
            const std::size_t cut = what.find("] ");   // after the library's "[json.exception...]"
            error = name + where + ": not valid JSON (" +
                    (cut == std::string::npos ? what : what.substr(cut + 2)) + ")";
            return std::nullopt;
        }
        lines = jsonLines(text);
    } else {
        try {
            const YAML::Node node = YAML::Load(text);
            root = fromYaml(node, "", lines);
        } catch (const YAML::Exception& e) {
            // yaml-cpp marks are 0-based.
            error = name + ", line " + std::to_string(e.mark.line + 1) + ": not valid YAML (" + e.msg + ")";
            return std::nullopt;
        }
    }
    // An empty or comment-only YAML text loads as null.
    if (root.is_null()) {
        error = name + ": the file holds no configuration";
        return std::nullopt;
    }
    try {
        return buildConfig(root, name);
    } catch (const ConfigError& e) {
        const int line = lineOf(lines, e.path);
        error = name + (line > 0 ? ", line " + std::to_string(line) : std::string()) +
                (e.path.empty() ? std::string() : ", " + e.path) + ": " + e.reason;
        return std::nullopt;
    }
}

// Meant for a tree built in memory: there is no text, so messages carry the key path but no line.
std::optional<Config> ConfigFromJson(const json& root, const std::string& name, std::string& error) {
    try {
        return buildConfig(root, name);
    } catch (const ConfigError& e) {
        error = name + (e.path.empty() ? std::string() : ", " + e.path) + ": " + e.reason;
        return std::nullopt;
    }
}

// Lets parameters be typed as a bare list: "fail_threshold: 15, suspect_threshold: 10" is wrapped
// in braces and read as a YAML flow mapping, and blank text gives an empty object. Values are only
// parsed here, not checked against any test.
std::optional<json> ParseParamsText(const std::string& text, std::string& error) {
    std::string body = text;
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return json::object();
    if (body[first] != '{') body = "{" + body + "}";
    try {
        LineMap lines;
        json params = fromYaml(YAML::Load(body), "", lines);
        if (!params.is_object()) {
            error = "expected parameters as name: value, separated by commas";
            return std::nullopt;
        }
        return params;
    } catch (const YAML::Exception& e) {
        error = "the parameters are not readable (" + e.msg + ")";
        return std::nullopt;
    }
}

// Binary mode keeps the bytes as they are, so a JSON parse error's byte offset matches the file.
std::optional<Config> LoadConfig(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::generic_category().message(errno);
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        error = path + ": the file could not be read";
        return std::nullopt;
    }
    return ParseConfig(ss.str(), path, error);
}

// This text must pass ParseConfig. DefaultConfig discards any error and falls back to an empty
// Config when it does not.
const char* DefaultConfigYaml() {
    return R"(# Example thresholds of the QARTOD manual for in-situ currents (version 2.1, 2019)
speed:
  qartod:
    checksum_test: {}
    tilt_test:
      fail_threshold: 15
    speed_of_sound_test:
      fail_span: [1475, 1560]
    correlation_magnitude_test:
      # 65 and 140 counts of 255
      fail_threshold: 25.5
      suspect_threshold: 54.9
      min_beams: 3
    percent_good_test:
      fail_threshold: 25
      suspect_threshold: 75
    current_speed_test:
      suspect_threshold: 2.5
    echo_intensity_test:
      threshold: 30
      min_beams: 3
direction:
  qartod:
    current_direction_test: {}
)";
}

Config DefaultConfig() {
    std::string error;
    auto c = ParseConfig(DefaultConfigYaml(), "built-in", error);
    return c ? *c : Config{};
}

// Writes the same layout as ToJson, but as YAML. The text goes to path.tmp first and is then
// renamed over path, so the target is replaced only after the whole file is written. On any
// failure the temporary file is removed and error is set.
bool SaveConfig(const Config& config, const std::string& path, std::string& error) {
    YAML::Emitter out;
    out << YAML::BeginMap;
    for (const VariableConfig& v : config.variables) {
        out << YAML::Key << v.variable->name << YAML::Value << YAML::BeginMap << YAML::Key << "qartod" << YAML::Value
            << YAML::BeginMap;
        for (const TestConfig& t : v.tests) {
            out << YAML::Key << t.definition->name << YAML::Value;
            // Flow style keeps spans and windows on one line each; JSON text is valid YAML.
            out << YAML::Load(t.params.dump());
        }
        out << YAML::EndMap << YAML::EndMap;
    }
    out << YAML::EndMap;
    const std::filesystem::path target(path);
    const std::filesystem::path tmp = target.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out.c_str() << "\n";
        // Flushes before testing the stream, so a write failure shows in its state here rather
        // than only at close.
        f.flush();
        if (!f) {
            error = path + ": " + std::generic_category().message(errno);
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    // rename replaces an existing target.
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        error = path + ": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace qartod

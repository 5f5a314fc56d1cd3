// tidalis process: screens a plan file and writes its processed file (".wpb") beside it.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/cli_util.h"
#include "cli/command_registry.h"
#include "files/system_time.h"
#include "processing/processing_run.h"

namespace {

using processing::CProfProcParam;
using processing::CWaveProcParam;

// The whole string must be consumed. Empty text, trailing characters ("1.5x") and a leading '+' or
// space all fail in from_chars. "inf" and "nan" parse but are rejected by isfinite.
std::optional<double> parseDouble(const std::string& s) {
    double v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Bounds are inclusive. A number too large for long long makes from_chars report out of range,
// which also yields nullopt.
std::optional<long long> parseInt(const std::string& s, long long lo, long long hi) {
    long long v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
    return v;
}

// Only "1" and "0" count. "true", "yes" and "01" are rejected.
std::optional<bool> parseBool(const std::string& s) {
    if (s == "1") return true;
    if (s == "0") return false;
    return std::nullopt;
}

// The inclusive range of int32_t, used where a field takes any 32-bit value.
constexpr long long kInt32Min = -2147483648LL, kInt32Max = 2147483647LL;

// A setter returns false on a value it cannot use.
template <class P>
using Setter = std::function<bool(P&, const std::string&)>;

// Writes the field through the member pointer only when the parse succeeds, so a bad value leaves
// the parameter unchanged.
template <class P>
Setter<P> real(double P::*field) {
    return [field](P& p, const std::string& v) {
        auto d = parseDouble(v);
        if (d) p.*field = *d;
        return d.has_value();
    };
}

template <class P>
Setter<P> flag(bool P::*field) {
    return [field](P& p, const std::string& v) {
        auto b = parseBool(v);
        if (b) p.*field = *b;
        return b.has_value();
    };
}

// The range check runs before the cast, so the cast to int32_t never sees a value outside the
// field's range.
template <class P>
Setter<P> integer(int32_t P::*field, long long lo, long long hi) {
    return [field, lo, hi](P& p, const std::string& v) {
        auto i = parseInt(v, lo, hi);
        if (i) p.*field = static_cast<int32_t>(*i);
        return i.has_value();
    };
}

// Built once on first use. std::map keeps the names sorted, so the known names in error messages
// are listed alphabetically.
const std::map<std::string, Setter<CProfProcParam>>& profSetters() {
    using P = CProfProcParam;
    static const std::map<std::string, Setter<P>> m = {
        {"echo-spike-threshold", real(&P::echoSpikeThreshold)},
        {"snr-threshold", real(&P::snrThreshold)},
        {"velocity-variation-limit", real(&P::velocityVariationLimit)},
        {"sidelobe-fraction",
         [](P& p, const std::string& v) {
             auto d = parseDouble(v);
             if (d) p.sideLobeFraction = p.sideLobeFraction2 = *d;  // the two fractions stay equal
             return d.has_value();
         }},
        {"sidelobe-reference",
         [](P& p, const std::string& v) {
             // Only the exact words are accepted: "surface" gives 0 and "bottom" gives 1. Any
             // other text, including different case, is a bad value.
             if (v == "surface") p.sideLobeReference = 0;
             else if (v == "bottom") p.sideLobeReference = 1;
             else return false;
             return true;
         }},
        {"remove-tilt-effects", flag(&P::removeTiltEffects)},
        {"beam-selection", flag(&P::beamSelectionActive)},
        {"beam-mask", integer(&P::beamMask, 0, 15)},
        {"sidelobe-on", flag(&P::sideLobeOn)},
        {"snr-on", flag(&P::snrOn)},
        {"echo-spike-on", flag(&P::echoSpikeOn)},
        {"velocity-variation-on", flag(&P::velocityVariationOn)},
        {"correlation-on", flag(&P::correlationOn)},
        {"correlation-threshold", integer(&P::correlationThreshold, 0, 100)},
        {"compass-offset", real(&P::compassOffset)},
        {"pressure-offset", real(&P::pressureOffset)},
    };
    return m;
}

const std::map<std::string, Setter<CWaveProcParam>>& waveSetters() {
    using P = CWaveProcParam;
    // Wave parameters have their own table. compass-offset and pressure-offset share names with
    // the profile table but set CWaveProcParam's fields through --wave-set.
    static const std::map<std::string, Setter<P>> m = {
        {"method", integer(&P::method, 1, 4)},
        {"start-frequency", real(&P::startFrequency)},
        {"end-frequency", real(&P::endFrequency)},
        {"start-frequency-ast", real(&P::startFrequencyAst)},
        {"end-frequency-ast", real(&P::endFrequencyAst)},
        {"frequency-step", real(&P::frequencyStep)},
        {"mounting-height", real(&P::mountingHeight)},
        {"compass-offset", real(&P::compassOffset)},
        {"smoothing-bins",
         [](P& p, const std::string& v) {
             // Sets both bin counts, while "smoothing-bins2" sets only the second. Items apply in
             // command-line order: "smoothing-bins=5" then "smoothing-bins2=3" leaves 5 and 3, and
             // the reverse order leaves 5 and 5.
             auto i = parseInt(v, kInt32Min, kInt32Max);
             if (i) p.smoothingBins = p.smoothingBins2 = static_cast<int32_t>(*i);  // kept equal
             return i.has_value();
         }},
        {"smoothing-bins2", integer(&P::smoothingBins2, kInt32Min, kInt32Max)},
        {"spectrum-basis", integer(&P::spectrumBasis, 0, 3)},
        {"beam-mask", integer(&P::beamMask, 0, 31)},
        {"further-setting", integer(&P::furtherSetting, kInt32Min, kInt32Max)},
        {"pressure-offset", real(&P::pressureOffset)},
        {"direction-from", flag(&P::directionFrom)},
        {"wave-cell-min-depth", real(&P::waveCellMinDepth)},
        {"ast-detection", integer(&P::astDetection, 0, 1)},
    };
    return m;
}

// Applies NAME=VALUE settings; false (after a usage message) on an unknown name or a bad value.
template <class P>
bool applySettings(const std::vector<std::string>& items, const std::map<std::string, Setter<P>>& setters, P& param,
                   const char* option) {
    // Items apply in order, so a repeated name keeps its last value. The loop stops at the first
    // bad item, with the items before it already written into param.
    for (const auto& item : items) {
        // Splits at the first '=': "a=b=c" gives the name "a" and the value "b=c". An empty value
        // reaches the setter, and every parser here rejects it.
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "tidalis process: %s takes NAME=VALUE, got \"%s\"\n", option, item.c_str());
            return false;
        }
        const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
        const auto it = setters.find(name);
        if (it == setters.end()) {
            std::string names;
            // Joins the known names with ", " in map order.
            for (const auto& [n, s] : setters) names += (names.empty() ? "" : ", ") + n;
            std::fprintf(stderr, "tidalis process: unknown %s name \"%s\" (known: %s)\n", option, name.c_str(),
                         names.c_str());
            return false;
        }
        if (!it->second(param, value)) {
            std::fprintf(stderr, "tidalis process: bad value \"%s\" for %s %s\n", value.c_str(), option, name.c_str());
            return false;
        }
    }
    return true;
}

struct Options {
    std::string plan, from, to;
    std::vector<std::string> sets, waveSets;
};

int runProcess(const Options& o) {
    processing::ProcessingRunRequest rq;
    rq.planPath = o.plan;
    if (!cli::parseTimeOption(o.from, "process", "--from", rq.from) || !cli::parseTimeOption(o.to, "process", "--to", rq.to)) return 2;
    // The order is checked only when both ends are given, and equal times are allowed.
    if (!rq.from.IsNull() && !rq.to.IsNull() && rq.to < rq.from) {
        std::fprintf(stderr, "tidalis process: --to lies before --from\n");
        return 2;
    }
    // Profile settings apply first. When they fail, the wave settings are not applied at all.
    if (!applySettings(o.sets, profSetters(), rq.profParam, "--set") ||
        !applySettings(o.waveSets, waveSetters(), rq.waveParam, "--wave-set"))
        return 2;

    // Checks whether stderr (descriptor 2) is a terminal. Only then does a progress callback
    // exist, so redirected stderr gets no carriage-return lines.
    const bool terminal = ::isatty(2) == 1;
    if (terminal) {
        rq.progress = [](int pct) {
            // Zero percent is not drawn.
            if (pct < 1) return;
            // "\r" returns to the start of the line, so each update overwrites the last. %3d keeps
            // the width fixed for values up to 100.
            std::fprintf(stderr, "\rProcessing data...  %3d%%", pct);
            std::fflush(stderr);
        };
    }
    const processing::ProcessingRunResult r = processing::RunProcessing(rq);
    // Forty spaces cover the 24-character progress line ("Processing data...  100%"), then "\r"
    // returns so the next output starts at column 0.
    if (terminal) std::fprintf(stderr, "\r%40s\r", "");
    if (!r.ok()) {
        // ": " is printed only when there is error text, so there is no trailing colon.
        std::fprintf(stderr, "tidalis process: %s: %s%s%s\n", o.plan.c_str(), processing::ProcessingStatusText(r.status),
                     r.errorText.empty() ? "" : ": ", r.errorText.c_str());
        return 1;
    }
    std::printf("%s\tprofiles=%llu\toutside-span=%llu\tskipped=%llu\tpartly-screened=%llu\n",
                r.processedPath.string().c_str(), static_cast<unsigned long long>(r.profilesWritten),
                static_cast<unsigned long long>(r.outsideSpan), static_cast<unsigned long long>(r.malformed),
                static_cast<unsigned long long>(r.partlyScreened));
    return 0;
}

const cli::CommandRegistrar registrar("process", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "process",
        "Screen the profiles of a plan file and write its processed file (.wpb) beside it.\n"
        "--set names: echo-spike-threshold, snr-threshold, velocity-variation-limit, sidelobe-fraction,\n"
        "  sidelobe-reference (surface|bottom), remove-tilt-effects, beam-selection, beam-mask, sidelobe-on,\n"
        "  snr-on, echo-spike-on, velocity-variation-on, correlation-on, correlation-threshold,\n"
        "  compass-offset, pressure-offset (booleans 0/1).\n"
        "--wave-set names: method, start-frequency, end-frequency, start-frequency-ast, end-frequency-ast,\n"
        "  frequency-step, mounting-height, compass-offset, smoothing-bins, smoothing-bins2, spectrum-basis,\n"
        "  beam-mask, further-setting, pressure-offset, direction-from, wave-cell-min-depth, ast-detection.\n"
        "Prints the processed file's path and the number of profiles written.");
    auto o = std::make_shared<Options>();
    cmd->add_option("plan", o->plan, "plan file (.prf)")->required();
    cmd->add_option("--from", o->from, "first time of the span (ISO 8601; default: start of the file)");
    cmd->add_option("--to", o->to, "last time of the span (ISO 8601; default: end of the file)");
    // One value per --set, and TakeAll collects every repeat into the vector in order, as
    // applySettings expects.
    cmd->add_option("--set", o->sets, "processing parameter NAME=VALUE (repeatable)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cmd->add_option("--wave-set", o->waveSets, "wave parameter NAME=VALUE (repeatable)")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    return [o]() { return runProcess(*o); };
});

} // namespace

#pragma once
// Runs a configuration's tests over a loaded time-series store: the flags of every test and
// their aggregate, per variable, on the variable's own dimensions.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "app/graph_data.h"
#include "qartod/config.h"
#include "qartod/flags.h"

namespace qartod {

struct TestResult {
    TestConfig test;
    // Cell-major: flags[(beam * cells + cell) * points + point].
    std::vector<Flag> flags;
};

struct VariableResult {
    const VariableDefinition* variable = nullptr;
    unsigned beams = 1;   // 1 unless the variable is per beam
    unsigned cells = 1;   // 1 for a variable on time alone
    std::size_t points = 0;
    std::vector<TestResult> tests;
    std::vector<Flag> aggregate;

    Flag At(const std::vector<Flag>& flags, unsigned beam, unsigned cell, std::size_t point) const {
        return flags[(static_cast<std::size_t>(beam) * cells + cell) * points + point];
    }
};

struct RunInput {
    const app::CGraphData* store = nullptr;
    int checksumErrors = 0;         // records the load refused for their checksum
    // Beam-to-XYZ matrix of four-beam data (rows 3 and 4: the two vertical estimates).
    bool fourBeamMatrix = false;
    double zRow1[4] = {}, zRow2[4] = {};
    // Share (percent) of pings the screening kept, cell-major (c * points + p); empty when the
    // file records no pings (plan files): test 9 then does not evaluate.
    std::vector<float> percentGood;
    unsigned threads = 2;
};

struct Results {
    std::size_t points = 0;
    std::vector<double> times;   // seconds since 1970-01-01 UTC
    std::vector<VariableResult> variables;
};

Results Run(const Config& config, const RunInput& input);

// How many points of a flag array have each flag.
struct FlagCounts {
    std::size_t pass = 0, notEvaluated = 0, suspect = 0, fail = 0, missing = 0;
};
FlagCounts Count(const std::vector<Flag>& flags);

// Seconds since 1970 of a store time (milliseconds since 1899-12-30).
inline double UnixSeconds(int64_t storeMs) { return static_cast<double>(storeMs) / 1000.0 - 25569.0 * 86400.0; }

} // namespace qartod

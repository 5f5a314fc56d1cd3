// Aggregate flag and flag names.
#include "qartod/flags.h"

namespace qartod {

// Only the shorter span's length is folded. Starting from kMissing, which ranks lowest, the first
// fold copies that test's flags: Worse(kMissing, kSuspect) gives kSuspect.
void FoldAggregate(std::span<const Flag> flags, std::span<Flag> out) {
    const std::size_t n = flags.size() < out.size() ? flags.size() : out.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = Worse(out[i], flags[i]);
}

const char* FlagName(Flag f) {
    switch (f) {
    case kPass: return "PASS";
    case kNotEvaluated: return "NOT_EVALUATED";
    case kSuspect: return "SUSPECT";
    case kFail: return "FAIL";
    case kMissing: return "MISSING";
    default: return "";
    }
}

} // namespace qartod

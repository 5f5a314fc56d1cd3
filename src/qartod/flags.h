#pragma once
// Flags of the real-time quality-control tests for current observations (QARTOD manual 2.1):
// one byte per time step (and cell), and the aggregate of several tests.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qartod {

using Flag = uint8_t;
constexpr Flag kPass = 1;
constexpr Flag kNotEvaluated = 2;
constexpr Flag kSuspect = 3;
constexpr Flag kFail = 4;
constexpr Flag kMissing = 9;

// Values the store marks as missing, and anything that is not a number.
constexpr float kMissingValue = -99999.0f;
inline bool IsMissing(float v) { return v == kMissingValue || !std::isfinite(v); }

// Severity order of the aggregate: fail > suspect > pass > not evaluated > missing.
inline int Severity(Flag f) {
    switch (f) {
    case kFail: return 4;
    case kSuspect: return 3;
    case kPass: return 2;
    case kNotEvaluated: return 1;
    default: return 0;
    }
}
inline Flag Worse(Flag a, Flag b) { return Severity(b) > Severity(a) ? b : a; }

// out[i] = worst of out[i] and flags[i]; `out` starts as kMissing for a fresh aggregate.
void FoldAggregate(std::span<const Flag> flags, std::span<Flag> out);

// "PASS", "NOT_EVALUATED", "SUSPECT", "FAIL", "MISSING" (empty for anything else).
const char* FlagName(Flag f);

constexpr Flag kFlagValues[] = {kPass, kNotEvaluated, kSuspect, kFail, kMissing};
constexpr const char* kFlagMeanings = "PASS NOT_EVALUATED SUSPECT FAIL MISSING";
constexpr const char* kManualReference =
    "U.S. IOOS, Manual for Real-Time Quality Control of In-Situ Current Observations, version 2.1 (2019), "
    "doi:10.25923/sqe9-e310";

} // namespace qartod

#pragma once
// Time-series tests: each runs along time over one series (one cell of one quantity) and
// writes one flag per time step. Edges and units follow the open reference implementation
// (ioos_qc), so its users' thresholds mean the same here: spans are inclusive, thresholds are
// exceeded strictly, times are in seconds, rates in units per second.
#include <optional>
#include <span>
#include <vector>

#include "qartod/flags.h"

namespace qartod {

struct Span {
    double lo = 0, hi = 0;
    bool Contains(double v) const { return v >= lo && v <= hi; }
};

// Outside the fail span → fail, else outside the suspect span → suspect.
void GrossRangeTest(std::span<const float> values, Span fail, std::optional<Span> suspect, std::span<Flag> out);

// Period in which a climatology window's time span is given.
enum class Period { None, Month, DayOfYear, Hour };

struct ClimatologyWindow {
    std::optional<Span> tspan;   // [lo, hi) in the period's unit; absolute seconds with Period::None
    Period period = Period::None;
    Span vspan;                  // expected values: outside → suspect
    std::optional<Span> fspan;   // outside → fail
    std::optional<Span> zspan;   // depth (or distance) the window applies to
};
// `times`: seconds since 1970-01-01 UTC; `z`: the series' depth or distance. A time step that no
// window covers is not evaluated; the first window that covers it decides.
void ClimatologyTest(std::span<const float> values, std::span<const double> times, double z,
                     std::span<const ClimatologyWindow> windows, std::span<Flag> out);

// Departure from the mean of the nearest valid neighbours on both sides beyond the thresholds;
// a step without a valid neighbour on one side (the ends) is not evaluated.
void SpikeTest(std::span<const float> values, double suspectThreshold, double failThreshold, std::span<Flag> out);

// Change per second against the previous valid value beyond `threshold` → suspect.
void RateOfChangeTest(std::span<const float> values, std::span<const double> times, double threshold,
                      std::span<Flag> out);

// The values of the last N steps (N = threshold seconds / median step, the step itself
// included) span less than `tolerance` → suspect (fail for the fail length). Steps before the
// first whole window pass.
void FlatLineTest(std::span<const float> values, std::span<const double> times, double tolerance,
                  double suspectSeconds, double failSeconds, std::span<Flag> out);

enum class CheckType { Std, Range };
// Standard deviation (or range) of the values below the thresholds → fail / suspect: over the
// whole series, or with `testPeriod` > 0 over the steps of the last testPeriod seconds; a window
// with fewer than `minObs` values is not evaluated.
void AttenuatedSignalTest(std::span<const float> values, std::span<const double> times, double suspectThreshold,
                          double failThreshold, double testPeriod, int minObs, CheckType check, std::span<Flag> out);

// A step that follows the previous step with data more than `maxInterval` seconds later fails;
// steps without data (present[i] == 0) are missing.
void TimeGapTest(std::span<const double> times, std::span<const uint8_t> present, double maxInterval,
                 std::span<Flag> out);

// Median of the positive steps between successive times (0 when there are none).
double MedianStep(std::span<const double> times);

} // namespace qartod

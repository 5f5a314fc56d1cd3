#pragma once
// Velocity tests of the current-profiler manual (QARTOD 2.1, tests 10-17 and 20). Per-step
// tests take one cell's series; the profile test (20) takes every cell (cell-major).
#include <optional>
#include <span>

#include "qartod/flags.h"

namespace qartod {

// Tests 10, 13 and 14: |value| above the fail threshold → fail, above the suspect → suspect.
void MagnitudeTest(std::span<const float> values, std::optional<double> suspectThreshold,
                   std::optional<double> failThreshold, std::span<Flag> out);

// Test 11: a direction outside 0-360 degrees fails.
void CurrentDirectionTest(std::span<const float> degrees, std::span<Flag> out);

// Test 12: the larger of |u| and |v| against the thresholds.
void HorizontalVelocityTest(std::span<const float> u, std::span<const float> v, std::optional<double> suspectThreshold,
                            std::optional<double> failThreshold, std::span<Flag> out);

// Test 14: error velocity of four-beam data, the difference of the two vertical estimates the
// beam-to-XYZ matrix gives (its rows 3 and 4): e = (row3 - row4) . b. Missing when a beam is.
void ErrorVelocity(std::span<const std::span<const float>, 4> beamVelocity, const double (&row3)[4],
                   const double (&row4)[4], std::span<float> out);

// Test 15: a change between successive valid steps larger than nDev standard deviations of
// the series (its valid values) → suspect.
void DeviationRateTest(std::span<const float> values, double nDev, std::span<Flag> out);

// Combines the flags of the two components of a u/v test: missing when either is, else the
// worse of the two (into `u`).
void CombineComponents(std::span<Flag> u, std::span<const Flag> v);

// Test 20: the horizontal velocity difference between a cell and the one before it (the
// length of the (du, dv) vector) above the thresholds flags the cell; the first cell passes.
// `u` and `v` hold one series per cell; `out` is cell-major.
void CurrentGradientTest(std::span<const std::span<const float>> u, std::span<const std::span<const float>> v,
                         std::optional<double> suspectThreshold, std::optional<double> failThreshold,
                         std::span<Flag> out);

} // namespace qartod

#pragma once
// Signal tests of the current-profiler manual (QARTOD 2.1, tests 6-9, 18 and 19), per cell from
// the beams' echo, signal-to-noise and correlation. Beam data is given as one series per beam
// and cell: beamSeries[b * cells + c][point].
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "qartod/flags.h"

namespace qartod {

using BeamSeries = std::span<const std::span<const float>>;

// The beam-count rule: with `required` = min(minBeams, beams), a cell passes when at least
// `required` beams pass, is suspect when that many pass or are suspect, fails otherwise, and is
// missing when no beam has a value.
Flag BeamRule(int passing, int passingOrSuspect, int withValue, int required);

// Tests 6, 7 and 8 (signal strength, signal-to-noise, correlation magnitude): a beam's value
// below the fail threshold fails it, below the suspect threshold makes it suspect; the cell
// then follows the beam-count rule. `out` is cell-major (out[c * points + p]).
void BeamThresholdTest(BeamSeries beamSeries, unsigned beams, unsigned cells, std::optional<double> suspectThreshold,
                       double failThreshold, int minBeams, std::span<Flag> out);

// The share (percent) of pings kept per cell and point, from counts given point by point
// (kept[p * cells + c] of seen[p * cells + c] pings); cell-major out (out[c * points + p]).
// A point without pings of the cell is missing.
void KeptShare(std::span<const uint32_t> kept, std::span<const uint32_t> seen, unsigned cells, std::size_t points,
               std::span<float> out);

// Test 9: the share of pings kept (percent) below the thresholds.
void PercentGoodTest(std::span<const float> percent, std::optional<double> suspectThreshold, double failThreshold,
                     std::span<Flag> out);

// Tests 18 and 19 along the profile, per beam: a jump of the echo between neighbouring cells
// larger than `jumpLimit` (test 18), or an echo below `floorLevel` (test 19), ends the beam's
// valid range there: that cell and every farther one lose the beam. A cell fails once fewer
// than min(minBeams, beams) beams remain valid; a cell without any echo value is missing.
// Either limit may be absent. `out` is cell-major.
void EchoProfileTest(BeamSeries amplitude, unsigned beams, unsigned cells, std::optional<double> jumpLimit,
                     std::optional<double> floorLevel, int minBeams, std::span<Flag> out);

} // namespace qartod

// Signal tests per cell and beam.
#include "qartod/signal_tests.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qartod {

// The tests run in order: missing, then pass, then suspect. With required 3, counts of passing 2,
// passingOrSuspect 3 and withValue 4 give suspect.
Flag BeamRule(int passing, int passingOrSuspect, int withValue, int required) {
    if (withValue == 0) return kMissing;
    if (passing >= required) return kPass;
    if (passingOrSuspect >= required) return kSuspect;
    return kFail;
}

void BeamThresholdTest(BeamSeries beamSeries, unsigned beams, unsigned cells, std::optional<double> suspectThreshold,
                       double failThreshold, int minBeams, std::span<Flag> out) {
    // With no beams or cells, nothing is written and `out` keeps its earlier contents.
    if (beams == 0 || cells == 0) return;
    // The point count comes from the first series, so every beam and cell series must have at
    // least that many points.
    const std::size_t points = beamSeries[0].size();
    // required is clamped to [1, beams]. minBeams 4 with 3 beams gives 3, and minBeams 0 gives 1.
    const int required = std::max(1, std::min(minBeams, static_cast<int>(beams)));
    for (unsigned c = 0; c < cells; ++c) {
        for (std::size_t p = 0; p < points; ++p) {
            int pass = 0, passOrSuspect = 0, withValue = 0;
            for (unsigned b = 0; b < beams; ++b) {
                const float v = beamSeries[b * cells + c][p];
                if (IsMissing(v)) continue;
                ++withValue;
                // A value below the fail threshold still counts toward withValue, so its cell can
                // fail rather than be missing.
                if (v < failThreshold) continue;
                ++passOrSuspect;
                // Without a suspect threshold, every beam at or above the fail threshold counts as
                // passing.
                if (!suspectThreshold || v >= *suspectThreshold) ++pass;
            }
            out[c * points + p] = BeamRule(pass, passOrSuspect, withValue, required);
        }
    }
}

// The input is read point-major and written cell-major, so this also transposes. kept 45 of seen
// 60 gives 75.0. `kept` is not checked against `seen`.
void KeptShare(std::span<const uint32_t> kept, std::span<const uint32_t> seen, unsigned cells, std::size_t points,
               std::span<float> out) {
    for (std::size_t p = 0; p < points; ++p) {
        for (unsigned c = 0; c < cells; ++c) {
            const std::size_t i = p * cells + c;
            out[static_cast<std::size_t>(c) * points + p] =
                seen[i] == 0 ? kMissingValue : static_cast<float>(100.0 * kept[i] / seen[i]);
        }
    }
}

void PercentGoodTest(std::span<const float> percent, std::optional<double> suspectThreshold, double failThreshold,
                     std::span<Flag> out) {
    for (std::size_t i = 0; i < percent.size(); ++i) {
        const float v = percent[i];
        if (IsMissing(v)) out[i] = kMissing;
        else if (v < failThreshold) out[i] = kFail;
        else if (suspectThreshold && v < *suspectThreshold) out[i] = kSuspect;
        else out[i] = kPass;
    }
}

void EchoProfileTest(BeamSeries amplitude, unsigned beams, unsigned cells, std::optional<double> jumpLimit,
                     std::optional<double> floorLevel, int minBeams, std::span<Flag> out) {
    if (beams == 0 || cells == 0) return;
    const std::size_t points = amplitude[0].size();
    // Same clamp as in BeamThresholdTest. Cells are walked from first to last because a beam's
    // ended state carries outward.
    const int required = std::max(1, std::min(minBeams, static_cast<int>(beams)));
    // Per beam and point: the beam's range has ended at or before the current cell.
    std::vector<uint8_t> ended(static_cast<std::size_t>(beams) * points, 0);
    // valid counts the beams per point that are still within range at this cell, and seen marks
    // points where any beam has a value. Both are reset for each cell.
    std::vector<uint8_t> valid(points), seen(points);
    // Cell by cell outward, every point at once: the series of one cell lie together.
    for (unsigned c = 0; c < cells; ++c) {
        std::fill(valid.begin(), valid.end(), 0);
        std::fill(seen.begin(), seen.end(), 0);
        for (unsigned b = 0; b < beams; ++b) {
            const std::span<const float> cur = amplitude[b * cells + c];
            // There is no previous cell for the first cell, so the jump test cannot end a beam
            // there. Only the floor can.
            const float* prev = c > 0 ? amplitude[b * cells + c - 1].data() : nullptr;
            uint8_t* end = ended.data() + static_cast<std::size_t>(b) * points;
            for (std::size_t p = 0; p < points; ++p) {
                const float v = cur[p];
                // A missing value neither ends the beam nor counts it valid. A missing value in
                // the previous cell also skips the jump check for this cell.
                if (IsMissing(v)) continue;
                seen[p] = 1;
                if (!end[p]) {
                    // Once set, end[p] is never cleared. With floor 30 and echoes 60, 55, 25, 70,
                    // the beam ends at the third cell, and the 70 does not count.
                    if (floorLevel && v < *floorLevel) end[p] = 1;
                    else if (jumpLimit && prev && !IsMissing(prev[p]) && std::fabs(double(v) - prev[p]) > *jumpLimit)
                        end[p] = 1;
                }
                if (!end[p]) ++valid[p];
            }
        }
        Flag* o = out.data() + static_cast<std::size_t>(c) * points;
        for (std::size_t p = 0; p < points; ++p)
            o[p] = !seen[p] ? kMissing : valid[p] >= required ? kPass : kFail;
    }
}

} // namespace qartod

// Ensemble tests from the instrument's sensors.
#include "qartod/sensor_tests.h"

#include <algorithm>
#include <cmath>

namespace qartod {

// Fail is tested before suspect, and both comparisons are strict. With fail 10.5 and suspect 11, a
// reading of 10.5 is suspect, 10.8 is suspect and 11 passes. `out` must hold at least volts.size()
// flags.
void BatteryTest(std::span<const float> volts, std::optional<double> suspectThreshold, double failThreshold,
                 std::span<Flag> out) {
    for (std::size_t i = 0; i < volts.size(); ++i) {
        const float v = volts[i];
        if (IsMissing(v)) out[i] = kMissing;
        else if (v < failThreshold) out[i] = kFail;
        else if (suspectThreshold && v < *suspectThreshold) out[i] = kSuspect;
        else out[i] = kPass;
    }
}

// checksumErrors is one count for the whole load, so a single refused record turns every absent
// step into a fail, not only the step it belonged to.
void ChecksumTest(std::span<const uint8_t> present, int checksumErrors, std::span<Flag> out) {
    for (std::size_t i = 0; i < present.size(); ++i)
        out[i] = present[i] ? kPass : checksumErrors > 0 ? kFail : kMissing;
}

void TiltTest(std::span<const float> pitch, std::span<const float> roll, std::optional<double> suspectThreshold,
              double failThreshold, std::span<Flag> out) {
    for (std::size_t i = 0; i < pitch.size(); ++i) {
        if (IsMissing(pitch[i]) || IsMissing(roll[i])) {
            out[i] = kMissing;
            continue;
        }
        // Tilt is taken as the larger absolute angle, not a combined angle. Pitch -12 and roll 5
        // give 12. The test is strict, so a tilt equal to a threshold is not flagged.
        const double tilt = std::max(std::fabs(pitch[i]), std::fabs(roll[i]));
        out[i] = tilt > failThreshold ? kFail : suspectThreshold && tilt > *suspectThreshold ? kSuspect : kPass;
    }
}

} // namespace qartod

#pragma once
// Ensemble tests of the current-profiler manual (QARTOD 2.1, tests 1-4): one flag per time
// step from the instrument's own sensors, which then holds for every cell of that step.
#include <cstdint>
#include <optional>
#include <span>

#include "qartod/flags.h"
#include "qartod/timeseries_tests.h"

namespace qartod {

// Test 1: supply voltage below the fail threshold → fail, below the suspect threshold → suspect.
void BatteryTest(std::span<const float> volts, std::optional<double> suspectThreshold, double failThreshold,
                 std::span<Flag> out);

// Test 2: a step whose record was read passed its checksum (records with a wrong checksum are
// refused when the file loads). A step without a record is missing, or a fail when the load
// counted records refused for their checksum (the step may be one of them).
void ChecksumTest(std::span<const uint8_t> present, int checksumErrors, std::span<Flag> out);

// Test 3: the larger of |pitch| and |roll| above the thresholds (degrees).
void TiltTest(std::span<const float> pitch, std::span<const float> roll, std::optional<double> suspectThreshold,
              double failThreshold, std::span<Flag> out);

// Test 4: speed of sound outside the fail span → fail, outside the suspect span → suspect.
inline void SpeedOfSoundTest(std::span<const float> soundSpeed, Span fail, std::optional<Span> suspect,
                             std::span<Flag> out) {
    GrossRangeTest(soundSpeed, fail, suspect, out);
}

} // namespace qartod

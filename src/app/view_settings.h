#pragma once
// Display settings of one profile document: averaging on the time grid, analog scaling,
// playback stepping and the profile axis. Stored as a 64-byte little-endian record.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/archive.h"

namespace app {

class CViewSettings {
public:
    static constexpr std::size_t kRecordSize = 64;

    enum AveragingMode : int32_t { AverageSamples = 0, Hourly = 1, Daily = 2, AverageHms = 3 };

    int32_t averagingMode = AverageSamples;
    int32_t hours = 0;
    int32_t minutes = 1;
    int32_t seconds = 0;
    int32_t samples = 1;
    int32_t showDataGaps = 0;
    double analogScale1 = 1.0;
    double analogScale2 = 1.0;
    int32_t playbackRate = 500;     // milliseconds between playback steps
    int32_t playbackInterval = 1;   // points per playback step
    double mountingDepth = -1.0;    // metres; negative = not set
    int32_t depthAxis = 0;
    int32_t downLooking = 0;

    void CopyFrom(const CViewSettings& other) { *this = other; }

    // Averaging interval in seconds for data measured every `interval` seconds;
    // never shorter than the data's own interval.
    int32_t AveragingInterval(int32_t interval) const;

    // The 64-byte record: the thirteen fields in order, without gaps.
    std::array<uint8_t, kRecordSize> ToBytes() const;
    void FromBytes(const uint8_t* record);

    // Archive form: writes or reads the 64-byte record. A short read leaves the settings
    // unchanged and returns false.
    bool Serialize(platform::CArchive& ar);

    bool operator==(const CViewSettings&) const = default;
};

} // namespace app

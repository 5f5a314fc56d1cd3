#pragma once
// Caller's interface of the quality-control library libflowqual64.so.
// Every record crosses the boundary byte-packed and little-endian, passed by pointer.
// Arrays are [beam][cell]: beams 0..3, cells 0..255, cell 0 nearest the instrument.
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define FLOWQUAL_EXPORT __attribute__((visibility("default")))
#else
#define FLOWQUAL_EXPORT
#endif

namespace flowqual {
constexpr int kMaxBeams = 4;
constexpr int kMaxCells = 256;
constexpr float kInvalid = -9.0f;   // invalid marker of every output value

// Flag bits (per beam: 0x04, 0x08, 0x40; all of them per cell).
constexpr int32_t kFlagSideLobe = 0x01;        // beyond the side-lobe limit below the surface
constexpr int32_t kFlagBottom = 0x02;          // at or beyond the detected bottom
constexpr int32_t kFlagLowSnr = 0x04;          // SNR below the threshold
constexpr int32_t kFlagEchoSpike = 0x08;       // echo spike
constexpr int32_t kFlagVelocityVariation = 0x10; // velocity outside the allowed variation
constexpr int32_t kFlagNotMapped = 0x20;       // cell could not be mapped to vertical
constexpr int32_t kFlagLowCorrelation = 0x40;  // correlation below the threshold

constexpr int32_t kQualityGood = 3;
constexpr int32_t kQualityFlagged = 1;

constexpr int32_t kSideLobeSurface = 0;  // pressure based
constexpr int32_t kSideLobeBottom = 1;   // amplitude based

constexpr int32_t kAmplitudeScaleHalfDb = 16;  // 0.5 dB per count, no noise-level correction
} // namespace flowqual

#pragma pack(push, 1)

// Data-set description, argument of PDSetCurrentDataInfo.
struct CurrentDataInfo {
    int32_t nCells;            // 0: number of cells (1..256)
    int32_t nBeams;            // 4: number of beams (3 or 4)
    float frequency;           // 8: acoustic frequency, Hz
    int32_t ampScaleCode;      // 12: always 16
    int32_t coordSystem;       // 16: stored system: 0 ENU, 1 XYZ, 2 BEAM
    int16_t transMatrix[16];   // 20: Q12, nBeams x nBeams values in row order
    float slantAngle;          // 52: beam slant angle from the instrument axis, degrees
    float blankingDistance;    // 56: m
    float cellSize;            // 60: m
};
static_assert(sizeof(CurrentDataInfo) == 64);
static_assert(offsetof(CurrentDataInfo, transMatrix) == 20);
static_assert(offsetof(CurrentDataInfo, slantAngle) == 52);

// Screening settings, first argument of FlowqualQuality.
struct CurrentQualitySettings {
    float lowSnrThreshold;          // 0: dB
    int32_t sideLobeReference;      // 4: 0 surface, 1 bottom
    float sideLobeFraction;         // 8: 0.9 = 90 %
    float sideLobeFraction2;        // 12: equal to the first; not read
    float echoSpikeThreshold;       // 16: dB
    float velocityVariationLimit;   // 20: number of standard deviations
    uint8_t lowCorrThreshold;       // 24: %
    float compassOffset;            // 25: degrees
    uint8_t mapToVertical;          // 29: 1 = remove tilt effects
    uint8_t beamSelectionActive;    // 30: non-zero = use beamMask
    int32_t beamMask;               // 31: bit 0 = beam 1 ... bit 3 = beam 4; set = screened
    uint8_t compassOffsetActive;    // 35: 1 when |compassOffset| > 1e-4
    uint8_t sideLobeRejection;      // 36: 1 = on
    uint8_t lowSnrRejection;        // 37: 1 = on
    uint8_t echoSpikeRejection;     // 38: 1 = on
    uint8_t velocityVariationRejection; // 39: 1 = on
    uint8_t lowCorrRejection;       // 40: non-zero = on
};
static_assert(sizeof(CurrentQualitySettings) == 41);
static_assert(offsetof(CurrentQualitySettings, compassOffset) == 25);
static_assert(offsetof(CurrentQualitySettings, beamMask) == 31);
static_assert(offsetof(CurrentQualitySettings, lowCorrRejection) == 40);

// One profile, second argument: read, and partly rewritten (noise, amplitude, correlation).
struct CurrentQualityInput {
    int32_t errorWord;          // 0: not read
    float status;               // 4: not read
    float battery;              // 8: V, not read
    float soundSpeed;           // 12: m/s, not read
    float heading;              // 16: degrees
    float pitch;                // 20: degrees
    float roll;                 // 24: degrees
    float temperature;          // 28: deg C, not read
    uint8_t noise[4];           // 32: counts per beam; set to 0 by the routine
    uint8_t downLooking;        // 36: non-zero = down-looking
    int16_t velocity[4][256];   // 37: mm/s in the stored system
    uint8_t amplitude[4][256];  // 2085: counts
    uint8_t correlation[4][256];// 3109: %
    float pressure;             // 4133: dbar (taken as depth in m), offset included
};
static_assert(sizeof(CurrentQualityInput) == 4137);
static_assert(offsetof(CurrentQualityInput, velocity) == 37);
static_assert(offsetof(CurrentQualityInput, amplitude) == 2085);
static_assert(offsetof(CurrentQualityInput, correlation) == 3109);
static_assert(offsetof(CurrentQualityInput, pressure) == 4133);

// Flags, third argument, written.
struct CurrentQualityFlags {
    int32_t beamFlags[4][256];  // per beam value
    int32_t cellFlags[256];     // union over beams plus the cell-only flags
};
static_assert(sizeof(CurrentQualityFlags) == 5120);

// Result, fourth argument, written.
struct CurrentQualityResult {
    float velocity[4][256];     // 0x0000: mm/s in the stored system; -9 = rejected by a beam flag
    float snr[4][256];          // 0x1000: dB
    float unused1[4][256];      // 0x2000: not written
    float speed[256];           // 0x3000: m/s; -9 = rejected
    float direction[256];       // 0x3400: degrees clockwise from north, [0, 360); -9 = rejected
    float distance[256];        // 0x3800: vertical distance from the instrument, m
    uint8_t unused2[256];       // 0x3C00: not written
    int32_t quality[256];       // 0x3D00: 3 = no flag, 1 = flagged
};
static_assert(sizeof(CurrentQualityResult) == 16640);
static_assert(offsetof(CurrentQualityResult, snr) == 0x1000);
static_assert(offsetof(CurrentQualityResult, speed) == 0x3000);
static_assert(offsetof(CurrentQualityResult, direction) == 0x3400);
static_assert(offsetof(CurrentQualityResult, distance) == 0x3800);
static_assert(offsetof(CurrentQualityResult, quality) == 0x3D00);

#pragma pack(pop)

extern "C" {
// Stores the data-set description for the following FlowqualQuality calls; returns the cell count.
// Not to be called while any thread is inside FlowqualQuality.
FLOWQUAL_EXPORT int PDSetCurrentDataInfo(const CurrentDataInfo* info);

// Screens one profile: reads settings and input, writes flags and result. Several threads may
// screen profiles of the data set in force at once, each with its own records; no heap memory
// is taken per profile.
FLOWQUAL_EXPORT void FlowqualQuality(const CurrentQualitySettings* settings, CurrentQualityInput* input,
                                     CurrentQualityFlags* flags, CurrentQualityResult* result);
}

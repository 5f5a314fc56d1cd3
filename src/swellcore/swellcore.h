#pragma once
// Caller's interface of the wave library libswellcore64.so. A processing run configures it
// with two byte-packed little-endian records; this build keeps the last records received so
// that they can be inspected.
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define SWELLCORE_EXPORT __attribute__((visibility("default")))
#else
#define SWELLCORE_EXPORT
#endif

#pragma pack(push, 1)

// Instrument description, argument of KELPASetInstrumentConfig (89 bytes).
struct WaveInstrumentConfig {
    int32_t userWord66;        // 0: user configuration word at byte 66
    int32_t userWord454;       // 4: user configuration word at byte 454
    int32_t userWord446;       // 8: user configuration word at byte 446
    float frequency;           // 12: head frequency, Hz
    float slantAngle;          // 16: beam slant angle, degrees
    float configValues[4];     // 20: four values of the configuration text, passed on unchanged
    int32_t ampScaleCode;      // 36: 16
    int32_t coordSystem;       // 40: wave coordinate system, 0 ENU, 1 XYZ, 2 BEAM
    int32_t burstBeams;        // 44: burst beams of the plan, at most 4
    int16_t transMatrix[16];   // 48: Q12, as in the head configuration record
    float burstCellSize;       // 80: m
    float burstValue;          // 84: a further burst setting, passed on unchanged
    uint8_t reserved;          // 88: 0
};
static_assert(sizeof(WaveInstrumentConfig) == 89);
static_assert(offsetof(WaveInstrumentConfig, configValues) == 20);
static_assert(offsetof(WaveInstrumentConfig, coordSystem) == 40);
static_assert(offsetof(WaveInstrumentConfig, transMatrix) == 48);
static_assert(offsetof(WaveInstrumentConfig, burstCellSize) == 80);
static_assert(offsetof(WaveInstrumentConfig, reserved) == 88);

// Wave processing parameters, argument of KELPASetProcPar (57 bytes).
struct WaveProcParameters {
    int32_t method;            // 0: 1 PUV, 2 SUV, 3 MLM, 4 MLM-AST
    float startFrequency;      // 4: Hz
    float endFrequency;        // 8: Hz
    float frequencyStep;       // 12: Hz
    float mountingHeight;      // 16: m
    float compassOffset;       // 20: degrees
    int32_t smoothingBins;     // 24
    int32_t smoothingBins2;    // 28
    int32_t spectrumBasis;     // 32: 0 pressure, 1 velocity, 2 optimized, 3 AST
    int32_t beamMask;          // 36: bit 0..4 = beams 1..5
    int32_t furtherSetting;    // 40: passed on unchanged
    float pressureOffset;      // 44: dbar
    uint8_t directionFrom;     // 48: 1 = direction the waves come from
    float waveCellMinDepth;    // 49: percent
    int32_t astDetection;      // 53: 0 maximum peak, 1 leading edge
};
static_assert(sizeof(WaveProcParameters) == 57);
static_assert(offsetof(WaveProcParameters, pressureOffset) == 44);
static_assert(offsetof(WaveProcParameters, directionFrom) == 48);
static_assert(offsetof(WaveProcParameters, waveCellMinDepth) == 49);
static_assert(offsetof(WaveProcParameters, astDetection) == 53);

#pragma pack(pop)

extern "C" {
// Configuration calls of a processing run; return 1 when the record was taken, 0 for null.
SWELLCORE_EXPORT int KELPASetInstrumentConfig(const WaveInstrumentConfig* config);
SWELLCORE_EXPORT int KELPASetProcPar(const WaveProcParameters* params);

// Inspection: copy the last record received; 0 when none was received yet (or out is null).
SWELLCORE_EXPORT int SwellcoreLastInstrumentConfig(WaveInstrumentConfig* out);
SWELLCORE_EXPORT int SwellcoreLastProcPar(WaveProcParameters* out);
// Number of calls taken so far of each configuration call.
SWELLCORE_EXPORT int SwellcoreInstrumentConfigCalls(void);
SWELLCORE_EXPORT int SwellcoreProcParCalls(void);
// Forgets the records and resets the counters.
SWELLCORE_EXPORT void SwellcoreReset(void);
}

#pragma once
// Wave-processing parameters of the workspace, their 104-byte archive form and the records
// handed to the wave library at the start of every processing run.
#include <cstddef>
#include <cstdint>

#include "platform/archive.h"
#include "swellcore/swellcore.h"

namespace processing {

class CWaveProcParam {
public:
    enum Method : int32_t { PUV = 1, SUV = 2, MLM = 3, MLM_AST = 4 };
    enum Basis : int32_t { Pressure = 0, Velocity = 1, Optimized = 2, AST = 3 };

    CWaveProcParam() = default;
    virtual ~CWaveProcParam() = default;
    CWaveProcParam(const CWaveProcParam&) = default;
    CWaveProcParam& operator=(const CWaveProcParam&) = default;

    // Archive order: method; seven doubles; five int32; pressure offset; direction (int32 0/1);
    // wave cell minimum depth; AST detection. 104 bytes.
    static constexpr size_t kArchiveSize = 104;
    void Serialize(platform::CArchive& ar);

    bool operator==(const CWaveProcParam&) const = default;

    int32_t method = MLM_AST;
    double startFrequency = 0.02;     // Hz
    double endFrequency = 0.49;       // Hz
    double startFrequencyAst = 0.02;  // Hz
    double endFrequencyAst = 0.99;    // Hz
    double frequencyStep = 0.01;      // Hz
    double mountingHeight = 0.5;      // m
    double compassOffset = 0.0;       // degrees
    int32_t smoothingBins = 64;
    int32_t smoothingBins2 = 64;      // kept equal to smoothingBins
    int32_t spectrumBasis = Optimized;
    int32_t beamMask = 31;            // bit 0..4 = beams 1..5
    int32_t furtherSetting = 90;      // passed on unchanged
    double pressureOffset = 0.0;      // dbar
    bool directionFrom = true;        // true: direction the waves come from
    double waveCellMinDepth = 80.0;   // percent
    int32_t astDetection = 0;         // 0 maximum peak, 1 leading edge

private:
    void exchangeFields(platform::CArchive& ar);
};

#pragma pack(push, 1)
// Intermediate single-precision form of CWaveProcParam (65 bytes).
struct WaveProcIntermediate {
    int32_t method;             // 0
    float startFrequency;       // 4
    float endFrequency;         // 8
    float startFrequencyAst;    // 12
    float endFrequencyAst;      // 16
    float frequencyStep;        // 20
    float mountingHeight;       // 24
    float compassOffset;        // 28
    int32_t smoothingBins;      // 32
    int32_t smoothingBins2;     // 36
    int32_t spectrumBasis;      // 40
    int32_t beamMask;           // 44
    int32_t furtherSetting;     // 48
    float pressureOffset;       // 52
    uint8_t directionFrom;      // 56
    float waveCellMinDepth;     // 57
    int32_t astDetection;       // 61
};
static_assert(sizeof(WaveProcIntermediate) == 65);
static_assert(offsetof(WaveProcIntermediate, pressureOffset) == 52);
static_assert(offsetof(WaveProcIntermediate, waveCellMinDepth) == 57);
static_assert(offsetof(WaveProcIntermediate, astDetection) == 61);
#pragma pack(pop)

// Single-precision form; method 4 becomes 3 when the data set's capability word is 0.
WaveProcIntermediate ToWaveProcIntermediate(const CWaveProcParam& p, int capabilityWord);

// Method adjustments: method 3 screens beams 1..4 (mask 15); methods 3 and 4 need BEAM
// coordinates (ENU or XYZ become BEAM); method 2 needs ENU (XYZ or BEAM become ENU).
// Returns the wave coordinate system for `storedCoordSystem` (0 ENU, 1 XYZ, 2 BEAM).
int AdjustForWaveMethod(WaveProcIntermediate& rec, int storedCoordSystem);

// The library's parameter record (the AST frequencies are not passed).
WaveProcParameters ToWaveProcParameters(const WaveProcIntermediate& rec);

// The library calls at the start of a processing run. `instrument` is the instrument record
// built from the data set's configuration; its coordinate system is replaced by the wave
// coordinate system derived from `storedCoordSystem`. Calls KELPASetInstrumentConfig, then
// KELPASetProcPar. Returns the wave coordinate system.
int ConfigureWaveLibrary(WaveInstrumentConfig instrument, const CWaveProcParam& p, int capabilityWord,
                         int storedCoordSystem);

// Writes the wave parameters into a 512-byte user configuration record (16-bit words,
// truncated after scaling): 384 method, 386 start f x1000, 388/424 end f x1000,
// 390 start f AST x1000, 392/422 end f AST x1000, 394 step x1000, 398/354 compass x10,
// 400/402 smoothing bins, 404 basis, 406 beam mask, 410/356 pressure offset x1000.
void StoreWaveParamsInUserConfig(const CWaveProcParam& p, uint8_t* userConfig);

// A scaled value as a 16-bit word: truncated toward zero, two's complement for negatives.
uint16_t userConfigWord(double scaled);

} // namespace processing

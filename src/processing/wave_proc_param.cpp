/*
 * Moves the wave parameters through three forms: the 104-byte archive, the packed single-precision
 * intermediate record and the library's parameter record. ConfigureWaveLibrary chains them,
 * applying the method's beam-mask and coordinate-system rules before handing the instrument and
 * parameter records to the wave library. StoreWaveParamsInUserConfig separately writes scaled
 * 16-bit copies into a user configuration record.
 */
#include "processing/wave_proc_param.h"

#include <cmath>

#include "files/byte_io.h"

namespace processing {

namespace {
// Codes of storedCoordSystem and of the returned wave coordinate system.
constexpr int kEnu = 0, kXyz = 1, kBeam = 2;
} // namespace

void CWaveProcParam::Serialize(platform::CArchive& ar) {
    if (ar.IsLoading()) {
        // Read into a copy so that a short archive leaves this record unchanged.
        CWaveProcParam tmp;
        tmp.exchangeFields(ar);
        if (ar.ok()) *this = tmp;
        return;
    }
    exchangeFields(ar);
}

// Field order fixes the archive layout: 4 + 7x8 + 5x4 + 8 + 4 + 8 + 4 = 104 bytes, matching
// kArchiveSize.
void CWaveProcParam::exchangeFields(platform::CArchive& ar) {
    ar.exchange(method);
    ar.exchange(startFrequency);
    ar.exchange(endFrequency);
    ar.exchange(startFrequencyAst);
    ar.exchange(endFrequencyAst);
    ar.exchange(frequencyStep);
    ar.exchange(mountingHeight);
    ar.exchange(compassOffset);
    ar.exchange(smoothingBins);
    ar.exchange(smoothingBins2);
    ar.exchange(spectrumBasis);
    ar.exchange(beamMask);
    ar.exchange(furtherSetting);
    ar.exchange(pressureOffset);
    ar.exchange(directionFrom);
    ar.exchange(waveCellMinDepth);
    ar.exchange(astDetection);
}

WaveProcIntermediate ToWaveProcIntermediate(const CWaveProcParam& p, int capabilityWord) {
    WaveProcIntermediate r{};
    r.method = p.method;
    // The downgrade comes before AdjustForWaveMethod, so a method 4 request downgraded here also
    // gets method 3's beam mask of 15.
    if (r.method == CWaveProcParam::MLM_AST && capabilityWord == 0) r.method = CWaveProcParam::MLM;
    r.startFrequency = static_cast<float>(p.startFrequency);
    r.endFrequency = static_cast<float>(p.endFrequency);
    r.startFrequencyAst = static_cast<float>(p.startFrequencyAst);
    r.endFrequencyAst = static_cast<float>(p.endFrequencyAst);
    r.frequencyStep = static_cast<float>(p.frequencyStep);
    r.mountingHeight = static_cast<float>(p.mountingHeight);
    r.compassOffset = static_cast<float>(p.compassOffset);
    r.smoothingBins = p.smoothingBins;
    r.smoothingBins2 = p.smoothingBins2;
    r.spectrumBasis = p.spectrumBasis;
    r.beamMask = p.beamMask;
    r.furtherSetting = p.furtherSetting;
    r.pressureOffset = static_cast<float>(p.pressureOffset);
    r.directionFrom = p.directionFrom ? 1 : 0;
    r.waveCellMinDepth = static_cast<float>(p.waveCellMinDepth);
    r.astDetection = p.astDetection;
    return r;
}

// Example: method 3 with stored ENU (0) gets mask 15 and returns BEAM (2); method 2 with stored
// BEAM returns ENU; method 1 returns the stored system unchanged.
int AdjustForWaveMethod(WaveProcIntermediate& rec, int storedCoordSystem) {
    int cs = storedCoordSystem;
    if (rec.method == CWaveProcParam::MLM) rec.beamMask = 15;
    if ((rec.method == CWaveProcParam::MLM || rec.method == CWaveProcParam::MLM_AST) && (cs == kEnu || cs == kXyz))
        cs = kBeam;
    if (rec.method == CWaveProcParam::SUV && (cs == kXyz || cs == kBeam)) cs = kEnu;
    return cs;
}

WaveProcParameters ToWaveProcParameters(const WaveProcIntermediate& rec) {
    WaveProcParameters w{};
    w.method = rec.method;
    w.startFrequency = rec.startFrequency;
    w.endFrequency = rec.endFrequency;
    w.frequencyStep = rec.frequencyStep;
    w.mountingHeight = rec.mountingHeight;
    w.compassOffset = rec.compassOffset;
    w.smoothingBins = rec.smoothingBins;
    w.smoothingBins2 = rec.smoothingBins2;
    w.spectrumBasis = rec.spectrumBasis;
    w.beamMask = rec.beamMask;
    w.furtherSetting = rec.furtherSetting;
    w.pressureOffset = rec.pressureOffset;
    w.directionFrom = rec.directionFrom;
    w.waveCellMinDepth = rec.waveCellMinDepth;
    w.astDetection = rec.astDetection;
    return w;
}

// instrument is taken by value, so only this copy's coordinate system is overwritten.
int ConfigureWaveLibrary(WaveInstrumentConfig instrument, const CWaveProcParam& p, int capabilityWord,
                         int storedCoordSystem) {
    WaveProcIntermediate rec = ToWaveProcIntermediate(p, capabilityWord);
    const int waveCs = AdjustForWaveMethod(rec, storedCoordSystem);
    instrument.coordSystem = waveCs;
    const WaveProcParameters params = ToWaveProcParameters(rec);
    KELPASetInstrumentConfig(&instrument);
    KELPASetProcPar(&params);
    return waveCs;
}

// Clamping to the int32 range keeps the double-to-int conversion defined, and NaN gives 0. Only
// the low 16 bits remain: -123.0 becomes 65413, and values past 16 bits wrap.
uint16_t userConfigWord(double scaled) {
    if (std::isnan(scaled)) return 0;
    double t = std::trunc(scaled);
    if (t > 2147483647.0) t = 2147483647.0;
    if (t < -2147483648.0) t = -2147483648.0;
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(t)));
}

// End frequencies, compass offset, pressure offset and smoothing bins each go to two offsets; the
// last write ends at byte 426. Example: a pressure offset of -1.5 dbar scales to -1500 and is
// stored at 410 and 356 as 64036.
void StoreWaveParamsInUserConfig(const CWaveProcParam& p, uint8_t* u) {
    auto put = [u](size_t off, double v) { files::writeU16(u + off, userConfigWord(v)); };
    put(384, p.method);
    put(386, p.startFrequency * 1000);
    put(388, p.endFrequency * 1000);
    put(424, p.endFrequency * 1000);
    put(390, p.startFrequencyAst * 1000);
    put(392, p.endFrequencyAst * 1000);
    put(422, p.endFrequencyAst * 1000);
    put(394, p.frequencyStep * 1000);
    put(398, p.compassOffset * 10);
    put(354, p.compassOffset * 10);
    put(400, p.smoothingBins);
    put(402, p.smoothingBins);
    put(404, p.spectrumBasis);
    put(406, p.beamMask);
    put(410, p.pressureOffset * 1000);
    put(356, p.pressureOffset * 1000);
}

} // namespace processing

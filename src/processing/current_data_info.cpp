/*
 * Translates the plan file's configuration records and one measurement record into the input
 * structures of the quality-control and wave libraries. MakeCurrentDataInfo and
 * MakeWaveInstrumentConfig copy head values, the Q12 matrix and geometry from CPdConf.
 * FillQualityInput unpacks one profile record beam by beam. The wave helpers pick the plan through
 * WavePlanIndex before reading the parsed configuration text.
 */
#include "processing/current_data_info.h"

#include <algorithm>

namespace processing {

CurrentDataInfo MakeCurrentDataInfo(const files::CPdConf& conf, int beams, int cells) {
    CurrentDataInfo info{};
    info.nCells = cells;
    info.nBeams = beams;
    info.frequency = static_cast<float>(conf.HeadFrequencyKHz() * 1000.0);
    info.ampScaleCode = flowqual::kAmplitudeScaleHalfDb;
    info.coordSystem = static_cast<int32_t>(conf.CoordinateSystem());
    const auto m = conf.MatrixQ12();
    std::copy(m.begin(), m.end(), info.transMatrix);
    info.slantAngle = static_cast<float>(conf.SlantAngleDeg());
    // Blanking is stored in centimetres and handed over in metres: 50 cm becomes 0.5.
    info.blankingDistance = static_cast<float>(conf.BlankingAlongBeamCm() * 0.01);
    info.cellSize = static_cast<float>(conf.CellSizeAlongBeam());
    return info;
}

void FillQualityInput(const files::MeasurementView& rec, unsigned planBeams, unsigned recordCells, unsigned beams,
                      unsigned cells, double pressureOffset, CurrentQualityInput& in) {
    in.errorWord = rec.errorWord();
    // Only the low 16 bits of the ensemble counter are kept.
    in.status = static_cast<float>(rec.ensembleCounter() & 0xFFFFu);
    in.battery = static_cast<float>(rec.batteryV());
    in.soundSpeed = static_cast<float>(rec.soundSpeed());
    in.heading = static_cast<float>(rec.headingDeg());
    in.pitch = static_cast<float>(rec.pitchDeg());
    in.roll = static_cast<float>(rec.rollDeg());
    in.temperature = static_cast<float>(rec.temperatureC());
    in.pressure = static_cast<float>(rec.pressureDbar() + pressureOffset);
    in.downLooking = rec.downLooking() ? 1 : 0;
    // Noise entries beyond the used beams are zeroed.
    for (unsigned b = 0; b < 4; ++b) in.noise[b] = b < beams ? kDefaultNoiseLevel : 0;

    const bool tenth = (rec.status() & files::m2b::kStatusTenthMillimetre) != 0;
    // The profile holds planBeams x recordCells int16 velocities, then the same count of amplitude
    // bytes and of correlation bytes. With 4 beams and 20 cells, block = 80: velocities take bytes
    // 0..159, amplitudes 160..239 and correlations 240..319, so beam 1's amplitudes start at 180.
    const uint8_t* base = rec.r + files::m2b::kProfile;
    const size_t block = static_cast<size_t>(planBeams) * recordCells;
    for (unsigned b = 0; b < beams; ++b) {
        const size_t row = static_cast<size_t>(b) * recordCells;
        const uint8_t* vel = base + 2 * row;
        const uint8_t* amp = base + 2 * block + row;
        const uint8_t* cor = base + 3 * block + row;
        // The record is packed: element access only, never a pointer to its int16 arrays.
        if (tenth) {
            // Integer division truncates toward zero, so -15 tenths give -1 mm/s.
            for (unsigned c = 0; c < cells; ++c) in.velocity[b][c] = static_cast<int16_t>(files::readI16(vel + 2 * c) / 10);
        } else {
            for (unsigned c = 0; c < cells; ++c) in.velocity[b][c] = files::readI16(vel + 2 * c);
        }
        std::copy(amp, amp + cells, in.amplitude[b]);
        std::copy(cor, cor + cells, in.correlation[b]);
    }
}

int WavePlanIndex(const files::CPdConf& conf) {
    return (conf.PlanFileFlags() & files::userconf::kFlagAlternatePlan) ? 1 : 0;
}

WaveInstrumentConfig MakeWaveInstrumentConfig(const files::CPdConf& conf, const files::CKelpaConfig* text) {
    // Zero-initialised, so without text the site values and burst fields stay 0.
    WaveInstrumentConfig w{};
    w.userWord66 = conf.UserWord(66);
    w.userWord454 = conf.UserWord(454);
    w.userWord446 = conf.UserWord(446);
    w.frequency = static_cast<float>(conf.HeadFrequencyKHz() * 1000.0);
    w.slantAngle = static_cast<float>(conf.SlantAngleDeg());
    w.ampScaleCode = flowqual::kAmplitudeScaleHalfDb;
    w.coordSystem = static_cast<int32_t>(conf.CoordinateSystem());
    const auto m = conf.MatrixQ12();
    std::copy(m.begin(), m.end(), w.transMatrix);
    w.reserved = 0;
    if (text) {
        const int p = WavePlanIndex(conf);
        // Site values of the plan: salinity, sound speed, pressure offset and declination.
        w.configValues[0] = static_cast<float>(text->plan[p].salinity);
        w.configValues[1] = static_cast<float>(text->plan[p].soundSpeed);
        w.configValues[2] = static_cast<float>(text->pressureOffset);
        w.configValues[3] = static_cast<float>(text->declination);
        // The library record holds at most four beams.
        w.burstBeams = std::min(text->BurstBeamCount(p), 4);
        w.burstCellSize = static_cast<float>(text->burst[p].cellSize);
        w.burstValue = static_cast<float>(text->burst[p].blanking);
    }
    return w;
}

int WaveCapabilityWord(const files::CPdConf& conf, const files::CKelpaConfig* text) {
    // Without configuration text no burst setup is known, and the word is 0.
    if (!text) return 0;
    return text->BurstUsesVerticalBeam(WavePlanIndex(conf)) ? 1 : 0;
}

} // namespace processing

/*
 * Sums the pings of measurement records per beam and cell into an open ensemble, then closes it
 * into per-cell means and into velocities in up to three coordinate systems. It also converts
 * between store time and system time. Setup sizes the sums and builds the fixed BEAM<->XYZ
 * matrices. AddPing accumulates into those sums, and the first ping after a Reset opens the
 * ensemble. Close reads the sums through closeSensors, cellMeans, velocitiesOf and the two
 * writers, and reuses the orientation matrix that orient caches across ensembles. Close leaves
 * pings_ and the sums as they are; only Reset drops them.
 */
#include "app/profile_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "processing/processed_record.h"

namespace app {

namespace {
// Series per cell: the stride of one cell's slot in Close's values buffer.
constexpr unsigned kS = series::CellSeriesCount;

// Pads with zeros outside m's size, so a 3x3 matrix leaves row 3 and column 3 at zero.
void copyMatrix(const math::matrix& m, double (&out)[4][4]) {
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) out[r][c] = (r < m.rows() && c < m.cols()) ? m.at(r, c) : 0.0;
}

// out = m * in over the first n rows and columns; out entries from n upward are not written.
void apply(const double (&m)[4][4], const double* in, double* out, unsigned n) {
    for (unsigned r = 0; r < n; ++r) {
        double s = 0.0;
        for (unsigned c = 0; c < n; ++c) s += m[r][c] * in[c];
        out[r] = s;
    }
}

// Day number of 1899-12-30 in DaysFromCivil's count; subtracting it makes that date day 0.
const int64_t kEpochDays = files::DaysFromCivil(1899, 12, 30);
constexpr int64_t kMsPerDay = 86400000;
} // namespace

// Example: 1899-12-31 00:00:01.500 gives days 1 and 86400000 + 1000 + 500 = 86401500.
int64_t StoreTimeMs(const files::CSystemTime& t) {
    const int64_t days = files::DaysFromCivil(t.wYear, t.wMonth, t.wDay) - kEpochDays;
    return days * kMsPerDay + ((static_cast<int64_t>(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * 1000 +
           t.wMilliseconds;
}

files::CSystemTime SystemTimeFromStoreMs(int64_t ms) {
    int64_t days = ms / kMsPerDay;
    int64_t rest = ms % kMsPerDay;
    // C++ division truncates toward zero, so negative times are floored here: ms -1 gives rest
    // 86399999 and days -1, that is 1899-12-29 23:59:59.999.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    int64_t y;
    unsigned m, d;
    files::CivilFromDays(days + kEpochDays, y, m, d);
    // Years outside 1..30827 give a default CSystemTime instead of a date.
    if (y < 1 || y > 30827) return files::CSystemTime();
    return files::CSystemTime(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d),
                              static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                              static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
}

bool IsWellFormedMeasurement(const uint8_t* record, std::size_t bytes) {
    // The overhead check comes first so the view below never reads fields past a short buffer; the
    // size must then match exactly, neither more nor less.
    if (!record || bytes < files::kMeasurementOverhead || record[1] != files::kIdMeasurement) return false;
    const files::MeasurementView v{record};
    return bytes == files::measurementRecordSize(v.beamField(), v.cells());
}

void CProfileData::Setup(const ProfileSetup& setup) {
    setup_ = setup;
    // The sums hold four beam slots per cell, so plans with more beams keep only the first four.
    heldBeams_ = std::min(setup.beams, kMaxEnsembleBeams);
    // cells x 4 for every plan, whatever its beam count; velSum_ and sigSum_ index this space in
    // different orders.
    const std::size_t slots = static_cast<std::size_t>(setup.cells) * kMaxEnsembleBeams;
    velSum_.assign(slots, 0.0);
    sigSum_.assign(slots, 0.0);
    ampSum_.assign(slots, 0);
    corrSum_.assign(slots, 0);
    cellPings_.assign(setup.cells, 0);
    goodPings_.assign(setup.cells, 0);
    flaggedPings_.assign(setup.cells, 0);
    cellFlagsOr_.assign(setup.cells, 0);
    pings_ = 0;

    // BEAM <-> XYZ never changes: keep its matrices; only the orientation-dependent transform
    // is recomputed per ensemble, and only when the attitude changed.
    clean_ = false;
    // The vectors are already zero, but Reset also clears the sensors and sets beamsPresent_.
    // clean_ is cleared first because Reset returns early when it is set.
    Reset();
    canConvert_ = false;
    orientValid_ = false;
    const int n = static_cast<int>(setup.beams);
    // Without three or four beams and a stored system in the range ENU to BEAM, canConvert_ stays
    // false and only the stored system is filled.
    if ((n == 3 || n == 4) && setup.coordSystem >= ENU && setup.coordSystem <= BEAM) {
        CCoordTrans b2x, x2b;
        const bool storedEnu = setup.coordSystem == ENU;
        // orientTrans_ maps ENU to XYZ for ENU-stored data and XYZ to ENU otherwise; velocitiesOf
        // relies on that direction of oriented_.
        if (b2x.Init(BEAM, XYZ, setup.matrix.data(), 0, n) && x2b.Init(XYZ, BEAM, setup.matrix.data(), 0, n) &&
            orientTrans_.Init(storedEnu ? ENU : XYZ, storedEnu ? XYZ : ENU, setup.matrix.data(), 0, n)) {
            copyMatrix(b2x.ResultMatrix(), beamToXyz_);
            copyMatrix(x2b.ResultMatrix(), xyzToBeam_);
            canConvert_ = true;
        }
    }
}

void CProfileData::Reset() {
    if (clean_) return;
    clean_ = true;
    std::fill(velSum_.begin(), velSum_.end(), 0.0);
    std::fill(sigSum_.begin(), sigSum_.end(), 0.0);
    std::fill(ampSum_.begin(), ampSum_.end(), uint64_t{0});
    std::fill(corrSum_.begin(), corrSum_.end(), uint64_t{0});
    std::fill(cellPings_.begin(), cellPings_.end(), 0u);
    std::fill(goodPings_.begin(), goodPings_.end(), 0u);
    std::fill(flaggedPings_.begin(), flaggedPings_.end(), 0u);
    std::fill(cellFlagsOr_.begin(), cellFlagsOr_.end(), uint8_t{0});
    pings_ = 0;
    beamsPresent_ = heldBeams_;
    battery_ = soundSpeed_ = pitch_ = roll_ = temperature_ = pressure_ = 0.0;
    headingMean_.Reset();
    status_ = 0;
    error_ = 0;
    ensembleCounter_ = 0;
}

void CProfileData::AddPing(const uint8_t* record, int64_t timeMs, int64_t offset, bool processedMode,
                           const processing::ProcessedProfileView* processed) {
    // The first ping opens the ensemble: its time, file offset and mode stand for the whole
    // ensemble.
    if (pings_ == 0) {
        Reset();
        clean_ = false;
        timeMs_ = timeMs;
        offset_ = offset;
        processedMode_ = processedMode;
    }
    const files::MeasurementView v{record};
    const unsigned recCells = v.cells();
    const unsigned beamField = v.beamField();
    // Blocks are laid out for the plan's beams; a record announcing fewer beams than the plan
    // holds only its own (its size, checked by IsWellFormedMeasurement, covers no more).
    const unsigned layout = beamField >= setup_.beams ? setup_.beams : beamField;
    // Example: a plan of 4 beams and a record announcing 3 gives layout 3 and beamsUsed 3, and
    // beamsPresent_ drops to 3 for the rest of the ensemble.
    const unsigned beamsUsed = std::min(heldBeams_, layout);
    beamsPresent_ = std::min(beamsPresent_, beamsUsed);
    const unsigned cellsUsed = std::min(recCells, setup_.cells);
    const double scale = v.velocityScale();
    // Velocities are 2 bytes per beam and cell, so they take two blocks. Amplitude starts at 2 *
    // block and correlation at 3 * block, one byte each.
    const std::size_t block = static_cast<std::size_t>(layout) * recCells;
    const uint8_t* vel = record + files::m2b::kProfile;
    const uint8_t* amp = vel + 2 * block;
    const uint8_t* corr = vel + 3 * block;
    const unsigned procBeams = processed ? std::min(beamsUsed, processed->beams()) : 0;

    const unsigned cells = setup_.cells;
    for (unsigned b = 0; b < beamsUsed; ++b) {
        const uint8_t* a = amp + static_cast<std::size_t>(b) * recCells;
        const uint8_t* r = corr + static_cast<std::size_t>(b) * recCells;
        // data() + offset: a plan without cells has empty sums (and no cell to add to).
        uint64_t* as = ampSum_.data() + static_cast<std::size_t>(b) * cells;
        uint64_t* rs = corrSum_.data() + static_cast<std::size_t>(b) * cells;
        for (unsigned c = 0; c < cellsUsed; ++c) {
            as[c] += a[c];
            rs[c] += r[c];
        }
        // In processed mode the raw velocities are skipped; velocities come from the processed
        // record below.
        if (processedMode) continue;
        const uint8_t* vb = vel + 2 * static_cast<std::size_t>(b) * recCells;
        double* vs = velSum_.data() + static_cast<std::size_t>(b) * cells;
        unsigned c = 0;
#if defined(__SSE2__)
        // Two cells at a time; each lane does the scalar loop's conversion, product and sum.
        const __m128d k = _mm_set1_pd(scale);
        for (; c + 2 <= cellsUsed; c += 2) {
            int32_t pair;
            std::memcpy(&pair, vb + 2 * c, sizeof pair);
            const __m128i w = _mm_cvtsi32_si128(pair);
            // Unpacking a word with itself places each 16-bit value in the top half of a 32-bit
            // lane; the arithmetic shift by 16 then sign-extends it.
            const __m128i i32 = _mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16);
            _mm_storeu_pd(vs + c, _mm_add_pd(_mm_loadu_pd(vs + c), _mm_mul_pd(_mm_cvtepi32_pd(i32), k)));
        }
#endif
        for (; c < cellsUsed; ++c) vs[c] += files::readI16(vb + 2 * c) * scale;
    }
    // Only cells this record had are counted, so cells beyond a shorter record keep lower counts
    // and their means use their own count.
    for (unsigned c = 0; c < cellsUsed; ++c) ++cellPings_[c];

    if (processedMode) {
        for (unsigned c = 0; c < cellsUsed; ++c) {
            // sigSum_ is cell-major with four beam slots per cell, unlike velSum_, which is
            // beam-major.
            double* ss = &sigSum_[static_cast<std::size_t>(c) * kMaxEnsembleBeams];
            if (processed && c < processed->cells()) {
                cellFlagsOr_[c] |= processed->cellFlags(c);
                // Quality 1 rejects the cell for this ping: it counts as flagged and adds no
                // velocity or signal-to-noise.
                if (processed->quality(c) != 1) {
                    for (unsigned b = 0; b < procBeams; ++b) {
                        velSum_[static_cast<std::size_t>(b) * cells + c] +=
                            processed->velocityRaw(b, c) * setup_.velocityScale;
                        ss[b] += processed->snrDb(b, c);
                    }
                    ++goodPings_[c];
                } else {
                    ++flaggedPings_[c];
                }
            } else {
                ++flaggedPings_[c];   // no processed values for this cell in this ping
            }
        }
    }

    // Sensors are summed for means; the heading goes through AngleMean, and status, error word and
    // counter keep the last ping's values.
    battery_ += v.batteryV();
    soundSpeed_ += v.soundSpeed();
    headingMean_.Add(v.headingDeg());
    pitch_ += v.pitchDeg();
    roll_ += v.rollDeg();
    temperature_ += v.temperatureC();
    pressure_ += v.pressureDbar();
    status_ = v.status();
    error_ = v.errorWord();
    ensembleCounter_ = v.ensembleCounter();
    ++pings_;
}

void CProfileData::orient(double heading, double pitch, double roll, bool down) {
    // Equality is exact, so any change in attitude or orientation rebuilds the matrix, and a
    // repeat of the last attitude reuses it.
    if (orientValid_ && heading == lastHeading_ && pitch == lastPitch_ && roll == lastRoll_ && down == lastDown_)
        return;
    orientTrans_.SetDownLooking(down);
    orientTrans_.SetOrientation(heading, pitch, roll);
    copyMatrix(orientTrans_.ResultMatrix(), oriented_);
    lastHeading_ = heading;
    lastPitch_ = pitch;
    lastRoll_ = roll;
    lastDown_ = down;
    orientValid_ = true;
}

// Means of one cell over the pings of the ensemble, per beam present.
struct CProfileData::CellMeans {
    double stored[4] = {0, 0, 0, 0};   // velocity in the stored system
    double sig[4] = {0, 0, 0, 0};      // signal-to-noise ratio
    long amp[4] = {0, 0, 0, 0}, corr[4] = {0, 0, 0, 0};
    bool masked = false;               // flagged in more than a quarter of the pings (processed data)
};

// A cell's velocity in the stored system and, when the ensemble converts, in the other two.
struct CProfileData::CellVelocities {
    double enu[4], xyz[4], beam[4];
    bool haveEnu = false, haveXyz = false, haveBeam = false;
};

void CProfileData::Close(double compassOffset, std::vector<float>& values, std::vector<uint8_t>& flags,
                         GraphSensors& sensors, bool withDirection) {
    const unsigned cells = setup_.cells;
    values.resize(static_cast<std::size_t>(cells) * kS);
    flags.resize(cells);
    sensors = closeSensors();

    // With no pings bp is 0, and every cell stays missing and flagged.
    const unsigned bp = pings_ ? beamsPresent_ : 0;
    // Conversion needs every ping to have carried all the plan's beams; otherwise only the stored
    // system is written.
    const bool convert = canConvert_ && bp == setup_.beams;
    if (convert) orient(sensors.heading + compassOffset, sensors.pitch, sensors.roll, (status_ & 1) != 0);

    for (unsigned c = 0; c < cells; ++c) {
        float* out = &values[static_cast<std::size_t>(c) * kS];
        std::fill(out, out + kS, kMissingValue);
        // Cells that are skipped stay flagged with all values missing.
        flags[c] = 1;
        if (cellPings_[c] == 0 || bp == 0) continue;   // no ping of this ensemble had the cell
        const CellMeans means = cellMeans(c, bp);
        flags[c] = means.masked ? 1 : 0;
        writeVelocities(velocitiesOf(means.stored, convert), bp, withDirection, out);
        writeSignal(means, bp, out);
    }
}

GraphSensors CProfileData::closeSensors() const {
    GraphSensors sensors;
    // Dividing by 1 when there are no pings yields zero means instead of a division by zero.
    const double n = pings_ ? static_cast<double>(pings_) : 1.0;
    sensors.battery = battery_ / n;
    sensors.soundSpeed = soundSpeed_ / n;
    sensors.heading = headingMean_.Mean();   // angles are averaged as angles
    sensors.pitch = pitch_ / n;
    sensors.roll = roll_ / n;
    sensors.temperature = temperature_ / n;
    sensors.pressure = pressure_ / n;
    sensors.status = status_;
    sensors.error = error_;
    sensors.ensembleCounter = ensembleCounter_;
    return sensors;
}

CProfileData::CellMeans CProfileData::cellMeans(unsigned c, unsigned bp) const {
    const unsigned cells = setup_.cells;
    const uint32_t nc = cellPings_[c];
    const std::size_t base = static_cast<std::size_t>(c) * kMaxEnsembleBeams;
    CellMeans m;
    // Processed means divide by the kept pings, and 0 or 1 both give 1. With none kept the sums
    // are zero and so are the means.
    const double div = processedMode_ ? (goodPings_[c] < 2 ? 1.0 : goodPings_[c]) : static_cast<double>(nc);
    for (unsigned b = 0; b < bp; ++b) {
        const std::size_t beamCell = static_cast<std::size_t>(b) * cells + c;
        const double ampSum = static_cast<double>(ampSum_[beamCell]);
        m.stored[b] = velSum_[beamCell] / div;
        // Raw signal-to-noise is half the amplitude, so its mean is half the amplitude sum over
        // the cell's pings.
        m.sig[b] = (processedMode_ ? sigSum_[base + b] : ampSum * 0.5) / div;
        // Amplitude and correlation average over all pings of the cell, kept or not. nc is
        // non-zero because Close skips cells without pings.
        m.amp[b] = std::lround(ampSum / nc);
        m.corr[b] = std::lround(static_cast<double>(corrSum_[beamCell]) / nc);
    }
    // Integer percentage: with 8 pings, 3 flagged gives 37 and masks the cell, while 2 flagged
    // gives 25 and does not.
    m.masked = processedMode_ && (flaggedPings_[c] * 100u / nc) > 25u;
    return m;
}

// The stored system is copied and the other two are reached through XYZ. An unknown system fills
// none, and the cell's velocities stay missing.
CProfileData::CellVelocities CProfileData::velocitiesOf(const double* stored, bool convert) const {
    const unsigned nb = setup_.beams;
    CellVelocities v;
    switch (setup_.coordSystem) {
    case BEAM:
        std::copy(stored, stored + 4, v.beam);
        v.haveBeam = true;
        if (convert) {
            apply(beamToXyz_, v.beam, v.xyz, nb);
            apply(oriented_, v.xyz, v.enu, nb);
            v.haveXyz = v.haveEnu = true;
        }
        break;
    case XYZ:
        std::copy(stored, stored + 4, v.xyz);
        v.haveXyz = true;
        if (convert) {
            apply(xyzToBeam_, v.xyz, v.beam, nb);
            apply(oriented_, v.xyz, v.enu, nb);
            v.haveBeam = v.haveEnu = true;
        }
        break;
    case ENU:
        std::copy(stored, stored + 4, v.enu);
        v.haveEnu = true;
        if (convert) {
            // For ENU-stored data oriented_ maps ENU to XYZ, so XYZ comes first and BEAM follows
            // from it.
            apply(oriented_, v.enu, v.xyz, nb);
            apply(xyzToBeam_, v.xyz, v.beam, nb);
            v.haveXyz = v.haveBeam = true;
        }
        break;
    default: break;
    }
    return v;
}

void CProfileData::writeVelocities(const CellVelocities& v, unsigned bp, bool withDirection, float* out) {
    // ENU and XYZ have at most three components; a fourth beam appears only in the beam series.
    const unsigned comps = std::min(bp, 3u);
    for (unsigned k = 0; k < comps; ++k) {
        if (v.haveEnu) out[series::East + k] = static_cast<float>(v.enu[k]);
        if (v.haveXyz) out[series::VelX + k] = static_cast<float>(v.xyz[k]);
    }
    if (v.haveBeam)
        for (unsigned b = 0; b < bp; ++b) out[series::VelBeam1 + b] = static_cast<float>(v.beam[b]);
    if (v.haveEnu && comps >= 2) {
        // Speed is horizontal, from east and north only.
        out[series::Speed] = static_cast<float>(std::sqrt(v.enu[0] * v.enu[0] + v.enu[1] * v.enu[1]));
        if (withDirection) out[series::Direction] = static_cast<float>(DirectionDegrees(v.enu[0], v.enu[1]));
    }
}

void CProfileData::writeSignal(const CellMeans& m, unsigned bp, float* out) {
    double sigTotal = 0;
    unsigned ampTotal = 0, corrTotal = 0;
    for (unsigned b = 0; b < bp; ++b) {
        out[series::SnrBeam1 + b] = static_cast<float>(m.sig[b]);
        out[series::AmpBeam1 + b] = static_cast<float>(m.amp[b]);
        out[series::CorrBeam1 + b] = static_cast<float>(m.corr[b]);
        sigTotal += m.sig[b];
        ampTotal += static_cast<unsigned>(m.amp[b]);
        corrTotal += static_cast<unsigned>(m.corr[b]);
    }
    // Beam means: integer means of the counts, as the text exports show them.
    out[series::SnrAverage] = static_cast<float>(sigTotal / bp);
    // Integer division drops the fraction: amplitudes 100 and 101 give 201 / 2 = 100.
    out[series::AmpAverage] = static_cast<float>(static_cast<uint16_t>(ampTotal) / bp);
    out[series::CorrAverage] = static_cast<float>(static_cast<uint16_t>(corrTotal) / bp);
}

} // namespace app

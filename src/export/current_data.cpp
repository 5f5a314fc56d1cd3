/*
 * Holds one current profile: per-cell, per-beam velocity, amplitude, correlation and signal
 * strength, plus cell masks and pressure. It builds the profile from measurement or
 * processed-profile records and writes it as beam lines, profile blocks and CSV rows.
 * SetProfileInfo fixes the beam and cell counts from the setup, and AddRecord dispatches each
 * record. In averaging mode, records are summed into the cells until FinishAverage divides them.
 * Otherwise each record overwrites the profile and the beam means are refreshed at once. The
 * formatters print kInvalidValue for masked cells and derive speed and direction from the first
 * two velocity components.
 */
#include "export/current_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "export/record_input.h"
#include "export/text_format.h"
#include "processing/processed_record.h"

namespace exporting {

namespace {

uint16_t roundedCount(double sum, int n) {
    // Halves away from zero; the sums are non-negative counts.
    long v = std::lround(sum / n);
    return static_cast<uint16_t>(std::clamp<long>(v, 0, 0xFFFF));
}

} // namespace

CCurrentData::CCurrentData() {
    Reset();
}

void CCurrentData::SetProfileInfo(const CProfileSetup& setup) {
    setup_ = setup;
    // layoutBeams_ is at least 1 (setup.beams 0 gives 1) and is the beam count records are decoded
    // with. beams_ is further capped at kMaxProfileBeams because the cell arrays hold no more.
    layoutBeams_ = std::max(1, setup.beams);
    beams_ = std::min(layoutBeams_, static_cast<int>(kMaxProfileBeams));
    // A negative cell count becomes 0; a count above kMaxProfileCells becomes the maximum.
    cells_ = std::clamp(setup.cells, 0, static_cast<int>(kMaxProfileCells));
    burstCounter_ = 0;
    valid_ = true;
}

void CCurrentData::Reset() {
    // Clears the sums, masks and ping counters. The setup, beams_, cells_, burstCounter_ and
    // largestPingCount_ are kept.
    std::memset(cellData_, 0, sizeof cellData_);
    std::memset(cellFlags_, 0, sizeof cellFlags_);
    std::memset(cellMask_, 0, sizeof cellMask_);
    std::memset(flaggedPings_, 0, sizeof flaggedPings_);
    std::memset(goodPings_, 0, sizeof goodPings_);
    meanPressure_ = 0.0;
    ensembleCounter_ = 0;
    pingCount_ = 0;
}

bool CCurrentData::AddRecord(const files::CSystemTime* timeOverride, const uint8_t* record, size_t available,
                             bool processed) {
    // A record shorter than two bytes cannot carry its id. Records of any other id return true:
    // they are accepted and ignored.
    if (record == nullptr || available < 2) return false;
    switch (files::recordId(record)) {
    case files::kIdMeasurement: return addMeasurement(timeOverride, record, available, processed);
    case files::kIdProcessedProfile: return addProcessed(record, available);
    default: return true;
    }
}

bool CCurrentData::addMeasurement(const files::CSystemTime* timeOverride, const uint8_t* r, size_t available,
                                  bool processed) {
    size_t size = 0;
    if (!checkedPlanRecord(r, available, files::kMeasurementOverhead, size)) return false;
    const files::MeasurementView v{r};
    const unsigned layout = measurementLayoutBeams(v, size, static_cast<unsigned>(layoutBeams_));
    if (layout == 0) return false;

    // Values are read with the record's own layout and cell count, while at most kMaxProfileCells
    // cells and beams_ beams are kept.
    const unsigned recordCells = v.cells();
    const unsigned cells = std::min(recordCells, kMaxProfileCells);
    const unsigned beamsWithData = std::min(layout, static_cast<unsigned>(beams_));
    const long long counter = v.ensembleCounter();
    const double scale = v.velocityScale();

    if (averaging_) {
        ensembleCounter_ = counter;
        // Counter 1 starts a new ensemble. If pings are still pending, the previous ensemble is
        // finished and true is returned without using this record. The caller then passes the same
        // record again, which finds pingCount_ at 0 and starts a fresh ensemble.
        if (counter == 1 && pingCount_ > 0) {
            FinishAverage(processed);
            return true;  // not consumed: the caller adds this record again
        }
        if (counter == 1) {
            Reset();
            // Reset zeroes ensembleCounter_, so it is restored here.
            ensembleCounter_ = counter;
            profileTime_ = measurementTime(timeOverride, r);
        } else if (pingCount_ == 0) {
            // An ensemble entered part-way through (a run starting inside a burst): its first
            // ping gives the profile time.
            profileTime_ = measurementTime(timeOverride, r);
        }
        cells_ = static_cast<int>(cells);
        for (unsigned k = 0; k < beamsWithData; ++k) {
            for (unsigned i = 0; i < cells; ++i) {
                CCellData& c = cellData_[i];
                const uint8_t amp = v.amplitude(layout, recordCells, k, i);
                // When `processed` is set, velocity and signal strength come from
                // processed-profile records (addProcessed), so only amplitude and correlation are
                // summed here.
                if (!processed) {
                    c.velocity[k] += v.velocity(layout, recordCells, k, i) * scale;
                    // Signal strength is taken as half the amplitude count.
                    c.signalStrength[k] += amp * 0.5;
                }
                c.amplitudeSum[k] += amp;
                c.correlationSum[k] += v.correlation(layout, recordCells, k, i);
            }
        }
        // meanPressure_ holds the sum of the pings' pressures until FinishAverage divides it by
        // pingCount_.
        ++pingCount_;
        meanPressure_ += v.pressureDbar();
    } else {
        // A counter that drops below the previous one marks a new burst; for example, 5 followed
        // by 1.
        if (counter < ensembleCounter_) ++burstCounter_;
        ensembleCounter_ = counter;
        profileTime_ = measurementTime(timeOverride, r);
        cells_ = static_cast<int>(cells);
        // The loop runs over all beams_ and zeroes the beams this record lacks, so values from an
        // earlier record with more beams do not linger.
        for (unsigned k = 0; k < static_cast<unsigned>(beams_); ++k) {
            const bool has = k < beamsWithData;
            for (unsigned i = 0; i < cells; ++i) {
                CCellData& c = cellData_[i];
                const uint8_t amp = has ? v.amplitude(layout, recordCells, k, i) : 0;
                if (!processed) {
                    c.velocity[k] = has ? v.velocity(layout, recordCells, k, i) * scale : 0.0;
                    c.signalStrength[k] = amp * 0.5;
                }
                c.amplitude[k] = amp;
                c.correlation[k] = has ? v.correlation(layout, recordCells, k, i) : 0;
            }
        }
        meanPressure_ = v.pressureDbar();
        UpdateBeamMeans();
    }
    valid_ = true;
    return true;
}

bool CCurrentData::addProcessed(const uint8_t* r, size_t available) {
    const auto view = processing::ProcessedProfileView::parse(r, available);
    if (!view) return false;
    const unsigned cells = std::min(view->cells(), kMaxProfileCells);
    const unsigned beams = std::min(view->beams(), static_cast<unsigned>(beams_));
    const double res = setup_.velocityResolution;
    cells_ = static_cast<int>(cells);

    for (unsigned i = 0; i < cells; ++i) {
        CCellData& c = cellData_[i];
        const uint8_t quality = view->quality(i);
        if (averaging_) {
            // While averaging, a masked ping adds no values and is counted in flaggedPings_. Flags
            // are ORed, so any ping's flag survives the average.
            if (quality != kCellMasked) {
                for (unsigned k = 0; k < beams; ++k) {
                    c.velocity[k] += view->velocityRaw(k, i) * res;
                    c.signalStrength[k] += view->snrDb(k, i);
                }
                ++goodPings_[i];
            } else {
                ++flaggedPings_[i];
            }
            cellFlags_[i] |= view->cellFlags(i);
        } else {
            for (unsigned k = 0; k < beams; ++k) {
                c.velocity[k] = view->velocityRaw(k, i) * res;
                c.signalStrength[k] = view->snrDb(k, i);
            }
            // Without averaging, the record's quality becomes the cell's mask directly.
            cellFlags_[i] = view->cellFlags(i);
            cellMask_[i] = quality;
        }
    }
    // While averaging, the beam means wait for FinishAverage.
    if (!averaging_) UpdateBeamMeans();
    valid_ = true;
    return true;
}

void CCurrentData::FinishAverage(bool processed) {
    if (pingCount_ <= 0) return;
    const int n = pingCount_;
    for (unsigned i = 0; i < kMaxProfileCells; ++i) {
        CCellData& c = cellData_[i];
        // Processed data is divided by its good pings only, and 0 or 1 good pings give a divisor
        // of 1, leaving the sum unchanged. Raw data is divided by all pings. Amplitude and
        // correlation are always divided by n.
        const double divisor = processed ? (goodPings_[i] < 2 ? 1.0 : goodPings_[i]) : n;
        for (unsigned k = 0; k < kMaxProfileBeams; ++k) {
            c.velocity[k] /= divisor;
            c.signalStrength[k] /= divisor;
            c.amplitude[k] = roundedCount(c.amplitudeSum[k], n);
            c.correlation[k] = roundedCount(c.correlationSum[k], n);
        }
        if (processed) {
            // A cell without a single good ping has no velocity at all; it must not read as 0.
            const bool noData = goodPings_[i] == 0;
            // Integer percentage example: with n = 8, 2 flagged pings give 25 and the cell is
            // good; 3 flagged pings give 37 and the cell is masked.
            cellMask_[i] = (!noData && flaggedPings_[i] * 100 / n <= 25) ? kCellGood : kCellMasked;
        }
        // goodPings_ is cleared for the next ensemble, while flaggedPings_ and the sums wait for
        // Reset at the next counter 1.
        goodPings_[i] = 0;
    }
    meanPressure_ /= n;
    // largestPingCount_ keeps the most pings seen in any single ensemble.
    largestPingCount_ = std::max(largestPingCount_, n);
    pingCount_ = 0;
    UpdateBeamMeans();
}

void CCurrentData::UpdateBeamMeans() {
    const int b = beams_;
    for (int i = 0; i < cells_; ++i) {
        CCellData& c = cellData_[i];
        uint16_t amp = 0, corr = 0;
        double snr = 0.0;
        for (int k = 0; k < b; ++k) {
            amp = static_cast<uint16_t>(amp + c.amplitude[k]);
            corr = static_cast<uint16_t>(corr + c.correlation[k]);
            snr += c.signalStrength[k];
        }
        // The integer means truncate: beam amplitudes 10 and 11 give 21 / 2 = 10.
        c.meanAmplitude = static_cast<uint16_t>(amp / b);
        c.meanCorrelation = static_cast<uint16_t>(corr / b);
        c.meanSignalStrength = snr / b;
    }
}

bool CCurrentData::IsCellMasked(uint8_t mask, unsigned cell) const {
    // Only kCellMasked masks a cell, and never cell 0 when the setup numbers from a zero cell.
    if (mask != kCellMasked) return false;
    return !(cell == 0 && setup_.zeroCell);
}

void CCurrentData::cellSpeedDirection(unsigned cell, double& speed, double& direction) const {
    // From kCoordBeam up there is no east/north pair, so speed and direction are reported as 0
    // rather than kInvalidValue.
    if (setup_.coordinateSystem >= kCoordBeam || cell >= kMaxProfileCells) {
        speed = 0.0;
        direction = 0.0;
        return;
    }
    if (cellMasked(cell)) {
        speed = kInvalidValue;
        direction = kInvalidValue;
        return;
    }
    // velocity[0] is taken as east and velocity[1] as north, giving a compass bearing. Examples: e
    // = 1, n = 0 gives 90; e = -1, n = 0 gives -90, which becomes 270.
    const double e = cellData_[cell].velocity[0];
    const double n = cellData_[cell].velocity[1];
    speed = std::sqrt(e * e + n * n);
    if (e == 0.0 && n == 0.0) {
        direction = 0.0;
        return;
    }
    direction = std::atan2(e, n) * 180.0 / std::numbers::pi;
    if (direction < 0.0) direction += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360.0, which is folded back to 0.
    if (direction >= 360.0) direction -= 360.0;
}

int CCurrentData::cellNumber(unsigned cell) const {
    return setup_.zeroCell ? static_cast<int>(cell) : static_cast<int>(cell) + 1;
}

double CCurrentData::cellPosition(unsigned cell) const {
    // Example: with cellSize 0.5 and blanking 0.2, cell 0 lies at 0.7 and cell 1 at 1.2; with a
    // zero cell they lie at 0 and 0.5.
    if (setup_.zeroCell) return cell * setup_.cellSize;
    return (cell + 1.0) * setup_.cellSize + setup_.blanking;
}

// ---- Line formats -------------------------------------------------------------------------

void CCurrentData::appendCounters(std::string& out, int a, long long b) const {
    // `a` is printed one-based and `b` as it is, each 5 characters wide.
    appendInt(out, static_cast<long long>(a) + 1, 5);
    out.push_back(' ');
    appendInt(out, b, 5);
    out.push_back(' ');
}

template <typename Get>
void CCurrentData::formatBeamLine(std::string& out, int beam, int a, long long b, int width, int precision,
                                  Get get) const {
    // `beam` is one-based; an out-of-range beam writes nothing, not even a line end.
    if (beam < 1 || beam > static_cast<int>(kMaxProfileBeams)) return;
    const unsigned k = static_cast<unsigned>(beam - 1);
    if (countersPrinted(a, b)) appendCounters(out, a, b);
    for (int i = 0; i < cells_; ++i) {
        if (i > 0) out.push_back(' ');
        const double value = cellMasked(static_cast<unsigned>(i)) ? kInvalidValue : get(cellData_[i], k);
        appendFixed(out, value, width, precision);
    }
    appendLineEnd(out);
}

void CCurrentData::FormatVelocityLine(std::string& out, int beam, int a, long long b) const {
    formatBeamLine(out, beam, a, b, 8, fineVelocity(a, b) ? 4 : 3,
                   [](const CCellData& c, unsigned k) { return c.velocity[k]; });
}

void CCurrentData::FormatAmplitudeLine(std::string& out, int beam, int a, long long b) const {
    formatBeamLine(out, beam, a, b, 6, 1, [](const CCellData& c, unsigned k) { return double(c.amplitude[k]); });
}

void CCurrentData::FormatCorrelationLine(std::string& out, int beam, int a, long long b) const {
    formatBeamLine(out, beam, a, b, 6, 1, [](const CCellData& c, unsigned k) { return double(c.correlation[k]); });
}

void CCurrentData::FormatProfileBlock(std::string& out, int a, long long b) const {
    const int velPrecision = fineVelocity(a, b) ? 4 : 3;
    // Correlation columns are written only for kelpa or high-resolution setups.
    const bool correlations = setup_.kelpa || setup_.highResolution;
    for (int i = 0; i < cells_; ++i) {
        const unsigned cell = static_cast<unsigned>(i);
        const CCellData& c = cellData_[i];
        const bool masked = cellMasked(cell);
        appendInt(out, cellNumber(cell), 3);
        out.push_back(' ');
        appendFixed(out, cellPosition(cell), 6, 2);
        for (int k = 0; k < beams_; ++k) {
            out.push_back(' ');
            appendFixed(out, masked ? kInvalidValue : c.velocity[k], 7, velPrecision);
        }
        for (int k = 0; k < beams_; ++k) {
            out.push_back(' ');
            appendFixed(out, masked ? kInvalidValue : double(c.amplitude[k]), 5, 1);
        }
        if (correlations) {
            for (int k = 0; k < beams_; ++k) {
                out.push_back(' ');
                appendFixed(out, masked ? kInvalidValue : double(c.correlation[k]), 5, 1);
            }
        }
        double speed = 0.0, direction = 0.0;
        cellSpeedDirection(cell, speed, direction);
        out.push_back(' ');
        appendFixed(out, speed, 7, velPrecision);
        out.push_back(' ');
        appendFixed(out, direction, 7, 2);
        if (setup_.highResolution) {
            // High-resolution lines carry six zero columns after the direction.
            for (int j = 0; j < 6; ++j) out.append(" 0");
        }
        appendLineEnd(out);
    }
}

void CCurrentData::FormatCsvHeader(std::string& out, std::string_view d) const {
    static constexpr std::string_view kSensorColumns[] = {"DateTime", "Battery",  "Heading",   "Pitch",    "Roll",
                                                          "Pressure", "Temperature", "AnalogIn1", "AnalogIn2"};
    // The nine sensor columns come first, each followed by the delimiter.
    for (std::string_view name : kSensorColumns) {
        out.append(name);
        out.append(d);
    }
    const int precision = setup_.highResolution ? 2 : 1;
    for (int i = 0; i < cells_; ++i) {
        const unsigned cell = static_cast<unsigned>(i);
        const double position = cellPosition(cell);
        for (std::string_view name : {std::string_view("Speed#"), std::string_view("Dir#")}) {
            out.append(name);
            // Column numbers are one-based whatever zeroCell says, while the position follows
            // cellPosition, e.g. "Speed#1(0.7m)".
            appendInt(out, i + 1);
            out.push_back('(');
            appendFixed(out, position, 0, precision);
            out.append("m)");
            out.append(d);
        }
    }
    appendLineEnd(out);
}

void CCurrentData::FormatCsvProfile(std::string& out, std::string_view d) const {
    for (int i = 0; i < cells_; ++i) {
        double speed = 0.0, direction = 0.0;
        cellSpeedDirection(static_cast<unsigned>(i), speed, direction);
        // Every cell ends with the delimiter, so the row (like the header) has one before the line
        // end.
        appendFixed(out, speed, 7, 3);
        out.append(d);
        appendFixed(out, direction, 7, 2);
        out.append(d);
    }
    appendLineEnd(out);
}

} // namespace exporting

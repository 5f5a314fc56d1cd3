/*
 * Builds raw byte records for the export tests, so no recorded data file is needed.
 * MeasurementBuilder starts from a zero-filled buffer sized for its beams and cells and writes the
 * header in its constructor. Chained setters then overwrite single fields at fixed offsets, and
 * build() returns a copy with the checksum stamped into its last two bytes. Only the vector
 * returned by build() is a finished record. processedRecord points a source struct at the caller's
 * vectors and hands it, with a finished measurement record, to BuildProcessedRecord.
 */
#pragma once
// Hand-built plan-file records for the accumulator tests.
#include <cstdint>
#include <vector>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "files/system_time.h"
#include "processing/processed_record.h"

namespace exporttest {

// A 0x2B record of `beams` x `cells`; fields default to zero, time 2026-03-01 12:00:00.000.
class MeasurementBuilder {
public:
    // recordBeams only changes the beam count written into the header byte; zero means the header
    // uses `beams`. The buffer layout always uses `beams`, which lets a test build a record whose
    // header disagrees with its own size.
    MeasurementBuilder(unsigned beams, unsigned cells, unsigned recordBeams = 0)
        : beams_(beams), cells_(cells),
          bytes_(files::measurementRecordSize(beams, cells), 0) {
        bytes_[0] = files::kSyncByte;
        bytes_[1] = files::kIdMeasurement;
        // The size field counts 16-bit words rather than bytes, so a buffer of 100 bytes stores
        // 50.
        files::writeU16(&bytes_[2], static_cast<uint16_t>(bytes_.size() / 2));
        bytes_[files::m2b::kBeams] = static_cast<uint8_t>(recordBeams ? recordBeams : beams);
        bytes_[files::m2b::kCellsLow] = static_cast<uint8_t>(cells & 0xFF);
        // The cell count is split over two header bytes, low byte first; for example, 300 cells
        // are stored as 0x2C and then 0x01.
        bytes_[files::m2b::kCellsHigh] = static_cast<uint8_t>(cells >> 8);
        // The defaults are written through the same setters that tests use, so every record has a
        // valid time and an ensemble counter of 1 unless a test overrides them.
        time(files::CSystemTime(2026, 3, 1, 12, 0, 0, 0));
        ensemble(1);
    }
    MeasurementBuilder& time(const files::CSystemTime& t) { files::SetRecordTime(bytes_.data(), t); return *this; }
    MeasurementBuilder& ensemble(uint32_t n) { files::writeU32(&bytes_[files::m2b::kEnsemble], n); return *this; }
    MeasurementBuilder& status(uint8_t s) { bytes_[files::m2b::kStatus] = s; return *this; }
    MeasurementBuilder& error(uint16_t e) { files::writeU16(&bytes_[files::m2b::kErrorWord], e); return *this; }
    MeasurementBuilder& battery(uint16_t tenthsV) { files::writeU16(&bytes_[files::m2b::kBattery], tenthsV); return *this; }
    MeasurementBuilder& soundSpeed(uint16_t tenths) { files::writeU16(&bytes_[files::m2b::kSoundSpeed], tenths); return *this; }
    MeasurementBuilder& heading(uint16_t centiDeg) { files::writeU16(&bytes_[files::m2b::kHeading], centiDeg); return *this; }
    MeasurementBuilder& pitch(int16_t centiDeg) { files::writeI16(&bytes_[files::m2b::kPitch], centiDeg); return *this; }
    MeasurementBuilder& roll(int16_t centiDeg) { files::writeI16(&bytes_[files::m2b::kRoll], centiDeg); return *this; }
    MeasurementBuilder& temperature(int16_t centiC) { files::writeI16(&bytes_[files::m2b::kTemperature], centiC); return *this; }
    // Pressure is a 24-bit value split over two places: the top byte goes in kPressureHigh and the
    // low 16 bits go in kPressureLow. For example, 0x12345 is stored as 0x01 and 0x2345.
    MeasurementBuilder& pressure(uint32_t milliDbar) {
        bytes_[files::m2b::kPressureHigh] = static_cast<uint8_t>(milliDbar >> 16);
        files::writeU16(&bytes_[files::m2b::kPressureLow], static_cast<uint16_t>(milliDbar));
        return *this;
    }
    MeasurementBuilder& velocity(unsigned beam, unsigned cell, int16_t v) {
        // Velocities are two bytes per cell, laid out beam-major; with 10 cells, beam 1 cell 2
        // lands at kProfile + 2 * 12 = kProfile + 24. Beam and cell are not range-checked against
        // the buffer.
        files::writeI16(&bytes_[files::m2b::kProfile + 2 * (beam * cells_ + cell)], v);
        return *this;
    }
    MeasurementBuilder& amplitude(unsigned beam, unsigned cell, uint8_t a) {
        // The amplitude block starts right after the velocity block, which takes 2 * beams * cells
        // bytes, and it holds one byte per cell.
        bytes_[files::m2b::kProfile + 2 * beams_ * cells_ + beam * cells_ + cell] = a;
        return *this;
    }
    MeasurementBuilder& correlation(unsigned beam, unsigned cell, uint8_t c) {
        // The correlation block follows the amplitude block, so it starts 3 * beams * cells bytes
        // after kProfile.
        bytes_[files::m2b::kProfile + 3 * beams_ * cells_ + beam * cells_ + cell] = c;
        return *this;
    }
    // Same value in every beam and cell.
    MeasurementBuilder& allAmplitudes(uint8_t a) {
        for (unsigned b = 0; b < beams_; ++b)
            for (unsigned c = 0; c < cells_; ++c) amplitude(b, c, a);
        return *this;
    }
    std::vector<uint8_t> build() const {
        // build() works on a copy, so the builder can be changed and built again; samplePing in
        // the sensor tests relies on this. The checksum covers every word except the final one,
        // which holds the checksum itself: size / 2 - 1 words.
        std::vector<uint8_t> r = bytes_;
        files::writeU16(&r[r.size() - 2], files::RecordChecksumWords(r.data(), r.size() / 2 - 1));
        return r;
    }

private:
    // These are the layout counts that all the offset arithmetic uses, not the value written into
    // the header beam byte.
    unsigned beams_, cells_;
    std::vector<uint8_t> bytes_;
};

// A 0x6A record following `plan`: per-beam velocities (mm/s) and SNR (dB) beam-major, per-cell
// flags and quality codes.
inline std::vector<uint8_t> processedRecord(const std::vector<uint8_t>& plan, unsigned beams, unsigned cells,
                                            const std::vector<float>& velocity, const std::vector<float>& snr,
                                            const std::vector<int32_t>& cellFlags,
                                            const std::vector<int32_t>& quality) {
    // src holds only raw pointers into the caller's vectors, which must stay alive until
    // BuildProcessedRecord returns. Velocity and SNR carry beams * cells values and the flag and
    // quality vectors one value per cell; their sizes are not checked here.
    processing::ProcessedProfileSource src;
    src.beams = beams;
    src.cells = cells;
    src.velocity = velocity.data();
    src.snr = snr.data();
    src.cellFlags = cellFlags.data();
    src.quality = quality.data();
    std::vector<uint8_t> out;
    // The measurement record passed as `plan` is the record that the processed record follows.
    processing::BuildProcessedRecord(plan.data(), src, out);
    return out;
}

} // namespace exporttest

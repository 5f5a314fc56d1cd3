/*
 * Builds byte images of records for the file tests. Plan records are sized first, filled at fixed
 * offsets, then passed to finishPlanRecord, which sets the sync byte, identifier, word count and a
 * word checksum in the last two bytes. Raw records get a 10-byte header with separate data and
 * header checksums. planHeader chains three plan records, and writeFile and append assemble test
 * files from the pieces.
 */
#include "record_fixtures.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"

namespace fixtures {

using namespace files;

// Must run after every field is written, since the checksum covers all words but the last. For the
// 48-byte hardware record the size field is 24 and the checksum covers words 0 to 22 and goes to
// bytes 46 and 47.
void finishPlanRecord(Bytes& rec, uint8_t id) {
    rec[0] = 0xA5;
    rec[1] = id;
    writeU16(rec.data() + 2, static_cast<uint16_t>(rec.size() / 2));
    writeU16(rec.data() + rec.size() - 2, RecordChecksumWords(rec.data(), rec.size() / 2 - 1));
}

Bytes hardwareConfig(const std::string& name) {
    Bytes r(48, 0);
    // Names longer than 14 bytes are cut; shorter ones stay zero-padded, with no terminator added.
    std::memcpy(r.data() + 4, name.data(), std::min<size_t>(name.size(), 14));
    writeU16(r.data() + 18, 7);
    finishPlanRecord(r, 0x05);
    return r;
}

Bytes headConfig(unsigned frequencyKHz, unsigned beams) {
    Bytes r(224, 0);
    writeU16(r.data() + 6, static_cast<uint16_t>(frequencyKHz));
    std::memcpy(r.data() + 10, "1234", 4);
    const int16_t m[9] = {6461, -3232, -3232, 0, -5596, 5596, 1506, 1506, 1506};
    for (int i = 0; i < 9; ++i) writeI16(r.data() + 30 + 2 * i, m[i]);
    writeU16(r.data() + 220, static_cast<uint16_t>(beams));
    finishPlanRecord(r, 0x04);
    return r;
}

Bytes userConfig(const UserWords& w) {
    Bytes r(512, 0);
    writeU16(r.data() + 4, static_cast<uint16_t>(w.t1));
    writeU16(r.data() + 6, static_cast<uint16_t>(w.t2));
    writeU16(r.data() + 18, static_cast<uint16_t>(w.beams));
    writeU16(r.data() + 34, static_cast<uint16_t>(w.cells));
    writeU16(r.data() + 36, static_cast<uint16_t>(w.cellLength));
    writeU16(r.data() + 38, static_cast<uint16_t>(w.measurementInterval));
    writeU16(r.data() + 58, static_cast<uint16_t>(w.mode));
    writeU16(r.data() + 452, static_cast<uint16_t>(w.samples));
    writeU16(r.data() + 466, static_cast<uint16_t>(w.flags));
    finishPlanRecord(r, 0x00);
    return r;
}

Bytes planHeader(const UserWords& w, unsigned frequencyKHz) {
    // 48 + 224 + 512 = 784 bytes; the head record takes its beam count from w, so head and user
    // configuration agree.
    Bytes h = hardwareConfig();
    append(h, headConfig(frequencyKHz, w.beams));
    append(h, userConfig(w));
    return h;
}

Bytes measurement(const CSystemTime& t, unsigned beamField, unsigned cells, uint32_t ensemble) {
    // measurementRecordSize gives the length from beams and cells; finishPlanRecord later
    // overwrites the sync, id, size and final two bytes.
    Bytes r(measurementRecordSize(beamField, cells), 0);
    r[1] = kIdMeasurement;
    SetRecordTime(r.data(), t);
    writeU32(r.data() + m2b::kEnsemble, ensemble);
    r[m2b::kBeams] = static_cast<uint8_t>(beamField);
    r[m2b::kCellsLow] = static_cast<uint8_t>(cells & 0xFF);
    r[m2b::kCellsHigh] = static_cast<uint8_t>(cells >> 8);
    // Fills the profile with a repeating pattern, stopping before the last two bytes, which hold
    // the checksum.
    for (size_t i = m2b::kProfile; i + 2 < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7);
    finishPlanRecord(r, kIdMeasurement);
    return r;
}

Bytes rawRecord(uint8_t id, const Bytes& data, uint8_t family) {
    // The data length field is 16 bits, so longer data would not fit.
    if (data.size() > 0xFFFF) throw std::invalid_argument("raw record too large");
    Bytes r(10 + data.size());
    r[0] = 0xA5;
    // Header size 10; the walker rejects a header whose size byte differs.
    r[1] = 10;
    r[2] = id;
    r[3] = family;
    writeU16(r.data() + 4, static_cast<uint16_t>(data.size()));
    writeU16(r.data() + 6, RecordChecksum(data.data(), data.size()));
    // The header checksum covers bytes 0 to 7, so it is computed after id, family, length and data
    // checksum are in place.
    writeU16(r.data() + 8, RecordChecksum(r.data(), 8));
    std::copy(data.begin(), data.end(), r.begin() + 10);
    return r;
}

Bytes rawTextRecord(const std::string& text, uint8_t textId) {
    Bytes data;
    // Data layout: text identifier, the text, then a terminating zero byte.
    data.push_back(textId);
    data.insert(data.end(), text.begin(), text.end());
    data.push_back(0);
    return rawRecord(0xA0, data);
}

Bytes kelpaData(const KelpaFields& f) {
    // Each beam and cell takes 2 velocity bytes, 1 amplitude byte and 1 correlation byte; 4 beams
    // of 3 cells give 76 + 48 = 124 bytes.
    Bytes d(76 + 4 * f.beams * f.cells, 0);
    d[0] = f.version;
    writeU16(d.data() + 2, f.dataSetConfig);
    d[8] = f.year;
    d[9] = f.month;
    d[10] = f.day;
    d[11] = f.hour;
    d[12] = f.minute;
    d[13] = f.second;
    writeU16(d.data() + 14, f.hundredMicros);
    writeU16(d.data() + 16, f.soundSpeed);
    writeI16(d.data() + 18, f.temperature);
    writeU32(d.data() + 20, f.pressure);
    writeU16(d.data() + 24, f.heading);
    writeI16(d.data() + 26, f.pitch);
    writeI16(d.data() + 28, f.roll);
    // Packs cells into bits 0 to 9, the coordinate system into bits 10 and 11 and beams into bits
    // 12 to 15; the defaults 3, 2 and 4 give 3 + 2048 + 16384 = 18435.
    writeU16(d.data() + 30, static_cast<uint16_t>((f.cells & 0x3FF) | ((f.coords & 3) << 10) | ((f.beams & 0xF) << 12)));
    writeU16(d.data() + 38, f.battery);
    d[58] = static_cast<uint8_t>(f.scaling);
    writeU16(d.data() + 64, f.errors);
    writeU32(d.data() + 68, f.status);
    writeU32(d.data() + 72, f.ensemble);
    const size_t R = f.beams, C = f.cells;
    for (size_t b = 0; b < R; ++b)
        for (size_t c = 0; c < C; ++c) {
            // Blocks are beam-major: velocity of beam b, cell c sits at 76 + 2*(b*C + c), the
            // amplitude block starts 2*R*C bytes after 76 and the correlation block 3*R*C bytes
            // after it.
            writeI16(d.data() + 76 + 2 * (b * C + c), static_cast<int16_t>(100 * (b + 1) + c));
            d[76 + 2 * R * C + b * C + c] = static_cast<uint8_t>(10 * (b + 1) + c);
            d[76 + 3 * R * C + b * C + c] = static_cast<uint8_t>(50 + b * 10 + c);
        }
    return d;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a failed open and a short write both throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

} // namespace fixtures

#pragma once
// Plan-file fixtures for the document tests: real plan files extracted from synthetic raw
// files, and hand-made plan and processed files built on a real header.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/byte_io.h"
#include "files/data_file.h"
#include "files/file_converter.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"
#include "files/record_time.h"
#include "files/system_time.h"
#include "processing/processed_record.h"
#include "synth/synth.h"
#include "support/temp_dir.h"

namespace docfixture {

// Extracts the "tiny" scenario (or `d`) into `dir` and returns the path of the plan file whose
// name ends in `suffix`, or an empty string.
inline std::string extractPlanFile(const std::filesystem::path& dir, const std::string& suffix,
                                   const synth::Deployment& d = synth::scenario("tiny", 1)) {
    const auto raw = dir / "fix.kelpa";
    const synth::Summary s = synth::writeRawFile(raw, d);
    if (!s.ok) return {};
    files::CFileConverter conv;
    files::CDataFileList list;
    if (!conv.ExtractPlanFiles(raw.string(), list, {})) return {};
    for (const auto& e : list)
        if (e.path.size() >= suffix.size() && e.path.compare(e.path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return e.path;
    return {};
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void sealRecord(uint8_t* r) {
    const uint16_t words = files::readU16(r + 2);
    files::writeU16(r + 2 * words - 2, files::RecordChecksumWords(r, words - 1u));
}

struct HeaderSpec {
    char marker = 'A';        // seventh character of the instrument name
    unsigned beams = 3;
    unsigned cells = 2;
    int coordSystem = 2;      // BEAM
    unsigned interval = 1;    // s
    unsigned pings = 0;
    // Q12 beam-to-XYZ matrix, beams x beams row by row.
    std::vector<int16_t> matrix = {6461, -3232, -3232, 0, -5596, 5596, 1506, 1506, 1506};
};

// Configuration records and configuration text of a real plan file, edited to `layout`.
inline std::vector<uint8_t> makeHeader(const std::vector<uint8_t>& realPlanFile, const HeaderSpec& layout) {
    const size_t textSize = 10 + files::readU16(realPlanFile.data() + 784 + 4);
    std::vector<uint8_t> h(realPlanFile.begin(), realPlanFile.begin() + 784 + static_cast<long>(textSize));
    h[4 + 6] = static_cast<uint8_t>(layout.marker);
    for (size_t k = 0; k < 16; ++k)
        files::writeI16(&h[48 + 30 + 2 * k], k < layout.matrix.size() ? layout.matrix[k] : 0);
    files::writeU16(&h[48 + 220], static_cast<uint16_t>(layout.beams));
    uint8_t* u = &h[272];
    files::writeU16(u + 14, static_cast<uint16_t>(layout.pings));
    files::writeU16(u + 18, static_cast<uint16_t>(layout.beams));
    files::writeU16(u + 32, static_cast<uint16_t>(layout.coordSystem));
    files::writeU16(u + 34, static_cast<uint16_t>(layout.cells));
    files::writeU16(u + 38, static_cast<uint16_t>(layout.interval));
    sealRecord(&h[0]);
    sealRecord(&h[48]);
    sealRecord(&h[272]);
    return h;
}

// One 0x2B record laid out for `beams` beams (the plan's) and `cells` cells.
struct Rec {
    files::CSystemTime time;
    unsigned beams = 3, cells = 2;
    unsigned beamField = 0;             // 0: same as beams
    uint32_t ensemble = 1;
    uint8_t status = 0;
    double heading = 0, pitch = 0, roll = 0;
    double temperature = 10, pressure = 5, battery = 12;
    std::vector<int16_t> velocity;      // beam-major; missing entries 0
    std::vector<uint8_t> amplitude, correlation;
    int sizeAdjustWords = 0;            // a size field that disagrees with the beam/cell fields
};

inline std::vector<uint8_t> makeRecord(const Rec& s) {
    const unsigned n = s.beamField ? s.beamField : s.beams;
    const size_t size = files::measurementRecordSize(n, s.cells) + 2 * static_cast<size_t>(s.sizeAdjustWords);
    std::vector<uint8_t> r(size, 0);
    r[0] = files::kSyncByte;
    r[1] = files::kIdMeasurement;
    files::writeU16(&r[2], static_cast<uint16_t>(size / 2));
    files::SetRecordTime(r.data(), s.time);
    files::writeU16(&r[14], static_cast<uint16_t>(s.battery * 10 + 0.5));
    files::writeU16(&r[16], 15000);
    files::writeU16(&r[18], static_cast<uint16_t>(s.heading * 100 + 0.5));
    files::writeI16(&r[20], static_cast<int16_t>(s.pitch * 100));
    files::writeI16(&r[22], static_cast<int16_t>(s.roll * 100));
    const uint32_t p = static_cast<uint32_t>(s.pressure * 1000 + 0.5);
    r[24] = static_cast<uint8_t>(p >> 16);
    r[25] = s.status;
    files::writeU16(&r[26], static_cast<uint16_t>(p));
    files::writeI16(&r[28], static_cast<int16_t>(s.temperature * 100));
    files::writeU32(&r[30], s.ensemble);
    r[34] = static_cast<uint8_t>(n);
    r[35] = static_cast<uint8_t>(s.cells & 0xFF);
    r[52] = static_cast<uint8_t>(s.cells >> 8);
    const size_t m = static_cast<size_t>(s.beams) * s.cells;
    for (size_t i = 0; i < m && 54 + 4 * m <= size - 2; ++i) {
        if (i < s.velocity.size()) files::writeI16(&r[54 + 2 * i], s.velocity[i]);
        if (i < s.amplitude.size()) r[54 + 2 * m + i] = s.amplitude[i];
        if (i < s.correlation.size()) r[54 + 3 * m + i] = s.correlation[i];
    }
    sealRecord(r.data());
    return r;
}

// The 0x6A record of `planRecord` with per-beam velocities (mm/s), SNRs (dB) and per-cell quality.
inline std::vector<uint8_t> makeProcessed(const std::vector<uint8_t>& planRecord, unsigned beams, unsigned cells,
                                          const std::vector<float>& velocityMm, const std::vector<float>& snr,
                                          const std::vector<int32_t>& quality,
                                          const std::vector<int32_t>& cellFlags = {}) {
    processing::ProcessedProfileSource src;
    src.beams = beams;
    src.cells = cells;
    src.velocity = velocityMm.data();
    src.snr = snr.data();
    src.quality = quality.data();
    src.cellFlags = cellFlags.empty() ? nullptr : cellFlags.data();
    std::vector<uint8_t> out;
    processing::BuildProcessedRecord(planRecord.data(), src, out);
    return out;
}

inline void append(std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
}

} // namespace docfixture

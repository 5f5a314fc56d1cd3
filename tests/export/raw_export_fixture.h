#pragma once
// Plan and processed files for the export tests: the header of a real extracted plan file,
// edited to the geometry a test needs, followed by hand-made records.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/doc_fixture.h"
#include "files/system_time.h"
#include "support/temp_dir.h"

namespace exportfixture {

using docfixture::HeaderSpec;
using docfixture::Rec;

// Header bytes of a real plan file, extracted once per process.
inline const std::vector<uint8_t>& realPlanBytes() {
    static testsupport::TempDir dir;
    static const std::vector<uint8_t> bytes = docfixture::readFile(docfixture::extractPlanFile(dir.path(), "_A0.prf"));
    return bytes;
}

inline files::CSystemTime at(int second, int ms = 0) { return files::CSystemTime(2025, 3, 1, 0, 0, second, ms); }

// A plan file being assembled: header, then records; remembers where each record starts.
struct PlanImage {
    std::vector<uint8_t> bytes;
    std::vector<size_t> offsets;

    explicit PlanImage(const HeaderSpec& layout) : bytes(docfixture::makeHeader(realPlanBytes(), layout)) {}

    size_t add(const std::vector<uint8_t>& record) {
        offsets.push_back(bytes.size());
        docfixture::append(bytes, record);
        return offsets.back();
    }
    void write(const std::filesystem::path& path) const { docfixture::writeFile(path, bytes); }
};

// A record of `layout` geometry at `time` with ensemble counter `ensemble`; velocity of beam b,
// cell c is base + 10 b + c (mm/s), amplitude 100 + c, correlation 50 + b.
inline Rec record(const HeaderSpec& layout, const files::CSystemTime& time, uint32_t ensemble, int16_t base = 0) {
    Rec r;
    r.time = time;
    r.beams = layout.beams;
    r.cells = layout.cells;
    r.ensemble = ensemble;
    for (unsigned b = 0; b < layout.beams; ++b)
        for (unsigned c = 0; c < layout.cells; ++c) {
            r.velocity.push_back(static_cast<int16_t>(base + 10 * b + c));
            r.amplitude.push_back(static_cast<uint8_t>(100 + c));
            r.correlation.push_back(static_cast<uint8_t>(50 + b));
        }
    return r;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Lines of a "\r\n" text; a bare "\n" stays inside its line so that tests notice it.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        out.push_back(text.substr(start, p - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

inline std::vector<std::string> split(const std::string& line, char delimiter) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, delimiter)) out.push_back(field);
    return out;
}

} // namespace exportfixture

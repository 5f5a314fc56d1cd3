// Quality-control overlay choice and flags for the graphs.
#include "graphs/qc_overlay.h"

#include <cstring>

namespace graphs {

namespace {

constexpr uint32_t kTag = 0x564F4351;   // "QCOV"
constexpr uint32_t kVersion = 1;

// Writes the low byte first whatever the host order; get32 reads the same order back.
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void putText(std::vector<uint8_t>& b, const std::string& s) {
    put32(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

} // namespace

// The block grows by the payload (version, mode, three length-prefixed texts), then the payload
// size, then the tag, so a reader can work back from the end. With three empty texts the payload
// is 20 bytes and the block grows by 28. Mode None appends nothing.
void AppendQcOverlay(std::vector<uint8_t>& block, const QcOverlayChoice& choice) {
    if (choice.mode == QcOverlayChoice::None) return;
    std::vector<uint8_t> payload;
    put32(payload, kVersion);
    put32(payload, static_cast<uint32_t>(choice.mode));
    putText(payload, choice.variable);
    putText(payload, choice.test);
    putText(payload, choice.configuration);
    block.insert(block.end(), payload.begin(), payload.end());
    put32(block, static_cast<uint32_t>(payload.size()));
    put32(block, kTag);
}

QcOverlayChoice TakeQcOverlay(std::vector<uint8_t>& block) {
    QcOverlayChoice c;
    // Without the trailing tag the block is returned untouched with a default choice.
    if (block.size() < 8 || get32(block.data() + block.size() - 4) != kTag) return c;
    const uint32_t size = get32(block.data() + block.size() - 8);
    // Below 8 bytes there is no room for version and mode; above the space before the trailer the
    // payload would start before the block.
    if (size > block.size() - 8 || size < 8) return c;
    const uint8_t* p = block.data() + block.size() - 8 - size;
    const uint8_t* end = p + size;
    // Payload and trailer are cut off before version, texts and mode are checked, so an unreadable
    // entry is still removed from the block.
    std::vector<uint8_t> keep(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(block.size() - 8 - size));
    block.swap(keep);
    if (get32(p) != kVersion) return c;
    const uint32_t mode = get32(p + 4);
    p += 8;
    std::string texts[3];
    for (std::string& t : texts) {
        // Each length-prefixed text is bounds-checked against the payload end.
        if (end - p < 4) return QcOverlayChoice{};
        const uint32_t n = get32(p);
        p += 4;
        if (static_cast<std::size_t>(end - p) < n) return QcOverlayChoice{};
        t.assign(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    if (mode != QcOverlayChoice::Aggregate && mode != QcOverlayChoice::Test) return c;
    c.mode = static_cast<int>(mode);
    c.variable = texts[0];
    c.test = texts[1];
    c.configuration = texts[2];
    return c;
}

// Returns cells × points flags, one row per cell, each point holding the worst flag over all
// beams. Empty, with an empty legend, when mode is None, point counts differ, there are no points,
// or the variable, test or a matching cell count is missing.
std::vector<uint8_t> OverlayFlags(const qartod::Results& results, const QcOverlayChoice& choice, std::size_t points,
                                  unsigned cells, std::string& legend) {
    legend.clear();
    if (choice.mode == QcOverlayChoice::None || results.points != points || points == 0) return {};
    for (const qartod::VariableResult& v : results.variables) {
        if (choice.variable != v.variable->name) continue;
        const std::vector<qartod::Flag>* flags = nullptr;
        if (choice.mode == QcOverlayChoice::Aggregate) {
            flags = &v.aggregate;
            legend = "QARTOD aggregate of " + choice.variable;
        } else {
            for (const qartod::TestResult& t : v.tests)
                if (choice.test == t.test.definition->name) flags = &t.flags;
            legend = "QARTOD " + choice.test + " of " + choice.variable;
        }
        // A single-cell variable is spread over every requested cell.
        if (!flags || (v.cells != 1 && v.cells != cells)) break;
        std::vector<uint8_t> out(static_cast<std::size_t>(cells) * points, qartod::kMissing);
        for (unsigned c = 0; c < cells; ++c) {
            uint8_t* o = out.data() + static_cast<std::size_t>(c) * points;
            for (unsigned b = 0; b < v.beams; ++b) {
                // Flags are ordered beam, cell, point: with 4 cells and 100 points, beam 1 and
                // cell 2 start at (1 × 4 + 2) × 100 = 600.
                const qartod::Flag* f = flags->data() + (static_cast<std::size_t>(b) * v.cells + (v.cells == 1 ? 0 : c)) * points;
                for (std::size_t p = 0; p < points; ++p) o[p] = b == 0 ? f[p] : qartod::Worse(o[p], f[p]);
            }
        }
        return out;
    }
    legend.clear();
    return {};
}

// For TimeBeamCell variables, consecutive store series from the variable's first series are its
// beams; other variables take one series. Returns that beam's aggregate flags for the cell, or
// empty when no variable matches, the cell is out of range or there is no aggregate.
std::span<const uint8_t> SeriesFlags(const qartod::Results& results, int seriesNumber, unsigned cell) {
    for (const qartod::VariableResult& v : results.variables) {
        const int first = v.variable->series;
        const int count = v.variable->shape == qartod::Shape::TimeBeamCell ? static_cast<int>(v.beams) : 1;
        if (seriesNumber < first || seriesNumber >= first + count) continue;
        const unsigned beam = static_cast<unsigned>(seriesNumber - first);
        const unsigned c = v.cells == 1 ? 0 : cell;
        if (c >= v.cells || v.aggregate.empty()) return {};
        return std::span<const uint8_t>(v.aggregate.data() + (static_cast<std::size_t>(beam) * v.cells + c) * v.points,
                                        v.points);
    }
    return {};
}

} // namespace graphs

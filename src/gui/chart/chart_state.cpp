/*
 * Converts a ChartStyle to and from the fixed-size little-endian block described in chart_state.h,
 * writing and reading each 32-bit field with explicit byte shifts so the bytes do not depend on
 * the host's byte order. Decoding rejects a block as a whole on any header mismatch, but falls
 * back field by field to the defaults for sizes that are out of range.
 */
#include "gui/chart/chart_state.h"

#include <algorithm>
#include <cstring>

namespace gui::chart {

namespace {

void put32(uint8_t* p, uint32_t v) {
    // Least significant byte first: 0x00C8C8C8 is stored as C8 C8 C8 00.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

std::vector<uint8_t> EncodeChartStyle(const ChartStyle& s) {
    // Zero-filled, so unused flag bits and the font bytes after the name are zero.
    std::vector<uint8_t> b(kStateSize, 0);
    put32(&b[0], kStateTag);
    put32(&b[4], kStateVersion);
    put32(&b[8], static_cast<uint32_t>(kStateSize));
    // The masks drop any alpha byte a caller may have set on a colour.
    put32(&b[12], s.deskColour & 0xFFFFFF);
    put32(&b[16], s.plotColour & 0xFFFFFF);
    put32(&b[20], s.textColour & 0xFFFFFF);
    put32(&b[24], s.gridColour & 0xFFFFFF);
    const uint32_t flags = (s.gridX ? 1u : 0u) | (s.gridY ? 2u : 0u) | (s.legend ? 4u : 0u) |
                           (s.annotations ? 8u : 0u) | (s.allowZoom ? 16u : 0u) | (s.allowPrint ? 32u : 0u) |
                           (s.allowExport ? 64u : 0u) | (s.allowCustomise ? 128u : 0u);
    put32(&b[28], flags);
    put32(&b[32], static_cast<uint32_t>(s.fontTenths));
    put32(&b[36], static_cast<uint32_t>(s.annotationPercent));
    put32(&b[40], static_cast<uint32_t>(s.lineWidthTenths));
    // At most 63 bytes are copied, so at least one zero byte always follows the name; a longer
    // name is cut at 63 bytes.
    const std::size_t n = std::min(s.fontFamily.size(), kStateFontBytes - 1);
    std::memcpy(&b[44], s.fontFamily.data(), n);
    return b;
}

std::optional<ChartStyle> DecodeChartStyle(std::span<const uint8_t> b) {
    // The size is checked first, which keeps every fixed offset below inside the span.
    if (b.size() != kStateSize || get32(&b[0]) != kStateTag || get32(&b[4]) != kStateVersion ||
        get32(&b[8]) != kStateSize)
        return std::nullopt;
    ChartStyle s;
    s.deskColour = get32(&b[12]) & 0xFFFFFF;
    s.plotColour = get32(&b[16]) & 0xFFFFFF;
    s.textColour = get32(&b[20]) & 0xFFFFFF;
    s.gridColour = get32(&b[24]) & 0xFFFFFF;
    const uint32_t flags = get32(&b[28]);
    // Flag bits above 128 are ignored.
    s.gridX = flags & 1u;
    s.gridY = flags & 2u;
    s.legend = flags & 4u;
    s.annotations = flags & 8u;
    s.allowZoom = flags & 16u;
    s.allowPrint = flags & 32u;
    s.allowExport = flags & 64u;
    s.allowCustomise = flags & 128u;
    // Out-of-range sizes from a damaged block fall back to the defaults.
    const auto font = static_cast<int32_t>(get32(&b[32]));
    const auto ann = static_cast<int32_t>(get32(&b[36]));
    const auto line = static_cast<int32_t>(get32(&b[40]));
    if (font >= 40 && font <= 720) s.fontTenths = font;
    if (ann >= 25 && ann <= 400) s.annotationPercent = ann;
    if (line >= 0 && line <= 100) s.lineWidthTenths = line;
    const char* f = reinterpret_cast<const char*>(&b[44]);
    // strnlen stops at the first zero byte or after 63 bytes, so the name stays bounded even if
    // the stored bytes have no terminator.
    s.fontFamily.assign(f, strnlen(f, kStateFontBytes - 1));
    // An empty name gets the same default as a new ChartStyle.
    if (s.fontFamily.empty()) s.fontFamily = "Arial";
    return s;
}

} // namespace gui::chart

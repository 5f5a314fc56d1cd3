#pragma once
// Presentation state of a QcpChart as the block the workspace file stores (a 32-bit byte
// count followed by these bytes). Everything else a chart shows (data, titles, scales,
// series styles, annotations) is restored by the graph model itself.
//
// Layout, little-endian, fixed size per version:
//   offset  size  field
//        0     4  tag 0x50435154 ("TQCP")
//        4     4  version, 1
//        8     4  size of the whole block in bytes, 108 for version 1
//       12     4  desk colour 0x00RRGGBB (around the plotting areas)
//       16     4  plotting-area background colour
//       20     4  text and axis colour
//       24     4  grid colour
//       28     4  flags: 1 vertical grid lines, 2 horizontal grid lines, 4 legend shown,
//                 8 annotations shown, 16 zoom allowed, 32 printing allowed, 64 export
//                 allowed, 128 customisation allowed
//       32     4  font size in tenths of a point
//       36     4  annotation text size in percent of the font size
//       40     4  series line width in tenths of a pixel
//       44    64  font family, UTF-8, zero-padded (at most 63 bytes used)
// A block of another tag, version or size is ignored as a whole.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gui::chart {

struct ChartStyle {
    uint32_t deskColour = 0xFFFFFF;
    uint32_t plotColour = 0xFFFFFF;
    uint32_t textColour = 0x000000;
    uint32_t gridColour = 0xC8C8C8;
    bool gridX = true, gridY = true;
    bool legend = true;
    bool annotations = true;
    bool allowZoom = true, allowPrint = true, allowExport = true, allowCustomise = true;
    int fontTenths = 90;
    int annotationPercent = 100;
    int lineWidthTenths = 10;
    std::string fontFamily = "Arial";
    bool operator==(const ChartStyle&) const = default;
};

constexpr uint32_t kStateTag = 0x50435154;
constexpr uint32_t kStateVersion = 1;
constexpr std::size_t kStateSize = 108;
constexpr std::size_t kStateFontBytes = 64;

std::vector<uint8_t> EncodeChartStyle(const ChartStyle& style);
// Nothing for a block of another tag, version or size.
std::optional<ChartStyle> DecodeChartStyle(std::span<const uint8_t> block);

} // namespace gui::chart

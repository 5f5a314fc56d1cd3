#pragma once
// Quality-control flags in the graphs: which flags a contour shows over its colours (saved with
// the graph, after the chart's own state block), the overlay's flags from a run's results, and
// the flags of a time series.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qartod/run.h"

namespace graphs {

struct QcOverlayChoice {
    enum Mode { None = 0, Aggregate = 1, Test = 2 };
    int mode = None;
    std::string variable = "speed";
    std::string test;            // with Test
    std::string configuration;   // the configuration (JSON) the flags come from
    bool operator==(const QcOverlayChoice&) const = default;
};

// Appended to a chart state block: payload (u32 version 1, u32 mode, then variable, test and
// configuration as u32 byte count + UTF-8), u32 payload size, u32 tag "QCOV". A block without
// the tag (written before overlays existed) carries no choice.
void AppendQcOverlay(std::vector<uint8_t>& block, const QcOverlayChoice& choice);
// Takes an appended choice off the block; a block without one gives the default (no overlay).
QcOverlayChoice TakeQcOverlay(std::vector<uint8_t>& block);

// The flags a choice shows: cells x points, cell-major (per-beam variables: the worst beam;
// variables on time alone: the same flag in every cell). Empty when the results do not hold
// them or do not fit the store (`points` x `cells`). `legend` names them.
std::vector<uint8_t> OverlayFlags(const qartod::Results& results, const QcOverlayChoice& choice, std::size_t points,
                                  unsigned cells, std::string& legend);

// Aggregate flags of the variable that holds a store series, at one cell (all points), or an
// empty span when no variable of the results holds it.
std::span<const uint8_t> SeriesFlags(const qartod::Results& results, int seriesNumber, unsigned cell);

} // namespace graphs

// Run input from a loaded document.
#include "qartod/document_input.h"

#include <algorithm>
#include <span>

#include "qartod/signal_tests.h"

namespace qartod {

RunInput InputOf(app::CContTSDoc& doc) {
    RunInput in;
    in.store = &doc.TimeSeries();
    in.checksumErrors = doc.FileInfo().profileInfo.checksumErrors;
    // Processed files record how many pings of each cell the screening kept.
    const unsigned cells = doc.TimeSeries().Cells();
    const std::size_t points = doc.TimeSeries().Count();
    const std::size_t counted = static_cast<std::size_t>(cells) * points;
    if (doc.IsProcessed() && counted > 0 && doc.KeptPings().size() >= counted && doc.CellPings().size() >= counted) {
        in.percentGood.resize(counted);
        KeptShare(std::span<const uint32_t>(doc.KeptPings().data(), counted),
                  std::span<const uint32_t>(doc.CellPings().data(), counted), cells, points, in.percentGood);
    }
    const files::CPdConf& conf = doc.FileInfo().conf;
    if (conf.Beams() == 4 && doc.TimeSeries().Beams() == 4) {
        // Q12 matrix, beams x beams row by row: rows 3 and 4 are the two vertical estimates.
        const auto matrix = conf.MatrixQ12();
        const bool any = std::any_of(matrix.begin() + 8, matrix.end(), [](int16_t v) { return v != 0; });
        if (any) {
            in.fourBeamMatrix = true;
            for (int j = 0; j < 4; ++j) {
                in.zRow1[j] = matrix[8 + j] / 4096.0;
                in.zRow2[j] = matrix[12 + j] / 4096.0;
            }
        }
    }
    return in;
}

} // namespace qartod

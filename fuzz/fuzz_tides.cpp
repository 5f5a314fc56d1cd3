// A plan file loaded as a document and its velocities and pressure through the tidal analysis,
// as `tidalis tides` and the Tidal Analysis dialog run it: the fit, the prediction and residual
// at the store's points, the depth averages. The input's last byte chooses the view settings (as
// for the loader), the byte before it the analysis options (constituents chosen by the record
// or a fixed list, Rayleigh factor, trend, pressure).
#include <cmath>
#include <cstdlib>

#include "app/cont_ts_doc.h"
#include "fuzz_support.h"
#include "tides/analysis.h"
#include "tides/constituents.h"
#include "tides/store_series.h"

namespace {

struct Choice {
    tides::AnalysisOptions options;
    bool pressure = false;
};

Choice choiceOf(const uint8_t* data, size_t size) {
    Choice c;
    const unsigned bits = size >= 2 ? data[size - 2] : 0;
    static const char* kLists[] = {"M2,S2,K1,O1", "M2,M4,M6,MS4", "MSF,MM,M2"};
    if (bits & 3) {
        std::string error;
        if (auto list = tides::ParseConstituents(kLists[(bits & 3) - 1], error)) c.options.constituents = *list;
    }
    static const double kRayleigh[] = {1.0, 0.5, 2.0, 0.0};
    c.options.rayleigh = kRayleigh[(bits >> 2) & 3];
    c.options.trend = bits & 16;
    c.pressure = bits & 32;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const auto plan = fuzz::WriteInput("input_A0.prf", fuzz::PrepareRecords(data, size));
    app::CContTSDoc doc;
    doc.ViewSettings() = fuzz::ViewSettingsOf(data, size);
    files::CSystemTime first, last, start, stop;
    if (!doc.Load(plan.string(), first, last, start, stop, {})) return 0;
    const app::CGraphData& store = doc.TimeSeries();

    std::string error;
    const auto cells = tides::ParseCellList("", store.Cells(), error);
    if (!cells) std::abort();  // every cell is always a valid choice
    (void)tides::DepthAverages(store, *cells);

    const Choice choice = choiceOf(data, size);
    const tides::AnalysisInput input = tides::InputFromStore(store, *cells, choice.pressure);
    tides::Analysis analysis;
    if (!tides::Analyse(input, choice.options, analysis, error)) return 0;
    if (!std::isfinite(analysis.spanHours) || !(analysis.intervalHours > 0)) std::abort();
    const tides::TideSeries series = tides::PredictAtStore(analysis, store);
    (void)series;
    return 0;
}

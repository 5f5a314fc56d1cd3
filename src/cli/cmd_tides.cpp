// tidalis tides: harmonic analysis of the currents (and pressure) of a plan or processed file:
// constituents per cell with their ellipses, intervals and signal-to-noise ratios, and
// optionally the tidal prediction and the residual as CSV.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/profile_data.h"
#include "cli/command_registry.h"
#include "cli/document_load.h"
#include "export/raw_export.h"
#include "tides/analysis.h"
#include "tides/constituents.h"
#include "tides/report.h"
#include "tides/store_series.h"

namespace {

// "auto" lets the analysis choose constituents by the Rayleigh criterion; predict and residual are
// output paths, and an empty path means that file is not written.
struct Options {
    std::string file;
    std::string cells;
    std::string constituents = "auto";
    double rayleigh = 1.0;
    bool trend = false;
    cli::ViewOptions view;
    std::string format = "csv";
    std::string predict, residual;
};

// Rounded for the JSON: enough digits for the measurement, none of the noise.
double rounded(double v, int decimals) {
    // Scales by 10 to the power of decimals, rounds, then scales back: rounded(12.3456789, 3)
    // rounds 12345.6789 to 12346 and returns 12.346.
    const double s = std::pow(10.0, decimals);
    return std::round(v * s) / s;
}

// Built only after Analyse has succeeded; start and end are the times of the store's first and
// last points.
nlohmann::ordered_json resultsJson(const Options& o, const tides::Analysis& a, const app::CGraphData& store) {
    const auto& table = tides::Constituents();
    nlohmann::ordered_json j;
    j["file"] = o.file;
    j["start"] = app::SystemTimeFromStoreMs(store.TimeMs(0)).ToIso8601(true);
    j["end"] = app::SystemTimeFromStoreMs(store.TimeMs(store.Count() - 1)).ToIso8601(true);
    j["span_hours"] = rounded(a.spanHours, 3);
    j["interval_hours"] = rounded(a.intervalHours, 5);
    j["selection"] = o.constituents == "auto" ? "rayleigh" : "list";
    j["rayleigh"] = o.rayleigh;
    j["trend"] = a.trend;
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    // a.constituents holds indices into the constituent table, and each fitted cell's constituents
    // are in the same order, which the loop at 516 relies on.
    for (int k : a.constituents) names.push_back(table[static_cast<size_t>(k)].name);
    j["constituent_names"] = names;
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    // A cell that was not fitted gets only its number, distance, point count and reason, and none
    // of the fit fields.
    for (const tides::CellFit& f : a.cells) {
        nlohmann::ordered_json c;
        c["cell"] = f.cell;
        c["distance"] = rounded(f.distance, 3);
        c["points"] = f.points;
        if (!f.fitted) {
            c["fitted"] = false;
            c["reason"] = f.reason;
            cells.push_back(std::move(c));
            continue;
        }
        c["variance_explained"] = rounded(f.varianceExplained, 5);
        c["mean_east"] = rounded(f.meanEast, 5);
        c["mean_north"] = rounded(f.meanNorth, 5);
        // Trend fields appear only when the trend was fitted, so consumers must treat them as
        // optional.
        if (a.trend) {
            c["trend_east_per_day"] = rounded(f.trendEast, 7);
            c["trend_north_per_day"] = rounded(f.trendNorth, 7);
        }
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (size_t k = 0; k < a.constituents.size(); ++k) {
            const tides::Constituent& con = table[static_cast<size_t>(a.constituents[k])];
            const tides::CurrentConstituent& r = f.constituents[k];
            nlohmann::ordered_json e;
            e["name"] = con.name;
            e["frequency"] = rounded(con.frequency, 8);
            e["major"] = rounded(r.ellipse.major, 5);
            e["minor"] = rounded(r.ellipse.minor, 5);
            e["inclination"] = rounded(r.ellipse.inclination, 2);
            e["phase"] = rounded(r.ellipse.phase, 2);
            e["major_ci"] = rounded(r.majorCi, 5);
            e["minor_ci"] = rounded(r.minorCi, 5);
            e["inclination_ci"] = rounded(r.inclinationCi, 2);
            e["phase_ci"] = rounded(r.phaseCi, 2);
            e["snr"] = rounded(r.snr, 2);
            e["east"] = {{"amplitude", rounded(r.east.amplitude, 5)}, {"phase", rounded(r.east.phase, 2)},
                         {"amplitude_ci", rounded(r.east.amplitudeCi, 5)}, {"phase_ci", rounded(r.east.phaseCi, 2)}};
            e["north"] = {{"amplitude", rounded(r.north.amplitude, 5)}, {"phase", rounded(r.north.phase, 2)},
                          {"amplitude_ci", rounded(r.north.amplitudeCi, 5)},
                          {"phase_ci", rounded(r.north.phaseCi, 2)}};
            list.push_back(std::move(e));
        }
        c["constituents"] = std::move(list);
        cells.push_back(std::move(c));
    }
    j["cells"] = std::move(cells);
    // "pressure" is null when there was no pressure fit, for example when the pressure series
    // never changes.
    const tides::PressureFit& pf = a.pressure;
    if (pf.fitted) {
        nlohmann::ordered_json p;
        p["points"] = pf.points;
        p["mean"] = rounded(pf.mean, 5);
        if (a.trend) p["trend_per_day"] = rounded(pf.trend, 7);
        p["variance_explained"] = rounded(pf.varianceExplained, 5);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (size_t k = 0; k < a.constituents.size(); ++k) {
            const tides::ScalarConstituent& r = pf.constituents[k];
            list.push_back({{"name", table[static_cast<size_t>(a.constituents[k])].name},
                            {"frequency", rounded(table[static_cast<size_t>(a.constituents[k])].frequency, 8)},
                            {"amplitude", rounded(r.amplitude, 5)},
                            {"phase", rounded(r.phase, 2)},
                            {"amplitude_ci", rounded(r.amplitudeCi, 5)},
                            {"phase_ci", rounded(r.phaseCi, 2)},
                            {"snr", rounded(r.snr, 2)}});
        }
        p["constituents"] = std::move(list);
        j["pressure"] = std::move(p);
    } else {
        j["pressure"] = nullptr;
    }
    return j;
}

// Writes `text` to `path` under a temporary name, renamed when complete.
bool writeFile(const std::string& path, const std::string& text) {
    exporting::ExportTextFile f;
    // If Create or Close fails, the error comes from the file's error code, or from EIO when that
    // code is zero.
    if (f.Create(path)) {
        f.buffer() = text;
        if (f.Close()) return true;
    }
    std::fprintf(stderr, "tidalis tides: %s: cannot be written (%s)\n", path.c_str(),
                 std::strerror(f.Error() ? f.Error() : EIO));
    return false;
}

int runTides(const Options& o) {
    // !(x > 0) also rejects NaN, because every comparison with NaN is false, and std::isfinite
    // rejects infinity.
    if (!(o.rayleigh > 0) || !std::isfinite(o.rayleigh)) {
        std::fprintf(stderr, "tidalis tides: --rayleigh must be a positive number\n");
        return 2;
    }
    tides::AnalysisOptions options;
    options.rayleigh = o.rayleigh;
    options.trend = o.trend;
    // With "auto", options.constituents is left untouched and the analysis picks them itself.
    if (o.constituents != "auto") {
        std::string error;
        auto list = tides::ParseConstituents(o.constituents, error);
        if (!list) {
            std::fprintf(stderr, "tidalis tides: --constituents: %s (auto or names such as M2,S2,K1,O1)\n",
                         error.c_str());
            return 2;
        }
        options.constituents = std::move(*list);
    }

    // Gaps load as missing points, never as repeated values.
    cli::ViewOptions view = o.view;
    // Forces gaps on whatever the view options asked, so that the fit does not see repeated values
    // as data.
    view.gaps = true;
    cli::LoadedDocument loaded;
    if (const int status = cli::loadDocument("tides", o.file, view, loaded)) return status;
    const app::CGraphData& store = loaded.doc->TimeSeries();
    std::string error;
    // The cell list is checked against the loaded file's cell count, so it can only be parsed
    // after loading.
    const auto cells = tides::ParseCellList(o.cells, store.Cells(), error);
    if (!cells) {
        std::fprintf(stderr, "tidalis tides: --cells: %s\n", error.c_str());
        return 2;
    }
    // A pressure series that never changes comes from an instrument without the sensor.
    bool pressure = false;
    {
        // Stops at the first value that differs from the first one; an empty series or a single
        // point leaves pressure false.
        const auto p = store.Series(app::series::Pressure).values;
        for (size_t i = 1; i < p.size() && !pressure; ++i) pressure = p[i] != p[0];
    }
    const tides::AnalysisInput input = tides::InputFromStore(store, *cells, pressure);
    tides::Analysis analysis;
    // An analysis failure exits with 1 and writes nothing, including the prediction files.
    if (!tides::Analyse(input, options, analysis, error)) {
        std::fprintf(stderr, "tidalis tides: %s: %s\n", o.file.c_str(), error.c_str());
        return 1;
    }

    // The prediction is computed once and shared by both files; the last argument of SeriesCsv
    // selects the residual instead of the prediction.
    if (!o.predict.empty() || !o.residual.empty()) {
        const tides::TideSeries series = tides::PredictAtStore(analysis, store);
        // A failed prediction file returns before the residual file and the results are written.
        if (!o.predict.empty() && !writeFile(o.predict, tides::SeriesCsv(analysis, series, store, false))) return 1;
        if (!o.residual.empty() && !writeFile(o.residual, tides::SeriesCsv(analysis, series, store, true)))
            return 1;
    }
    if (o.format == "json") {
        std::printf("%s\n", resultsJson(o, analysis, store).dump(1).c_str());
    } else {
        // Without --format json the results table is printed with commas between fields.
        std::fputs(tides::ResultsTable(analysis, ',').c_str(), stdout);
    }
    // Cells that were not fitted still appear in the results; these lines on stderr give the
    // reasons after the output.
    for (const tides::CellFit& f : analysis.cells)
        if (!f.fitted) std::fprintf(stderr, "tidalis tides: cell %u not analysed: %s\n", f.cell, f.reason.c_str());
    // Flushed before std::ferror so a write error on stdout turns into exit status 1.
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}

// The shared Options outlives the parse because the returned callable runs runTides with the
// values CLI11 stored.
const cli::CommandRegistrar registrar("tides", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "tides",
        "Harmonic analysis of the east and north velocities of every cell (and of the pressure) of a plan file\n"
        "(.prf) or processed file (.wpb): amplitude and Greenwich phase of each constituent, the current ellipse\n"
        "(major, minor negative when turning clockwise, inclination anticlockwise from east, phase), 95 % intervals\n"
        "and signal-to-noise ratios. Missing and screened-out values are left out of the fit.");
    auto o = std::make_shared<Options>();
    cmd->add_option("file", o->file, "plan file (.prf) or processed file (.wpb)")->required();
    cmd->add_option("--cells", o->cells, "0-based cells to analyse, e.g. 0-9,12 (default: all)");
    cmd->add_option("--constituents", o->constituents,
                    "auto (chosen by the Rayleigh criterion for the record's length) or names, e.g. M2,S2,K1,O1");
    cmd->add_option("--rayleigh", o->rayleigh, "Rayleigh factor of the automatic choice (default 1)");
    cmd->add_flag("--trend", o->trend, "fit a linear trend besides the mean");
    cli::addViewOptions(cmd, o->view);
    cmd->add_option("--format", o->format, "csv or json")->check(CLI::IsMember({"csv", "json"}));
    cmd->add_option("--predict", o->predict, "write the tidal prediction at every point to this CSV file");
    cmd->add_option("--residual", o->residual, "write the residual (data minus tide) to this CSV file");
    return [o]() { return runTides(*o); };
});

} // namespace

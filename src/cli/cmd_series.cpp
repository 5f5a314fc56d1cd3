// tidalis series: loads a plan or processed file as the program does and prints the document's
// time-series store, one row per display point.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/graph_data.h"
#include "app/profile_data.h"
#include "cli/cli_util.h"
#include "cli/document_load.h"
#include "cli/command_registry.h"
#include "files/system_time.h"
#include "tides/store_series.h"

namespace {

// Pairs a store series number with the text used to select it on the command line, as the CSV
// column header and as the JSON key.
struct SeriesName {
    int number;
    const char* name;
};

// Names of the store's series, by number.
constexpr SeriesName kSeriesNames[] = {
    {0, "speed"},
    {1, "direction"},
    {2, "east"},
    {3, "north"},
    {4, "up"},
    {5, "x"},
    {6, "y"},
    {7, "z"},
    {8, "velocity_beam1"},
    {9, "velocity_beam2"},
    {10, "velocity_beam3"},
    {11, "velocity_beam4"},
    {12, "snr_beam1"},
    {13, "snr_beam2"},
    {14, "snr_beam3"},
    {15, "snr_beam4"},
    {16, "snr_average"},
    {17, "amplitude_beam1"},
    {18, "amplitude_beam2"},
    {19, "amplitude_beam3"},
    {20, "amplitude_beam4"},
    {21, "amplitude_average"},
    {22, "correlation_beam1"},
    {23, "correlation_beam2"},
    {24, "correlation_beam3"},
    {25, "correlation_beam4"},
    {26, "correlation_average"},
    {27, "pressure"},
    {28, "temperature"},
    {29, "sound_speed"},
    {30, "heading"},
    {31, "pitch"},
    {32, "roll"},
    {33, "analog1"},
    {34, "analog2"},
    {35, "battery"},
    {36, "status"},
    {37, "error"},
    {41, "status_category1"},
    {42, "status_category2"},
    {43, "status_category3"},
    {44, "status_category4"},
    {46, "ensemble_counter"},
};

// Linear search of kSeriesNames that returns nullptr for any number without an entry, so 38, 39,
// 40 and 45 give nullptr and parseSeriesList reports them as unknown.
const char* seriesName(int number) {
    for (const auto& s : kSeriesNames)
        if (s.number == number) return s.name;
    return nullptr;
}

// A comma-separated list of series numbers or names; nullopt (after a message) on a bad item.
std::optional<std::vector<int>> parseSeriesList(const std::string& list) {
    std::vector<int> out;
    // Items are lowercased before matching, so "Speed" and "SPEED" both select series 0, while the
    // error message quotes the item as typed.
    for (const std::string& raw : cli::split(list, ',')) {
        const std::string item = cli::lower(raw);
        int number = -1;
        // When cli::parseInt yields a value in 0..MaxNumber, the item counts only if that number
        // has a name; any other item is compared against the names.
        if (auto n = cli::parseInt(item, 0, app::series::MaxNumber)) {
            if (seriesName(static_cast<int>(*n))) number = static_cast<int>(*n);
        } else {
            for (const auto& s : kSeriesNames)
                if (item == s.name) number = s.number;
        }
        // The number is still -1 when neither the numeric nor the name lookup matched, and one bad
        // item rejects the whole list.
        if (number < 0) {
            std::fprintf(stderr, "tidalis series: unknown series \"%s\" (numbers 0-37, 41-44, 46 or names such as "
                                 "speed, direction, pressure)\n",
                         raw.c_str());
            return std::nullopt;
        }
        // Duplicates are kept: "speed,0" prints two speed columns in CSV, and in JSON the second
        // write to the same key replaces the first.
        out.push_back(number);
    }
    return out;
}

// Shortest text that reads back as the same float.
std::string floatText(float v) {
    // The float overload of std::to_chars writes the shortest text that reads back as the same
    // float, and 32 bytes hold any of them; if it still fails, "nan" is printed.
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

// Filled by CLI11 while the command line is parsed and read only by runSeries; the empty
// seriesList and cells mean the defaults described in the option help.
struct Options {
    std::string file;
    std::string seriesList;
    int cell = 0;
    cli::ViewOptions view;
    std::string format = "csv";
    bool stats = false;
    bool depthAverage = false;
    std::string cells;   // cells of the depth average
};

// Depth averages stand in for the per-cell velocity series.
struct DepthSeries {
    // Holds the averages computed in runSeries, and it stays empty unless --depth-average is
    // given.
    tides::DepthAverage average;
    // Maps the four velocity series to their depth-averaged vectors; every other number gives
    // nullptr, so value() falls back to the store's per-cell data for those.
    const std::vector<float>* Of(int number) const {
        switch (number) {
        case app::series::Speed: return &average.speed;
        case app::series::Direction: return &average.direction;
        case app::series::East: return &average.east;
        case app::series::North: return &average.north;
        default: return nullptr;
        }
    }
};

// Checks the options that need no file, loads the document, checks --cell against the file,
// optionally computes depth averages, then prints; it returns 2 for bad options, the loader's
// status if loading fails, and 1 when stdout reports an error.
int runSeries(const Options& o) {
    std::vector<int> numbers;
    // With --depth-average and no --series, only the four averaged series are printed; without
    // either option every named series is printed.
    if (o.seriesList.empty() && o.depthAverage) {
        numbers = {app::series::Speed, app::series::Direction, app::series::East, app::series::North};
    } else if (o.seriesList.empty()) {
        for (const auto& s : kSeriesNames) numbers.push_back(s.number);
    } else {
        auto list = parseSeriesList(o.seriesList);
        if (!list) return 2;
        numbers = *list;
    }
    // --cells selects the cells of the depth average only; a single cell is chosen with --cell.
    if (!o.cells.empty() && !o.depthAverage) {
        std::fprintf(stderr, "tidalis series: --cells goes with --depth-average (one cell: --cell N)\n");
        return 2;
    }
    // Series that are not per-cell (pressure, heading and the like) are allowed with
    // --depth-average and are read from the store as usual.
    if (o.depthAverage)
        for (int n : numbers)
            if (app::IsCellSeries(n) && n != app::series::Speed && n != app::series::Direction &&
                n != app::series::East && n != app::series::North) {
                std::fprintf(stderr, "tidalis series: --depth-average gives speed, direction, east and north; "
                                     "\"%s\" has no depth average\n", seriesName(n));
                return 2;
            }
    // Checked before the cast at the range test, where a negative cell would otherwise turn into a
    // huge unsigned value.
    if (o.cell < 0) {
        std::fprintf(stderr, "tidalis series: --cell must not be negative\n");
        return 2;
    }

    cli::LoadedDocument loaded;
    if (const int status = cli::loadDocument("series", o.file, o.view, loaded)) return status;
    app::CContTSDoc* doc = loaded.doc;
    const app::CGraphData& store = doc->TimeSeries();
    // --cell is checked even with --depth-average, because series that have no depth average are
    // still read at this cell.
    if (static_cast<unsigned>(o.cell) >= store.Cells()) {
        std::fprintf(stderr, "tidalis series: --cell %d is out of range (the file has %u cells)\n", o.cell,
                     store.Cells());
        return 2;
    }
    const unsigned cell = static_cast<unsigned>(o.cell);
    const size_t count = store.Count();
    DepthSeries depth;
    if (o.depthAverage) {
        std::string error;
        // The help text gives all cells as the default for an empty --cells.
        const auto cells = tides::ParseCellList(o.cells, store.Cells(), error);
        if (!cells) {
            std::fprintf(stderr, "tidalis series: --cells: %s\n", error.c_str());
            return 2;
        }
        depth.average = tides::DepthAverages(store, *cells);
    }
    // For each series and point, uses the depth-averaged vector when one exists for that series,
    // otherwise the store's value for the chosen cell.
    auto value = [&](int n, size_t p) {
        const std::vector<float>* d = o.depthAverage ? depth.Of(n) : nullptr;
        return d ? (*d)[p] : store.Value(n, cell, p);
    };

    if (o.format == "json") {
        nlohmann::ordered_json j;
        j["file"] = o.file;
        j["document"] = doc->GetTitle();
        if (o.depthAverage) j["depthAverage"] = true;
        else j["cell"] = cell;
        j["cells"] = store.Cells();
        j["averagingInterval"] = store.AveragingIntervalSeconds();
        j["points"] = count;
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (size_t p = 0; p < count; ++p) {
            nlohmann::ordered_json row;
            row["time"] = app::SystemTimeFromStoreMs(store.TimeMs(p)).ToIso8601(true);
            for (int n : numbers) {
                const float v = value(n, p);
                // The float goes through its shortest text and back to double so the JSON shows
                // 0.1 rather than the double expansion 0.10000000149011612 of 0.1f.
                row[seriesName(n)] = std::strtod(floatText(v).c_str(), nullptr);
            }
            rows.push_back(std::move(row));
        }
        j["rows"] = std::move(rows);
        // dump(1) indents nested levels by one space.
        std::printf("%s\n", j.dump(1).c_str());
    } else {
        std::string line = "time";
        // The header row lists "time" and then the names in the order requested, which is also the
        // column order of every data row.
        for (int n : numbers) line += std::string(",") + seriesName(n);
        std::printf("%s\n", line.c_str());
        for (size_t p = 0; p < count; ++p) {
            line = app::SystemTimeFromStoreMs(store.TimeMs(p)).ToIso8601(true);
            for (int n : numbers) line += "," + floatText(value(n, p));
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
        }
    }
    // The flush pushes buffered output out before std::ferror is checked, so a failed write
    // changes the exit status.
    std::fflush(stdout);

    if (o.stats) {
        // The load statistics go to stderr, so the CSV or JSON on stdout stays readable by other
        // programs.
        const files::CDataInfo& info = doc->FileInfo().profileInfo;
        std::fprintf(stderr, "valid: %d\nchecksum_errors: %d\ntime_gaps: %d\nexpected_samples: %d\n",
                     info.validMeasurements, info.checksumErrors, info.timeGaps, info.expectedSamples);
    }
    return std::ferror(stdout) ? 1 : 0;
}

// Options sits in a shared_ptr because CLI11 writes into its fields during parsing, and the
// returned callable, which runs later, must still see them.
const cli::CommandRegistrar registrar("series", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "series",
        "Load a plan file (.prf) or processed file (.wpb) and print its time series, one row per display point.\n"
        "Series names: speed, direction, east, north, up, x, y, z, velocity_beam1..4, snr_beam1..4, snr_average,\n"
        "  amplitude_beam1..4, amplitude_average, correlation_beam1..4, correlation_average, pressure,\n"
        "  temperature, sound_speed, heading, pitch, roll, analog1, analog2, battery, status, error,\n"
        "  status_category1..4, ensemble_counter (or their numbers 0-37, 41-44, 46). Missing values: -99999.");
    auto o = std::make_shared<Options>();
    cmd->add_option("file", o->file, "plan file (.prf) or processed file (.wpb)")->required();
    cmd->add_option("--series", o->seriesList, "comma-separated series names or numbers (default: all)");
    cmd->add_option("--cell", o->cell, "0-based cell of the per-cell series (default 0)");
    cli::addViewOptions(cmd, o->view);
    // CLI11 rejects any other format, so runSeries treats everything that is not "json" as CSV.
    cmd->add_option("--format", o->format, "csv or json")->check(CLI::IsMember({"csv", "json"}));
    cmd->add_flag("--stats", o->stats, "print the load statistics on stderr");
    cmd->add_flag("--depth-average", o->depthAverage,
                  "speed, direction, east and north averaged over the cells with values at each point");
    cmd->add_option("--cells", o->cells, "cells of --depth-average, e.g. 0-9,12 (default: all)");
    return [o]() { return runSeries(*o); };
});

} // namespace

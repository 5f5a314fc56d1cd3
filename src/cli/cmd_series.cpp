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
#include "cli/command_registry.h"
#include "files/system_time.h"

namespace {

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

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

const char* seriesName(int number) {
    for (const auto& s : kSeriesNames)
        if (s.number == number) return s.name;
    return nullptr;
}

std::optional<long long> parseInt(const std::string& s, long long lo, long long hi) {
    long long v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (s.empty() || ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
    return v;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

// A comma-separated list of series numbers or names; nullopt (after a message) on a bad item.
std::optional<std::vector<int>> parseSeriesList(const std::string& list) {
    std::vector<int> out;
    for (const std::string& raw : split(list, ',')) {
        const std::string item = lower(raw);
        int number = -1;
        if (auto n = parseInt(item, 0, app::series::MaxNumber)) {
            if (seriesName(static_cast<int>(*n))) number = static_cast<int>(*n);
        } else {
            for (const auto& s : kSeriesNames)
                if (item == s.name) number = s.number;
        }
        if (number < 0) {
            std::fprintf(stderr, "tidalis series: unknown series \"%s\" (numbers 0-37, 41-44, 46 or names such as "
                                 "speed, direction, pressure)\n",
                         raw.c_str());
            return std::nullopt;
        }
        out.push_back(number);
    }
    return out;
}

// Sets the averaging of the view settings; false on a malformed value.
bool applyAverage(const std::string& text, app::CViewSettings& vs) {
    const std::vector<std::string> parts = split(lower(text), ':');
    if (parts.size() == 1 && parts[0] == "hourly") {
        vs.averagingMode = app::CViewSettings::Hourly;
        return true;
    }
    if (parts.size() == 1 && parts[0] == "daily") {
        vs.averagingMode = app::CViewSettings::Daily;
        return true;
    }
    if (parts.size() == 2 && parts[0] == "samples") {
        auto n = parseInt(parts[1], 1, 1000000);
        if (!n) return false;
        vs.averagingMode = app::CViewSettings::AverageSamples;
        vs.samples = static_cast<int32_t>(*n);
        return true;
    }
    if (parts.size() == 4 && parts[0] == "hms") {
        auto h = parseInt(parts[1], 0, 100000), m = parseInt(parts[2], 0, 59), s = parseInt(parts[3], 0, 59);
        if (!h || !m || !s) return false;
        vs.averagingMode = app::CViewSettings::AverageHms;
        vs.hours = static_cast<int32_t>(*h);
        vs.minutes = static_cast<int32_t>(*m);
        vs.seconds = static_cast<int32_t>(*s);
        return true;
    }
    return false;
}

// Shortest text that reads back as the same float.
std::string floatText(float v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

struct Options {
    std::string file;
    std::string seriesList;
    int cell = 0;
    std::string average;
    bool gaps = false;
    std::string from, to;
    std::optional<double> compassOffset;
    std::optional<double> mountingDepth;
    bool depthAxis = false;
    bool downLooking = false;
    std::string format = "csv";
    bool stats = false;
};

// Sets the view settings of every document the load creates, before it loads.
class SeriesHost : public app::IApplicationHost {
public:
    SeriesHost(app::CVeskerGUIApp& application, const app::CViewSettings& settings, std::optional<double> compass)
        : app_(application), settings_(settings), compass_(compass) {}
    bool OnDocumentCreated(app::CContTSDoc& doc) override {
        doc.ViewSettings() = settings_;
        if (compass_ && app_.Workspace()) app_.Workspace()->ProcParam().compassOffset = *compass_;
        return true;
    }

private:
    app::CVeskerGUIApp& app_;
    app::CViewSettings settings_;
    std::optional<double> compass_;
};

// Takes exactly the file named on the command line (a processed name stands for its plan file).
// Absolute, lexically normal, lower-cased: "./x_A0.prf" and "x_A0.prf" name the same file.
std::string normalised(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return lower((ec ? std::filesystem::path(path) : abs).lexically_normal().string());
}

class ExactChooser : public app::ILoadChooser {
public:
    ExactChooser(const files::CSystemTime& start, const files::CSystemTime& stop) : inner_(start, stop) {}
    std::optional<app::LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string& preselect) override {
        auto choice = inner_.ChooseLoad(list, preselect);
        if (!choice || normalised(choice->path) != normalised(preselect)) {
            missed = true;
            return std::nullopt;
        }
        return choice;
    }
    bool missed = false;

private:
    app::PreselectLoadChooser inner_;
};

int runSeries(const Options& o) {
    const std::string ext = lower(std::filesystem::path(o.file).extension().string());
    if (ext != ".prf" && ext != ".wpb") {
        std::fprintf(stderr, "tidalis series: %s: expected a plan file (.prf) or a processed file (.wpb)\n",
                     o.file.c_str());
        return 2;
    }
    const bool processed = ext == ".wpb";

    std::vector<int> numbers;
    if (o.seriesList.empty()) {
        for (const auto& s : kSeriesNames) numbers.push_back(s.number);
    } else {
        auto list = parseSeriesList(o.seriesList);
        if (!list) return 2;
        numbers = *list;
    }
    if (o.cell < 0) {
        std::fprintf(stderr, "tidalis series: --cell must not be negative\n");
        return 2;
    }

    app::CViewSettings vs;
    if (!o.average.empty() && !applyAverage(o.average, vs)) {
        std::fprintf(stderr, "tidalis series: --average takes samples:N, hourly, daily or hms:H:M:S, got \"%s\"\n",
                     o.average.c_str());
        return 2;
    }
    vs.showDataGaps = o.gaps ? 1 : 0;
    vs.depthAxis = o.depthAxis ? 1 : 0;
    vs.downLooking = o.downLooking ? 1 : 0;
    if (o.mountingDepth) {
        if (*o.mountingDepth < 0) {
            std::fprintf(stderr, "tidalis series: --mounting-depth must not be negative\n");
            return 2;
        }
        vs.mountingDepth = *o.mountingDepth;
    }

    files::CSystemTime from, to;
    if (!cli::parseTimeOption(o.from, "series", "--from", from) || !cli::parseTimeOption(o.to, "series", "--to", to)) return 2;
    if (!from.IsNull() && !to.IsNull() && to <= from) {
        std::fprintf(stderr, "tidalis series: --to must lie after --from\n");
        return 2;
    }

    app::CVeskerGUIApp application;
    SeriesHost host(application, vs, o.compassOffset);
    ExactChooser chooser(from, to);
    application.SetHost(&host);
    application.SetLoadChooser(&chooser);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(o.file, ec);
    const auto result = application.OpenDataFile((ec ? std::filesystem::path(o.file) : absolute).lexically_normal().string());
    if (result != app::CVeskerGUIApp::OpenResult::Loaded) {
        if (chooser.missed)
            std::fprintf(stderr, "tidalis series: %s: the plan file is not among the files of its data set\n",
                         o.file.c_str());
        return 1;
    }

    app::CContTSDoc* doc = processed ? static_cast<app::CContTSDoc*>(application.ProcessedDocument())
                                     : application.RawDocument();
    if (!doc || doc->PointCount() == 0) {
        std::fprintf(stderr, "tidalis series: %s: no %s data loaded\n", o.file.c_str(),
                     processed ? "processed (matching .wpb)" : "plan-file");
        return 1;
    }
    const app::CGraphData& store = doc->TimeSeries();
    if (static_cast<unsigned>(o.cell) >= store.Cells()) {
        std::fprintf(stderr, "tidalis series: --cell %d is out of range (the file has %u cells)\n", o.cell,
                     store.Cells());
        return 2;
    }
    const unsigned cell = static_cast<unsigned>(o.cell);
    const size_t count = store.Count();

    if (o.format == "json") {
        nlohmann::ordered_json j;
        j["file"] = o.file;
        j["document"] = doc->GetTitle();
        j["cell"] = cell;
        j["cells"] = store.Cells();
        j["averagingInterval"] = store.AveragingIntervalSeconds();
        j["points"] = count;
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (size_t p = 0; p < count; ++p) {
            nlohmann::ordered_json row;
            row["time"] = app::SystemTimeFromStoreMs(store.TimeMs(p)).ToIso8601(true);
            for (int n : numbers) {
                const float v = store.Value(n, cell, p);
                row[seriesName(n)] = std::strtod(floatText(v).c_str(), nullptr);
            }
            rows.push_back(std::move(row));
        }
        j["rows"] = std::move(rows);
        std::printf("%s\n", j.dump(1).c_str());
    } else {
        std::string line = "time";
        for (int n : numbers) line += std::string(",") + seriesName(n);
        std::printf("%s\n", line.c_str());
        for (size_t p = 0; p < count; ++p) {
            line = app::SystemTimeFromStoreMs(store.TimeMs(p)).ToIso8601(true);
            for (int n : numbers) line += "," + floatText(store.Value(n, cell, p));
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
        }
    }
    std::fflush(stdout);

    if (o.stats) {
        const files::CDataInfo& info = doc->FileInfo().profileInfo;
        std::fprintf(stderr, "valid: %d\nchecksum_errors: %d\ntime_gaps: %d\nexpected_samples: %d\n",
                     info.validMeasurements, info.checksumErrors, info.timeGaps, info.expectedSamples);
    }
    return std::ferror(stdout) ? 1 : 0;
}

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
    cmd->add_option("--average", o->average, "samples:N, hourly, daily or hms:H:M:S");
    cmd->add_flag("--gaps", o->gaps, "show data gaps instead of repeating the last ensemble");
    cmd->add_option("--from", o->from, "first time of the span (ISO 8601; default: first record)");
    cmd->add_option("--to", o->to, "last time of the span (ISO 8601; default: last record)");
    cmd->add_option("--compass-offset", o->compassOffset, "compass offset in degrees");
    cmd->add_option("--mounting-depth", o->mountingDepth, "mounting depth in metres");
    cmd->add_flag("--depth-axis", o->depthAxis, "cell positions as depth");
    cmd->add_flag("--down-looking", o->downLooking, "the instrument looks down");
    cmd->add_option("--format", o->format, "csv or json")->check(CLI::IsMember({"csv", "json"}));
    cmd->add_flag("--stats", o->stats, "print the load statistics on stderr");
    return [o]() { return runSeries(*o); };
});

} // namespace

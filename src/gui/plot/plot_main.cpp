// tidalis-plot: draws the program's graphs of a data set into picture files, without a display.
// `tidalis plot` runs it with its own arguments. The graphs are the program's graph classes on
// the program's chart, on Qt's offscreen platform.
#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/averaging_text.h"
#include "app/cont_ts_proc_doc.h"
#include "app/graph_data.h"
#include "files/system_time.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "graphs/graph_catalogue.h"
#include "graphs/profile_graph.h"
#include "graphs/workspace_documents.h"
#include "gui/chart/qcp_chart.h"
#include "platform/prompter.h"

namespace {

namespace fs = std::filesystem;

// Prefix of usage() messages and of parseTime's error; the other messages spell it out themselves.
constexpr const char* kUsageErrorPrefix = "tidalis plot: ";

// The raw option strings as CLI11 fills them; run() checks and converts them into a Request. The
// default size is parsed like a given one.
struct Options {
    std::string file;
    std::string graph;
    std::string quantity;
    std::string bands;
    std::string cells;
    std::string times;
    std::string from, to;
    std::string average;
    std::string size = "1200x700";
    std::string out;
};

// A row of a name table: lookup() compares the lowercased item with `name` and returns `number`.
struct Name {
    const char* name;
    int number;
};

// Contour and profile quantities.
constexpr Name kQuantities[] = {
    {"speed", 0},           {"direction", 1},       {"east", 2},          {"north", 3},
    {"up", 4},              {"x", 5},               {"y", 6},             {"z", 7},
    {"velocity_beam1", 8},  {"velocity_beam2", 9},  {"velocity_beam3", 10}, {"velocity_beam4", 11},
    {"snr_beam1", 12},      {"snr_beam2", 13},      {"snr_beam3", 14},    {"snr_beam4", 15},
    {"snr_average", 16},    {"amplitude_beam1", 17}, {"amplitude_beam2", 18}, {"amplitude_beam3", 19},
    {"amplitude_beam4", 20}, {"amplitude_average", 21}, {"correlation_beam1", 22}, {"correlation_beam2", 23},
    {"correlation_beam3", 24}, {"correlation_beam4", 25}, {"correlation_average", 26},
};

// Time-series bands by name (the toolbar's quantities); numbers 0-38 are taken as they are.
constexpr Name kBands[] = {
    {"speed-direction", 0}, {"enu", 1},    {"xyz", 2},    {"beam-velocity", 3}, {"snr", 4},
    {"amplitude", 5},       {"sensors", 7}, {"attitude", 8}, {"analog", 9},       {"status", 10},
    {"system", 11},         {"ensemble-counter", 12}, {"depth-average", 35}, {"depth-average-enu", 36},
    {"residual", 37},       {"tide", 38},
};

std::string lower(std::string s) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127; lowercasing makes
    // extensions and names match in any case, so ".PNG" and "Speed" are accepted.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    // An empty input yields no items, so an omitted option gives an empty list. Otherwise every
    // separator yields a piece, including empty ones: "1,,2" gives "1", "", "2".
    if (s.empty()) return out;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

std::optional<long long> parseInt(const std::string& s, long long lo, long long hi) {
    long long v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // from_chars must consume the whole string and skips no whitespace, so "12x", " 12" and "+12"
    // are rejected, as is an empty item. The bounds are inclusive.
    if (s.empty() || ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
    return v;
}

int usage(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", kUsageErrorPrefix, text.c_str());
    // Exit code 2 marks a usage error; returning it lets callers write `return usage(...)`.
    return 2;
}

std::optional<int> lookup(const std::string& item, const Name* table, std::size_t n, long long maxNumber) {
    // A number is tried first and must lie within 0..maxNumber. Any other item, including a number
    // out of range, is looked up by name, so "40" for a band fails both ways and yields nullopt.
    if (auto v = parseInt(item, 0, maxNumber)) return static_cast<int>(*v);
    const std::string l = lower(item);
    for (std::size_t i = 0; i < n; ++i)
        if (l == table[i].name) return table[i].number;
    return std::nullopt;
}


bool parseTime(const std::string& text, const char* option, files::CSystemTime& out) {
    // Empty text leaves `out` as it was and succeeds, so an omitted --from or --to stays a null
    // time.
    if (text.empty()) return true;
    files::CSystemTime t;
    if (!t.FromIso8601(text) || !t.IsValid()) {
        std::fprintf(stderr, "%s%s takes an ISO 8601 time (2026-03-01T12:00:00[.mmm]), got \"%s\"\n",
                     kUsageErrorPrefix, option, text.c_str());
        return false;
    }
    // `out` is written only once the text has parsed and the time is valid.
    out = t;
    return true;
}

// Everything the command line asked for, checked.
struct Request {
    std::string file;
    // Both flags come from the file's extension; at most one of them is true.
    bool workspace = false;
    bool processed = false;
    std::vector<std::string> kinds;   // contour, timeseries, profile
    int quantity = 0;
    // Tells the default speed apart from an asked quantity, so plotInitialGraphs can pick a
    // quantity that suits each document.
    bool quantityGiven = false;
    std::vector<int> bands;
    // Tells the default bands from asked ones; plotInitialGraphs replaces the default with {7, 8}.
    bool bandsGiven = false;
    std::vector<long long> cells;
    std::vector<files::CSystemTime> times;
    files::CSystemTime from, to;
    app::CViewSettings settings;
    // Set only by --average; plotWorkspace applies the settings to documents only then.
    bool settingsGiven = false;
    int width = 1200, height = 700;
    std::string out;
    // Chosen by the --out extension.
    graphs::PictureFormat format = graphs::PictureFormat::Png;
};

// Sets the view settings of every document a load creates, before it loads. With
// `onlyProcessed` given, only the processed (true) or only the raw (false) document is created:
// a plot of one file would load the other one of the data set for nothing.
class PlotHost : public app::IApplicationHost {
public:
    // `apply` false leaves each document's view settings as they are; without `onlyProcessed`
    // every document is accepted.
    PlotHost(const app::CViewSettings& settings, bool apply, std::optional<bool> onlyProcessed = std::nullopt)
        : settings_(settings), apply_(apply), onlyProcessed_(onlyProcessed) {}
    bool OnDocumentCreated(app::CContTSDoc& doc) override {
        // The document's kind is taken from its dynamic type. For example, with onlyProcessed true
        // a raw document returns false and is refused.
        if (onlyProcessed_ && (dynamic_cast<app::CContTSProcDoc*>(&doc) != nullptr) != *onlyProcessed_) return false;
        // The settings are copied into the document here, before its data is read.
        if (apply_) doc.ViewSettings() = settings_;
        return true;
    }

private:
    app::CViewSettings settings_;
    bool apply_;
    std::optional<bool> onlyProcessed_;
};

// The documents of a workspace file, kept with their graphs until the data is loaded.
class PlotWindows : public graphs::IWorkspaceWindows {
public:
    // Plotting never writes a workspace, so there is nothing to save.
    std::vector<graphs::DocumentGraphs> DocumentsToSave(graphs::ProfileDocKind) override { return {}; }
    bool OpenDocument(graphs::RestoredDocument doc) override {
        // The restored record is kept as it stands and no document is made here; plotWorkspace
        // binds its graphs once the application has loaded the data.
        docs.push_back(std::move(doc));
        return true;
    }
    void DiscardOpenedDocuments() override { docs.clear(); }
    std::vector<graphs::RestoredDocument> docs;
};

std::string timeText(const app::CGraphData& store, std::size_t point) {
    files::CSystemTime t;
    // The store's times are OLE dates; an empty string comes back when one does not convert.
    if (!t.SetOleDate(store.Time(point))) return {};
    return t.ToIso8601(false);
}

// Point of the store nearest a time; -1 outside the loaded span.
long pointOfTime(const app::CGraphData& store, const files::CSystemTime& t) {
    // The span is widened by half an averaging interval at each end. OLE dates count days, so a
    // 600 s interval gives 600/86400/2 ≈ 0.00347 days: a time up to 5 minutes before the first
    // point still maps to point 0.
    const std::size_t n = store.Count();
    if (n == 0) return -1;
    double x = 0;
    if (!t.GetOleDate(x)) return -1;
    const double half = store.AveragingIntervalSeconds() / 86400.0 / 2;
    if (x < store.Time(0) - half || x > store.Time(n - 1) + half) return -1;
    // Times are ascending: nearest by binary search.
    std::size_t lo = 0, hi = n - 1;
    // The search narrows lo and hi to adjacent points. Example: times 0.0, 0.1, 0.2 and x = 0.16
    // give mid = 1, and Time(1) ≤ x sets lo = 1; the loop stops with lo = 1, hi = 2. With one
    // point, lo = hi = 0 and the loop is skipped.
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        (store.Time(mid) <= x ? lo : hi) = mid;
    }
    // The nearer of the two points wins, and a tie goes to lo. In the example, |0.1 − 0.16| = 0.06
    // exceeds |0.2 − 0.16| = 0.04, so the result is point 2.
    return static_cast<long>(std::abs(store.Time(lo) - x) <= std::abs(store.Time(hi) - x) ? lo : hi);
}

// Each call draws one graph on a new chart of the requested size and writes it. Plotter keeps a
// reference to the Request, so it must not outlive that Request.
class Plotter {
public:
    explicit Plotter(const Request& r) : r_(r) {}

    // Writes one picture of a chart; false after a message.
    bool save(gui::chart::QcpChart& chart, const std::string& path) {
        {
            // Opening with Truncate creates or empties the file and reports the system's reason
            // when the path is not writable. The inner scope closes the probe before SavePicture
            // writes the same path.
            QFile probe(QString::fromStdString(path));
            if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                std::fprintf(stderr, "tidalis plot: %s: %s\n", path.c_str(), probe.errorString().toLocal8Bit().constData());
                return false;
            }
        }
        if (!chart.SavePicture(path, r_.format, r_.width, r_.height)) {
            std::fprintf(stderr, "tidalis plot: %s: the picture could not be written\n", path.c_str());
            return false;
        }
        // Each written path is printed on stdout, one per line; every error goes to stderr.
        std::printf("%s\n", path.c_str());
        return true;
    }

    std::unique_ptr<gui::chart::QcpChart> newChart(graphs::ChartKind kind) {
        auto chart = std::make_unique<gui::chart::QcpChart>(kind);
        // The chart is resized before any graph attaches to it, so graphs bind to a chart already
        // at the picture's size.
        chart->resize(r_.width, r_.height);
        return chart;
    }

    // The graph is a local bound to the chart, so the picture is written before both go away at
    // return.
    bool contour(app::CContTSDoc& doc, const std::string& path) {
        auto chart = newChart(graphs::ChartKind::Contour);
        graphs::CPEContourGraph g;
        g.AttachChart(chart.get());
        g.InitChart();
        g.SetType(r_.quantity);
        chart->SetSubTitle(doc.GetTitle());
        g.SetData(doc.TimeSeries());
        return save(*chart, path);
    }

    bool timeSeries(app::CContTSDoc& doc, const std::string& path) {
        const app::CGraphData& store = doc.TimeSeries();
        graphs::CAnnotations selections;
        for (long long c : r_.cells)
            selections.Add(store.CellPosition(static_cast<unsigned>(c)), static_cast<long>(c),
                           "|RC" + std::to_string(c + (store.FirstCellAtBlanking() ? 0 : 1)));
        auto chart = newChart(graphs::ChartKind::Graph);
        graphs::CContTSGraph g;
        g.AttachChart(chart.get());
        g.InitChart();
        chart->SetSubTitle(doc.GetTitle());
        g.SetContext(&selections, store.FirstCellAtBlanking() ? 0 : 1, static_cast<int>(store.Beams()));
        // Per-cell bands are added at the first selected cell: --cells 3,5 adds them at cell 3.
        // run always puts at least one cell in r_.cells, so selections is not empty here.
        const int firstCell = selections.Empty() ? 0 : static_cast<int>(selections[0].value);
        for (int band : r_.bands) g.AddGraph(band, firstCell);
        g.SetData(doc);
        return save(*chart, path);
    }

    bool profile(app::CContTSDoc& doc, const std::string& path) {
        app::CGraphData& store = doc.TimeSeries();
        graphs::CAnnotations selections;
        std::vector<long> points;
        for (const files::CSystemTime& t : r_.times) points.push_back(pointOfTime(store, t));
        // Without --times, the middle point is used: 101 points give point 50, labelled "|TP51".
        // checkAgainstStore has already rejected times that map to -1.
        if (points.empty()) points.push_back(static_cast<long>(store.Count() / 2));
        for (long p : points) selections.Add(store.Time(static_cast<std::size_t>(p)), p, "|TP" + std::to_string(p + 1));
        auto chart = newChart(graphs::ChartKind::Graph);
        graphs::CProfileGraph g;
        g.AttachChart(chart.get());
        g.InitChart();
        g.EnsureProfileBand();
        g.SetType(r_.quantity);
        g.RebuildProfileBand(selections);
        g.ApplyLayout();
        std::string text = timeText(store, static_cast<std::size_t>(points.front()));
        // The subtitle shows the first time, or "first - last" when several times are selected.
        if (points.size() > 1) text += " - " + timeText(store, static_cast<std::size_t>(points.back()));
        g.SetData(store, selections, text);
        return save(*chart, path);
    }

    const Request& r_;
};

// Checks the times and cells against the loaded store.
bool checkAgainstStore(const Request& r, const app::CGraphData& store) {
    // Cells must lie below store.Cells(). Only the first offending cell or time is reported.
    for (long long c : r.cells)
        if (c >= static_cast<long long>(store.Cells())) {
            std::fprintf(stderr, "tidalis plot: --cells %lld is out of range (the file has %u cells)\n", c, store.Cells());
            return false;
        }
    // Times use the same span test as pointOfTime, which is widened by half an averaging interval.
    for (const files::CSystemTime& t : r.times)
        if (pointOfTime(store, t) < 0) {
            std::fprintf(stderr, "tidalis plot: --times %s lies outside the loaded span %s - %s\n",
                         t.ToIso8601(false).c_str(), timeText(store, 0).c_str(),
                         timeText(store, store.Count() - 1).c_str());
            return false;
        }
    return true;
}

// Takes exactly the file named on the command line.
class ExactChooser : public app::ILoadChooser {
public:
    // The inner PreselectLoadChooser picks a file within start and stop; this class then refuses
    // any pick other than the named file.
    ExactChooser(const files::CSystemTime& start, const files::CSystemTime& stop) : inner_(start, stop) {}
    std::optional<app::LoadChoice> ChooseLoad(const files::CDataFileList& list, const std::string& preselect) override {
        auto choice = inner_.ChooseLoad(list, preselect);
        if (!choice || !sameFile(choice->path, preselect)) {
            // Marks why the load stopped, so plotDataFile can name the cause.
            missed = true;
            return std::nullopt;
        }
        return choice;
    }
    bool missed = false;

private:
    static bool sameFile(const std::string& a, const std::string& b) {
        // The paths are compared as written, after lexical normalisation and lowercasing, without
        // asking the filesystem: "d/./a.prf" matches "D/A.PRF".
        return lower(fs::path(a).lexically_normal().string()) == lower(fs::path(b).lexically_normal().string());
    }
    app::PreselectLoadChooser inner_;
};

int plotDataFile(const Request& r) {
    app::CVeskerGUIApp application;
    // onlyProcessed follows the extension, so a .wpb creates only the processed document and a
    // .prf only the raw one. The settings are always applied; without --average they are a default
    // CViewSettings.
    PlotHost host(r.settings, true, r.processed);
    ExactChooser chooser(r.from, r.to);
    application.SetHost(&host);
    application.SetLoadChooser(&chooser);
    if (application.OpenDataFile(r.file) != app::CVeskerGUIApp::OpenResult::Loaded) {
        if (chooser.missed)
            std::fprintf(stderr, "tidalis plot: %s: the plan file is not among the files of its data set\n", r.file.c_str());
        return 1;
    }
    // The document of the same kind as the named file is plotted.
    app::CContTSDoc* doc = r.processed ? static_cast<app::CContTSDoc*>(application.ProcessedDocument())
                                       : application.RawDocument();
    if (!doc || doc->PointCount() == 0) {
        std::fprintf(stderr, "tidalis plot: %s: no %s data loaded\n", r.file.c_str(),
                     r.processed ? "processed (matching .wpb)" : "plan-file");
        return 1;
    }
    // Out-of-range cells or times are usage errors (2); load failures return 1.
    if (!checkAgainstStore(r, doc->TimeSeries())) return 2;
    Plotter plotter(r);
    // A data file needs --graph, so kinds holds exactly one entry. CLI11 accepts only the three
    // kinds, so the last branch handles "profile".
    const std::string& kind = r.kinds.front();
    const bool ok = kind == "contour" ? plotter.contour(*doc, r.out)
                    : kind == "timeseries" ? plotter.timeSeries(*doc, r.out)
                                           : plotter.profile(*doc, r.out);
    return ok ? 0 : 1;
}

// Output name of one of several pictures: OUT's name with "_" + `name` before the extension.
std::string numberedOut(const Request& r, std::size_t total, const std::string& name) {
    // For example, OUT "pics/a.png" and name "raw1_contour" give "pics/a_raw1_contour.png"; with
    // one picture in total, OUT is used as given.
    if (total == 1) return r.out;
    const fs::path out(r.out);
    return (out.parent_path() / (out.stem().string() + "_" + name + out.extension().string())).string();
}

// A workspace without document windows (as `tidalis workspace --new` writes it) opens with the
// graphs of a new window: the contour of the first quantity, the time series with "Sensors"
// and "Attitude", and a profile.
int plotInitialGraphs(const Request& asked, app::CVeskerGUIApp& application) {
    struct Doc {
        // `name` goes into the output file names.
        app::CContTSDoc* doc;
        const char* name;
    };
    std::vector<Doc> docs;
    // The raw and the processed document each get pictures when they hold points.
    if (application.RawDocument() && application.RawDocument()->PointCount() > 0)
        docs.push_back({application.RawDocument(), "raw1"});
    if (application.ProcessedDocument() && application.ProcessedDocument()->PointCount() > 0)
        docs.push_back({application.ProcessedDocument(), "processed1"});
    if (docs.empty()) {
        std::fprintf(stderr, "tidalis plot: %s: the workspace's data could not be loaded\n", asked.file.c_str());
        return 1;
    }
    // Every picture is counted up front so numberedOut knows whether to add names: two documents ×
    // three kinds give six named files, while one document with --graph contour writes plain OUT.
    const std::size_t total = docs.size() * asked.kinds.size();
    for (const Doc& d : docs) {
        // A copy per document keeps the quantity and bands chosen from one document's beams out of
        // the next document's plots.
        Request r = asked;
        graphs::DataTraits traits;
        traits.beams = static_cast<int>(d.doc->TimeSeries().Beams());
        if (!r.quantityGiven) r.quantity = graphs::InitialContourQuantity(traits);
        // Going by kBands, 7 and 8 are "sensors" and "attitude"; this replaces run's default
        // 0,7,8.
        if (!r.bandsGiven) r.bands = {7, 8};
        if (!checkAgainstStore(r, d.doc->TimeSeries())) return 2;
        Plotter plotter(r);
        for (const std::string& kind : r.kinds) {
            const std::string path = numberedOut(asked, total, std::string(d.name) + "_" + kind);
            const bool ok = kind == "contour" ? plotter.contour(*d.doc, path)
                            : kind == "timeseries" ? plotter.timeSeries(*d.doc, path)
                                                   : plotter.profile(*d.doc, path);
            if (!ok) return 1;
        }
    }
    return 0;
}

// The graphs stored in a workspace file, each into its own picture: OUT's name with
// "_<raw|processed><window>_<kind><n>" before the extension (just OUT when there is one graph).
int plotWorkspace(const Request& r) {
    app::CVeskerGUIApp application;
    // Settings are applied to the loaded documents only when --average was given.
    PlotHost host(r.settings, r.settingsGiven);
    application.SetHost(&host);
    PlotWindows windows;
    graphs::CWorkspaceDocuments lists(windows);
    // `lists` forwards the restored documents to `windows`, which keeps them in docs until the
    // data is loaded.
    if (!application.OpenWorkspace(r.file, &lists)) return 1;

    // One picture: the document to draw, the restored window that owns the graph, the kind, the
    // graph's index within that window's list, and the name for the output file. windows.docs is
    // not changed after this loop, so pointers into it stay valid.
    struct Job {
        app::CContTSDoc* doc;
        graphs::RestoredWindow* window;
        std::string kind;
        std::size_t index;
        std::string name;
    };
    std::vector<Job> jobs;
    auto wanted = [&](const char* kind) { return std::find(r.kinds.begin(), r.kinds.end(), kind) != r.kinds.end(); };
    for (graphs::RestoredDocument& d : windows.docs) {
        const bool processed = d.kind == graphs::ProfileDocKind::Processed;
        // The application holds one raw and one processed document, so every record of a kind is
        // drawn from the same loaded data.
        app::CContTSDoc* doc = processed ? static_cast<app::CContTSDoc*>(application.ProcessedDocument())
                                         : application.RawDocument();
        if (!doc || doc->PointCount() == 0) {
            std::fprintf(stderr, "tidalis plot: %s: the %s data of document \"%s\" could not be loaded\n",
                         r.file.c_str(), processed ? "processed" : "raw", d.title.c_str());
            return 1;
        }
        for (std::size_t w = 0; w < d.windows.size(); ++w) {
            graphs::RestoredWindow& win = d.windows[w];
            // Windows are numbered from 1 within a record: the second window of a raw document
            // gives "raw2_".
            const std::string prefix = std::string(processed ? "processed" : "raw") + std::to_string(w + 1) + "_";
            // A window has at most one contour graph, so its index is always 0.
            if (wanted("contour") && win.contour) jobs.push_back({doc, &win, "contour", 0, prefix + "contour"});
            if (wanted("timeseries"))
                for (std::size_t i = 0; i < win.timeSeries.size(); ++i)
                    jobs.push_back({doc, &win, "timeseries", i, prefix + "timeseries" + std::to_string(i + 1)});
            if (wanted("profile"))
                for (std::size_t i = 0; i < win.profiles.size(); ++i)
                    jobs.push_back({doc, &win, "profile", i, prefix + "profile" + std::to_string(i + 1)});
        }
    }
    // Checked after the loop, which adds nothing when there are no records; such a workspace is
    // drawn with the graphs of a new window.
    if (windows.docs.empty()) return plotInitialGraphs(r, application);
    // Records exist, but no window holds a graph of the kind --graph asked for.
    if (jobs.empty()) {
        std::fprintf(stderr, "tidalis plot: %s: the workspace holds no such graph\n", r.file.c_str());
        return 1;
    }
    // Every job is checked before any picture is written, so a bad --cells or --times writes no
    // file.
    for (const Job& job : jobs)
        if (!checkAgainstStore(r, job.doc->TimeSeries())) return 2;

    Plotter plotter(r);
    for (Job& job : jobs) {
        const std::string path = numberedOut(r, jobs.size(), job.name);
        app::CContTSDoc& doc = *job.doc;
        app::CGraphData& store = doc.TimeSeries();
        graphs::RestoredWindow& win = *job.window;
        bool ok = false;
        if (job.kind == "contour") {
            auto chart = plotter.newChart(graphs::ChartKind::Contour);
            // The restored contour is bound to the new chart together with its saved quantity.
            graphs::BindRestoredContour(*win.contour, *chart, win.contourQuantity);
            win.contour->SetData(store);
            ok = plotter.save(*chart, path);
        } else if (job.kind == "timeseries") {
            auto chart = plotter.newChart(graphs::ChartKind::Graph);
            graphs::CContTSGraph& g = *win.timeSeries[job.index];
            graphs::BindRestoredGraph(g, *chart);
            const int base = store.FirstCellAtBlanking() ? 0 : 1;
            // A time series takes its cells from its window's contour selections; a window without
            // a contour gives it none.
            g.SetContext(win.contour ? &win.contour->CellSelections() : nullptr, base, static_cast<int>(store.Beams()));
            g.SetData(doc);
            ok = plotter.save(*chart, path);
        } else {
            auto chart = plotter.newChart(graphs::ChartKind::Graph);
            graphs::CProfileGraph& g = *win.profiles[job.index];
            graphs::BindRestoredGraph(g, *chart);
            // The workspace keeps no time selections: the times asked for, else the middle point.
            graphs::CAnnotations selections;
            std::vector<long> points;
            for (const files::CSystemTime& t : r.times) points.push_back(pointOfTime(store, t));
            if (points.empty()) points.push_back(static_cast<long>(store.Count() / 2));
            for (long p : points)
                selections.Add(store.Time(static_cast<std::size_t>(p)), p, "|TP" + std::to_string(p + 1));
            g.RebuildProfileBand(selections);
            g.ApplyLayout();
            // Unlike profile(), the subtitle shows only the first time, even when several times
            // are selected.
            g.SetData(store, selections, timeText(store, static_cast<std::size_t>(points.front())));
            ok = plotter.save(*chart, path);
        }
        if (!ok) return 1;
    }
    return 0;
}

// Usage errors return 2 and missing files or failed loads return 1; all checks are done before any
// data is loaded.
int run(const Options& o) {
    Request r;
    r.file = o.file;
    const std::string ext = lower(fs::path(o.file).extension().string());
    // The extension alone decides how the file is treated, in any case.
    if (ext != ".prf" && ext != ".wpb" && ext != ".qpw")
        return usage(o.file + ": expected a plan file (.prf), a processed file (.wpb) or a workspace (.qpw)");
    r.workspace = ext == ".qpw";
    r.processed = ext == ".wpb";
    {
        std::error_code ec;
        if (!fs::is_regular_file(o.file, ec)) {
            // A failed status query reports its own message; an existing non-regular path, such as
            // a folder, is "not a file".
            std::fprintf(stderr, "tidalis plot: %s: %s\n", o.file.c_str(),
                         ec ? ec.message().c_str() : fs::exists(o.file) ? "not a file" : "No such file or directory");
            return 1;
        }
    }
    {
        std::error_code ec;
        const fs::path abs = fs::absolute(o.file, ec);
        // The absolute, normalised path is what the application opens; when absolute() fails, the
        // path is normalised as given.
        r.file = (ec ? fs::path(o.file) : abs).lexically_normal().string();
    }

    if (o.graph.empty()) {
        // A workspace without --graph draws all three kinds; a data file has to name one.
        if (!r.workspace) return usage("--graph is required for a data file (contour, timeseries or profile)");
        r.kinds = {"contour", "timeseries", "profile"};
    } else {
        r.kinds = {lower(o.graph)};
    }

    if (o.quantity.empty()) {
        r.quantity = 0;   // speed
    } else if (auto q = lookup(o.quantity, kQuantities, std::size(kQuantities), 26)) {
        r.quantity = *q;
        r.quantityGiven = true;
    } else {
        return usage("--quantity takes a number 0-26 or a name such as speed, direction, east, amplitude_beam1, got \"" +
                     o.quantity + "\"");
    }
    // Recorded before the default "0,7,8" is put in, so the default passes through the same
    // checks.
    r.bandsGiven = !o.bands.empty();
    for (const std::string& item : split(o.bands.empty() ? std::string("0,7,8") : o.bands, ',')) {
        auto b = lookup(item, kBands, std::size(kBands), 38);
        // A number within 0-38 must also be a band that FindBandSpec knows.
        if (!b || !graphs::FindBandSpec(*b))
            return usage("--bands takes band numbers 0-5, 7-38 or names (speed-direction, enu, xyz, beam-velocity, "
                         "snr, amplitude, sensors, attitude, analog, status, system, ensemble-counter, depth-average, "
                         "depth-average-enu, residual, tide), got \"" +
                         item + "\"");
        r.bands.push_back(*b);
    }
    for (const std::string& item : split(o.cells, ',')) {
        auto c = parseInt(item, 0, 100000);
        if (!c) return usage("--cells takes 0-based cell numbers, got \"" + item + "\"");
        r.cells.push_back(*c);
    }
    // No --cells means cell 0, so r.cells is never empty afterwards.
    if (r.cells.empty()) r.cells.push_back(0);
    if (r.cells.size() > graphs::CAnnotations::kMax) return usage("--cells takes at most 16 cells");
    for (const std::string& item : split(o.times, ',')) {
        files::CSystemTime t;
        if (!parseTime(item, "--times", t)) return 2;
        r.times.push_back(t);
    }
    if (r.times.size() > graphs::CAnnotations::kMax) return usage("--times takes at most 16 times");
    // Times not given stay null, and the order is checked only when both are given; equal times
    // are rejected.
    if (!parseTime(o.from, "--from", r.from) || !parseTime(o.to, "--to", r.to)) return 2;
    if (!r.from.IsNull() && !r.to.IsNull() && r.to <= r.from) return usage("--to must lie after --from");
    if (!o.average.empty()) {
        // ParseAveragingText fills r.settings directly; settingsGiven is set only on success.
        if (!app::ParseAveragingText(o.average, r.settings))
            return usage("--average takes samples:N, hourly, daily or hms:H:M:S, got \"" + o.average + "\"");
        r.settingsGiven = true;
    }
    {
        // Lowercasing lets "1200X700" pass. Exactly two parts are needed, so "1200x700x3" is
        // rejected, and each side must lie within 100-10000.
        const std::vector<std::string> wh = split(lower(o.size), 'x');
        std::optional<long long> w, h;
        if (wh.size() == 2) {
            w = parseInt(wh[0], 100, 10000);
            h = parseInt(wh[1], 100, 10000);
        }
        if (!w || !h) return usage("--size takes WIDTHxHEIGHT in pixels, 100 to 10000 each, got \"" + o.size + "\"");
        r.width = static_cast<int>(*w);
        r.height = static_cast<int>(*h);
    }
    r.out = o.out;
    const std::string outExt = lower(fs::path(o.out).extension().string());
    // The picture format follows the --out extension in any case, so ".PNG" is accepted.
    if (outExt == ".png") r.format = graphs::PictureFormat::Png;
    else if (outExt == ".svg") r.format = graphs::PictureFormat::Svg;
    else if (outExt == ".pdf") r.format = graphs::PictureFormat::Pdf;
    else return usage("--out must name a .png, .svg or .pdf file, got \"" + o.out + "\"");

    if (r.workspace) {
        // A workspace names its own span, so --from and --to are refused here rather than ignored.
        if (!r.from.IsNull() || !r.to.IsNull())
            return usage("--from and --to do not apply to a workspace (it names its own span)");
        return plotWorkspace(r);
    }
    return plotDataFile(r);
}

// Qt's note about a missing runtime folder says nothing to a user of the command line.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Debug and info messages are dropped, as are the QStandardPaths notes; everything else goes
    // to stderr with the program's prefix.
    if (type == QtDebugMsg || type == QtInfoMsg || text.startsWith(QLatin1String("QStandardPaths:"))) return;
    std::fprintf(stderr, "tidalis plot: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    // No display needed: the offscreen platform, whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before QApplication exists, so the messages Qt gives at startup pass through it
    // too.
    qInstallMessageHandler(quietMessages);
    std::setlocale(LC_ALL, "");
    platform::StderrPrompter prompter(false);
    platform::setPrompter(&prompter);

    CLI::App cli{"tidalis plot - draw the program's graphs of a data set into PNG, SVG or PDF files"};
    cli.name("tidalis plot");
    Options o;
    cli.add_option("file", o.file, "plan file (.prf), processed file (.wpb) or workspace (.qpw)")->required();
    cli.add_option("--graph", o.graph, "contour, timeseries or profile (a workspace: only graphs of this kind)")
        ->check(CLI::IsMember({"contour", "timeseries", "profile"}, CLI::ignore_case));
    cli.add_option("--quantity", o.quantity,
                   "contour and profile quantity: number 0-26 or name (speed, direction, east, north, up, x, y, z,\n"
                   "velocity_beam1..4, snr_beam1..4, snr_average, amplitude_beam1..4, amplitude_average,\n"
                   "correlation_beam1..4, correlation_average); default speed");
    cli.add_option("--bands", o.bands,
                   "time-series bands, comma-separated: numbers 0-5, 7-38 or speed-direction, enu, xyz,\n"
                   "beam-velocity, snr, amplitude, sensors, attitude, analog, status, system, ensemble-counter,\n"
                   "depth-average, depth-average-enu, residual, tide (tidal analysis with its defaults)\n"
                   "(default 0,7,8)");
    cli.add_option("--cells", o.cells, "selected cells (0-based) for the time-series bands (default 0)");
    cli.add_option("--times", o.times, "selected times (ISO 8601) for the profile graph (default: the middle point)");
    cli.add_option("--from", o.from, "first time of the span (ISO 8601; default: first record)");
    cli.add_option("--to", o.to, "last time of the span (ISO 8601; default: last record)");
    cli.add_option("--average", o.average, "samples:N, hourly, daily or hms:H:M:S");
    cli.add_option("--size", o.size, "picture size WIDTHxHEIGHT in pixels (default 1200x700)");
    cli.add_option("--out", o.out, "picture file: .png, .svg or .pdf")->required();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = cli.exit(e);
        // cli.exit prints the help or the error; help returns 0, and any other outcome becomes the
        // usage code 2.
        return rc == 0 ? 0 : 2;
    }

    // Qt is started only after the options parse, so --help never starts it. Qt sees only the
    // program name, and its argc and argv stay alive in main for as long as qapp.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication qapp(qtArgc, qtArgv);
    try {
        // Exceptions from loading or drawing become exit code 1 with their message.
        return run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tidalis plot: %s\n", e.what());
        return 1;
    }
}

// tidalis workspace: what a workspace file (.qpw) holds, and a new workspace for a data set.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/vesker_gui_doc.h"
#include "cli/command_registry.h"
#include "graphs/workspace_documents.h"
#include "platform/archive.h"
#include "platform/prompter.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Values parsed from the command line. The runner allows two modes only: newFrom together with out
// (and no file) writes a workspace, and file alone (without out) shows one.
struct Options {
    std::string file;
    std::string newFrom;
    std::string out;
    bool json = false;
};

// One data-information record becomes a flat object. fileInfoJson calls it twice per file, once
// for the profile information and once for the burst information.
json dataInfoJson(const files::CDataInfo& d) {
    return {{"record_id", d.recordId},           {"interval", d.interval},
            {"expected_samples", d.expectedSamples}, {"valid", d.validMeasurements},
            {"checksum_errors", d.checksumErrors}, {"sync_errors", d.syncErrors},
            {"further1", d.further1},             {"further2", d.further2},
            {"time_gaps", d.timeGaps}};
}

json fileInfoJson(const files::CFileInfo& f) {
    return {{"path", f.path}, {"profile", dataInfoJson(f.profileInfo)}, {"burst", dataInfoJson(f.burstInfo)}};
}

// Each processing parameter is copied under a snake_case key. The JSON output uses the object
// directly, and the text output prints it as a one-line dump, so a key added here appears in both.
json procParamJson(const processing::CProfProcParam& p) {
    return {{"echo_spike_threshold", p.echoSpikeThreshold},
            {"snr_threshold", p.snrThreshold},
            {"velocity_variation_limit", p.velocityVariationLimit},
            {"sidelobe_fraction", p.sideLobeFraction},
            {"sidelobe_reference", p.sideLobeReference},
            {"remove_tilt_effects", p.removeTiltEffects},
            {"beam_selection", p.beamSelectionActive},
            {"beam_mask", p.beamMask},
            {"sidelobe_on", p.sideLobeOn},
            {"snr_on", p.snrOn},
            {"echo_spike_on", p.echoSpikeOn},
            {"velocity_variation_on", p.velocityVariationOn},
            {"correlation_on", p.correlationOn},
            {"correlation_threshold", p.correlationThreshold},
            {"compass_offset", p.compassOffset},
            {"pressure_offset", p.pressureOffset}};
}

// The wave parameters are written the same way, and also feed both outputs.
json waveParamJson(const processing::CWaveProcParam& p) {
    return {{"method", p.method},
            {"start_frequency", p.startFrequency},
            {"end_frequency", p.endFrequency},
            {"start_frequency_ast", p.startFrequencyAst},
            {"end_frequency_ast", p.endFrequencyAst},
            {"frequency_step", p.frequencyStep},
            {"mounting_height", p.mountingHeight},
            {"compass_offset", p.compassOffset},
            {"smoothing_bins", p.smoothingBins},
            {"spectrum_basis", p.spectrumBasis},
            {"beam_mask", p.beamMask},
            {"further_setting", p.furtherSetting},
            {"pressure_offset", p.pressureOffset},
            {"direction_from", p.directionFrom},
            {"wave_cell_min_depth", p.waveCellMinDepth},
            {"ast_detection", p.astDetection}};
}

// The view settings are written the same way, and also feed both outputs.
json viewSettingsJson(const app::CViewSettings& v) {
    return {{"averaging_mode", v.averagingMode}, {"hours", v.hours},
            {"minutes", v.minutes},              {"seconds", v.seconds},
            {"samples", v.samples},              {"show_data_gaps", v.showDataGaps},
            {"analog_scale1", v.analogScale1},   {"analog_scale2", v.analogScale2},
            {"playback_rate", v.playbackRate},   {"playback_interval", v.playbackInterval},
            {"mounting_depth", v.mountingDepth}, {"depth_axis", v.depthAxis},
            {"down_looking", v.downLooking}};
}

// Each axis band of the graph becomes an object holding its labels, the subsets it plots, and its
// two scales as four-element arrays [type, control, min, max]. The x scale uses the same
// four-element layout.
json graphJson(const graphs::CPEGraph& g) {
    json bands = json::array();
    for (const auto& a : g.Axes()) {
        json series = json::array();
        for (const graphs::CPESubset& s : a->series)
            series.push_back({{"series", s.seriesNumber}, {"subset", s.subsetIndex}, {"cell", s.cell},
                              {"label", s.label}, {"colour", s.lineColour}, {"method", s.plottingMethod},
                              {"drawn", s.drawn}, {"legend", s.inLegend}});
        bands.push_back({{"graph_type", a->graphType},
                         {"left_label", a->leftLabel},
                         {"right_label", a->rightLabel},
                         {"left_scale", {a->leftScaleType, a->leftScaleControl, a->leftMin, a->leftMax}},
                         {"right_scale", {a->rightScaleType, a->rightScaleControl, a->rightMin, a->rightMax}},
                         {"series", series}});
    }
    // The horizontal and vertical annotation lists share this one conversion.
    auto annotations = [](const std::vector<graphs::CPEAnnotation>& list) {
        json out = json::array();
        for (const graphs::CPEAnnotation& a : list)
            out.push_back({{"text", a.text}, {"position", a.position}, {"colour", a.colour}, {"shown", a.shown}});
        return out;
    };
    // Only the size of the chart state is reported, not its bytes. The size comes from the live
    // chart when Chart() is not null, and otherwise from PendingState().
    return {{"kind", g.kind},
            {"row", g.row},
            {"column", g.column},
            {"x_scale", {g.xScaleType, g.xScaleControl, g.xMin, g.xMax}},
            {"bands", bands},
            {"horizontal_annotations", annotations(g.HorizontalAnnotations())},
            {"vertical_annotations", annotations(g.VerticalAnnotations())},
            {"chart_state_bytes", g.Chart() ? g.Chart()->SaveState().size() : g.PendingState().size()}};
}

// Raw documents are listed before processed ones. Each window gives its contour graph, its contour
// quantity and its time-series and profile graphs. hw holds windows only after Serialize has
// filled it, so this must run after the workspace is read.
json documentsJson(graphs::HeadlessWorkspaceWindows& hw) {
    json docs = json::array();
    for (graphs::ProfileDocKind kind : {graphs::ProfileDocKind::Raw, graphs::ProfileDocKind::Processed})
        for (auto* d : hw.Documents(kind)) {
            json windows = json::array();
            for (const auto& w : d->windows) {
                json ts = json::array(), prof = json::array();
                for (const auto& g : w->timeSeries) ts.push_back(graphJson(*g));
                for (const auto& g : w->profiles) prof.push_back(graphJson(*g));
                windows.push_back({{"contour", graphJson(*w->contour)},
                                   {"contour_quantity", w->contourQuantity},
                                   {"timeseries", ts},
                                   {"profile", prof}});
            }
            docs.push_back({{"class", graphs::ProfileDocClassName(kind)}, {"title", d->title}, {"windows", windows}});
        }
    return docs;
}

// The text output reads the JSON built by documentsJson instead of the graph objects, so it shows
// the same values as --json. Every key read here must match a key written by graphJson or
// documentsJson. A missing key or a wrong type makes get<> throw, and main reports that as a
// failure.
void printText(const fs::path& path, const app::CVeskerGUIDoc& ws, const json& docs) {
    std::printf("Workspace\t%s\n", path.string().c_str());
    std::printf("Format\t%d\n", app::CVeskerGUIDoc::kFormatNumber);
    std::printf("Data file\t%s\n", ws.DataFilePath().c_str());
    std::printf("Raw plan file\t%s\n", ws.RawPath().c_str());
    std::printf("Processed file\t%s\n", ws.ProcessedPath().c_str());
    // Only the profile information is printed in text; the burst information appears only in the
    // JSON output.
    auto info = [](const char* name, const files::CFileInfo& f) {
        const files::CDataInfo& p = f.profileInfo;
        std::printf("%s\t%s\tinterval=%d\texpected=%d\tvalid=%d\tchecksum-errors=%d\ttime-gaps=%d\n", name,
                    f.path.c_str(), p.interval, p.expectedSamples, p.validMeasurements, p.checksumErrors, p.timeGaps);
    };
    info("Raw file information", ws.RawFileInfo());
    info("Processed file information", ws.ProcessedFileInfo());
    std::printf("Processing parameters\t%s\n", procParamJson(ws.ProcParam()).dump().c_str());
    std::printf("Wave parameters\t%s\n", waveParamJson(ws.WaveParam()).dump().c_str());
    std::printf("View settings\t%s\n", viewSettingsJson(ws.ViewSettings()).dump().c_str());
    std::printf("Documents\t%zu\n", docs.size());
    for (const json& d : docs) {
        std::printf("%s\t%s\twindows=%zu\n", d["class"].get<std::string>().c_str(),
                    d["title"].get<std::string>().c_str(), d["windows"].size());
        // Windows are numbered from 1 within each document.
        int wi = 0;
        for (const json& w : d["windows"]) {
            ++wi;
            std::printf("  window %d\tcontour quantity %d\n", wi, w["contour_quantity"].get<int>());
            auto graph = [](const char* view, const json& g) {
                std::printf("    %s graph\trow=%d column=%d bands=%zu\n", view, g["row"].get<int>(),
                            g["column"].get<int>(), g["bands"].size());
                for (const json& b : g["bands"]) {
                    std::printf("      band\ttype=%d\t%s", b["graph_type"].get<int>(),
                                b["left_label"].get<std::string>().c_str());
                    // The right label is added after " | " only when it is not empty.
                    if (!b["right_label"].get<std::string>().empty())
                        std::printf(" | %s", b["right_label"].get<std::string>().c_str());
                    std::printf("\n");
                    for (const json& s : b["series"])
                        std::printf("        series\t%d\t%s\n", s["series"].get<int>(),
                                    s["label"].get<std::string>().c_str());
                }
            };
            graph("contour", w["contour"]);
            for (const json& g : w["timeseries"]) graph("timeseries", g);
            for (const json& g : w["profile"]) graph("profile", g);
        }
    }
}

// Reads the archive, deserialises the workspace into ws while its windows are created in hw, then
// prints one of the two outputs. Each failure returns 1.
int showWorkspace(const Options& o) {
    const fs::path path(o.file);
    std::error_code ec;
    platform::CArchive ar = platform::CArchive::loadFile(path, ec);
    if (ec) {
        // The path and the system's error text, joined by "\r", go to the prompter that main
        // installed.
        platform::prompter().message(path.string() + "\r" + ec.message(), platform::MessageIcon::Error);
        return 1;
    }
    app::CVeskerGUIDoc ws;
    graphs::HeadlessWorkspaceWindows hw;
    // lists is bound to hw, so the windows the workspace describes are built in hw while Serialize
    // reads.
    graphs::CWorkspaceDocuments lists(hw);
    if (!ws.Serialize(ar, &lists)) {
        // This function adds the unexpected-format message only when WrongFormat() is false. The
        // exit status is 1 either way.
        if (!ws.WrongFormat())
            platform::prompter().message(path.string() + "\r" + app::CVeskerGUIApp::kUnexpectedFormatText,
                                         platform::MessageIcon::Error);
        return 1;
    }
    // The document list is built once and used by whichever output is chosen.
    const json docs = documentsJson(hw);
    if (o.json) {
        json out = {{"workspace", path.string()},
                    {"format", app::CVeskerGUIDoc::kFormatNumber},
                    {"data_file", ws.DataFilePath()},
                    {"raw_plan_file", ws.RawPath()},
                    {"processed_file", ws.ProcessedPath()},
                    {"raw_file_info", fileInfoJson(ws.RawFileInfo())},
                    {"processed_file_info", fileInfoJson(ws.ProcessedFileInfo())},
                    {"processing_parameters", procParamJson(ws.ProcParam())},
                    {"wave_parameters", waveParamJson(ws.WaveParam())},
                    {"view_settings", viewSettingsJson(ws.ViewSettings())},
                    {"documents", docs}};
        // dump(2) indents each level of nesting by two spaces.
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        printText(path, ws, docs);
    }
    return 0;
}

// The workspace "Open Data File" and "Save Workspace As" write before any window exists.
int newWorkspace(const Options& o) {
    const fs::path out(o.out);
    // The application is a fresh one, with no host set. The load chooser is installed before
    // OpenDataFile so that the load has one to consult.
    app::CVeskerGUIApp application;
    app::PreselectLoadChooser chooser;
    application.SetLoadChooser(&chooser);
    // The workspace names its data set by an absolute path, so it opens from any folder.
    std::error_code absEc;
    const fs::path data = fs::absolute(fs::path(o.newFrom), absEc);
    // If the path cannot be made absolute, the given text is used unchanged. Otherwise it is made
    // absolute and lexically normal: from /work, "data/../x.prf" becomes "/work/x.prf".
    const auto result = application.OpenDataFile(absEc ? o.newFrom : data.lexically_normal().string());
    // Any result other than Loaded counts as a failure.
    if (result != app::CVeskerGUIApp::OpenResult::Loaded) {
        std::fprintf(stderr, "tidalis workspace: %s: no data set could be opened\n", o.newFrom.c_str());
        return 1;
    }
    // Saved as the program saves it: under a temporary name beside the target, renamed over it
    // when complete; a failure names the chosen path with the system's error.
    if (!application.SaveWorkspace(out.string())) return 1;
    // On success, the path that was written is the only line on standard output.
    std::printf("%s\n", out.string().c_str());
    return 0;
}

// This static object registers the command during static initialisation. main then sorts the
// registry by name and calls setup once to add the subcommand.
const cli::CommandRegistrar registrar("workspace", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand("workspace",
                                   "Show what a workspace file (.qpw) holds, or write a new workspace for a data "
                                   "set (--new FILE --out FILE.qpw).");
    // The options live in a shared_ptr because CLI11 writes into their fields during parsing,
    // after setup has returned. The runner captures the pointer, which keeps those fields alive
    // until it runs.
    auto o = std::make_shared<Options>();
    cmd->add_option("file", o->file, "workspace file (.qpw) to show");
    cmd->add_flag("--json", o->json, "print JSON");
    cmd->add_option("--new", o->newFrom, "data file (.prf or .wpb) of the new workspace");
    cmd->add_option("--out", o->out, "workspace file to write with --new");
    return [o]() -> int {
        // A wrong mix of options is a usage error with status 2. For example, "--new a.prf"
        // without --out is refused, and so is "x.qpw --out y.qpw".
        if (!o->newFrom.empty()) {
            if (o->out.empty() || !o->file.empty()) {
                std::fprintf(stderr, "tidalis workspace: --new needs --out FILE.qpw and no workspace to show\n");
                return 2;
            }
            return newWorkspace(*o);
        }
        // Without --new, a workspace file must be named and --out must be absent.
        if (o->file.empty() || !o->out.empty()) {
            std::fprintf(stderr, "tidalis workspace: give a workspace file to show, or --new FILE --out FILE.qpw\n");
            return 2;
        }
        return showWorkspace(*o);
    };
});

} // namespace

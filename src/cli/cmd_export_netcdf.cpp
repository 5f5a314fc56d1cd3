// tidalis export-netcdf: loads a plan or processed file as the program does and writes the
// document's time-series store as a NetCDF-4 file with CF conventions.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command_registry.h"
#include "cli/document_load.h"
#include "cli/export_netcdf_qc.h"
#include "deployment/deployment.h"
#include "netcdf/netcdf_export.h"
#include "platform/prompter.h"

namespace {

struct Options {
    std::string file;
    std::string out;
    cli::ViewOptions view;
    bool trueNorth = false;
    bool qc = false;           // --qc given
    std::string qcConfig;      // its configuration (empty: the built-in set)
};

// The command as the file's history records it.
std::string historyLine(const Options& o) {
    // Only file names, not full paths, of the input, output and QC configuration enter the
    // history. Numbers go through std::to_string, so a mounting depth of 2.5 appears as 2.500000.
    std::string h = "tidalis export-netcdf " + std::filesystem::path(o.file).filename().string() + " --out " +
                    std::filesystem::path(o.out).filename().string();
    const cli::ViewOptions& v = o.view;
    if (!v.from.empty()) h += " --from " + v.from;
    if (!v.to.empty()) h += " --to " + v.to;
    if (!v.average.empty()) h += " --average " + v.average;
    if (v.gaps) h += " --gaps";
    if (v.depthAxis) h += " --depth-axis";
    if (v.mountingDepth) h += " --mounting-depth " + std::to_string(*v.mountingDepth);
    if (v.downLooking) h += " --down-looking";
    if (v.compassOffset) h += " --compass-offset " + std::to_string(*v.compassOffset);
    if (o.trueNorth) h += " --true-north";
    if (o.qc) h += " --qc" + (o.qcConfig.empty() ? "" : " " + std::filesystem::path(o.qcConfig).filename().string());
    return h;
}

// Returns 2 for an --out without a file name, and 1 for a deployment, load or export failure. The
// QC path returns the QC exporter's status directly.
int runExportNetCdf(const Options& o) {
    const std::filesystem::path out(o.out);
    // A path such as "results/" has an empty filename and is rejected before any work.
    if (out.filename().empty()) {
        std::fprintf(stderr, "tidalis export-netcdf: --out must name a file, got \"%s\"\n", o.out.c_str());
        return 2;
    }
    exporting::NetCdfExportOptions options;
    options.history = historyLine(o);
    // The data set's deployment record, beside it.
    const std::filesystem::path sidecar = deployment::SidecarPath(o.file);
    if (const std::string error = deployment::LoadFile(sidecar, options.deployment); !error.empty()) {
        std::fprintf(stderr, "tidalis export-netcdf: %s\n", error.c_str());
        return 1;
    }
    options.trueNorth = o.trueNorth;
    // This check runs before loading, so a missing declination costs no load time.
    if (o.trueNorth && !options.deployment.Has("magnetic_declination")) {
        std::fprintf(stderr,
                     "tidalis export-netcdf: --true-north needs the magnetic declination of the deployment "
                     "(tidalis deployment %s --set magnetic_declination=DEG)\n",
                     o.file.c_str());
        return 1;
    }
    // With --qc, the load and write both go through the QC exporter; the sink check and IOOS
    // warning below are not run.
    if (o.qc) return cli::ExportNetCdfWithQc(o.file, o.view, out, options, o.qcConfig);
    // The chunks are built while the file loads; the document keeps no values of its own.
    const bool processed = cli::lower(std::filesystem::path(o.file).extension().string()) == ".wpb";
    exporting::NetCdfStream stream(processed, options);
    cli::LoadedDocument loaded;
    if (const int status = cli::loadDocument("export-netcdf", o.file, o.view, loaded, &stream)) return status;
    // The stream must have become the document's point sink. Otherwise the export stops with 1
    // rather than writing from a stream the load did not feed.
    if (loaded.doc->TimeSeries().PointSink() != &stream) {
        std::fprintf(stderr, "tidalis export-netcdf: %s: the document was not loaded for the export\n", o.file.c_str());
        return 1;
    }
    if (!exporting::ExportNetCdf(*loaded.doc, out, stream, {}, platform::prompter())) return 1;
    // Missing IOOS attributes only warn: the file is already written and the exit status stays 0.
    if (const auto missing = options.deployment.MissingForIoos(); !missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        std::fprintf(stderr,
                     "tidalis export-netcdf: warning: %s claims CF-1.8 and ACDD-1.3 only; IOOS-1.2 also needs %s "
                     "(tidalis deployment %s --set KEY=VALUE)\n",
                     o.out.c_str(), list.c_str(), o.file.c_str());
    }
    return 0;
}

const cli::CommandRegistrar registrar("export-netcdf", [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand(
        "export-netcdf",
        "Load a plan file (.prf) or processed file (.wpb) and write its time series as NetCDF-4 (CF-1.8):\n"
        "  every series of the display on (time, cell), (time, beam, cell) or (time), missing values as\n"
        "  _FillValue; a processed file adds the quality code per cell and its screening parameters.");
    auto o = std::make_shared<Options>();
    cmd->add_option("file", o->file, "plan file (.prf) or processed file (.wpb)")->required();
    cmd->add_option("--out", o->out, "the NetCDF file to write (.nc)")->required();
    cli::addViewOptions(cmd, o->view);
    cmd->add_flag("--true-north", o->trueNorth,
                  "turn east/north velocities and directions to true north by the deployment's magnetic declination");
    auto* qc = cmd->add_option("--qc", o->qcConfig,
                               "add QARTOD flags: per configured variable one byte variable per test and the "
                               "aggregate (configuration file as for tidalis qc; without one the built-in set)")
                   ->expected(0, 1);
    // The --qc count is read when the runner executes, after parsing. expected(0, 1) lets --qc
    // appear without a value.
    return [o, qc]() {
        o->qc = qc->count() > 0;
        return runExportNetCdf(*o);
    };
});

} // namespace

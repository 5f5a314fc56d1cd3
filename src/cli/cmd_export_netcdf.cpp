// tidalis export-netcdf: loads a plan or processed file as the program does and writes the
// document's time-series store as a NetCDF-4 file with CF conventions.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/command_registry.h"
#include "cli/document_load.h"
#include "netcdf/netcdf_export.h"
#include "platform/prompter.h"

namespace {

struct Options {
    std::string file;
    std::string out;
    cli::ViewOptions view;
};

// The command as the file's history records it.
std::string historyLine(const Options& o) {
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
    return h;
}

int runExportNetCdf(const Options& o) {
    const std::filesystem::path out(o.out);
    if (out.filename().empty()) {
        std::fprintf(stderr, "tidalis export-netcdf: --out must name a file, got \"%s\"\n", o.out.c_str());
        return 2;
    }
    exporting::NetCdfExportOptions options;
    options.history = historyLine(o);
    // The chunks are built while the file loads; the document keeps no values of its own.
    const bool processed = cli::lower(std::filesystem::path(o.file).extension().string()) == ".wpb";
    exporting::NetCdfStream stream(processed, options);
    cli::LoadedDocument loaded;
    if (const int status = cli::loadDocument("export-netcdf", o.file, o.view, loaded, &stream)) return status;
    if (loaded.doc->TimeSeries().PointSink() != &stream) {
        std::fprintf(stderr, "tidalis export-netcdf: %s: the document was not loaded for the export\n", o.file.c_str());
        return 1;
    }
    return exporting::ExportNetCdf(*loaded.doc, out, stream, {}, platform::prompter()) ? 0 : 1;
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
    return [o]() { return runExportNetCdf(*o); };
});

} // namespace

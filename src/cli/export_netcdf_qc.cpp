// The NetCDF export with QARTOD flags.
#include "cli/export_netcdf_qc.h"

#include <cstdio>
#include <system_error>
#include <unistd.h>

#include "platform/prompter.h"
#include "qartod/config.h"
#include "qartod/document_input.h"
#include "qartod/netcdf_flags.h"
#include "qartod/run.h"

namespace cli {

int ExportNetCdfWithQc(const std::string& file, const ViewOptions& view, const std::filesystem::path& out,
                       const exporting::NetCdfExportOptions& options, const std::string& configPath) {
    std::string error;
    qartod::Config config;
    if (configPath.empty()) {
        config = qartod::DefaultConfig();
    } else {
        auto loaded = qartod::LoadConfig(configPath, error);
        if (!loaded) {
            std::fprintf(stderr, "tidalis export-netcdf: %s\n", error.c_str());
            return 1;
        }
        config = std::move(*loaded);
    }
    // The flags need every value at once: the document keeps its store.
    LoadedDocument loaded;
    if (const int status = loadDocument("export-netcdf", file, view, loaded)) return status;
    const qartod::Results results = qartod::Run(config, qartod::InputOf(*loaded.doc));

    // The export goes to a name of its own beside the destination; the flags are added there,
    // and only the complete file takes the destination's name.
    std::filesystem::path part = out;
    part += ".qc-" + std::to_string(::getpid()) + ".part";
    if (!exporting::ExportNetCdf(*loaded.doc, part, {}, platform::prompter(), options)) return 1;
    std::error_code ec;
    if (!qartod::WriteNetCdfFlags(part.string(), results, error)) {
        std::filesystem::remove(part, ec);
        std::fprintf(stderr, "tidalis export-netcdf: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::rename(part, out, ec);
    if (ec) {
        std::fprintf(stderr, "tidalis export-netcdf: %s: %s\n", out.string().c_str(), ec.message().c_str());
        std::filesystem::remove(part, ec);
        return 1;
    }
    return 0;
}

} // namespace cli

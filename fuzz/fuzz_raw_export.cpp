// The raw export walk of a plan file, the output files chosen by the input.
#include "export/header_text.h"
#include "export/raw_export.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const auto plan = fuzz::WriteInput("input_A0.prf", fuzz::PrepareRecords(data, size));
    const auto dest = fuzz::ScratchDir() / "out";
    std::filesystem::create_directory(dest);
    exporting::RawExportOptions options;
    options.destination = dest;
    options.includeVelocityTime = size & 1;
    options.rawPings = size & 2;
    options.selection = fuzz::ExportSelectionOf(data, size);
    exporting::RawExportResult result;
    exporting::ExportRawFiles(plan, options, &result);
    return 0;
}

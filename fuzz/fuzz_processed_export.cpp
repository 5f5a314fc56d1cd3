// The processed export walk of a processed file, the output files chosen by the input (the
// processed export has no wave file of its own).
#include "export/header_text.h"
#include "export/processed_export.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const auto path = fuzz::WriteInput("input_A0.wpb", fuzz::PrepareRecords(data, size));
    const auto dest = fuzz::ScratchDir() / "out";
    std::filesystem::create_directory(dest);
    using namespace exporting::selection;
    exporting::ProcessedExportOptions options;
    options.processedPath = path;
    options.destination = dest;
    options.rawPings = size & 1;
    options.selection = (fuzz::ExportSelectionOf(data, size) & ~kWave) | kProcessedHeader;
    exporting::ProcessedExportTimes times;
    exporting::ProcessedExportResult result;
    exporting::ExportProcessedCurrent(options, times, &result);
    return 0;
}

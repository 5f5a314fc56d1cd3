// A raw file extracted into plan files: the raw walk, the configuration parser, record
// conversion and plan-file writing.
#include "files/file_converter.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const auto raw = fuzz::WriteInput("input.kelpa", fuzz::PrepareRecords(data, size));
    files::CFileConverter converter;
    files::CDataFileList list;
    converter.ExtractPlanFiles(raw.string(), list, {});
    files::CDataFileList again;
    files::CFileConverter::CollectPlanFiles(raw.string(), again);
    return 0;
}

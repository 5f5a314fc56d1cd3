// A processed file (.wpb) loaded as a document: measurement records merged with their
// processed-profile records.
#include "app/cont_ts_proc_doc.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const auto path = fuzz::WriteInput("input_A0.wpb", fuzz::PrepareRecords(data, size));
    app::CContTSProcDoc doc;
    doc.ViewSettings() = fuzz::ViewSettingsOf(data, size);
    files::CSystemTime first, last, start, stop;
    if (doc.LoadProcessed(path.string(), first, last, start, stop, {}) > 0) {
        doc.SetPosition(app::CContTSDoc::First);
        doc.SetPosition(app::CContTSDoc::Last);
    }
    return 0;
}

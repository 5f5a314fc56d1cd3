// A plan file loaded as a document: the plan-file cursor, the record decoder and the store.
#include "app/cont_ts_doc.h"
#include "files/pd_file.h"
#include "fuzz_support.h"

// The input's last byte drives both the checksum repair in PrepareRecords (bit 0) and the view
// settings below (bits 1 to 7).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const auto plan = fuzz::WriteInput("input_A0.prf", fuzz::PrepareRecords(data, size));
    {
        // The reader's scope ends its hold on the plan file before the document loads the same
        // path.
        files::CPdFile reader;
        reader.EnableMessages(false);
        if (reader.Open(plan)) {
            reader.ScanHeader();
            reader.ScanTimeSpan();
        }
    }
    app::CContTSDoc doc;
    doc.ViewSettings() = fuzz::ViewSettingsOf(data, size);
    files::CSystemTime first, last, start, stop;
    // The document is only positioned and read after a load that succeeds.
    if (doc.Load(plan.string(), first, last, start, stop, {})) {
        doc.SetPosition(app::CContTSDoc::First);
        doc.SetPosition(app::CContTSDoc::Next);
        doc.SetPosition(app::CContTSDoc::Last);
        doc.ReadRawPings();
    }
    return 0;
}

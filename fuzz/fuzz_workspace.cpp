// A workspace file read by the headless program: format number, texts, records, the document
// lists with their graph records and the charts' state blocks.
#include <vector>

#include "app/vesker_gui_doc.h"
#include "fuzz_support.h"
#include "graphs/workspace_documents.h"
#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    platform::CArchive ar(std::vector<uint8_t>(data, data + size));
    app::CVeskerGUIDoc ws;
    graphs::HeadlessWorkspaceWindows windows;
    graphs::CWorkspaceDocuments lists(windows);
    if (ws.Serialize(ar, &lists)) {
        // What was read must store again.
        platform::CArchive out;
        ws.Serialize(out);
    }
    return 0;
}

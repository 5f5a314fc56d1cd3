// A plan file through the processing run, on the calling thread, and the processed file it
// writes loaded back as a document. The input's last byte chooses the time span (open, one
// that selects nothing from either side, the first record's second only) and the screening
// settings, so that batches with nothing to write, every test and the offsets are reached.
#include "app/cont_ts_proc_doc.h"
#include "files/pd_file.h"
#include "fuzz_support.h"
#include "processing/processing_run.h"

namespace {

processing::ProcessingRunRequest requestOf(const std::filesystem::path& plan, const uint8_t* data, size_t size) {
    processing::ProcessingRunRequest rq;
    rq.planPath = plan;
    rq.workers = 1;
    const unsigned bits = size ? data[size - 1] >> 1 : 0;
    switch (bits & 3) {
    case 0: break;
    case 1: rq.from = files::CSystemTime(2100, 1, 1); break;
    case 2: rq.to = files::CSystemTime(1990, 1, 1); break;
    default: {
        files::CPdFile reader;
        reader.EnableMessages(false);
        if (reader.Open(plan)) rq.from = rq.to = reader.FirstTime();
        break;
    }
    }
    processing::CProfProcParam& p = rq.profParam;
    if (bits & 4) p.sideLobeOn = p.snrOn = p.echoSpikeOn = p.velocityVariationOn = p.correlationOn = false;
    if (bits & 8) {
        p.beamSelectionActive = true;
        p.beamMask = 0xB;  // beams 1, 2 and 4
    }
    p.removeTiltEffects = (bits & 16) != 0;
    p.sideLobeReference = (bits & 32) ? 1 : 0;
    if (bits & 64) {
        p.compassOffset = -12.5;
        p.pressureOffset = 3.25;
    }
    return rq;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InstallSilentPrompter();
    const auto plan = fuzz::WriteInput("input_A0.prf", fuzz::PrepareRecords(data, size));
    const processing::ProcessingRunResult result = processing::RunProcessing(requestOf(plan, data, size));
    if (!result.ok()) return 0;
    app::CContTSProcDoc doc;
    doc.ViewSettings() = fuzz::ViewSettingsOf(data, size);
    files::CSystemTime first, last, start, stop;
    if (doc.LoadProcessed(result.processedPath.string(), first, last, start, stop, {}) > 0) {
        doc.SetPosition(app::CContTSDoc::First);
        doc.SetPosition(app::CContTSDoc::Next);
        doc.SetPosition(app::CContTSDoc::Last);
    }
    return 0;
}

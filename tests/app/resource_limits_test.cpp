// Data sets at the limits of the record format: the largest profile a record can hold
// (1023 cells x 15 beams) and a burst of 65,535 pings. They load, process and export like
// any other data set, or are refused with the memory message; nothing is cut or killed.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/cont_ts_doc.h"
#include "app/graph_data.h"
#include "doc_fixture.h"
#include "export/export_selection.h"
#include "export/processed_export.h"
#include "export/raw_export.h"
#include "files/plan_record.h"
#include "platform/prompter.h"
#include "processing/processing_run.h"

using namespace docfixture;
using files::CSystemTime;
namespace fs = std::filesystem;
namespace sel = exporting::selection;

namespace {

// Every record written by writePlan is stamped from this instant, so record i falls at kT0 plus i
// times stepMs.
const CSystemTime kT0(2025, 3, 1, 0, 0, 0);

// Tests share one copy of a real plan file's bytes, taken once per suite, as the source for every
// synthetic header; each test gets its own folder and a scripted prompter that captures any
// message shown.
class ResourceLimits : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so the plan file is extracted a single time and its
    // bytes serve every writePlan call.
    static void SetUpTestSuite() {
        source_ = new testsupport::TempDir();
        const std::string real = extractPlanFile(source_->path(), "_A0.prf");
        ASSERT_FALSE(real.empty());
        real_ = new std::vector<uint8_t>(readFile(real));
    }
    static void TearDownTestSuite() {
        delete real_;
        delete source_;
    }

    // `count` records of `beams` x `cells`, `stepMs` apart, ensemble counters 1..pingsPerEnsemble.
    std::string writePlan(const std::string& name, const HeaderSpec& layout, int count, int64_t stepMs,
                          uint32_t pingsPerEnsemble = 1) {
        // The header comes from makeHeader over the real file's bytes and the requested layout;
        // records are appended after it.
        std::vector<uint8_t> file = makeHeader(*real_, layout);
        // One Rec is reused: its profile arrays are filled once, and only time and ensemble change
        // per record.
        Rec r;
        r.beams = layout.beams;
        r.cells = layout.cells;
        // With 15 beams and 1023 cells this is 15,345 values per array.
        const size_t n = size_t(layout.beams) * layout.cells;
        r.velocity.resize(n);
        r.amplitude.resize(n);
        r.correlation.resize(n);
        for (size_t i = 0; i < n; ++i) {
            // Values cycle to stay in range: velocity runs -100..99 (i = 0 gives -100, i = 199
            // gives 99, i = 200 restarts), amplitude 100..149, correlation 80..99.
            r.velocity[i] = int16_t(i % 200 - 100);
            r.amplitude[i] = uint8_t(100 + i % 50);
            r.correlation[i] = uint8_t(80 + i % 20);
        }
        for (int i = 0; i < count; ++i) {
            // Reset before adding, so each offset counts from kT0 instead of piling onto the
            // previous record's time.
            r.time = kT0;
            r.time.AddMilliseconds(stepMs * i);
            // The counter restarts after pingsPerEnsemble records: with 65,535, record 65,534 gets
            // 65,535 and record 65,535 gets 1; with the default of 1 every record is 1.
            r.ensemble = uint32_t(i) % pingsPerEnsemble + 1;
            append(file, makeRecord(r));
        }
        const fs::path p = dir_ / name;
        writeFile(p, file);
        return p.string();
    }

    static testsupport::TempDir* source_;
    static std::vector<uint8_t>* real_;
    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    // Declared after prompter_ so prompter_ exists when scoped_ is built from it; messages go to
    // prompter_ while the test runs.
    platform::ScopedPrompter scoped_{prompter_};
};

testsupport::TempDir* ResourceLimits::source_ = nullptr;
std::vector<uint8_t>* ResourceLimits::real_ = nullptr;

TEST_F(ResourceLimits, LargestProfileLoadsProcessesAndExports) {
    HeaderSpec layout;
    layout.beams = files::kMaxBeams;
    layout.cells = files::kMaxCells;
    layout.matrix.clear();
    const int count = 120;
    const std::string plan = writePlan("big_A0.prf", layout, count, 1000);

    app::CContTSDoc doc;
    CSystemTime start, stop;
    // If loading fails, the first captured message, such as the memory message, is printed with
    // the failure.
    ASSERT_TRUE(doc.Load(plan, {}, {}, start, stop, {})) << (prompter_.entries().empty() ? "" : prompter_.entries()[0].text);
    EXPECT_EQ(doc.PointCount(), count);
    EXPECT_EQ(doc.FileInfo().conf.Cells(), files::kMaxCells);
    EXPECT_TRUE(prompter_.entries().empty());

    processing::ProcessingRunRequest rq;
    rq.planPath = plan;
    const auto processed = processing::RunProcessing(rq);
    ASSERT_TRUE(processed.ok()) << processing::ProcessingStatusText(processed.status) << " " << processed.errorText;
    EXPECT_EQ(processed.profilesWritten, uint64_t(count));

    const fs::path out = dir_ / "out";
    fs::create_directory(out);
    exporting::RawExportOptions raw;
    raw.destination = out;
    raw.selection = sel::kHeader | sel::kCsv | sel::kVelocity;
    exporting::RawExportResult rawResult;
    ASSERT_TRUE(exporting::ExportRawFiles(plan, raw, &rawResult));
    EXPECT_EQ(rawResult.measurements, count);

    exporting::ProcessedExportOptions po;
    po.processedPath = processed.processedPath;
    po.destination = out;
    po.selection = sel::kHeader | sel::kProcessedHeader | sel::kCsv;
    exporting::ProcessedExportTimes times;
    exporting::ProcessedExportResult procResult;
    ASSERT_TRUE(exporting::ExportProcessedCurrent(po, times, &procResult));
    EXPECT_EQ(procResult.measurements, count);
    // No message from loading, processing or either export.
    EXPECT_TRUE(prompter_.entries().empty());
}

TEST_F(ResourceLimits, BurstOf65535Pings) {
    HeaderSpec layout;
    layout.marker = 'B';  // records are single pings, grouped into ensembles by their counter
    layout.pings = 65535;
    layout.interval = 3600;
    // pings + 1 records are written, 125 ms apart; with an ensemble size of 65,535 the last one
    // has counter 1 and starts a second ensemble.
    const int pings = 65535;
    // One burst of 65,535 pings at 8 Hz, then the first ping of the next.
    const std::string plan = writePlan("burst_B0.prf", layout, pings + 1, 125, 65535);

    app::CContTSDoc doc;
    CSystemTime start, stop;
    ASSERT_TRUE(doc.Load(plan, {}, {}, start, stop, {})) << (prompter_.entries().empty() ? "" : prompter_.entries()[0].text);
    ASSERT_GE(doc.PointCount(), 1);
    // Position 0 is the first ensemble, whose pings ReadRawPings loads into the ping store.
    doc.SetPosition(0);
    ASSERT_TRUE(doc.ReadRawPings());
    ASSERT_NE(doc.PingStore(), nullptr);
    // Exactly 65,535: the whole burst is kept, and the extra record with counter 1 is not counted
    // in it.
    EXPECT_EQ(doc.PingStore()->Count(), size_t(pings));
    EXPECT_TRUE(prompter_.entries().empty());
}

} // namespace

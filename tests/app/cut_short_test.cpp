// Plan and processed files cut short or deleted while they are read (another program or a
// copy being replaced): the reader neither dies of SIGBUS nor passes a shorter result off as
// the file's. Loading, the raw pings, processing and the processed export fail with a
// message naming the file; a deleted file is still read whole from its mapping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/cont_ts_doc.h"
#include "doc_fixture.h"
#include "export/export_selection.h"
#include "export/processed_export.h"
#include "files/mem_map_file.h"
#include "platform/prompter.h"
#include "processing/processing_run.h"

using namespace docfixture;
using files::CSystemTime;
namespace fs = std::filesystem;

namespace {

// Start of the synthetic records; record i is stamped i seconds after it.
const CSystemTime kT0(2025, 3, 1, 0, 0, 0);
constexpr int kRecords = 40000;  // about 3 MB: the cut falls far behind the reader

class CutShort : public ::testing::Test {
protected:
    // Builds the plan image once for the whole suite: the header of a real extracted plan file,
    // edited to marker 'B' and 4 pings, followed by kRecords single-ping records. Each test writes
    // its own copy, so cutting that copy never touches these bytes.
    static void SetUpTestSuite() {
        source_ = new testsupport::TempDir();
        const std::string real = extractPlanFile(source_->path(), "_A0.prf");
        ASSERT_FALSE(real.empty());
        HeaderSpec layout;
        layout.marker = 'B';  // records are single pings
        layout.pings = 4;
        planBytes_ = new std::vector<uint8_t>(makeHeader(readFile(real), layout));
        for (int i = 0; i < kRecords; ++i) {
            Rec r;
            r.time = kT0;
            r.time.AddMilliseconds(int64_t(i) * 1000);
            // Ensemble numbers run 1, 2, 3, 4 and repeat (i = 6 gives 3), while the first velocity
            // value steps from 0 to 99.
            r.ensemble = uint32_t(i % 4 + 1);
            r.velocity = {int16_t(i % 100), 2, 3, 4, 5, 6};
            r.amplitude = {100, 102, 110, 112, 120, 122};
            r.correlation = {90, 91, 92, 93, 94, 95};
            append(*planBytes_, makeRecord(r));
        }
    }
    static void TearDownTestSuite() {
        delete planBytes_;
        delete source_;
    }

    // Writes a fresh full-length copy of the plan into this test's own directory and returns its
    // path; tests truncate or delete only this copy.
    std::string writePlan() {
        const fs::path p = dir_ / "cut_A0.prf";
        writeFile(p, *planBytes_);
        return p.string();
    }

    // A progress callback that does `act` once, when the run is `atPercent` under way.
    static platform::ProgressFn once(int atPercent, std::function<void()> act) {
        // The flag lives in a shared_ptr so every copy of the callback sees it; with once(5, act)
        // and progress 0, 3, 5, 7, act runs at 5 only, and never if progress stays below 5.
        auto done = std::make_shared<bool>(false);
        return [=](int pct) {
            if (*done || pct < atPercent) return;
            *done = true;
            act();
        };
    }
    static std::function<void()> cutTo(const std::string& path, off_t size) {
        // truncate shortens the named file in place while the reader still has it open; a failed
        // truncate records a fatal failure and returns from the lambda.
        return [=] { ASSERT_EQ(::truncate(path.c_str(), size), 0); };
    }

    // Each failure must report exactly one prompt: an error whose text names the file through
    // files::TruncatedWhileReadText.
    void expectOneMessage(const std::string& text) {
        ASSERT_EQ(prompter_.entries().size(), 1u);
        EXPECT_EQ(prompter_.entries()[0].text, text);
        EXPECT_EQ(prompter_.entries()[0].icon, platform::MessageIcon::Error);
    }

    static testsupport::TempDir* source_;
    static std::vector<uint8_t>* planBytes_;
    testsupport::TempDir dir_;
    platform::ScriptedPrompter prompter_;
    // Declared after prompter_, so it is built after it and destroyed before it.
    platform::ScopedPrompter scoped_{prompter_};
};

testsupport::TempDir* CutShort::source_ = nullptr;
std::vector<uint8_t>* CutShort::planBytes_ = nullptr;

TEST_F(CutShort, LoadingFailsWithTheFileNamedInsteadOfShowingPartOfIt) {
    // First the uncut copy loads fully and silently with no callback; then it is loaded again and
    // cut to a third once progress reaches 5%.
    const std::string plan = writePlan();
    {
        app::CContTSDoc whole;
        CSystemTime start, stop;
        ASSERT_TRUE(whole.Load(plan, {}, {}, start, stop, {}));
        ASSERT_GT(whole.PointCount(), 1000);
        EXPECT_TRUE(prompter_.entries().empty());
    }
    app::CContTSDoc doc;
    CSystemTime start, stop;
    EXPECT_FALSE(doc.Load(plan, {}, {}, start, stop, once(5, cutTo(plan, off_t(planBytes_->size() / 3)))));
    // The failed load keeps no points rather than the part read before the cut.
    EXPECT_EQ(doc.PointCount(), 0);
    expectOneMessage(files::TruncatedWhileReadText(plan));
}

TEST_F(CutShort, RawPingsOfACutFileAreNotShown) {
    const std::string plan = writePlan();
    app::CContTSDoc doc;
    CSystemTime start, stop;
    ASSERT_TRUE(doc.Load(plan, {}, {}, start, stop, {}));
    ASSERT_GT(doc.PointCount(), 0);
    // Selects the last point, whose pings come from the last records of the file, beyond the half
    // kept by the cut below.
    doc.SetPosition(doc.PointCount() - 1);
    ASSERT_TRUE(doc.ReadRawPings());
    // The end of the file goes away after loading, before the pings of the last point are read.
    ASSERT_EQ(::truncate(plan.c_str(), off_t(planBytes_->size() / 2)), 0);
    EXPECT_FALSE(doc.ReadRawPings());
    expectOneMessage(files::TruncatedWhileReadText(plan));
}

TEST_F(CutShort, ADeletedFileIsStillReadWhole) {
    const std::string plan = writePlan();
    app::CContTSDoc whole;
    CSystemTime start, stop;
    ASSERT_TRUE(whole.Load(plan, {}, {}, start, stop, {}));

    app::CContTSDoc doc;
    CSystemTime start2, stop2;
    // Removing the name at 5% unlinks the file while it is being read; the load must still succeed
    // with as many points as the full load and no message.
    EXPECT_TRUE(doc.Load(plan, {}, {}, start2, stop2, once(5, [&] { fs::remove(plan); })));
    EXPECT_FALSE(fs::exists(plan));
    EXPECT_EQ(doc.PointCount(), whole.PointCount());
    EXPECT_TRUE(prompter_.entries().empty());
}

TEST_F(CutShort, ProcessingKeepsTheEarlierProcessedFile) {
    const std::string plan = writePlan();
    processing::ProcessingRunRequest rq;
    rq.planPath = plan;
    rq.workers = 2;
    // An uncut first run writes the processed file that the cut run must leave untouched.
    const auto first = processing::RunProcessing(rq);
    ASSERT_TRUE(first.ok());
    const std::vector<uint8_t> earlier = readFile(first.processedPath.string());

    // The same request again, now cutting the plan to a third at 1% progress.
    rq.progress = once(1, cutTo(plan, off_t(planBytes_->size() / 3)));
    const auto r = processing::RunProcessing(rq);
    EXPECT_EQ(r.status, processing::ProcessingStatus::PlanTruncated);
    EXPECT_EQ(readFile(first.processedPath.string()), earlier);
    // No file with ".part-" in its name may be left in the test directory after the failed run.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

TEST_F(CutShort, ProcessedExportWritesNothing) {
    const std::string plan = writePlan();
    processing::ProcessingRunRequest rq;
    rq.planPath = plan;
    const auto processed = processing::RunProcessing(rq);
    ASSERT_TRUE(processed.ok());
    const fs::path out = dir_ / "out";
    fs::create_directory(out);

    exporting::ProcessedExportOptions o;
    o.processedPath = processed.processedPath;
    o.destination = out;
    o.selection = exporting::selection::kHeader | exporting::selection::kProcessedHeader |
                  exporting::selection::kCsv | exporting::selection::kVelocity;
    // Cuts the processed file, not the plan, to a third once the export reaches 2%.
    o.progress = once(2, cutTo(processed.processedPath.string(), off_t(fs::file_size(processed.processedPath) / 3)));
    exporting::ProcessedExportTimes times;
    exporting::ProcessedExportResult result;
    EXPECT_FALSE(exporting::ExportProcessedCurrent(o, times, &result));
    EXPECT_TRUE(result.truncated);
    expectOneMessage(files::TruncatedWhileReadText(processed.processedPath.string()));
    // Nothing may be written to the destination when the source was cut.
    EXPECT_TRUE(fs::is_empty(out));
}

} // namespace

// Records stamped with milliseconds: the record at the very start or stop of a span always loads,
// is processed and is exported, whatever its milliseconds.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "app/cont_ts_doc.h"
#include "app/cont_ts_proc_doc.h"
#include "app/graph_data.h"
#include "app/profile_data.h"
#include "doc_fixture.h"
#include "export/export_selection.h"
#include "export/processed_export.h"
#include "export/raw_export.h"
#include "files/memory_buffer.h"
#include "files/pd_file.h"
#include "platform/prompter.h"
#include "processing/processing_run.h"

using files::CSystemTime;

namespace {

// Value the time series holds where a point has no data; fromDocument compares against it.
constexpr int kMissing = -99999;
// Indexed by kind in the test: 0 averaged, 1 burst, 2 interleaved; kind 2 is never processed.
const char* const kSuffixes[] = {"_A0.prf", "_B0.prf", "_I0.prf"};   // averaged, burst, interleaved

// A short five-beam deployment with averaged, burst and interleaved records whose first record
// carries `ms` milliseconds.
synth::Deployment deployment(int ms) {
    synth::Deployment d = synth::scenario("vertical", 3);
    synth::Segment& s = d.segments[0];
    // ms is scaled by 10 here, and the test then requires the first record to carry exactly ms
    // milliseconds.
    s.start = {2025, 9, 15, 9, 0, 0, ms * 10};
    // 1200 s holds twenty averaging intervals of 60 s and four burst intervals of 300 s.
    s.durationSeconds = 1200;
    s.plans[0].average.interval = 60;
    s.plans[0].average.averageInterval = 30;
    s.plans[0].average.cells = 6;
    s.plans[0].burst.interval = 300;
    s.plans[0].burst.samplingRate = 2;
    s.plans[0].burst.samples = 8;
    s.plans[0].burst.cells = 5;
    s.plans[0].burst.hrCells = 7;
    return d;
}

struct Span {
    CSystemTime first, last;   // first and last record, milliseconds included
};

// Reads the times straight from the file's measurement records, not through the document, so the
// reference span keeps its milliseconds independently of the code under test.
Span recordSpan(const std::string& path) {
    const std::vector<uint8_t> bytes = docfixture::readFile(path);
    files::CPdDataBuffer cursor(bytes.data(), bytes.size());
    return {cursor.FirstRecordTime(files::kIdMeasurement), cursor.LastRecordTime(files::kIdMeasurement)};
}

// The defaulted == compares every field, so the first-point time, which differs by design, must be
// overwritten before two outcomes are compared.
struct Outcome {
    int points = 0;
    int gaps = 0;
    int64_t firstPointMs = 0;
    bool firstPointHasData = false;
    int exported = 0;
    bool operator==(const Outcome&) const = default;
};

// Lets gtest print an Outcome when EXPECT_EQ on two of them fails.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "points " << o.points << ", gaps " << o.gaps << ", first point at " << o.firstPointMs
              << (o.firstPointHasData ? " with data" : " empty") << ", exported " << o.exported;
}

Outcome fromDocument(app::CContTSDoc& doc) {
    Outcome o;
    o.points = doc.PointCount();
    // The test requires zero gaps, so a millisecond offset must not be counted as a gap.
    o.gaps = doc.FileInfo().profileInfo.timeGaps;
    // Series are read only when a point exists; otherwise the first-point fields stay at zero and
    // false.
    if (o.points > 0) {
        const app::CGraphData& s = doc.TimeSeries();
        o.firstPointMs = s.TimeMs(0);
        // The first point counts as having data only if both Value lookups differ from kMissing.
        o.firstPointHasData = s.Value(28, 0, 0) != kMissing && s.Value(8, 0, 0) != kMissing;
    }
    return o;
}

class SpanMilliseconds : public ::testing::Test {
protected:
    platform::ScriptedPrompter prompter_;
    platform::ScopedPrompter scoped_{prompter_};
};

TEST_F(SpanMilliseconds, FirstAndLastRecordsLoadProcessAndExportWhateverTheirMilliseconds) {
    // Reference outcomes at 0 ms, by kind, file type and window.
    std::map<std::tuple<int, bool, bool>, Outcome> reference;
    // 0 must come first: its runs fill reference, which the 250 ms and 999 ms runs are compared
    // against.
    for (int ms : {0, 250, 999}) {
        // A new folder per millisecond value keeps files from different runs apart.
        testsupport::TempDir dir;
        for (int kind = 0; kind < 3; ++kind) {
            const std::string plan = docfixture::extractPlanFile(dir.path(), kSuffixes[kind], deployment(ms));
            ASSERT_FALSE(plan.empty()) << kSuffixes[kind];
            const Span span = recordSpan(plan);
            // Confirms the synthetic file really starts at ms milliseconds before anything else is
            // tested.
            ASSERT_EQ(span.first.wMilliseconds, ms) << kSuffixes[kind];

            for (bool processed : {false, true}) {
                // Interleaved records hold the vertical beam alone: too few beams to process.
                if (processed && kind == 2) continue;
                for (bool window : {false, true}) {
                    SCOPED_TRACE(testing::Message() << ms << " ms, " << kSuffixes[kind] << (processed ? " .wpb" : " .prf")
                                                    << (window ? ", window on the first and last record" : ""));
                    // With the window on, the bounds are the exact first and last record times,
                    // milliseconds included: the tightest window that still covers every record.
                    const CSystemTime from = window ? span.first : CSystemTime();
                    const CSystemTime to = window ? span.last : CSystemTime();
                    std::string path = plan;
                    Outcome o;
                    if (processed) {
                        processing::ProcessingRunRequest rq;
                        rq.planPath = plan;
                        rq.from = from;
                        rq.to = to;
                        const processing::ProcessingRunResult run = processing::RunProcessing(rq);
                        ASSERT_TRUE(run.ok()) << static_cast<int>(run.status);
                        // No record may be dropped as outside the window even though its edges
                        // carry milliseconds.
                        EXPECT_EQ(run.outsideSpan, 0u);
                        path = run.processedPath.string();
                        app::CContTSProcDoc doc;
                        CSystemTime start = from, stop = to;
                        // The load result is not asserted here; a failed load shows in the point
                        // and data checks below.
                        doc.LoadProcessed(path, {}, {}, start, stop, {});
                        o = fromDocument(doc);

                        exporting::ProcessedExportOptions eo;
                        eo.processedPath = path;
                        eo.from = from;
                        eo.to = to;
                        eo.destination = dir.path() / "proc-export";
                        std::filesystem::create_directories(eo.destination);
                        eo.selection = exporting::selection::kProcessedHeader | exporting::selection::kCsv;
                        exporting::ProcessedExportTimes times;
                        exporting::ProcessedExportResult res;
                        ASSERT_TRUE(exporting::ExportProcessedCurrent(eo, times, &res));
                        o.exported = res.measurements;
                        // The export must start at the first record, milliseconds included.
                        EXPECT_EQ(times.first, span.first);
                    } else {
                        app::CContTSDoc doc;
                        CSystemTime start = from, stop = to;
                        ASSERT_TRUE(doc.Load(path, {}, {}, start, stop, {}));
                        o = fromDocument(doc);

                        exporting::RawExportOptions eo;
                        eo.from = from;
                        eo.to = to;
                        eo.destination = dir.path() / "raw-export";
                        std::filesystem::create_directories(eo.destination);
                        eo.selection = exporting::selection::kHeader | exporting::selection::kCsv;
                        exporting::RawExportResult res;
                        ASSERT_TRUE(exporting::ExportRawFiles(path, eo, &res));
                        o.exported = res.measurements;
                        EXPECT_EQ(res.firstTime, span.first);
                        EXPECT_EQ(res.lastTime, span.last);
                    }
                    EXPECT_EQ(o.gaps, 0);
                    EXPECT_TRUE(o.firstPointHasData);
                    // The first point sits at the first record's own time, converted by
                    // StoreTimeMs to the series' form.
                    EXPECT_EQ(o.firstPointMs, app::StoreTimeMs(span.first));
                    EXPECT_GT(o.points, 1);
                    // Ten keys in all: three kinds, two file types and two window settings, less
                    // the two processed interleaved cases.
                    const auto key = std::make_tuple(kind, processed, window);
                    if (ms == 0) {
                        reference[key] = o;
                    } else {
                        Outcome expected = reference[key];
                        // Points, gaps, data and export count must match the 0 ms run exactly.
                        expected.firstPointMs = o.firstPointMs;   // checked above
                        EXPECT_EQ(o, expected);
                    }
                }
            }
        }
    }
}

// The window check of the exports takes whole seconds, like the walk.
TEST_F(SpanMilliseconds, ExportWindowOnTheFileBoundsIsAccepted) {
    testsupport::TempDir dir;
    // 999 ms puts the first record almost a full second past its whole second, the widest case
    // tested here.
    const std::string plan = docfixture::extractPlanFile(dir.path(), "_A0.prf", deployment(999));
    ASSERT_FALSE(plan.empty());
    const Span span = recordSpan(plan);
    files::CPdFile reader;
    ASSERT_TRUE(reader.Open(plan));
    CSystemTime from = span.first, to = span.last;
    // from and to are passed as variables and checked afterwards: a window exactly on the file's
    // bounds is accepted and left unchanged.
    EXPECT_TRUE(exporting::CheckTimeWindow(from, to, reader.FirstTime(), reader.LastTime()));
    EXPECT_EQ(from, span.first);
    EXPECT_EQ(to, span.last);
    EXPECT_TRUE(prompter_.entries().empty());
}

} // namespace

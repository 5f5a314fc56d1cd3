// Quality-control flags in the graphs: the overlay choice saved after the chart's state block
// (and blocks written before it existed), the overlay's flags and the time-series marks.
#include <gtest/gtest.h>

#include "graphs/contour_graph.h"
#include "graphs/qc_overlay.h"
#include "graphs/recording_chart.h"
#include "platform/archive.h"
#include "qartod/catalogue.h"

using namespace graphs;

namespace {

// Results of two tests on speed (2 cells, 3 points) and one on pitch (time only).
qartod::Results results() {
    qartod::Results r;
    r.points = 3;
    qartod::VariableResult speed;
    speed.variable = qartod::FindVariable("speed");
    speed.cells = 2;
    speed.points = 3;
    qartod::TestResult a{{qartod::FindTest("gross_range_test"), {}}, {1, 3, 1, /*cell 1*/ 1, 1, 9}};
    qartod::TestResult b{{qartod::FindTest("spike_test"), {}}, {2, 1, 4, /*cell 1*/ 2, 3, 2}};
    speed.tests = {a, b};
    speed.aggregate = {1, 3, 4, 1, 3, 2};
    qartod::VariableResult pitch;
    pitch.variable = qartod::FindVariable("pitch");
    pitch.points = 3;
    pitch.tests = {{{qartod::FindTest("gross_range_test"), {}}, {1, 4, 1}}};
    pitch.aggregate = {1, 4, 1};
    r.variables = {speed, pitch};
    return r;
}

} // namespace

TEST(QcOverlayState, TravelsAfterTheChartBlockAndOldBlocksCarryNone) {
    const std::vector<uint8_t> chartBlock = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    QcOverlayChoice c;
    c.mode = QcOverlayChoice::Test;
    c.variable = "speed";
    c.test = "spike_test";
    c.configuration = R"({"speed":{"qartod":{"spike_test":{"suspect_threshold":1,"fail_threshold":2}}}})";
    std::vector<uint8_t> block = chartBlock;
    AppendQcOverlay(block, c);
    EXPECT_GT(block.size(), chartBlock.size());
    EXPECT_EQ(TakeQcOverlay(block), c);
    EXPECT_EQ(block, chartBlock);   // the chart gets its own block back

    // A block written before overlays existed, or with nothing chosen, is left as it is.
    std::vector<uint8_t> old = chartBlock;
    EXPECT_EQ(TakeQcOverlay(old), QcOverlayChoice{});
    EXPECT_EQ(old, chartBlock);
    std::vector<uint8_t> none = chartBlock;
    AppendQcOverlay(none, QcOverlayChoice{});
    EXPECT_EQ(none, chartBlock);
    // A damaged trailer (size beyond the block) is not taken.
    std::vector<uint8_t> bad = chartBlock;
    AppendQcOverlay(bad, c);
    bad[bad.size() - 8] = 0xFF;
    bad[bad.size() - 7] = 0xFF;
    const std::size_t before = bad.size();
    EXPECT_EQ(TakeQcOverlay(bad).mode, QcOverlayChoice::None);
    EXPECT_EQ(bad.size(), before);
}

TEST(QcOverlayFlags, AggregateTestAndTimeOnlyVariables) {
    const qartod::Results r = results();
    std::string legend;
    QcOverlayChoice c;
    c.mode = QcOverlayChoice::Aggregate;
    EXPECT_EQ(OverlayFlags(r, c, 3, 2, legend), (std::vector<uint8_t>{1, 3, 4, 1, 3, 2}));
    EXPECT_EQ(legend, "QARTOD aggregate of speed");
    c.mode = QcOverlayChoice::Test;
    c.test = "spike_test";
    EXPECT_EQ(OverlayFlags(r, c, 3, 2, legend), (std::vector<uint8_t>{2, 1, 4, 2, 3, 2}));
    EXPECT_EQ(legend, "QARTOD spike_test of speed");
    // A flag per time step holds for every cell.
    c.variable = "pitch";
    c.test = "gross_range_test";
    EXPECT_EQ(OverlayFlags(r, c, 3, 2, legend), (std::vector<uint8_t>{1, 4, 1, 1, 4, 1}));
    // Results of another store (other points or cells), a test not run, or no choice: nothing.
    EXPECT_TRUE(OverlayFlags(r, c, 4, 2, legend).empty());
    c.variable = "speed";
    EXPECT_TRUE(OverlayFlags(r, c, 3, 5, legend).empty());
    c.test = "flat_line_test";
    EXPECT_TRUE(OverlayFlags(r, c, 3, 2, legend).empty());
    EXPECT_TRUE(OverlayFlags(r, QcOverlayChoice{}, 3, 2, legend).empty());
}

TEST(QcOverlayFlags, SeriesFlagsAreTheAggregateOfTheVariableHoldingTheSeries) {
    const qartod::Results r = results();
    const auto cell1 = SeriesFlags(r, app::series::Speed, 1);
    EXPECT_EQ(std::vector<uint8_t>(cell1.begin(), cell1.end()), (std::vector<uint8_t>{1, 3, 2}));
    const auto pitch = SeriesFlags(r, app::series::Pitch, 7);
    EXPECT_EQ(std::vector<uint8_t>(pitch.begin(), pitch.end()), (std::vector<uint8_t>{1, 4, 1}));
    EXPECT_TRUE(SeriesFlags(r, app::series::Direction, 0).empty());
}

TEST(QcOverlayFlags, ContourGraphPushesTheOverlayAndKeepsItsChoiceInTheRecord) {
    app::CGraphData store;
    ASSERT_TRUE(store.Allocate(2, 4, 3, 1));
    std::vector<float> values(2 * 27, 0.5f);
    app::GraphEnsemble e{2, values.data(), nullptr};
    app::GraphSensors s;
    for (int p = 0; p < 3; ++p) store.Add(45000LL * 86400000 + p * 1000, &e, &s, app::CGraphData::AddEnsemble);
    store.Finish();
    ASSERT_EQ(store.Count(), 3u);

    RecordingChart chart(ChartKind::Contour);
    CPEContourGraph g;
    g.AttachChart(&chart);
    g.InitChart();
    g.SetType(app::series::Speed);
    g.SetData(store);
    EXPECT_FALSE(chart.HasOverlay());
    QcOverlayChoice c;
    c.mode = QcOverlayChoice::Aggregate;
    c.configuration = "{}";
    g.SetQcOverlay(c);
    g.SetQcResults(std::make_shared<const qartod::Results>(results()));
    ASSERT_TRUE(chart.HasOverlay());
    EXPECT_EQ(chart.OverlayFlags(), (std::vector<uint8_t>{1, 3, 4, 1, 3, 2}));
    EXPECT_EQ(chart.OverlayLegend(), "QARTOD aggregate of speed");
    g.SetQcOverlay(QcOverlayChoice{});
    EXPECT_FALSE(chart.HasOverlay());
    g.SetQcOverlay(c);

    // The record keeps the choice; a graph read from it shows it once results come.
    platform::CArchive out;
    ASSERT_TRUE(g.Serialize(out));
    platform::CArchive in(out.buffer());
    RecordingChart chart2(ChartKind::Contour);
    CPEContourGraph g2;
    g2.AttachChart(&chart2);
    ASSERT_TRUE(g2.Serialize(in));
    EXPECT_EQ(g2.QcOverlay(), c);
}

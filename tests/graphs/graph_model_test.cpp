/*
 * Tests the graph model against RecordingChart, a chart that stores what it is given and logs the
 * calls made on it. CContTSGraph stacks bands by graph type: AddGraph adds a band, or removes it
 * when that type is already present, and pushes bands, series, legend and annotations to the
 * chart. Scale setters clamp manual ranges into bounds, and context-menu ids map to MenuAction
 * values. CScalingDlgLogic loads one band's axes into groups and applies edited groups back
 * through the graph, while ChartDataText formats series for export. Messages go to a
 * ScriptedPrompter, whose entries the tests read back.
 */
#include "graphs/pe_graph.h"

#include <gtest/gtest.h>

#include "graphs/cont_ts_graph.h"
#include "graphs/recording_chart.h"
#include "graphs/scaling_dialog.h"
#include "platform/prompter.h"

namespace {

using namespace graphs;

// scoped is declared after prompter, so it is built after it and destroyed before it; while it
// lives, prompts land in prompter.entries().
struct TsFixture : ::testing::Test {
    RecordingChart chart;
    CContTSGraph graph;
    CAnnotations cells;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};

    void SetUp() override {
        // InitChart writes its defaults into the attached chart, so the chart is attached first.
        graph.AttachChart(&chart);
        graph.InitChart();
        graph.SetContext(&cells, 1, 4);
    }
};

TEST_F(TsFixture, InitChartAppliesTheFixedDefaultsAndTheMenuInOrder) {
    EXPECT_EQ(chart.Options().helpFile, "Graphs.hlp");
    EXPECT_EQ(chart.Options().fontFamily, "Arial");
    EXPECT_EQ(chart.Options().deskColour, colours::White);
    EXPECT_TRUE(chart.Options().allowZoom && chart.Options().allowPrint && chart.Options().allowExport &&
                chart.Options().allowCustomise);
    EXPECT_EQ(chart.XAxisTitle(), "Time");
    EXPECT_EQ(chart.SubTitle(), "");
    EXPECT_EQ(chart.MainTitle(), "Current and sensor data");
    EXPECT_EQ(chart.NullValue(), -99999.0);
    std::vector<std::string> texts;
    for (const ChartMenuItem& m : chart.Menu()) texts.push_back(m.text);
    // Separators appear as "|" entries and carry the separator flag; these menu positions are the
    // ids that HandleMenuItem takes.
    EXPECT_EQ(texts, (std::vector<std::string>{"Refresh Window", "|", "Fixed scaling", "Scaling...", "|",
                                               "Customization...", "Export Data...", "Print..."}));
    EXPECT_TRUE(chart.Menu()[1].separator && chart.Menu()[4].separator);
    EXPECT_TRUE(chart.Menu()[2].checkable);
}

TEST_F(TsFixture, LayoutPushesBandsSeriesAndLegend) {
    // A type 7 band holds two series and a type 8 band three. Series are numbered across bands, so
    // band 1 starts at series 2, the shares are equal halves, and band 1's right-axis count is 2.
    graph.AddGraph(7);
    graph.AddGraph(8);
    ASSERT_EQ(graph.Axes().size(), 2u);
    EXPECT_EQ(chart.SeriesCount(), 5);
    EXPECT_EQ(chart.SeriesPerBand(), (std::vector<int>{2, 3}));
    EXPECT_EQ(chart.HeightShares(), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(chart.DrawnSeries(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(chart.LegendSeries(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(chart.WorkingBand(), 0);
    const auto& b1 = chart.Bands()[1];
    EXPECT_EQ(b1.left.title, "Heading (deg)");
    EXPECT_EQ(b1.right.title, "Tilt (deg)");
    EXPECT_EQ(b1.rightSeries, 2);
    EXPECT_EQ(b1.left.control, 0);
    EXPECT_EQ(b1.left.type, ScaleTypeLinear);
    EXPECT_EQ(chart.Series()[2].label, "Heading");
    EXPECT_EQ(chart.Series()[4].label, "Roll");
    EXPECT_EQ(chart.Series()[4].lineColour, colours::Red);
    EXPECT_EQ(graph.Axis(1)->firstSubset, 2);

    // No series in the legend: the single value -1.
    for (auto& a : graph.Axes())
        for (auto& s : a->series) s.inLegend = false;
    // Direct edits to the axes reach the chart only when ApplyLayout pushes the layout again.
    graph.ApplyLayout();
    EXPECT_EQ(chart.LegendSeries(), (std::vector<int>{-1}));
}

TEST_F(TsFixture, TheSameButtonTwiceRemovesTheBandButNeverTheLast) {
    ASSERT_NE(graph.AddGraph(7), nullptr);
    ASSERT_NE(graph.AddGraph(8), nullptr);
    // Adding a type that is already stacked removes its band and returns nullptr. Refusing to
    // remove the last band also returns nullptr, as does RemoveGraph(0) returning false.
    EXPECT_EQ(graph.AddGraph(8), nullptr);
    ASSERT_EQ(graph.Axes().size(), 1u);
    EXPECT_EQ(graph.Axis(0)->graphType, 7);
    EXPECT_EQ(chart.SeriesPerBand(), (std::vector<int>{2}));
    // The last band stays.
    EXPECT_EQ(graph.AddGraph(7), nullptr);
    EXPECT_EQ(graph.Axes().size(), 1u);
    EXPECT_FALSE(graph.RemoveGraph(0));
}

TEST_F(TsFixture, PerCellBandsToggleOnlyForTheirCell) {
    // Type 0 bands are keyed by cell as well as type. The labels show the cell plus one, so cell 2
    // gives "Speed 3", and toggling cell 2 again removes only that band.
    ASSERT_NE(graph.AddGraph(0, 2), nullptr);
    ASSERT_NE(graph.AddGraph(0, 5), nullptr);
    EXPECT_EQ(graph.Axes().size(), 2u);
    EXPECT_EQ(graph.Axis(0)->series[0].label, "Speed 3");
    EXPECT_EQ(graph.Axis(1)->series[1].label, "Direction 6");
    EXPECT_EQ(graph.AddGraph(0, 2), nullptr);
    ASSERT_EQ(graph.Axes().size(), 1u);
    EXPECT_EQ(graph.Axis(0)->series[0].cell, 5);
}

TEST_F(TsFixture, SeventeenthBandIsRefusedWithTheMessage) {
    // Distinct band types 13..28 give 16 bands.
    for (int t = 13; t < 13 + 16; ++t) ASSERT_NE(graph.AddGraph(t), nullptr) << t;
    ASSERT_EQ(graph.Axes().size(), 16u);
    chart.ClearCalls();
    EXPECT_EQ(graph.AddGraph(7), nullptr);
    EXPECT_EQ(graph.Axes().size(), 16u);
    // The refused seventeenth band makes no chart calls at all; the only effect is one prompt,
    // whose text uses \r as line breaks.
    EXPECT_TRUE(chart.Calls().empty());
    ASSERT_EQ(prompter.entries().size(), 1u);
    EXPECT_EQ(prompter.entries()[0].text,
              "The maximum number of stacked axes is 16.\rPlease remove one or more axis\ror open a new window.");
}

TEST_F(TsFixture, SystemBandDrawsPointsAgainstStatusLines) {
    // A type 11 band adds four grey horizontal lines of line type 8 at 1..4 in its own band, draws
    // its series as points and fixes its left axis to a manual range with a maximum of 5.
    graph.AddGraph(7);
    graph.AddGraph(11);
    const auto& lines = chart.HorizontalAnnotations();
    ASSERT_EQ(lines.size(), 4u);
    const char* texts[] = {"|lBad power", "|lBreak", "|lPower up", "|lRTC Alarm"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].position, i + 1.0);
        EXPECT_EQ(lines[i].band, 1);
        EXPECT_EQ(lines[i].lineType, 8);
        EXPECT_EQ(lines[i].colour, MakeRgb(192, 192, 192));
        EXPECT_EQ(lines[i].text, texts[i]);
    }
    EXPECT_TRUE(chart.AnnotationsShown());
    EXPECT_EQ(chart.Series()[2].method, PlotPoints);
    EXPECT_EQ(chart.Bands()[1].left.control, ScaleManualMinMax);
    EXPECT_EQ(chart.Bands()[1].left.maximum, 5);
}

TEST_F(TsFixture, ManualRangesAreClampedIntoTheBounds) {
    // Manual ranges are clamped into the bounds: 50..250 within 100..200 becomes 100..200, while
    // 120..180 is kept. In the same way, y -5..0.5 within -1..1 gives -1..0.5, and z -3..30 within
    // 0..10 gives 0..10.
    graph.SetXBounds(100, 200);
    graph.SetXScale(1, 3, 50, 250);
    EXPECT_EQ(graph.xMin, 100);
    EXPECT_EQ(graph.xMax, 200);
    EXPECT_EQ(chart.XAxis().minimum, 100);
    EXPECT_EQ(chart.XAxis().maximum, 200);
    graph.SetXScale(1, 3, 120, 180);
    EXPECT_EQ(graph.xMin, 120);
    EXPECT_EQ(graph.xMax, 180);

    graph.SetYBounds(-1, 1);
    graph.SetYScale(1, 3, -5, 0.5);
    EXPECT_EQ(graph.yMin, -1);
    EXPECT_EQ(graph.yMax, 0.5);
    graph.SetZBounds(0, 10);
    graph.SetZScale(3, -3, 30);
    EXPECT_EQ(graph.zMin, 0);
    EXPECT_EQ(graph.zMax, 10);
}

TEST_F(TsFixture, PointFromXRoundsAndClamps) {
    graph.AddGraph(7);
    // Points lie 0.5 apart, and PointFromX rounds to the nearest one. For example, 100.24 is 0.48
    // steps from the first point and gives 0, 100.26 is 0.52 and gives 1, and 101.4 is 2.8 and
    // gives 3. Values outside the data clamp to the first or last point.
    const std::vector<double> x = {100.0, 100.5, 101.0, 101.5};
    const std::vector<float> y = {1, 2, 3, 4};
    chart.SetPointCount(x.size());
    chart.SetSeriesData(0, x, y);
    struct Case { double x; long point; } cases[] = {
        {100.0, 0}, {100.24, 0}, {100.26, 1}, {101.4, 3}, {99.0, 0}, {250.0, 3}};
    for (const auto& c : cases) EXPECT_EQ(graph.PointFromX(c.x), c.point) << c.x;
}

TEST_F(TsFixture, TimeCursorReplacesThePreviousOne) {
    graph.AddGraph(7);
    // 2025-06-04 12:30:15 and the next minute.
    const double t0 = 45812.0 + (12 * 3600 + 30 * 60 + 15) / 86400.0;
    const std::vector<double> x = {t0, t0 + 60 / 86400.0};
    const std::vector<float> y = {1, 2};
    chart.SetPointCount(2);
    chart.SetSeriesData(0, x, y);
    // The second call replaces the first cursor, so only one vertical annotation is left, labelled
    // with point 1's time, which is one minute after t0.
    graph.ShowTimeCursor(0);
    graph.ShowTimeCursor(1);
    ASSERT_EQ(chart.VerticalAnnotations().size(), 1u);
    const LineAnnotation& a = chart.VerticalAnnotations()[0];
    EXPECT_EQ(a.text, "|b 12:31:15");
    EXPECT_EQ(a.colour, colours::Black);
    EXPECT_EQ(a.lineType, 0);
    EXPECT_DOUBLE_EQ(a.position, x[1]);
    EXPECT_TRUE(chart.AnnotationsShown());
    // -1: the chart's current point.
    chart.SetCurrentPoint(0);
    // Point 0 is now current, so the label returns to t0's time.
    graph.ShowTimeCursor(-1);
    ASSERT_EQ(graph.VerticalAnnotations().size(), 1u);
    EXPECT_EQ(graph.VerticalAnnotations()[0].text, "|b 12:30:15");
}

TEST_F(TsFixture, AxisUnderCursorFallsBackToTheLastBand) {
    graph.AddGraph(7);
    graph.AddGraph(8);
    graph.AddGraph(10);
    // y 400 lies below every band rectangle, so the lookup falls back to the last band.
    chart.SetBandRects({{50, 10, 500, 100}, {50, 110, 500, 200}, {50, 210, 500, 300}});
    EXPECT_EQ(graph.AxisUnderCursor(60, 50), 0);
    EXPECT_EQ(graph.AxisUnderCursor(60, 150), 1);
    EXPECT_EQ(graph.AxisUnderCursor(60, 250), 2);
    EXPECT_EQ(graph.AxisUnderCursor(60, 400), 2);
}

TEST_F(TsFixture, FixedScalingTogglesBothAxesOfTheBandAndRefreshes) {
    graph.AddGraph(7);
    graph.AddGraph(8);
    // PrepareContextMenu reads band 1's scale controls to decide whether the Fixed scaling item
    // shows as checked.
    graph.PrepareContextMenu(1);
    EXPECT_FALSE(graph.FixedScalingChecked());
    chart.ClearCalls();
    // Fixed scaling sets both controls of band 1 to 3, writes the fixed limits into the chart and
    // reinitialises the chart once; band 0 is left alone.
    EXPECT_EQ(graph.HandleMenuItem(CPEGraph::MenuFixedScaling, 1), MenuAction::FixedScalingDone);
    EXPECT_TRUE(chart.Menu()[2].checked);
    EXPECT_EQ(graph.Axis(1)->leftScaleControl, 3);
    EXPECT_EQ(graph.Axis(1)->rightScaleControl, 3);
    EXPECT_EQ(graph.Axis(0)->leftScaleControl, 0);
    EXPECT_EQ(chart.Bands()[1].left.minimum, 0);
    EXPECT_EQ(chart.Bands()[1].left.maximum, 360);
    EXPECT_EQ(chart.Bands()[1].right.minimum, -40);
    EXPECT_EQ(chart.CountCalls("Reinitialize"), 1);
    // Opening the menu on that band again shows the mark; choosing it switches back.
    graph.PrepareContextMenu(1);
    EXPECT_TRUE(graph.FixedScalingChecked());
    // Choosing the item on a fixed band turns both of its axes back to control 0.
    graph.HandleMenuItem(CPEGraph::MenuFixedScaling, 1);
    EXPECT_EQ(graph.Axis(1)->leftScaleControl, 0);
    EXPECT_EQ(chart.Bands()[1].right.control, 0);
}

TEST_F(TsFixture, MenuItemsMapToTheirActions) {
    graph.AddGraph(7);
    // Customize and print run on the chart itself, as the logged calls show. Refresh, scaling and
    // export are returned for the caller to handle, and id 1, a separator, gives None.
    EXPECT_EQ(graph.HandleMenuItem(0, 0), MenuAction::RefreshView);
    EXPECT_EQ(graph.HandleMenuItem(3, 0), MenuAction::OpenScaling);
    EXPECT_EQ(graph.HandleMenuItem(5, 0), MenuAction::CustomizeDone);
    EXPECT_EQ(chart.CountCalls("ShowCustomizeDialog"), 1);
    EXPECT_EQ(graph.HandleMenuItem(6, 0), MenuAction::ExportData);
    EXPECT_EQ(graph.HandleMenuItem(7, 0), MenuAction::PrintDone);
    EXPECT_EQ(chart.CountCalls("Print"), 1);
    EXPECT_EQ(graph.HandleMenuItem(1, 0), MenuAction::None);
}

TEST_F(TsFixture, ScalingDialogShowsNotApplicableAndAppliesIntoTheBand) {
    graph.AddGraph(1);  // ENU velocity: no right axis
    graph.AddGraph(7);
    CScalingDlgLogic dlg;
    // Load fills the groups from band 0. The left caption is the axis title, the right group reads
    // "N/A" and is disabled when the band has no right axis, and the x caption is the text passed
    // in.
    dlg.Load(graph, 0, "Time (x - y)");
    EXPECT_EQ(dlg.groups[CScalingDlgLogic::LeftGroup].caption, "Velocity (m/s)");
    EXPECT_EQ(dlg.groups[CScalingDlgLogic::RightGroup].caption, "N/A");
    EXPECT_FALSE(dlg.groups[CScalingDlgLogic::RightGroup].enabled);
    EXPECT_EQ(dlg.groups[CScalingDlgLogic::XGroup].caption, "Time (x - y)");

    dlg.Load(graph, 1, "");
    EXPECT_EQ(dlg.groups[CScalingDlgLogic::RightGroup].caption, "Temperature (degC)");
    EXPECT_TRUE(dlg.groups[CScalingDlgLogic::RightGroup].enabled);
    // Apply writes the edited groups into band 1's axis fields and its chart band, with a single
    // Reinitialize call.
    dlg.groups[CScalingDlgLogic::LeftGroup] = {"", true, 3, 1, 2, 8};
    dlg.groups[CScalingDlgLogic::RightGroup].control = 1;
    dlg.groups[CScalingDlgLogic::RightGroup].minimum = 4;
    chart.ClearCalls();
    dlg.Apply(graph);
    EXPECT_EQ(graph.Axis(1)->leftScaleControl, 3);
    EXPECT_EQ(graph.Axis(1)->leftMin, 2);
    EXPECT_EQ(graph.Axis(1)->rightScaleControl, 1);
    EXPECT_EQ(chart.Bands()[1].left.maximum, 8);
    EXPECT_EQ(chart.Bands()[1].right.minimum, 4);
    EXPECT_EQ(chart.CountCalls("Reinitialize"), 1);
}

TEST(ScalingDialog, GraphWithoutBandsTurnsAutoLeftIntoManual) {
    // A plain CPEGraph with no bands: Band() is -1 and group 0 stands for the graph's own y axis.
    RecordingChart chart(ChartKind::Contour);
    CPEGraph graph;
    graph.AttachChart(&chart);
    graph.yTitle = "Distance (m)";
    CScalingDlgLogic dlg;
    dlg.Load(graph, 0, "Time");
    EXPECT_EQ(dlg.Band(), -1);
    EXPECT_EQ(dlg.groups[0].caption, "Distance (m)");
    EXPECT_FALSE(dlg.groups[1].enabled);  // no z title
    dlg.groups[0].control = 0;
    dlg.groups[0].minimum = 1;
    dlg.groups[0].maximum = 9;
    // Auto control given with explicit minimum and maximum is stored as 3, both on the graph and
    // in chart band 0.
    dlg.Apply(graph);
    EXPECT_EQ(graph.yScaleControl, 3);
    EXPECT_EQ(chart.Bands()[0].left.control, 3);
    EXPECT_EQ(chart.Bands()[0].left.maximum, 9);
}

TEST(ChartDataText, OneLinePerPointTimeThenEachSeries) {
    // Each line is tab-separated and ends with CRLF, and times are written as date-time text. The
    // missing value -99999 and entries past the end of a shorter series both become empty fields.
    // Numbers are written without trailing zeros, so 1.0f prints as "1".
    const std::vector<double> x = {45812.5, 45812.5 + 600 / 86400.0};
    const std::vector<float> a = {1.5f, -99999.0f};
    const std::vector<float> b = {2.25f};
    const std::vector<ChartSeriesData> s = {{"Speed 1", x, a}, {"Dir 1", x, b}};
    EXPECT_EQ(ChartDataText(s, DataLayout::TimeSeries),
              "Time\tSpeed 1\tDir 1\r\n2025-06-04 12:00:00\t1.5\t2.25\r\n2025-06-04 12:10:00\t\t\r\n");
    // Profiles list by distance: y is the key, x the values.
    const std::vector<double> v = {0.25, 0.5};
    const std::vector<float> d = {1.0f, 2.0f};
    const std::vector<ChartSeriesData> p = {{"Prof1", v, d}};
    EXPECT_EQ(ChartDataText(p, DataLayout::Profile), "Distance\tProf1\r\n1\t0.25\r\n2\t0.5\r\n");
}

} // namespace

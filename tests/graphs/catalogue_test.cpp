/*
 * Exercises the graph layer against a RecordingChart, which keeps what each graph sets on it so
 * the tests can read it back. Annotation colour pools, colour-range helpers and quantity titles
 * are checked as free functions. Each graph is attached to a chart, initialised and given its
 * context before data is set, and the tests keep to that call order. A fixture builds a store of 3
 * cells by 4 hourly points so geometry, colour ranges, readouts and click selections can be traced
 * by hand. The scaling and export dialog logic runs without windows and is checked through its
 * control state and the export action it picks.
 */
#include "graphs/graph_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/graph_data.h"
#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "graphs/export_dlg.h"
#include "graphs/profile_graph.h"
#include "graphs/recording_chart.h"
#include "graphs/scaling_dialog.h"

namespace {

using namespace graphs;

// Filling all 16 slots gives the i-th selection the i-th pool colour, because every earlier colour
// is already used once; the pool size therefore caps the count, and a 17th Add returns -1.
TEST(Selections, ColourPoolTakesTheLeastUsedColourAndReusesFreedOnes) {
    CAnnotations sel;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(sel.Add(i, i, "x"), i);
        EXPECT_EQ(sel[i].colour, CAnnotations::kColourPool[i]);
    }
    EXPECT_EQ(sel.Add(99, 99, "x"), -1);   // a 17th is refused
    EXPECT_EQ(sel.Count(), 16);

    // Freeing the third colour makes it the next one.
    ASSERT_TRUE(sel.Remove(2));
    EXPECT_EQ(sel.UseCount(2), 0);
    // Removing index 2 shifts the later entries down, so the new selection is appended at index
    // 15. Its colour must be pool entry 2, since that colour's use count fell to 0 while every
    // other colour is used once; MakeRgb(128, 128, 0) is that entry.
    ASSERT_EQ(sel.Add(50, 50, "x"), 15);
    EXPECT_EQ(sel[15].colour, MakeRgb(128, 128, 0));
    EXPECT_EQ(sel.UseCount(2), 1);

    // All colours once used: the scan starts again at the first.
    sel.Clear();
    for (int i = 0; i < 3; ++i) sel.Add(i, i, "x");
    sel.Remove(0);
    sel.Add(9, 9, "x");
    // Removing selection 0 frees colour 0, so the new selection, appended at index 2 behind the
    // two survivors, takes colour 0 even though later pool colours are unused; Find(9) returns
    // that index.
    EXPECT_EQ(sel[2].colour, CAnnotations::kColourPool[0]);
    EXPECT_EQ(sel.Find(9), 2);
}

TEST(ColourRange, DefaultsAndRoundingAtTheFirstSignificantDigit) {
    // Each series number maps to a fixed default pair. The sentinel 7 placed in both outputs shows
    // that DefaultColourRange overwrites both.
    struct Range { int series; float lo, hi; } ranges[] = {
        {0, 0, 2}, {1, 0, 360}, {2, -2, 2}, {4, -0.5f, 0.5f}, {6, -2, 2}, {7, -0.5f, 0.5f}, {11, -2, 2},
        {12, 0, 5}, {16, 0, 5}, {17, 0, 200}, {21, 0, 200}, {22, 0, 100}, {26, 0, 100}};
    for (const auto& r : ranges) {
        float lo = 7, hi = 7;
        DefaultColourRange(r.series, lo, hi);
        EXPECT_EQ(lo, r.lo) << r.series;
        EXPECT_EQ(hi, r.hi) << r.series;
    }
    // The table shows values of magnitude 1 or more rounding to whole numbers (123.4 gives 123 and
    // 124), and smaller ones rounding at their first significant digit (0.0234 gives 0.02 and
    // 0.03). For negatives the directions swap (-1.2 gives -2 and -1), 0.96 rounds up to 1.0, and
    // exact values, 0 and 1e-21 come back unchanged.
    struct Round { double v, down, up; } rounds[] = {
        {0.0234, 0.02, 0.03}, {-0.0234, -0.03, -0.02}, {0.3, 0.3, 0.3}, {1.7, 1, 2}, {-1.2, -2, -1},
        {123.4, 123, 124},    {0.96, 0.9, 1.0},       {1e-21, 1e-21, 1e-21}, {0.0, 0.0, 0.0}};
    for (const auto& r : rounds) {
        EXPECT_NEAR(RoundDownSignificant(r.v), r.down, 1e-12) << r.v;
        EXPECT_NEAR(RoundUpSignificant(r.v), r.up, 1e-12) << r.v;
    }
    // The expected bounds are 0.0123 rounded down to 0.01 and 1.26 rounded up to 2, so the -99999
    // entries do not widen the range. An array holding only -99999 makes AutoColourRange return
    // false.
    const float values[] = {0.0123f, -99999.0f, 1.26f, 0.5f, -99999.0f, 0.2f};
    float lo = 0, hi = 0;
    ASSERT_TRUE(AutoColourRange(values, 3, 3, 2, lo, hi));
    EXPECT_NEAR(lo, 0.01f, 1e-6);
    EXPECT_EQ(hi, 2.0f);
    const float none[] = {-99999.0f};
    EXPECT_FALSE(AutoColourRange(none, 1, 1, 1, lo, hi));
}

// Titles are looked up by quantity index; 30 is past the named quantities and yields a title with
// an empty name and unit.
TEST(Quantities, TitlesOfProfileAndContour) {
    EXPECT_EQ(QuantityTitle(0), "Speed (m/s)");
    EXPECT_EQ(QuantityTitle(1), "Direction (degrees)");
    EXPECT_EQ(QuantityTitle(10), "Velocity along Beam 3 (m/s)");
    EXPECT_EQ(QuantityTitle(13), "Signal strength Beam 2 (dB)");
    EXPECT_EQ(QuantityTitle(16), "Average signal strength (dB)");
    EXPECT_EQ(QuantityTitle(20), "Signal strength Beam 4 (counts)");
    EXPECT_EQ(QuantityTitle(25), "Correlation Beam 4 (%)");
    EXPECT_EQ(QuantityTitle(26), "Average correlation (%)");
    EXPECT_EQ(QuantityTitle(30), "  ( )");
}

// With 3 as the context's third argument, band 3 lists three beam series and band 4 lists three
// beam series plus an average, so seven series in all. The beam labels end in 1.
TEST(TimeSeriesBands, ThreeBeamDataHasNoBeamFourSeries) {
    RecordingChart chart;
    CContTSGraph g;
    CAnnotations cells;
    g.AttachChart(&chart);
    g.InitChart();
    g.SetContext(&cells, 1, 3);
    g.AddGraph(3, 0);
    g.AddGraph(4, 0);
    std::vector<std::string> labels;
    for (const auto& s : chart.Series()) labels.push_back(s.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Vel Beam1 1", "Vel Beam2 1", "Vel Beam3 1", "SNR Beam1 1",
                                                "SNR Beam2 1", "SNR Beam3 1", "SNR Average"}));
    // Colours are fixed per series: the average line is cyan and the first series of band 4 is
    // green.
    EXPECT_EQ(chart.Series()[6].lineColour, colours::Cyan);
    EXPECT_EQ(chart.Series()[3].lineColour, colours::Green);
}

// Band 7 contributes two series, so the first per-selection series is at index 2. Its label "Speed
// 5" is one more than the selection's cell index 4, and its colour is the selection's pool colour.
TEST(TimeSeriesBands, PerSelectionBandsFollowTheCellSelections) {
    RecordingChart chart;
    CContTSGraph g;
    CAnnotations cells;
    g.AttachChart(&chart);
    g.InitChart();
    g.SetContext(&cells, 1, 4);
    cells.Add(1.0, 4, "|RC5");
    g.AddGraph(7);
    g.AddGraph(PerCellBandForQuantity(0));  // speed -> type 13
    ASSERT_EQ(chart.SeriesCount(), 3);
    EXPECT_EQ(chart.Series()[2].label, "Speed 5");
    EXPECT_EQ(chart.Series()[2].lineColour, CAnnotations::kColourPool[0]);
    cells.Add(2.0, 7, "|RC8");
    // A selection added after the band exists only appears once RebuildSelectionBands runs.
    // Axis(1) is the per-selection band, and its second series follows cell 7.
    g.RebuildSelectionBands();
    ASSERT_EQ(chart.SeriesCount(), 4);
    EXPECT_EQ(chart.Series()[3].label, "Speed 8");
    EXPECT_EQ(g.Axis(1)->series[1].cell, 7);
    EXPECT_EQ(chart.Bands()[1].left.title, "Speed (m/s)");
    // PerCellBandForQuantity maps 0 to 13, 17 to 25 and 26 to 34, and gives -1 for 12, which has
    // no per-selection band. AddBandForQuantity returns nullptr while such a band is already
    // present.
    EXPECT_EQ(g.AddBandForQuantity(2), nullptr);  // a per-selection band exists already
    EXPECT_EQ(PerCellBandForQuantity(12), -1);
    EXPECT_EQ(PerCellBandForQuantity(17), 25);
    EXPECT_EQ(PerCellBandForQuantity(26), 34);
}

TEST(TimeSeriesBands, FirstCellSelectionAddsTheBandOfTheContourQuantity) {
    RecordingChart chart;
    CContTSGraph g;
    CAnnotations cells;
    g.AttachChart(&chart);
    g.InitChart();
    g.SetContext(&cells, 1, 4);
    g.AddGraph(7);
    cells.Add(1.0, 0, "|RC1");
    // With one cell selection and band 7 present, quantity 12 adds nothing, while quantity 23
    // creates band type 31. That band's series follows the selected cell 0 and is labelled "Corr
    // Beam2 1".
    EXPECT_EQ(g.AddBandForQuantity(12), nullptr);   // signal-to-noise: none
    CPEAxis* band = g.AddBandForQuantity(23);        // correlation beam 2 -> type 31
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->graphType, 31);
    EXPECT_EQ(chart.Series()[2].label, "Corr Beam2 1");
    // AdoptTimeRange switches the x axis to manual min/max, taking the given end as its maximum.
    g.AdoptTimeRange(45812.0, 45813.0);
    EXPECT_EQ(chart.XAxis().control, ScaleManualMinMax);
    EXPECT_EQ(chart.XAxis().maximum, 45813.0);
}

TEST(Toolbars, EnabledAndPresentCommandsForTheData) {
    const DataTraits four{4, false}, three{3, true}, single{1, false};
    // Without a cell selection only Status, System and Ensemble counter are enabled.
    for (int c : TimeSeriesCommands()) {
        // Only these three commands stay enabled when the third argument is false.
        const bool always = c == 32990 || c == 32991 || c == 32992;
        EXPECT_EQ(TimeSeriesCommandState(c, four, false, false).enabled, always) << c;
    }
    // With the three-beam traits these commands are absent; 33001 is present again with four
    // beams.
    for (int c : {32979, 32983, 32988, 33001}) EXPECT_FALSE(TimeSeriesCommandState(c, three, true, false).present) << c;
    EXPECT_TRUE(TimeSeriesCommandState(33001, four, true, false).present);
    for (int c : {33013, 33017, 33022}) EXPECT_FALSE(ContourQuantityCommandState(c, three, 0).present) << c;
    // Single beam: beam 1 velocity, signal strength and correlation and the three status bands.
    for (int c : TimeSeriesCommands()) {
        const bool on = c == 32976 || c == 32980 || c == 32985 || c == 32990 || c == 32991 || c == 32992;
        EXPECT_EQ(TimeSeriesCommandState(c, single, true, false).enabled, on) << c;
    }
    for (int c : ContourQuantityCommands())
        EXPECT_EQ(ContourQuantityCommandState(c, single, 8).enabled, c == 33010 || c == 33014 || c == 33019) << c;
    // The pressed state follows the last argument: contour quantity 6 presses 33009, and the
    // fourth argument presses 32999.
    EXPECT_TRUE(ContourQuantityCommandState(33009, four, 6).pressed);
    EXPECT_TRUE(TimeSeriesCommandState(32999, four, false, true).pressed);
    // The starting contour quantity depends on the traits, and the one-beam traits give 8.
    EXPECT_EQ(InitialContourQuantity(single), 8);
    EXPECT_EQ(GraphTypeOfCommand(32973), 19);
    EXPECT_EQ(ContourQuantityOfCommand(33008), 7);
}

// A store of 3 cells x 4 points, hourly, speed = cell + point / 10.
struct StoreFixture : ::testing::Test {
    app::CGraphData store;
    RecordingChart chart{ChartKind::Contour};
    CPEContourGraph contour;
    // Day 45812 plus 12 hours, in milliseconds, which is serial day 45812.5 in the chart
    // expectations below.
    static constexpr int64_t kT0 = 45812LL * 86400000LL + 12LL * 3600000LL;  // 2025-06-04 12:00

    void SetUp() override {
        // The store holds 3 cells and 4 points, with 3600 s between points.
        ASSERT_TRUE(store.Allocate(3, 4, 4, 3600));
        // A 0.5 blanking distance and a 1.0 cell size put the first row centre at 0.5 + 0.5 = 1.0,
        // with a row step of 1.0.
        store.SetGeometry(0.5, 1.0, 0, false, false, false);
        for (int p = 0; p < 4; ++p) {
            std::vector<float> v(3 * app::series::CellSeriesCount, app::kMissingValue);
            // Each cell owns CellSeriesCount floats, and the first of them is speed. For example,
            // cell 2 at point 3 gets 2 + 0.3 = 2.3, while everything else stays missing.
            for (int c = 0; c < 3; ++c) v[c * app::series::CellSeriesCount] = c + p / 10.0f;
            // Cell 1 at point 2 is made missing so the tests can check how gaps are carried
            // through.
            v[1 * app::series::CellSeriesCount] = p == 2 ? app::kMissingValue : v[1 * app::series::CellSeriesCount];
            app::GraphEnsemble e{3, v.data(), nullptr};
            app::GraphSensors s;
            store.Add(kT0 + p * 3600000LL, &e, &s, 0);
        }
        // Finish must run before Count reports the four ensembles.
        store.Finish();
        ASSERT_EQ(store.Count(), 4u);
        contour.AttachChart(&chart);
        contour.InitChart();
        contour.SetType(0);
    }
};

TEST_F(StoreFixture, ContourGeometryAndAutomaticColourRange) {
    // Before any data the z axis shows series 0's default range, which runs 0 to 2.
    EXPECT_EQ(chart.ZAxis().maximum, 2);  // default range until the first full drawing
    contour.SetData(store);
    const ContourSource& src = chart.Contour();
    ASSERT_TRUE(chart.HasContour());
    EXPECT_EQ(src.cells, 3u);
    EXPECT_EQ(src.points, 4u);
    EXPECT_NEAR(src.intervalDays, 1.0 / 24, 1e-12);
    // The grid spans from half an interval (1/48 day) before the first hourly time to half an
    // interval after the last.
    EXPECT_NEAR(src.xStart, 45812.5 - 1.0 / 48, 1e-9);
    EXPECT_NEAR(src.xStop, 45812.5 + 3.0 / 24 + 1.0 / 48, 1e-9);
    EXPECT_DOUBLE_EQ(src.rowFirstCentre, 1.0);   // blanking + half a cell
    EXPECT_DOUBLE_EQ(src.rowStep, 1.0);
    // Values are indexed as cell * cellStride + point, so this slot is cell 2 at point 3, holding
    // 2.3.
    EXPECT_EQ(src.values[2 * src.cellStride + 3], 2.3f);
    // Values 0 ... 2.3 give the range 0 ... 3.
    EXPECT_EQ(src.zMin, 0.0f);
    // Automatic range: 0 stays 0 and the maximum 2.3 rounds up to 3.
    EXPECT_EQ(src.zMax, 3.0f);
    EXPECT_EQ(chart.ZAxis().control, ScaleManualMinMax);
    EXPECT_EQ(chart.SeriesCount(), 3);
    EXPECT_EQ(chart.Series()[0].label, "Cell 1");
    EXPECT_EQ(chart.XAxis().minimum, src.xStart);
    // A second drawing keeps the range; a new quantity starts from its default again.
    contour.SetZScale(3, 0, 5);
    contour.SetData(store);
    // After SetZScale the range 0 to 5 survives a redraw instead of being recomputed.
    EXPECT_EQ(chart.Contour().zMax, 5.0f);
    // Changing the quantity resets the range to that series' default (0 to 360) and retitles the
    // chart.
    contour.SetType(1);
    EXPECT_EQ(chart.ZAxis().maximum, 360);
    EXPECT_EQ(chart.MainTitle(), "Direction (degrees)");
}

TEST_F(StoreFixture, ColourRangeFromTheScalingDialogIsKept) {
    contour.SetData(store);
    CScalingDlgLogic dlg;
    dlg.Load(contour, 0, "Time");
    // A contour has no band, so Band() is -1 and the colour range sits in the right group with the
    // automatic maximum 3.
    EXPECT_EQ(dlg.Band(), -1);
    EXPECT_EQ(dlg.groups[CScalingDlgLogic::RightGroup].caption, "Speed (m/s)");
    EXPECT_EQ(dlg.groups[CScalingDlgLogic::RightGroup].maximum, 3);
    dlg.groups[CScalingDlgLogic::RightGroup].minimum = 0.5;
    dlg.groups[CScalingDlgLogic::RightGroup].maximum = 1.5;
    dlg.Apply(contour);
    // Applying explicit bounds marks the colour range as fixed, so later drawings stop computing
    // it.
    EXPECT_TRUE(contour.ColourRangeFixed());
    contour.SetType(0);   // the same quantity picked again
    contour.SetData(store);
    EXPECT_EQ(chart.Contour().zMax, 2.0f);  // SetType's default, not the automatic 3
    // "Auto" takes the automatic range on the next drawing.
    dlg.groups[CScalingDlgLogic::RightGroup].control = ScaleAuto;
    dlg.Apply(contour);
    contour.SetData(store);
    EXPECT_EQ(chart.Contour().zMax, 3.0f);
    // The automatic result is written as explicit bounds, so the axis still reports manual
    // min/max.
    EXPECT_EQ(chart.ZAxis().control, ScaleManualMinMax);
}

TEST_F(StoreFixture, ReadoutMarkerAndSelectionsByClick) {
    contour.SetData(store);
    const double t1 = 45812.5 + 1.0 / 24;
    // One hour after the start and a distance of 2.2 resolve to cell 1 (centre 2.0) at point 1,
    // whose speed is 1.1. A time a day later is outside the data and gives an empty readout.
    EXPECT_EQ(contour.ReadoutText(t1, 2.2), "Time: 06/04/25 13:00:00, Dist:    2.00, Value:   1.100");
    EXPECT_EQ(contour.ReadoutText(t1 + 1, 2.2), "");

    contour.SetPositionMarker(2);
    ASSERT_EQ(chart.VerticalAnnotations().size(), 1u);
    EXPECT_EQ(chart.VerticalAnnotations()[0].text, "|TP3");
    // The marker text is the point index plus one, and setting it again replaces the marker rather
    // than adding another.
    contour.SetPositionMarker(3);
    ASSERT_EQ(chart.VerticalAnnotations().size(), 1u);
    EXPECT_EQ(chart.VerticalAnnotations()[0].text, "|TP4");

    // In profile mode a click selects the nearest time point, 1, as "|TP2" and asks to move the
    // position there.
    auto r = contour.OnClick(t1, 1.0, CPEContourGraph::ModeProfile, false);
    EXPECT_TRUE(r.timeSelectionsChanged);
    EXPECT_EQ(r.movePosition, 1);
    EXPECT_EQ(contour.TimeSelections()[0].text, "|TP2");
    // Shift selects a cell instead; the click at 3.0 takes cell 2 and stores its centre as the
    // position.
    r = contour.OnClick(t1, 3.0, CPEContourGraph::ModeNone, true);  // Shift: a cell
    EXPECT_TRUE(r.cellSelectionsChanged);
    EXPECT_EQ(contour.CellSelections()[0].text, "|RC3");
    EXPECT_DOUBLE_EQ(contour.CellSelections()[0].position, 3.0);
    r = contour.OnClick(t1, 0.7, CPEContourGraph::ModeTimeSeries, false);
    EXPECT_EQ(contour.CellSelections().Count(), 2);
    ASSERT_EQ(chart.HorizontalAnnotations().size(), 2u);
    // The second cell selection takes pool colour 1, and each cell selection gets its own
    // horizontal annotation.
    EXPECT_EQ(chart.HorizontalAnnotations()[1].colour, CAnnotations::kColourPool[1]);
    // Clicking a selected time again removes it; no mode and no Shift selects a time.
    r = contour.OnClick(t1, 1.0, CPEContourGraph::ModeNone, false);
    EXPECT_TRUE(r.timeSelectionsChanged);
    EXPECT_EQ(r.movePosition, -1);
    EXPECT_EQ(contour.TimeSelections().Count(), 0);
    EXPECT_EQ(chart.VerticalAnnotations().size(), 1u);  // the marker stays
}

TEST_F(StoreFixture, TimeSeriesAndProfileDataFromTheStore) {
    RecordingChart tsChart;
    CContTSGraph ts;
    CAnnotations cells;
    cells.Add(2.0, 1, "|RC2");
    ts.AttachChart(&tsChart);
    ts.InitChart();
    ts.SetContext(&cells, 1, 4);
    ts.AddGraph(7);
    ts.AddGraph(13);
    // The per-selection series is at index 2, after band 7's two series, and follows cell 1. Point
    // 3 gives 1.3 and point 2 keeps the missing value set in the fixture; x[1] is one hour after
    // the start.
    ts.SetData(store, 45812.5, 45812.625);
    EXPECT_EQ(tsChart.PointCount(), 4u);
    ASSERT_EQ(tsChart.Series()[2].y.size(), 4u);
    EXPECT_EQ(tsChart.Series()[2].y[3], 1.3f);
    EXPECT_EQ(tsChart.Series()[2].y[2], app::kMissingValue);
    EXPECT_DOUBLE_EQ(tsChart.Series()[2].x[1], 45812.5 + 1.0 / 24);
    EXPECT_NEAR(tsChart.DataSpacing(), 2.5 / 24, 1e-12);
    EXPECT_EQ(tsChart.XAxis().control, ScaleManualMinMax);
    EXPECT_EQ(tsChart.XAxis().maximum, 45812.625);
    EXPECT_NE(tsChart.DataText().find("2025-06-04 13:00:00\t"), std::string::npos);

    RecordingChart pChart;
    CProfileGraph prof;
    prof.AttachChart(&pChart);
    prof.InitChart();
    // Before a quantity is set, the chart shows placeholder titles.
    EXPECT_EQ(pChart.MainTitle(), "** No profile **");
    EXPECT_EQ(pChart.XAxisTitle(), "** No data **");
    prof.SetType(0);
    CAnnotations times;
    times.Add(45812.5, 3, "|TP4");
    prof.RebuildProfileBand(times);
    // The selection at point 3 gives one profile series. Its x holds each cell's speed at that
    // point (cell + 0.3), its y the distances, and the y axis is not inverted.
    prof.SetData(store, times, "06/04/25 15:00:00");
    ASSERT_EQ(pChart.SeriesCount(), 1);
    EXPECT_EQ(pChart.Series()[0].label, "Prof1");
    EXPECT_EQ(pChart.Series()[0].x, (std::vector<double>{0.3f, 1.3f, 2.3f}));
    EXPECT_EQ(pChart.Series()[0].y, (std::vector<float>{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(pChart.Bands()[0].left.title, "Distance (m)");
    EXPECT_EQ(pChart.SubTitle(), "06/04/25 15:00:00");
    EXPECT_FALSE(pChart.YInverted());
}

TEST(ExportDialog, RulesOfUpdateControls) {
    using D = CPEExportDlg;
    D dlg;
    // SetContourDefaults runs before OnInitDialog. Afterwards the dpi list shows "300", Browse is
    // off, the file name is read-only and the pixel option is hidden, because EMF is selected.
    dlg.SetContourDefaults();
    dlg.OnInitDialog();
    EXPECT_EQ(std::string(D::kDpiItems[dlg.dpiIndex]), "300");
    EXPECT_FALSE(dlg.IsShown(D::ButtonHelp));
    EXPECT_FALSE(dlg.IsShown(D::RadioPixels));     // EMF
    EXPECT_FALSE(dlg.IsEnabled(D::ButtonBrowse));
    EXPECT_TRUE(dlg.State(D::EditFileName).readOnly);
    EXPECT_FALSE(dlg.IsEnabled(D::EditWidth));     // size settings never enabled

    // File while EMF is selected goes back to the clipboard at once.
    dlg.destination = D::DestFile;
    // UpdateControls corrects combinations that are not allowed rather than rejecting them:
    // choosing a file while EMF is selected falls back to the clipboard, and SelectDestination
    // reports the refusal as false.
    dlg.UpdateControls();
    EXPECT_EQ(dlg.destination, D::DestClipboard);
    EXPECT_FALSE(dlg.SelectDestination(D::DestFile));

    // EMF with size unit 0 becomes millimetres.
    dlg.sizeUnit = D::UnitPixels;
    dlg.UpdateControls();
    EXPECT_EQ(dlg.sizeUnit, D::UnitMillimeters);

    // BMP to the printer: "&Print..." and "Full Page".
    ASSERT_TRUE(dlg.SelectFormat(D::FormatBmp));
    ASSERT_TRUE(dlg.SelectDestination(D::DestPrinter));
    EXPECT_EQ(dlg.Text(D::ButtonExport), "&Print...");
    EXPECT_EQ(dlg.Text(D::RadioPixels), "Full Page");
    EXPECT_FALSE(dlg.IsShown(D::CheckLargeFont));
    EXPECT_FALSE(dlg.IsShown(D::ListDpi));
    // The export action is derived from format and destination together, so BMP to the printer
    // maps to Print.
    EXPECT_EQ(ExportActionFor(dlg), GraphExportAction::Print);

    // BMP to the clipboard: no unit but pixels.
    ASSERT_TRUE(dlg.SelectDestination(D::DestClipboard));
    EXPECT_EQ(dlg.Text(D::ButtonExport), "&Export");
    EXPECT_EQ(dlg.Text(D::RadioPixels), "Pixels");
    EXPECT_EQ(ExportActionFor(dlg), GraphExportAction::BitmapToClipboard);

    // WMF: "No Specific Size".
    ASSERT_TRUE(dlg.SelectFormat(D::FormatWmf));
    EXPECT_EQ(dlg.Text(D::RadioPixels), "No Specific Size");
    EXPECT_TRUE(dlg.IsShown(D::RadioPixels));
    EXPECT_EQ(ExportActionFor(dlg), GraphExportAction::VectorToClipboard);

    // Text / Data: printer off, size group hidden, file allowed.
    dlg.destination = D::DestPrinter;
    // Text format moves a printer destination back to the clipboard and disables the printer
    // option. Browse only becomes enabled once a file destination is chosen.
    ASSERT_TRUE(dlg.SelectFormat(D::FormatText));
    EXPECT_EQ(dlg.destination, D::DestClipboard);
    EXPECT_FALSE(dlg.IsEnabled(D::RadioPrinter));
    for (auto c : {D::RadioPixels, D::RadioMillimeters, D::RadioInches, D::RadioPoints, D::EditWidth, D::EditHeight,
                   D::LabelWidth, D::LabelSlash, D::LabelUnit, D::CheckLargeFont, D::LabelDpi, D::ListDpi})
        EXPECT_FALSE(dlg.IsShown(c)) << c;
    EXPECT_FALSE(dlg.IsEnabled(D::ButtonBrowse));
    ASSERT_TRUE(dlg.SelectDestination(D::DestFile));
    EXPECT_TRUE(dlg.IsEnabled(D::ButtonBrowse));
    EXPECT_EQ(ExportActionFor(dlg), GraphExportAction::TextToFile);

    // JPG and PNG are never selectable.
    for (int f : {D::FormatJpg, D::FormatPng}) {
        // A refused SelectFormat leaves the current format unchanged.
        EXPECT_FALSE(dlg.SelectFormat(f));
        EXPECT_FALSE(dlg.IsEnabled(f == D::FormatJpg ? D::RadioJpg : D::RadioPng));
    }
    EXPECT_EQ(dlg.format, D::FormatText);
}

TEST(ExportDialog, TextExportWritesTheChartData) {
    RecordingChart chart;
    chart.SetSeriesCount(1);
    chart.SetSeriesLabel(0, "Cell 1");
    const std::vector<double> x = {45812.5};
    const std::vector<float> y = {0.25f};
    chart.SetSeriesData(0, x, y);
    // The text export writes a tab-separated header of "Time" and the series labels, then one
    // CRLF-ended row per point. The vector export is recorded as a single
    // CopyPictureToClipboard(1) call.
    ASSERT_TRUE(PerformGraphExport(chart, GraphExportAction::TextToClipboard, ""));
    EXPECT_EQ(chart.Clipboard(), "Time\tCell 1\r\n2025-06-04 12:00:00\t0.25\r\n");
    PerformGraphExport(chart, GraphExportAction::VectorToClipboard, "");
    EXPECT_EQ(chart.CountCalls("CopyPictureToClipboard(1)"), 1);
}

} // namespace

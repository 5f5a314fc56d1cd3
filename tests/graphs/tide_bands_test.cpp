// The tidal bands of the time-series graph: their values are the analysis' residual, prediction
// and depth averages of the store at every point, they follow the settings and the store's
// content, and they travel in workspace graph records like every other band.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphs/cont_ts_graph.h"
#include "graphs/contour_graph.h"
#include "graphs/recording_chart.h"
#include "graphs/workspace_documents.h"
#include "app/vesker_gui_doc.h"
#include "platform/prompter.h"
#include "tides/bands.h"
#include "tides/constituents.h"

namespace {

using namespace graphs;
namespace ts = tides::band_series;

constexpr double kPi = 3.14159265358979323846;
constexpr int kCells = 3;
constexpr int kPoints = 30 * 24;   // 30 days, hourly
constexpr int64_t kT0 = 45812LL * 86400000LL;   // 2025-06-04 00:00

bool present(float v) { return v != app::kMissingValue; }

// 30 days of an M2 and K1 current, stronger near the surface, over a steady drift; cell 1 has
// a gap of 10 hours and cell 2 one of 3 hours inside it, so that one point has only cell 0.
struct TideStore : ::testing::Test {
    app::CGraphData store;

    void Fill(double drift) {
        ASSERT_TRUE(store.Allocate(kCells, 4, kPoints, 3600));
        store.SetGeometry(0.5, 1.0, 0, false, false, false);
        const double m2 = tides::Constituents()[static_cast<std::size_t>(*tides::FindConstituent("M2"))].frequency;
        const double k1 = tides::Constituents()[static_cast<std::size_t>(*tides::FindConstituent("K1"))].frequency;
        for (int p = 0; p < kPoints; ++p) {
            std::vector<float> v(kCells * app::series::CellSeriesCount, app::kMissingValue);
            for (int c = 0; c < kCells; ++c) {
                const bool gap = (c == 1 && p >= 200 && p < 210) || (c == 2 && p >= 204 && p < 207);
                if (gap) continue;
                const double a = 2 * kPi * m2 * p, b = 2 * kPi * k1 * p;
                const double scale = 1.0 + 0.2 * c;
                float* cell = &v[static_cast<std::size_t>(c) * app::series::CellSeriesCount];
                cell[app::series::East] = static_cast<float>(drift + scale * (0.6 * std::cos(a) + 0.1 * std::cos(b + 1)));
                cell[app::series::North] = static_cast<float>(-0.05 + scale * (0.2 * std::sin(a) + 0.05 * std::sin(b)));
            }
            app::GraphEnsemble e{kCells, v.data(), nullptr};
            app::GraphSensors s;
            store.Add(kT0 + p * 3600000LL, &e, &s, 0);
        }
        store.Finish();
        ASSERT_EQ(store.Count(), static_cast<std::size_t>(kPoints));
    }
    void SetUp() override { Fill(0.1); }
};

// The analysis done by hand from the library's own steps, for comparison.
struct Expected {
    std::vector<std::vector<float>> residualSpeed, tideSpeed;
    tides::DepthAverage depth;
};

Expected expectedOf(const app::CGraphData& store, const tides::AnalysisOptions& options) {
    Expected e;
    const std::vector<unsigned> cells = {0, 1, 2};
    const tides::AnalysisInput in = tides::InputFromStore(store, cells, false);
    tides::Analysis a;
    std::string error;
    EXPECT_TRUE(tides::Analyse(in, options, a, error)) << error;
    const tides::TideSeries s = tides::PredictAtStore(a, store);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::vector<float> r(kPoints, app::kMissingValue), t(kPoints, app::kMissingValue);
        for (int p = 0; p < kPoints; ++p) {
            t[p] = std::hypot(s.tideEast[i][p], s.tideNorth[i][p]);
            if (present(store.Value(app::series::East, cells[i], p)))
                r[p] = std::hypot(s.residualEast[i][p], s.residualNorth[i][p]);
        }
        e.residualSpeed.push_back(r);
        e.tideSpeed.push_back(t);
    }
    e.depth = tides::DepthAverages(store, cells);
    return e;
}

void expectSeries(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t p = 0; p < got.size(); ++p) {
        if (!present(want[p])) {
            EXPECT_FALSE(present(got[p])) << what << " point " << p;
            continue;
        }
        ASSERT_NEAR(got[p], want[p], 1e-5) << what << " point " << p;
    }
}

struct GraphOnStore {
    RecordingChart chart;
    CContTSGraph graph;
    CAnnotations cells;
    GraphOnStore() {
        graph.AttachChart(&chart);
        graph.InitChart();
        cells.Add(1.0, 0, "|RC1");
        cells.Add(2.0, 1, "|RC2");
        graph.SetContext(&cells, 1, 4);
    }
    // Series of the chart by label.
    const RecordingChart::SeriesState* Find(const std::string& label) const {
        for (const auto& s : chart.Series())
            if (s.label == label) return &s;
        return nullptr;
    }
};

} // namespace

TEST_F(TideStore, BandValuesAreTheAnalysisAtEveryPoint) {
    GraphOnStore g;
    for (int type : {kDepthSpeedBand, kDepthVelocityBand, kResidualSpeedBand, kTideSpeedBand})
        ASSERT_NE(g.graph.AddGraph(type), nullptr) << type;
    g.graph.SetData(store, store.Time(0), store.Time(kPoints - 1));

    const Expected e = expectedOf(store, {});
    const struct {
        const char* label;
        const std::vector<float>& want;
    } cases[] = {
        {"Depth-avg speed", e.depth.speed},          {"Depth-avg direction", e.depth.direction},
        {"Depth-avg east", e.depth.east},            {"Depth-avg north", e.depth.north},
        {"Residual speed 1", e.residualSpeed[0]},    {"Residual speed 2", e.residualSpeed[1]},
        {"Tidal speed 1", e.tideSpeed[0]},           {"Tidal speed 2", e.tideSpeed[1]},
    };
    for (const auto& c : cases) {
        const RecordingChart::SeriesState* s = g.Find(c.label);
        ASSERT_NE(s, nullptr) << c.label;
        ASSERT_EQ(s->x.size(), static_cast<std::size_t>(kPoints)) << c.label;
        EXPECT_EQ(s->x[17], store.Time(17));
        expectSeries(s->y, c.want, c.label);
    }
    // The fit takes the tide out: what is left of cell 1 is the steady drift (0.1 east,
    // -0.05 north), and the gap stays a gap.
    const auto& residual = g.Find("Residual speed 1")->y;
    EXPECT_NEAR(residual[400], std::hypot(0.1, 0.05), 5e-3);
    const auto& residual2 = g.Find("Residual speed 2")->y;
    EXPECT_FALSE(present(residual2[205]));
    // Where cells 1 and 2 are missing the depth average is cell 0 alone.
    EXPECT_FLOAT_EQ(g.Find("Depth-avg east")->y[205], store.Value(app::series::East, 0, 205));
    EXPECT_NEAR(g.Find("Depth-avg east")->y[10],
                (store.Value(app::series::East, 0, 10) + store.Value(app::series::East, 1, 10) +
                 store.Value(app::series::East, 2, 10)) / 3, 1e-6);
    // Direction is plotted against the right axis of its band.
    EXPECT_EQ(g.graph.Axis(0)->rightSeries, 1);
}

TEST_F(TideStore, BandsFollowTheSettingsAndTheStoreContent) {
    GraphOnStore g;
    g.graph.AddGraph(kResidualSpeedBand);
    g.graph.SetData(store, store.Time(0), store.Time(kPoints - 1));
    const std::vector<float> automatic = g.Find("Residual speed 1")->y;

    // M2 alone leaves K1 in the residual.
    tides::BandSettings m2only;
    m2only.options.constituents = {*tides::FindConstituent("M2")};
    g.graph.SetTideSettings(m2only);
    g.graph.SetData(store, store.Time(0), store.Time(kPoints - 1));
    tides::AnalysisOptions options;
    options.constituents = m2only.options.constituents;
    expectSeries(g.Find("Residual speed 1")->y, expectedOf(store, options).residualSpeed[0], "M2 only");
    EXPECT_NE(g.Find("Residual speed 1")->y, automatic);

    // The store filled again (other view settings) in the same place with as many points.
    const std::vector<float> before = g.Find("Residual speed 1")->y;
    Fill(0.3);
    g.graph.SetData(store, store.Time(0), store.Time(kPoints - 1));
    expectSeries(g.Find("Residual speed 1")->y, expectedOf(store, options).residualSpeed[0], "refilled");
    EXPECT_NE(g.Find("Residual speed 1")->y, before);

    // Cells the analysis leaves out have no residual; the depth average takes the chosen cells.
    tides::BandSettings cell0;
    cell0.cells = {0};
    g.graph.SetTideSettings(cell0);
    g.graph.AddGraph(kDepthVelocityBand);
    g.graph.SetData(store, store.Time(0), store.Time(kPoints - 1));
    EXPECT_TRUE(g.Find("Residual speed 2")->y.empty());
    EXPECT_FALSE(g.Find("Residual speed 1")->y.empty());
    EXPECT_FLOAT_EQ(g.Find("Depth-avg east")->y[10], store.Value(app::series::East, 0, 10));
}

TEST_F(TideStore, ResidualSpeedContourIsTheResidualOfEveryCell) {
    RecordingChart chart{ChartKind::Contour};
    CPEContourGraph contour;
    contour.AttachChart(&chart);
    contour.InitChart();
    contour.SetType(ts::ResidualSpeed);
    EXPECT_EQ(chart.MainTitle(), "Residual speed (m/s)");
    contour.SetData(store);
    const ContourSource& src = chart.Contour();
    ASSERT_EQ(src.cells, static_cast<unsigned>(kCells));
    ASSERT_EQ(src.points, static_cast<std::size_t>(kPoints));
    const Expected e = expectedOf(store, {});
    for (unsigned c = 0; c < src.cells; ++c)
        expectSeries(std::vector<float>(src.values + c * src.cellStride, src.values + c * src.cellStride + src.points),
                     e.residualSpeed[c], "contour");
    // The grid is the store's, the colour range the residual's.
    EXPECT_EQ(src.times[5], store.Time(5));
    EXPECT_DOUBLE_EQ(src.rowFirstCentre, 1.0);
    EXPECT_LT(src.zMax, 2.0f);
    EXPECT_NE(contour.ReadoutText(store.Time(400), 2.0).find("Value:   0.1"), std::string::npos)
        << contour.ReadoutText(store.Time(400), 2.0);
    // The first cell selection on it brings the residual speed band.
    EXPECT_EQ(PerCellBandForQuantity(ts::ResidualSpeed), kResidualSpeedBand);
}

TEST(TideBands, AnalysisErrorsLeaveTheBandsEmptyButTheDepthAverage) {
    app::CGraphData store;
    ASSERT_TRUE(store.Allocate(2, 4, 2, 3600));
    store.SetGeometry(0.5, 1.0, 0, false, false, false);
    for (int p = 0; p < 2; ++p) {
        std::vector<float> v(2 * app::series::CellSeriesCount, app::kMissingValue);
        v[app::series::East] = 0.1f * p;
        v[app::series::North] = 0.2f;
        app::GraphEnsemble e{2, v.data(), nullptr};
        app::GraphSensors s;
        store.Add(kT0 + p * 3600000LL, &e, &s, 0);
    }
    store.Finish();
    tides::CStoreBands bands;
    EXPECT_TRUE(bands.Values(store, ts::ResidualSpeed, 0).empty());   // two points: nothing to fit
    EXPECT_FALSE(bands.Result(store).error.empty());
    const auto east = bands.Values(store, ts::DepthEast, 0);
    ASSERT_EQ(east.size(), 2u);
    EXPECT_FLOAT_EQ(east[1], 0.1f);   // cell 1 has no data: cell 0 alone
    EXPECT_TRUE(bands.Values(store, app::series::East, 0).empty());
}

// Every band, old and new, is written and read back as itself: the band types are told apart
// by their titles and first series, so records written before the tidal bands open unchanged.
TEST(TideBands, WorkspaceRecordsKeepEveryBandType) {
    CAnnotations cells;
    cells.Add(1.0, 2, "|RC3");
    for (int type = 0; type <= kLastBandType; ++type) {
        if (!FindBandSpec(type)) continue;
        RecordingChart chart;
        CContTSGraph g;
        g.AttachChart(&chart);
        g.InitChart();
        g.SetContext(&cells, 1, 4);
        ASSERT_NE(g.AddGraph(type, 1), nullptr) << type;
        const int other = type == 8 ? 7 : 8;
        g.AddGraph(other);
        platform::CArchive out;
        ASSERT_TRUE(g.Serialize(out));

        platform::CArchive in(out.buffer());
        CContTSGraph back;
        ASSERT_TRUE(back.Serialize(in)) << type;
        ASSERT_EQ(back.Axes().size(), 2u);
        EXPECT_EQ(back.Axis(0)->graphType, type);
        EXPECT_EQ(back.Axis(0)->rightSeries, g.Axis(0)->rightSeries) << type;
        EXPECT_EQ(back.Axis(1)->graphType, other);
        platform::CArchive again;
        ASSERT_TRUE(back.Serialize(again));
        EXPECT_EQ(again.buffer(), out.buffer()) << type;
    }
}

// A whole workspace with the residual speed contour and the tidal bands opens again as it was.
TEST(TideBands, WorkspaceWithTheResidualContourOpensAgain) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    app::CVeskerGUIDoc ws;
    HeadlessWorkspaceWindows hw;
    auto& doc = hw.AddDocument(ProfileDocKind::Raw, "demo:curr(raw)", ts::ResidualSpeed);
    auto& w = *doc.windows[0];
    w.contour->CellSelections().Add(3.5, 2, "|RC3");
    w.timeSeries[0]->SetContext(&w.contour->CellSelections(), 1, 4);
    w.timeSeries[0]->AddGraph(kDepthVelocityBand);
    w.timeSeries[0]->AddGraph(kResidualSpeedBand);
    std::vector<uint8_t> first;
    {
        CWorkspaceDocuments lists(hw);
        platform::CArchive ar;
        ASSERT_TRUE(ws.Serialize(ar, &lists));
        first = ar.buffer();
    }
    app::CVeskerGUIDoc ws2;
    HeadlessWorkspaceWindows hw2;
    CWorkspaceDocuments lists2(hw2);
    platform::CArchive in(first);
    ASSERT_TRUE(ws2.Serialize(in, &lists2));
    auto raw = hw2.Documents(ProfileDocKind::Raw);
    ASSERT_EQ(raw.size(), 1u);
    const auto& back = *raw[0]->windows[0];
    EXPECT_EQ(back.contourQuantity, ts::ResidualSpeed);
    EXPECT_EQ(back.contour->Type(), ts::ResidualSpeed);
    EXPECT_EQ(HeadlessWorkspaceWindows::Recording(back.contourChart)->MainTitle(), "Residual speed (m/s)");
    std::vector<int> types;
    for (const auto& a : back.timeSeries[0]->Axes()) types.push_back(a->graphType);
    EXPECT_EQ(types, (std::vector<int>{7, 8, kDepthVelocityBand, kResidualSpeedBand}));
    EXPECT_EQ(back.timeSeries[0]->Axis(3)->series.at(0).cell, 2);
    CWorkspaceDocuments again(hw2);
    platform::CArchive out;
    ASSERT_TRUE(ws2.Serialize(out, &again));
    EXPECT_EQ(out.buffer(), first);
}

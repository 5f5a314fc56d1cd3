/*
 * Checks the binary records of graphs and workspaces. A graph record holds its header, a 16-bit
 * count of bands with each band's scales, labels and series, its annotation lists, and finally the
 * chart's state block as a 32-bit size and its bytes. A workspace holds a header and then five
 * document lists, each document carrying its windows and their graph records. Expected bytes are
 * built with a small little-endian writer and compared with what is saved; records are read back
 * into fresh graphs and windows, and saved bytes are cut, renamed or overwritten to check that a
 * failed read keeps no document or band.
 */
#include "graphs/workspace_documents.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/vesker_gui_doc.h"
#include "platform/prompter.h"

namespace {

using namespace graphs;

// Little-endian writer for expected bytes.
struct Bytes {
    // Bytes collected so far; each writer appends and returns the builder so calls chain.
    std::vector<uint8_t> b;
    // Writes the two's-complement bits lowest byte first; for example -1 gives FF FF FF FF and
    // 0x010203 gives 03 02 01 00.
    Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    // Copies the double's bits unchanged through memcpy and writes all 8 bytes lowest first.
    Bytes& f64(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    // A single length byte before the characters matches the archive only for texts shorter than
    // 255 characters; longer ones take 0xFF and a 16-bit length, as the long-label test checks.
    Bytes& text(const std::string& s) {
        b.push_back(static_cast<uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

// A failed write is recorded as a test failure, but whatever bytes the archive holds are still
// returned.
std::vector<uint8_t> store(CPEGraph& g) {
    platform::CArchive ar;
    EXPECT_TRUE(g.Serialize(ar));
    return ar.buffer();
}

// Builds a graph with one band, one series and one annotation and checks every byte of its record,
// so any change of field order or width in the writer fails here.
TEST(GraphRecord, FieldByFieldWithListCountsAndTexts) {
    RecordingChart chart;
    CPEGraph g;
    g.AttachChart(&chart);
    g.kind = 1;
    g.row = 2;
    g.column = 3;
    g.xScaleType = 1;
    g.xScaleControl = 3;
    g.xMin = 45812.0;
    g.xMax = 45813.5;
    auto& a = *g.Axes().emplace_back(std::make_unique<CPEAxis>());
    a.axisIndex = 0;
    a.firstSubset = 0;
    a.extraSubsets = 0;
    a.SetLabels("Pressure (m)", "");
    a.SetLeftScale(1, 3, 0, 100);
    a.SetRightScale(0, 0, -5, 30);
    CPESubset& s = *a.AddSeries(27);
    s.cell = -1;
    s.label = "Pressure";
    s.SetColour(colours::Green);
    s.inLegend = false;
    g.AddAnnotation(true, 2.5, "|RC3", MakeRgb(1, 2, 3), 4, 0);

    Bytes e;
    // Kind, row, column, x scale type and x scale control are 32-bit integers; x min and x max
    // follow as doubles.
    e.i32(1).i32(2).i32(3).i32(1).i32(3).f64(45812.0).f64(45813.5);
    e.u16(1);
    // Each band starts with its index, first subset and extra subsets, then its left and right
    // labels.
    e.i32(0).i32(0).i32(0).text("Pressure (m)").text("");
    // SetLeftScale(1, 3, 0, 100) comes out in argument order as two integers and two doubles,
    // followed by the right scale in the same form.
    e.i32(1).i32(3).f64(0).f64(100).i32(0).i32(0).f64(-5).f64(30);
    e.u16(1);
    e.i32(27).i32(0).i32(-1).i32(0).i32(1).i32(0).text("Pressure");
    // colours::Green is written as 0x00FF00, twice.
    e.i32(0x00FF00).i32(0x00FF00).i32(0).i32(0).i32(3);
    // MakeRgb(1, 2, 3) comes out as 0x010203, its first component in the highest of the three
    // bytes.
    e.u16(1).i32(0).i32(1).text("|RC3").i32(0x010203).i32(4).i32(1).f64(2.5).i32(0);
    // A second annotation list follows the first, here with no entries.
    e.u16(0);
    const std::vector<uint8_t> state = chart.SaveState();
    // The state block's size comes first as a 32-bit integer, then the block exactly as the chart
    // saves it.
    e.i32(static_cast<int32_t>(state.size())).raw(state);
    EXPECT_EQ(store(g), e.b);
}

TEST(GraphRecord, LongTextsAndBandCountPrefixes) {
    CPEGraph g;
    for (int i = 0; i < 3; ++i) g.Axes().push_back(std::make_unique<CPEAxis>());
    g.Axis(0)->leftLabel = std::string(300, 'a');
    g.Axis(1)->leftLabel = std::string(254, 'b');
    const std::vector<uint8_t> bytes = store(g);
    // kind, row, column, x type, x control (5 x 4) and x min, x max (2 x 8) come first.
    ASSERT_GT(bytes.size(), 38u);
    // The five integers (20 bytes) and two doubles (16 bytes) put the band count at byte 36: 3
    // bands, lowest byte first.
    EXPECT_EQ(bytes[36], 0x03);
    EXPECT_EQ(bytes[37], 0x00);
    // First band: three integers, then its left label.
    EXPECT_EQ(bytes[38 + 12], 0xFF);
    EXPECT_EQ(bytes[38 + 13], 0x2C);
    EXPECT_EQ(bytes[38 + 14], 0x01);
    // A 254-character label takes a one-byte prefix 0xFE.
    platform::CArchive ar;
    // A band written on its own starts with the same three integers, so byte 12 is its label's
    // length byte, 254 (0xFE).
    g.Axis(1)->Serialize(ar);
    EXPECT_EQ(ar.buffer()[12], 0xFE);
}

TEST(GraphRecord, ReadBackRestoresBandsAndIgnoresAForeignStateBlock) {
    RecordingChart chart;
    CContTSGraph g;
    g.AttachChart(&chart);
    g.InitChart();
    g.AddGraph(7);
    g.AddGraph(11);
    g.Axis(0)->SetLeftScale(1, 3, 5, 50);
    std::vector<uint8_t> bytes = store(g);
    // Replace the state block by one of another version.
    const std::size_t stateSize = chart.SaveState().size();
    // The record ends with the block itself, so this byte lies four bytes into it; the graph's
    // read must still succeed while the chart later refuses the block as another version.
    bytes[bytes.size() - stateSize + 4] = 99;

    platform::CArchive in(bytes);
    CContTSGraph back;
    ASSERT_TRUE(back.Serialize(in));
    // Reading consumes the whole record, foreign block included.
    EXPECT_EQ(in.remaining(), 0u);
    ASSERT_EQ(back.Axes().size(), 2u);
    EXPECT_EQ(back.Axis(0)->graphType, 7);      // restored from the titles
    EXPECT_EQ(back.Axis(1)->graphType, 11);
    // The status-line flag of band type 11 is restored along with its type.
    EXPECT_TRUE(back.Axis(1)->statusLines);
    EXPECT_EQ(back.Axis(0)->leftMin, 5);
    EXPECT_EQ(back.Axis(0)->rightSeries, 1);
    RecordingChart chart2;
    back.AttachChart(&chart2);
    back.InitChart();
    // The kept block is applied only once a chart is attached; since it is refused, the layout
    // rebuilt from the record alone gives the chart its left minimum of 5 and four horizontal
    // annotations.
    EXPECT_FALSE(back.LoadPendingState());       // ignored: another version
    back.ApplyLayout();
    EXPECT_EQ(chart2.Bands()[0].left.minimum, 5);
    EXPECT_EQ(chart2.HorizontalAnnotations().size(), 4u);
    // Toggling still finds the restored band.
    EXPECT_EQ(back.AddGraph(11), nullptr);
    EXPECT_EQ(back.Axes().size(), 1u);
}

TEST(GraphRecord, TruncatedOrOversizedRecordsFail) {
    CContTSGraph g;
    g.AddGraph(7);
    const std::vector<uint8_t> bytes = store(g);
    // Cutting at 3 ends inside the first integer, at 40 just past the band count, and one byte
    // short inside the state block; each read must fail and leave no band behind.
    for (std::size_t cut : {std::size_t(3), std::size_t(40), bytes.size() - 1}) {
        platform::CArchive in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        CContTSGraph back;
        EXPECT_FALSE(back.Serialize(in)) << cut;
        EXPECT_TRUE(back.Axes().empty());
    }
    // 17 bands is not a graph this program writes.
    std::vector<uint8_t> many = bytes;
    // Byte 36 is the low byte of the band count, so the count becomes 17 while the bytes after it
    // still describe one band.
    many[36] = 17;
    platform::CArchive in(many);
    CContTSGraph back;
    EXPECT_FALSE(back.Serialize(in));
}

// Documents reach the archive through a CWorkspaceDocuments built on the given windows.
std::vector<uint8_t> saveWorkspace(app::CVeskerGUIDoc& ws, HeadlessWorkspaceWindows& hw) {
    CWorkspaceDocuments lists(hw);
    platform::CArchive ar;
    EXPECT_TRUE(ws.Serialize(ar, &lists));
    return ar.buffer();
}

struct WorkspaceFixture : ::testing::Test {
    // Messages shown during a test go to this scripted prompter, whose entries the wrong-format
    // test reads.
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
    app::CVeskerGUIDoc ws;
    HeadlessWorkspaceWindows hw;

    void SetUp() override {
        auto& raw = hw.AddDocument(ProfileDocKind::Raw, "demo:curr(raw)", 0);
        // The raw document gets a second window with contour quantity 12, beside the one
        // AddDocument makes.
        auto& w2 = hw.AddWindow(raw, 12);
        w2.timeSeries[0]->AddGraph(0, 3);
        w2.timeSeries[0]->Axis(0)->SetLeftScale(1, 3, -1, 1);
        w2.timeSeries[0]->row = 1;
        w2.profiles[0]->column = 1;
        w2.contour->CellSelections().Add(3.5, 2, "|RC3");
        w2.contour->CellSelections().Add(1.5, 0, "|RC1");
        // Removing the first selection leaves the |RC1 selection with pool colour 1 and frees pool
        // colour 0, which the read-back test expects to be handed out next.
        w2.contour->CellSelections().Remove(0);
        w2.contour->TimeSelections().Add(45812.5, 5, "|TP6");
        hw.AddDocument(ProfileDocKind::Processed, "demo:curr(proc)", 2);
    }
};

TEST_F(WorkspaceFixture, DocumentRecordLayout) {
    const std::vector<uint8_t> bytes = saveWorkspace(ws, hw);
    // Header: 110, three empty paths, two file-information records (empty path + 18 integers),
    // 96 + 104 + 64 bytes of parameter records; then the first (empty) list.
    const std::size_t lists = 4 + 3 + 2 * (1 + 18 * 4) + 96 + 104 + 64;
    ASSERT_GT(bytes.size(), lists + 8);
    platform::CArchive ar(std::vector<uint8_t>(bytes.begin() + lists, bytes.end()));
    EXPECT_EQ(ar.readInt32(), 0);
    EXPECT_EQ(ar.readInt32(), 1);
    EXPECT_EQ(ar.readString(), "CContTSDoc");
    EXPECT_EQ(ar.readString(), "demo:curr(raw)");
    // Filling with 0xAA first ensures that zeros can only come from the record.
    std::vector<uint8_t> reserved(44, 0xAA);
    ASSERT_TRUE(ar.readBytes(reserved.data(), 44));
    EXPECT_EQ(reserved, std::vector<uint8_t>(44, 0));
    // The raw document has two windows.
    EXPECT_EQ(ar.readInt32(), 2);
    EXPECT_EQ(ar.readInt32(), 6);
    // First window: its contour graph record, then the quantity.
    CPEContourGraph contour;
    ASSERT_TRUE(contour.Serialize(ar));
    EXPECT_EQ(contour.kind, KindContour);
    EXPECT_EQ(ar.readInt32(), 0);
    EXPECT_EQ(ar.readInt32(), 1);   // one time-series graph
    CContTSGraph ts;
    ASSERT_TRUE(ts.Serialize(ar));
    EXPECT_EQ(ts.Axes().size(), 2u);
    EXPECT_EQ(ar.readInt32(), 1);   // one profile graph
}

TEST_F(WorkspaceFixture, WriteReadWriteGivesTheSameBytesAndTheSameWindows) {
    const std::vector<uint8_t> first = saveWorkspace(ws, hw);

    app::CVeskerGUIDoc ws2;
    HeadlessWorkspaceWindows hw2;
    CWorkspaceDocuments lists(hw2);
    platform::CArchive in(first);
    ASSERT_TRUE(ws2.Serialize(in, &lists));
    EXPECT_FALSE(hw2.Loading());
    auto raw = hw2.Documents(ProfileDocKind::Raw);
    auto proc = hw2.Documents(ProfileDocKind::Processed);
    ASSERT_EQ(raw.size(), 1u);
    ASSERT_EQ(proc.size(), 1u);
    ASSERT_EQ(raw[0]->windows.size(), 2u);
    const auto& w2 = *raw[0]->windows[1];
    EXPECT_EQ(w2.contourQuantity, 12);
    EXPECT_EQ(w2.contour->Type(), 12);
    EXPECT_EQ(w2.contourChart->MainTitle(), "Signal strength Beam 1 (dB)");
    ASSERT_EQ(w2.timeSeries.size(), 1u);
    EXPECT_EQ(w2.timeSeries[0]->row, 1);
    EXPECT_EQ(w2.profiles[0]->column, 1);
    ASSERT_EQ(w2.timeSeries[0]->Axes().size(), 3u);
    EXPECT_EQ(w2.timeSeries[0]->Axis(2)->graphType, 0);
    EXPECT_EQ(w2.timeSeries[0]->Axis(0)->leftScaleControl, 3);
    RecordingChart* tsChart = HeadlessWorkspaceWindows::Recording(w2.timeSeriesCharts[0]);
    ASSERT_NE(tsChart, nullptr);
    EXPECT_EQ(tsChart->Bands()[0].left.minimum, -1);
    EXPECT_EQ(tsChart->Series()[5].label, "Speed 4");
    // Selections come back with their colours; the freed pool colour is the next one again.
    ASSERT_EQ(w2.contour->CellSelections().Count(), 1);
    EXPECT_EQ(w2.contour->CellSelections()[0].value, 0);
    // The remaining selection keeps pool colour 1, so the colour comes back from the record rather
    // than from the order of adding.
    EXPECT_EQ(w2.contour->CellSelections()[0].colour, CAnnotations::kColourPool[1]);
    EXPECT_EQ(w2.contour->TimeSelections()[0].text, "|TP6");
    // The selections reach the contour chart as one horizontal and one vertical annotation, while
    // the graph's own horizontal annotation list stays empty.
    EXPECT_EQ(HeadlessWorkspaceWindows::Recording(w2.contourChart)->HorizontalAnnotations().size(), 1u);
    EXPECT_EQ(HeadlessWorkspaceWindows::Recording(w2.contourChart)->VerticalAnnotations().size(), 1u);
    EXPECT_TRUE(w2.contour->HorizontalAnnotations().empty());

    // Writing the read workspace again must give the very same bytes.
    EXPECT_EQ(saveWorkspace(ws2, hw2), first);
    CAnnotations& cells = hw2.Documents(ProfileDocKind::Raw)[0]->windows[1]->contour->CellSelections();
    cells.Add(9, 9, "|RC10");
    // The colour freed before saving is handed out first, after the read as well.
    EXPECT_EQ(cells[1].colour, CAnnotations::kColourPool[0]);
}

TEST_F(WorkspaceFixture, AFileThatEndsEarlyOpensNothing) {
    const std::vector<uint8_t> bytes = saveWorkspace(ws, hw);
    // Cut inside the processed document (after the raw one was read completely).
    for (std::size_t cut : {bytes.size() - 1, bytes.size() - 200, bytes.size() / 2 + 100}) {
        app::CVeskerGUIDoc ws2;
        HeadlessWorkspaceWindows hw2;
        CWorkspaceDocuments lists(hw2);
        platform::CArchive in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
        EXPECT_FALSE(ws2.Serialize(in, &lists)) << cut;
        EXPECT_FALSE(ws2.WrongFormat());
        EXPECT_EQ(hw2.DocumentCount(), 0u) << cut;
        EXPECT_FALSE(hw2.Loading());
    }
}

TEST_F(WorkspaceFixture, ForeignDocumentTypesAndWrongFormatAreRefused) {
    std::vector<uint8_t> bytes = saveWorkspace(ws, hw);
    const std::string name = "CContTSProcDoc";
    auto it = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(it, bytes.end());
    // A name of the same length keeps every size and offset, so only the class check fails, and
    // the whole workspace is refused, including the raw document before it.
    std::copy_n(std::string("CBurstTSProcDo").begin(), 14, it);  // same length, another class
    {
        HeadlessWorkspaceWindows hw2;
        CWorkspaceDocuments lists(hw2);
        app::CVeskerGUIDoc ws2;
        platform::CArchive in(bytes);
        EXPECT_FALSE(ws2.Serialize(in, &lists));
        EXPECT_EQ(hw2.DocumentCount(), 0u);
    }
    // An unknown format number sets WrongFormat and shows the incompatibility message through the
    // prompter.
    bytes[0] = 111;
    HeadlessWorkspaceWindows hw3;
    CWorkspaceDocuments lists(hw3);
    app::CVeskerGUIDoc ws3;
    platform::CArchive in(bytes);
    EXPECT_FALSE(ws3.Serialize(in, &lists));
    EXPECT_TRUE(ws3.WrongFormat());
    ASSERT_FALSE(prompter.entries().empty());
    EXPECT_EQ(prompter.entries().back().text, "Invalid or incompatible workspace file!");
    EXPECT_EQ(hw3.DocumentCount(), 0u);
}

TEST(Workspace, NoDocumentsWritesFiveEmptyLists) {
    app::CVeskerGUIDoc ws;
    HeadlessWorkspaceWindows hw;
    const std::vector<uint8_t> bytes = saveWorkspace(ws, hw);
    ASSERT_GE(bytes.size(), 20u);
    // With no documents, the record ends with five 32-bit zero counts, 20 zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 20, bytes.end()), std::vector<uint8_t>(20, 0));
    // The application's own reading (without windows) accepts it.
    platform::CArchive in(bytes);
    app::CVeskerGUIDoc back;
    // Reading without document lists accepts the same bytes.
    EXPECT_TRUE(back.Serialize(in));
}

} // namespace

namespace {

TEST(Workspace, DocumentsOfOneListKeepTheirOrder) {
    app::CVeskerGUIDoc ws;
    graphs::HeadlessWorkspaceWindows hw;
    hw.AddDocument(graphs::ProfileDocKind::Raw, "older", 0);
    hw.AddDocument(graphs::ProfileDocKind::Raw, "newer", 1);
    const std::vector<uint8_t> bytes = saveWorkspace(ws, hw);

    graphs::HeadlessWorkspaceWindows back;
    graphs::CWorkspaceDocuments lists(back);
    app::CVeskerGUIDoc ws2;
    platform::CArchive in(bytes);
    ASSERT_TRUE(ws2.Serialize(in, &lists));
    auto docs = back.Documents(graphs::ProfileDocKind::Raw);
    // After reading, the later document comes first in the list, yet writing again gives the
    // original bytes, so the written order survives the round trip.
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]->title, "newer");
    EXPECT_EQ(docs[1]->title, "older");
    EXPECT_EQ(saveWorkspace(ws2, back), bytes);
}

} // namespace

namespace {

TEST(Workspace, DamagedBytesNeverHalfOpen) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    app::CVeskerGUIDoc ws;
    graphs::HeadlessWorkspaceWindows hw;
    auto& doc = hw.AddDocument(graphs::ProfileDocKind::Raw, "a", 0);
    hw.AddWindow(doc, 3).timeSeries[0]->AddGraph(11);
    hw.AddDocument(graphs::ProfileDocKind::Processed, "b", 1);
    const std::vector<uint8_t> good = saveWorkspace(ws, hw);
    int refused = 0;
    // Each byte is set to 0xFF and to 0x7F in turn, skipping a value it already holds; a change
    // may still read, but any refused read must keep no document, and at least one change must be
    // refused.
    for (std::size_t i = 0; i < good.size(); ++i)
        for (uint8_t v : {uint8_t(0xFF), uint8_t(0x7F)}) {
            std::vector<uint8_t> bad = good;
            if (bad[i] == v) continue;
            bad[i] = v;
            graphs::HeadlessWorkspaceWindows back;
            graphs::CWorkspaceDocuments lists(back);
            app::CVeskerGUIDoc ws2;
            platform::CArchive in(bad);
            if (!ws2.Serialize(in, &lists)) {
                ++refused;
                EXPECT_EQ(back.DocumentCount(), 0u) << i;
            }
        }
    EXPECT_GT(refused, 0);
}

} // namespace

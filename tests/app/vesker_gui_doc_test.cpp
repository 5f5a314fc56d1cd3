/*
 * Exercises the workspace document: the settings of a new workspace, how AttachPlanFile picks a
 * plan file and a processed file from a folder given either name, and the bytes Serialize writes
 * and reads back. makeSet writes a 1000-byte plan file and a processed copy that can be cut short
 * or have one byte flipped, so each case controls whether the two files agree on their first 616
 * bytes. The Serialize tests fill a workspace with fillWorkspace, then check the archive's exact
 * layout, its round trip, its refusal of a wrong format number or a cut archive, and the hand-off
 * of document lists to an IWorkspaceDocuments handler.
 */
#include "app/vesker_gui_doc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"

using app::CVeskerGUIDoc;
namespace fs = std::filesystem;

namespace {

// Byte i is seed + 7i modulo 256, so seed 3 gives 3, 10, 17 and so on; since 7 is odd the pattern
// repeats only every 256 bytes, and two different seeds give files that differ at every byte.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    // Truncates any existing file, so an empty vector leaves a file of zero bytes.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A plan file and its processed file share their first 616 bytes; `differAt` < 616 breaks that.
struct SetLayout {
    std::string stem = "site_A0";
    // raw and processed choose which of the two files makeSet writes.
    bool raw = true;
    bool processed = true;
    // -1 leaves the copy unchanged; an index at or beyond processedSize is ignored.
    int differAt = -1;              // byte of the processed file changed
    // With the defaults the pair matches: the processed file is the plan's first 900 bytes, which
    // covers the 616 shared ones.
    size_t processedSize = 900;
};

void makeSet(const fs::path& dir, const SetLayout& s) {
    // Always 1000 bytes from seed 3; the processed file is this copy resized.
    const auto plan = pattern(1000, 3);
    if (s.raw) writeBytes(dir / (s.stem + ".prf"), plan);
    if (s.processed) {
        auto wpb = plan;
        wpb.resize(s.processedSize);
        // XOR with 0xFF flips every bit, so the changed byte always differs from the plan's.
        if (s.differAt >= 0 && static_cast<size_t>(s.differAt) < wpb.size()) wpb[s.differAt] ^= 0xFF;
        writeBytes(dir / (s.stem + ".wpb"), wpb);
    }
}

} // namespace

TEST(VeskerGUIDoc, NewWorkspaceIsEmptyAndUntitled) {
    CVeskerGUIDoc ws;
    EXPECT_EQ(ws.GetTitle(), "Untitled");
    EXPECT_FALSE(ws.IsModified());
    EXPECT_FALSE(ws.RawPresent());
    EXPECT_FALSE(ws.ProcessedPresent());
    EXPECT_FALSE(ws.Averaged());
    EXPECT_TRUE(ws.DataFilePath().empty());
    EXPECT_EQ(ws.ExportOptions().delimiter, ";");
    EXPECT_EQ(ws.ExportOptions().rawSelection, 0x2001u);
    EXPECT_EQ(ws.ExportOptions().processedSelection, 0x8100001u);
    EXPECT_TRUE(ws.ExportOptions().includeVelocityTime);
    EXPECT_EQ(ws.ViewSettings(), app::CViewSettings());
    EXPECT_EQ(ws.ProcParam(), processing::CProfProcParam());
}

// The pairing rule from both sides, and the processed path a lone plan file gets.
TEST(VeskerGUIDoc, AttachPlanFilePairsOnlyMatchingFiles) {
    struct Case {
        const char* name;
        SetLayout set;
        const char* attach;          // extension of the attached name
        bool ok, raw, processed;
    };
    // Byte 615 is the last of the shared 616, so changing it splits the pair and only the attached
    // side is present; byte 616 lies past them and the pair holds; a 615-byte processed file
    // cannot hold all 616. Each case returns true because the attached file exists.
    const Case cases[] = {
        {"matching pair via prf", {}, ".prf", true, true, true},
        {"matching pair via wpb", {}, ".wpb", true, true, true},
        {"byte 615 differs via prf", {.differAt = 615}, ".prf", true, true, false},
        {"byte 0 differs via wpb", {.differAt = 0}, ".wpb", true, false, true},
        {"byte 616 differs still pairs", {.differAt = 616}, ".prf", true, true, true},
        {"processed shorter than 616", {.processedSize = 615}, ".prf", true, true, false},
        {"plan file alone", {.processed = false}, ".prf", true, true, false},
        {"processed file alone", {.raw = false}, ".wpb", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so no case sees another's files.
        testsupport::TempDir dir;
        makeSet(dir.path(), c.set);
        CVeskerGUIDoc ws;
        const std::string path = (dir / (c.set.stem + c.attach)).string();
        EXPECT_EQ(ws.AttachPlanFile(path), c.ok);
        // The attached name is kept as given, whether or not both files were found.
        EXPECT_EQ(ws.DataFilePath(), path);
        EXPECT_EQ(ws.RawPresent(), c.raw);
        EXPECT_EQ(ws.ProcessedPresent(), c.processed);
        EXPECT_FALSE(ws.Averaged());
        // In both branches ProcessedPath is stem.wpb beside the data set, whether a processed file
        // was paired, found alone or absent.
        if (c.raw) {
            EXPECT_EQ(ws.RawPath(), (dir / (c.set.stem + ".prf")).string());
            // Where processing writes when no processed file is paired.
            EXPECT_EQ(ws.ProcessedPath(), (dir / (c.set.stem + ".wpb")).string());
        } else {
            EXPECT_TRUE(ws.RawPath().empty());
            EXPECT_EQ(ws.ProcessedPath(), (dir / (c.set.stem + ".wpb")).string());
        }
    }
}

TEST(VeskerGUIDoc, AttachPlanFileNamesAndEmptyFiles) {
    testsupport::TempDir dir;
    // Averaged names, either form, any case.
    for (const char* stem : {"run_avgd_A0", "RUN_AVGD_A1", "run_avgd"}) {
        SCOPED_TRACE(stem);
        // One folder for all three stems and only the plan file written, so Averaged comes from
        // the name alone.
        makeSet(dir.path(), {.stem = stem, .processed = false});
        CVeskerGUIDoc ws;
        EXPECT_TRUE(ws.AttachPlanFile((dir / (std::string(stem) + ".prf")).string()));
        EXPECT_TRUE(ws.Averaged());
    }
    // The averaged marker counts at the end of the stem but not when run into the plan suffix.
    EXPECT_TRUE(app::IsAveragedName("x_avgd.prf"));
    EXPECT_FALSE(app::IsAveragedName("x_avgdA0.prf"));

    // Upper-case extension, other extensions ignored, a longer stem is another set.
    writeBytes(dir / "Deep_A0.PRF", pattern(700, 1));
    writeBytes(dir / "Deep_A0.txt", pattern(10, 1));
    writeBytes(dir / "Deep_A01.prf", pattern(700, 1));
    CVeskerGUIDoc ws;
    // Attached through the lower-case spelling; RawPath gives the name as it is on disk, and
    // neither the .txt nor the longer stem Deep_A01 is taken as the processed file.
    EXPECT_TRUE(ws.AttachPlanFile((dir / "deep_A0.prf").string()));
    EXPECT_EQ(ws.RawPath(), (dir / "Deep_A0.PRF").string());
    EXPECT_FALSE(ws.ProcessedPresent());

    // Only empty files: nothing attached, and an earlier attachment is cleared.
    writeBytes(dir / "void_A0.prf", {});
    writeBytes(dir / "void_A0.wpb", {});
    EXPECT_FALSE(ws.AttachPlanFile((dir / "void_A0.prf").string()));
    EXPECT_FALSE(ws.RawPresent());
    EXPECT_FALSE(ws.ProcessedPresent());
    EXPECT_TRUE(ws.RawPath().empty());
    // Even on failure the requested name becomes the data-file path.
    EXPECT_EQ(ws.DataFilePath(), (dir / "void_A0.prf").string());

    // A folder that does not exist, and an empty path.
    EXPECT_FALSE(ws.AttachPlanFile((dir / "nowhere" / "x_A0.prf").string()));
    EXPECT_FALSE(ws.AttachPlanFile(""));
}

// Backups, editor copies and compressed files beside a data set never stand in for its files.
TEST(VeskerGUIDoc, AttachPlanFileTakesOnlyNamesEndingInPrfOrWpb) {
    // Each stray name is tried beside a full matching pair, then alone.
    const char* const strays[] = {".prf.bak", ".prf~", ".prf.gz", ".prf-old", ".wpb.bak", ".wpb~", ".PRF.GZ"};
    for (const char* stray : strays) {
        for (const char* attach : {".prf", ".wpb"}) {
            SCOPED_TRACE(std::string(stray) + " beside, attached through " + attach);
            testsupport::TempDir dir;
            makeSet(dir.path(), {.stem = "x_A0"});
            // Seed 99 gives bytes that agree with neither file of the pair.
            writeBytes(dir / (std::string("x_A0") + stray), pattern(1000, 99));   // another file's bytes
            CVeskerGUIDoc ws;
            EXPECT_TRUE(ws.AttachPlanFile((dir / (std::string("x_A0") + attach)).string()));
            EXPECT_TRUE(ws.RawPresent());
            EXPECT_TRUE(ws.ProcessedPresent());
            EXPECT_EQ(ws.RawPath(), (dir / "x_A0.prf").string());
            EXPECT_EQ(ws.ProcessedPath(), (dir / "x_A0.wpb").string());
        }
        // The stray file alone is no data set.
        SCOPED_TRACE(std::string(stray) + " alone");
        testsupport::TempDir dir;
        // Seed 3 gives the stray the very bytes a plan file of this set would have, so the refusal
        // rests on its name alone.
        writeBytes(dir / (std::string("x_A0") + stray), pattern(1000, 3));
        CVeskerGUIDoc ws;
        EXPECT_FALSE(ws.AttachPlanFile((dir / "x_A0.prf").string()));
        EXPECT_FALSE(ws.RawPresent());
        EXPECT_FALSE(ws.ProcessedPresent());
    }

    // Two case variants of one name: the chosen one is attached, from either side of the order.
    testsupport::TempDir dir;
    writeBytes(dir / "x_A0.prf", pattern(1000, 3));
    writeBytes(dir / "X_A0.PRF", pattern(1000, 5));
    // Whichever spelling is passed is the one attached, whichever the folder lists first.
    for (const char* name : {"x_A0.prf", "X_A0.PRF"}) {
        SCOPED_TRACE(name);
        CVeskerGUIDoc ws;
        EXPECT_TRUE(ws.AttachPlanFile((dir / name).string()));
        EXPECT_EQ(ws.RawPath(), (dir / name).string());
    }
}

namespace {

// Puts distinct nonzero values into each part Serialize stores, so a round trip shows each came
// back; the data path has 18 characters and the processed path 300.
void fillWorkspace(CVeskerGUIDoc& ws) {
    ws.AttachPlanFile("/data/never_A0.prf");   // nothing there: only the data-file path is kept
    ws.RawFileInfo().path = "/data/never_A0.prf";
    ws.RawFileInfo().profileInfo.validMeasurements = 1234;
    ws.RawFileInfo().profileInfo.timeGaps = 7;
    ws.RawFileInfo().burstInfo.checksumErrors = 3;
    ws.ProcessedFileInfo().path = std::string(300, 'p');   // long text form
    ws.ProcessedFileInfo().profileInfo.expectedSamples = 99;
    ws.ProcParam().snrThreshold = 4.5;
    ws.ProcParam().compassOffset = -12.25;
    ws.ProcParam().correlationOn = false;
    ws.WaveParam().method = processing::CWaveProcParam::SUV;
    ws.WaveParam().mountingHeight = 1.75;
    ws.ViewSettings().averagingMode = app::CViewSettings::Hourly;
    ws.ViewSettings().mountingDepth = 14.5;
}

} // namespace

TEST(VeskerGUIDoc, SerializeRoundTripAndLayout) {
    CVeskerGUIDoc ws;
    fillWorkspace(ws);
    // Storing clears the modified flag, checked next.
    ws.SetModifiedFlag(true);
    platform::CArchive out;
    ASSERT_TRUE(ws.Serialize(out));
    EXPECT_FALSE(ws.IsModified());

    const auto& b = out.buffer();
    const std::string dataPath = "/data/never_A0.prf";
    // format, three paths (two empty), two file-information records, 96 + 104 + 64, five empty lists
    const size_t infoRaw = 1 + dataPath.size() + 2 * 36;
    const size_t infoProc = 3 + 300 + 2 * 36;
    ASSERT_EQ(b.size(), 4 + (1 + dataPath.size()) + 1 + 1 + infoRaw + infoProc + 96 + 104 + 64 + 5 * 4);
    // The first four bytes hold format number 110; a later test sets byte 0 to 111 to get the
    // wrong-format case.
    EXPECT_EQ(b[0], 110);
    EXPECT_EQ(b[1], 0);
    // A short string has a one-byte length, here 18, with its characters right after it.
    EXPECT_EQ(b[4], dataPath.size());
    EXPECT_EQ(std::string(b.begin() + 5, b.begin() + 5 + static_cast<long>(dataPath.size())), dataPath);
    // The processed path of 300 characters: 0xFF, then 300 as a 16-bit length.
    const size_t procInfoAt = 4 + 1 + dataPath.size() + 2 + infoRaw;
    EXPECT_EQ(b[procInfoAt], 0xFF);
    EXPECT_EQ(b[procInfoAt + 1], 0x2C);
    EXPECT_EQ(b[procInfoAt + 2], 0x01);
    // Five lists of four zero bytes each end the archive.
    for (size_t i = b.size() - 20; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;

    CVeskerGUIDoc back;
    // Set before loading to show that reading also clears it.
    back.SetModifiedFlag(true);
    platform::CArchive in(b);
    ASSERT_TRUE(back.Serialize(in));
    // Reading consumes exactly the bytes written.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(back.DataFilePath(), dataPath);
    // RawPath stays empty because no plan file was attached, though the stored file information
    // carries the path.
    EXPECT_TRUE(back.RawPath().empty());
    EXPECT_EQ(back.RawFileInfo().path, dataPath);
    EXPECT_EQ(back.RawFileInfo().profileInfo.validMeasurements, 1234);
    EXPECT_EQ(back.RawFileInfo().profileInfo.timeGaps, 7);
    EXPECT_EQ(back.RawFileInfo().burstInfo.checksumErrors, 3);
    EXPECT_EQ(back.ProcessedFileInfo().path, std::string(300, 'p'));
    EXPECT_EQ(back.ProcessedFileInfo().profileInfo.expectedSamples, 99);
    EXPECT_EQ(back.ProcParam(), ws.ProcParam());
    EXPECT_EQ(back.WaveParam(), ws.WaveParam());
    EXPECT_EQ(back.ViewSettings(), ws.ViewSettings());
}

TEST(VeskerGUIDoc, SerializeRefusesWrongFormatAndDamagedFiles) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);

    CVeskerGUIDoc ws;
    fillWorkspace(ws);
    platform::CArchive out;
    ASSERT_TRUE(ws.Serialize(out));
    std::vector<uint8_t> good = out.buffer();

    // Wrong format number: the message, nothing read.
    std::vector<uint8_t> wrong = good;
    // Only the format number changes; the rest is a valid archive.
    wrong[0] = 111;
    {
        CVeskerGUIDoc back;
        platform::CArchive in(wrong);
        EXPECT_FALSE(back.Serialize(in));
        EXPECT_TRUE(back.WrongFormat());
        // Nothing read: the data path and counters keep their defaults.
        EXPECT_TRUE(back.DataFilePath().empty());
        EXPECT_EQ(back.RawFileInfo().profileInfo.validMeasurements, 0);
        ASSERT_EQ(prompter.entries().size(), 1u);
        EXPECT_EQ(prompter.entries()[0].text, "Invalid or incompatible workspace file!");
    }
    prompter.clear();

    // Every truncation fails quietly (the caller shows the format message).
    for (size_t n = 0; n < good.size(); ++n) {
        CVeskerGUIDoc back;
        platform::CArchive in(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
        EXPECT_FALSE(back.Serialize(in)) << n;
        EXPECT_FALSE(back.WrongFormat()) << n;
    }
    EXPECT_TRUE(prompter.entries().empty());

    // A document list that is not empty cannot be read without a document handler.
    std::vector<uint8_t> withDoc = good;
    // The five counts take the last 20 bytes, so size − 16 is the first byte of the second count;
    // setting it to 1 announces one document with no handler to read it.
    withDoc[withDoc.size() - 16] = 1;   // count of the raw profile document list
    CVeskerGUIDoc back;
    platform::CArchive in(withDoc);
    EXPECT_FALSE(back.Serialize(in));
}

namespace {

// Writes one raw profile document entry as a marker and checks it back.
class MarkerDocuments : public app::IWorkspaceDocuments {
public:
    // Stores five counts like an empty workspace, but with the second count 1 followed by one
    // entry's class name and title; loading reads that shape back and refuses any other count.
    bool SerializeDocumentLists(platform::CArchive& ar) override {
        // Recorded on every call, storing or loading, so the reading handler shows whether the
        // lists arrived while loading was on.
        listsSeenWhileLoading = loading;
        if (ar.IsStoring()) {
            ar.writeInt32(0);
            ar.writeInt32(1);
            ar.writeString("CContTSDoc");
            ar.writeString("site_A0.prf:curr(raw)");
            for (int i = 0; i < 3; ++i) ar.writeInt32(0);
            return ar.ok();
        }
        // The || stops at the first mismatch, so the second count is read only when the first is
        // 0.
        if (ar.readInt32() != 0 || ar.readInt32() != 1) return false;
        className = ar.readString();
        title = ar.readString();
        for (int i = 0; i < 3; ++i)
            if (ar.readInt32() != 0) return false;
        return ar.ok();
    }
    void BeginWorkspaceLoading() override { loading = true; }
    // ends counts calls so the test can require exactly one end per load.
    void EndWorkspaceLoading() override { loading = false; ++ends; }
    bool loading = false;
    bool listsSeenWhileLoading = false;
    int ends = 0;
    std::string className, title;
};

} // namespace

TEST(VeskerGUIDoc, SerializeHandsTheDocumentListsToTheHandler) {
    CVeskerGUIDoc ws;
    fillWorkspace(ws);
    MarkerDocuments docs;
    platform::CArchive out;
    // Stored through the handler, so the archive carries the handler's entry instead of an empty
    // list.
    ASSERT_TRUE(ws.Serialize(out, &docs));

    CVeskerGUIDoc back;
    MarkerDocuments readDocs;
    platform::CArchive in(out.buffer());
    ASSERT_TRUE(back.Serialize(in, &readDocs));
    // The handler's own bytes are consumed too, leaving nothing over.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(readDocs.className, "CContTSDoc");
    EXPECT_EQ(readDocs.title, "site_A0.prf:curr(raw)");
    // The lists were read after BeginWorkspaceLoading and before EndWorkspaceLoading, which ran
    // exactly once.
    EXPECT_TRUE(readDocs.listsSeenWhileLoading);
    EXPECT_FALSE(readDocs.loading);
    EXPECT_EQ(readDocs.ends, 1);
}

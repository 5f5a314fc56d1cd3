/*
 * Writes plan files into a temporary directory and opens them with CPdFile, checking what Open
 * derives from the configuration and measurement records: header length and read position, beams
 * and cells, time span, distances and file kind. Messages Open reports land in a scripted prompter
 * held by the test fixture, so each test can assert their exact text, or that none was shown,
 * beside the returned error. Cases cover complete files, missing, empty and wrong-type paths,
 * disagreeing or zero cell counts, missing or shifted configuration, and records far from the ends
 * of a long file.
 */
#include "files/pd_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "files/byte_io.h"
#include "platform/prompter.h"
#include "record_fixtures.h"
#include "support/temp_dir.h"

using namespace files;
using fixtures::Bytes;

namespace {

const CSystemTime kStart(2026, 3, 1, 12, 0, 0);

// Plan header, text record, then `n` measurement records one minute apart.
Bytes planFile(const fixtures::UserWords& w, unsigned recordBeams, unsigned recordCells, int n = 5) {
    Bytes f = fixtures::planHeader(w);
    fixtures::append(f, fixtures::rawTextRecord("GETALL"));
    for (int i = 0; i < n; ++i) {
        CSystemTime t = kStart;
        t.AddSeconds(60 * i);
        // Each record carries 50 + 100 * i milliseconds, which FirstTime and LastTime are expected
        // to drop.
        t.wMilliseconds = static_cast<uint16_t>(i * 100 + 50);
        fixtures::append(f, fixtures::measurement(t, recordBeams, recordCells));
    }
    return f;
}

struct Opened {
    bool ok;
    std::unique_ptr<CPdFile> file;
    PdFileError error;
};

Opened open(const std::filesystem::path& path) {
    // The error starts as Generic, so a None seen after a successful open shows that Open wrote
    // it.
    Opened o{false, std::make_unique<CPdFile>(), PdFileError::Generic};
    o.ok = o.file->Open(path, CPdFile::kModeRead | CPdFile::kTypeBinary, true, true, false, &o.error);
    return o;
}

class PdFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    platform::ScriptedPrompter prompter;
    // Declared after prompter, so it is built after it and destroyed before it; meanwhile Open's
    // prompts appear in prompter.entries().
    platform::ScopedPrompter scope{prompter};
};

} // namespace

TEST_F(PdFileTest, OpensCompletePlanFile) {
    const auto path = dir / "deploy_A0.prf";
    fixtures::writeFile(path, planFile({}, 4, 10));
    Opened o = open(path);
    ASSERT_TRUE(o.ok);
    CPdFile& f = *o.file;
    EXPECT_EQ(o.error, PdFileError::None);
    EXPECT_TRUE(prompter.entries().empty());
    EXPECT_TRUE(f.HardwareFound() && f.HeadFound() && f.UserFound());
    EXPECT_FALSE(f.ConfigMisplaced());
    // 784 bytes is the whole configuration header, and the file is left positioned just past it.
    EXPECT_EQ(f.HeaderLength(), 784u);
    EXPECT_EQ(f.GetPosition(), 784u);
    EXPECT_EQ(f.FileKind(), kFileKindProfile);
    EXPECT_EQ(f.Beams(), 4);
    EXPECT_EQ(f.Cells(), 10);
    EXPECT_DOUBLE_EQ(f.VelocityScale(), 0.001);
    EXPECT_EQ(f.FirstTime(), kStart); // whole seconds
    EXPECT_EQ(f.LastTime(), CSystemTime(2026, 3, 1, 12, 4, 0));
    // As an OLE date 2026-03-01 is day 46082, and noon adds half a day.
    EXPECT_DOUBLE_EQ(f.FirstTimeOle(), 46082.5);
    // 1000 kHz head, slant 25 degrees: cell word 5354 is 1.00 m along the beam, 0.91 m vertical;
    // T1 83 and T2 66 give 52 cm blanking along the beam, 0.47 m vertical.
    EXPECT_DOUBLE_EQ(f.Conf().CellSizeAlongBeam(), 1.00);
    EXPECT_EQ(f.Conf().BlankingAlongBeamCm(), 52);
    EXPECT_DOUBLE_EQ(f.CellSizeVertical(), 0.91);
    EXPECT_DOUBLE_EQ(f.BlankingVertical(), 0.47);
    EXPECT_EQ(f.Conf().InstrumentName(), "KELPACA");
    EXPECT_EQ(f.Conf().ConfigMarker(), 'A');
    EXPECT_EQ(f.Conf().SerialNumber(), "1234");
    EXPECT_EQ(f.Conf().MatrixElement(0), 6461);
    EXPECT_EQ(f.CollectedMessage(), "deploy_A0.prf");
    uint8_t head[10];
    // Read starts where Open left the position, the header's end, where the text record's bytes
    // 0xA5 0x0A begin.
    ASSERT_EQ(f.Read(head, 10), 10u); // the copy of the text record follows the header
    EXPECT_EQ(head[0], 0xA5);
    EXPECT_EQ(head[1], 0x0A);
    f.Close();
    EXPECT_FALSE(f.IsOpen());

    fixtures::UserWords tenth;
    // Mode word 0x0010 changes the velocity scale from 0.001 to 0.0001.
    tenth.mode = 0x0010;
    fixtures::writeFile(path, planFile(tenth, 4, 10));
    o = open(path);
    ASSERT_TRUE(o.ok);
    EXPECT_DOUBLE_EQ(o.file->VelocityScale(), 0.0001);
}

TEST_F(PdFileTest, OpenFailures) {
    fixtures::writeFile(dir / "empty_A0.prf", {});
    fixtures::writeFile(dir / "data.dat", planFile({}, 4, 10));
    std::filesystem::create_directory(dir / "folder.prf");
    struct Case { std::string name; PdFileError error; std::string suffix; };
    // A directory counts as not found, while an empty file or a .dat name is an invalid type; each
    // message is the path, a carriage return and the reason.
    const Case cases[] = {
        {"missing_A0.prf", PdFileError::FileNotFound, "\rFile not found."},
        {"folder.prf", PdFileError::FileNotFound, "\rFile not found."},
        {"empty_A0.prf", PdFileError::InvalidFileType, "\rInvalid file type."},
        {"data.dat", PdFileError::InvalidFileType, "\rInvalid file type."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.clear();
        const auto path = dir / c.name;
        Opened o = open(path);
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.file->IsOpen());
        EXPECT_EQ(o.error, c.error);
        ASSERT_EQ(prompter.entries().size(), 1u);
        EXPECT_EQ(prompter.entries()[0].text, path.string() + c.suffix);
        // Quiet when messages are off.
        prompter.clear();
        // A fresh object with messages turned off fails the same way without adding any prompt.
        CPdFile quiet;
        quiet.EnableMessages(false);
        EXPECT_FALSE(quiet.Open(path));
        EXPECT_TRUE(prompter.entries().empty());
    }
}

TEST_F(PdFileTest, CellsImpliedByTheFirstRecord) {
    struct Case {
        const char* what;
        unsigned userCells, recordBeams, recordCells;
        int cells;
        size_t headerLength;
    };
    // When records hold more cells than the user configuration (10 against 8), the records' count
    // is used, the user configuration counts as not found and the header length falls to 272,
    // ending before it.
    const Case cases[] = {
        {"agrees", 10, 4, 10, 10, 784},
        {"record has more cells", 8, 4, 10, 10, 272},
        // Records sized for their own beam field (5) in a 4-beam file: still 10 cells.
        {"record beam field above the plan's", 10, 5, 10, 10, 784},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::UserWords w;
        w.cells = c.userCells;
        const auto path = dir / "cells_A0.prf";
        fixtures::writeFile(path, planFile(w, c.recordBeams, c.recordCells));
        Opened o = open(path);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.file->Cells(), c.cells);
        EXPECT_EQ(o.file->Beams(), 4);
        EXPECT_EQ(o.file->HeaderLength(), c.headerLength);
        EXPECT_EQ(o.file->GetPosition(), c.headerLength);
        EXPECT_EQ(o.file->Conf().Cells(), static_cast<unsigned>(c.cells));
        EXPECT_EQ(o.file->UserFound(), c.headerLength == 784);
    }
}

// Records without cells (sensor data only) cannot tell the cell count: the first record that has
// cells does, however many come before it (over block boundaries too); the first record's time
// stays the file's first time.
TEST_F(PdFileTest, ZeroCellRecordsDoNotTellTheCellCount) {
    struct Case {
        const char* what;
        unsigned userCells;
        int zeroCellRecords;  // before the records with cells
        int recordsWithCells;
        int cells;
        bool userFound;
    };
    // With userCells 8 against records of 10 the user configuration is rejected as above; with
    // only zero-cell records the count stays 0 and it is rejected too.
    const Case cases[] = {
        {"one zero-cell record first", 10, 1, 4, 10, true},
        {"several, and the configuration disagrees", 8, 3, 2, 10, false},
        {"several blocks of them", 10, 6000, 1, 10, true},
        {"nothing but zero-cell records", 10, 5, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::UserWords w;
        w.cells = c.userCells;
        Bytes f = fixtures::planHeader(w);
        fixtures::append(f, fixtures::rawTextRecord("GETALL"));
        CSystemTime t = kStart;
        // The first zeroCellRecords records carry no cells, and each record is stamped a minute
        // after the one before.
        for (int i = 0; i < c.zeroCellRecords + c.recordsWithCells; ++i) {
            fixtures::append(f, fixtures::measurement(t, 4, i < c.zeroCellRecords ? 0 : 10));
            t.AddSeconds(60);
        }
        const auto path = dir / "zero_A0.prf";
        fixtures::writeFile(path, f);
        Opened o = open(path);
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.file->Cells(), c.cells);
        EXPECT_EQ(o.file->Conf().Cells(), static_cast<unsigned>(c.cells));
        EXPECT_EQ(o.file->UserFound(), c.userFound);
        EXPECT_EQ(o.file->FirstTime(), kStart);
        // Undo the loop's last step so t holds the last record's time.
        t.AddSeconds(-60);
        EXPECT_EQ(o.file->LastTime(), t);
    }
}

TEST_F(PdFileTest, MissingAndMisplacedConfiguration) {
    // No user configuration: defaults of 3 beams, cells from the records.
    Bytes f = fixtures::hardwareConfig();
    fixtures::append(f, fixtures::headConfig());
    fixtures::append(f, fixtures::measurement(kStart, 4, 7));
    fixtures::writeFile(dir / "nouser_A0.prf", f);
    Opened o = open(dir / "nouser_A0.prf");
    ASSERT_TRUE(o.ok);
    EXPECT_FALSE(o.file->UserFound());
    EXPECT_EQ(o.file->Beams(), 3);
    EXPECT_EQ(o.file->Cells(), 7);
    // Without a user configuration the header ends after the hardware and head records at 272
    // bytes, and the shortfall goes into CollectedMessage after the file name.
    EXPECT_EQ(o.file->HeaderLength(), 272u);
    EXPECT_EQ(o.file->CollectedMessage(), "nouser_A0.prf\rInvalid or missing user configuration.");

    // Head only: 224.
    f = fixtures::headConfig();
    fixtures::writeFile(dir / "head_A0.prf", f);
    o = open(dir / "head_A0.prf");
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.file->HeaderLength(), 224u);
    // With no measurement records there is no time span: FirstTime is null and its OLE value is 0.
    EXPECT_TRUE(o.file->FirstTime().IsNull());
    EXPECT_EQ(o.file->FirstTimeOle(), 0.0);
    EXPECT_EQ(o.file->CollectedMessage(),
              "head_A0.prf\r\rInvalid or missing hardware configuration.\rInvalid or missing user configuration.");

    // Garbage in front: all three found away from their places.
    f = {1, 2, 0xA5, 0x05, 0xA5, 0x00};
    fixtures::append(f, planFile({}, 4, 10, 2));
    fixtures::writeFile(dir / "moved_A0.prf", f);
    o = open(dir / "moved_A0.prf");
    ASSERT_TRUE(o.ok);
    // Six junk bytes, among them two 0xA5, precede the header; Open still finds all three records,
    // flags them as misplaced, keeps 784 as the header length and prompts nothing.
    EXPECT_TRUE(o.file->ConfigMisplaced());
    EXPECT_EQ(o.file->HeaderLength(), 784u);
    EXPECT_EQ(o.file->Cells(), 10);
    EXPECT_TRUE(prompter.entries().empty());
}

TEST_F(PdFileTest, FileKindFromHardwareConfiguration) {
    Bytes f = fixtures::hardwareConfig("KELPAWA");
    fixtures::append(f, fixtures::headConfig());
    fixtures::append(f, fixtures::userConfig());
    fixtures::writeFile(dir / "wave_A0.prf", f);
    Opened o = open(dir / "wave_A0.prf");
    EXPECT_TRUE(o.ok); // reported, then opened anyway
    ASSERT_EQ(prompter.entries().size(), 1u);
    EXPECT_EQ(prompter.entries()[0].text, "wave_A0.prf\r\rInvalid file type.");
    EXPECT_EQ(o.file->FileKind(), kFileKindWave);

    prompter.clear();
    // A profile plan file under a .wpb name opens as a profile without any message.
    fixtures::writeFile(dir / "deploy_A0.wpb", planFile({}, 4, 10));
    o = open(dir / "deploy_A0.wpb");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.file->FileKind(), kFileKindProfile);
    EXPECT_TRUE(prompter.entries().empty());
}

TEST_F(PdFileTest, TimeSpanSearchesFurtherBlocks) {
    // First record beyond the first 100,000 bytes, last one followed by more than 100,000
    // bytes without records, and a record cut short at the very end.
    Bytes f = fixtures::planHeader();
    f.resize(f.size() + 150000, 0x11);
    fixtures::append(f, fixtures::measurement(CSystemTime(2026, 3, 1, 1, 2, 3, 400), 4, 10));
    fixtures::append(f, fixtures::measurement(CSystemTime(2026, 3, 2, 4, 5, 6, 700), 4, 10));
    f.resize(f.size() + 120000, 0x22);
    Bytes cut = fixtures::measurement(CSystemTime(2026, 3, 3), 4, 10);
    cut.resize(cut.size() - 2);
    fixtures::append(f, cut);
    fixtures::writeFile(dir / "long_A0.prf", f);
    Opened o = open(dir / "long_A0.prf");
    ASSERT_TRUE(o.ok);
    // Both times lose their milliseconds (400 and 700), and the cut-short record dated 2026-03-03
    // is not taken as the last.
    EXPECT_EQ(o.file->FirstTime(), CSystemTime(2026, 3, 1, 1, 2, 3));
    EXPECT_EQ(o.file->LastTime(), CSystemTime(2026, 3, 2, 4, 5, 6));
    EXPECT_EQ(o.file->Cells(), 10);
}

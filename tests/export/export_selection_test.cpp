// The export dialogs' logic without a window: selection words, time window, output base and
// the "&View file:" list.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "export/export_selection.h"
#include "platform/prompter.h"
#include "support/temp_dir.h"

namespace {

using files::CSystemTime;
namespace sel = exporting::selection;

// ParseFileList takes comma-separated words and fills the choices. On an unknown word it returns
// false and stores that word in bad, as the "csv,wave" case shows.
TEST(ExportSelection, WordsFromTheCheckBoxes) {
    exporting::ExportFileChoices c;
    std::string bad;
    ASSERT_TRUE(exporting::ParseFileList("hdr,v,a,c,sen,dat,csv,nmea", c, bad));
    EXPECT_EQ(exporting::RawSelectionWord(c), 0x1u | 0x2 | 0x4 | 0x800 | 0x8 | 0x1000 | 0x2000 | 0x10000);
    // The processed word equals the raw word except for the header, which carries 0x8000000 on top
    // of 0x1; the header-only case below gives 0x8000001 alone.
    EXPECT_EQ(exporting::ProcessedSelectionWord(c), 0x8000001u | 0x2 | 0x4 | 0x800 | 0x8 | 0x1000 | 0x2000 | 0x10000);

    ASSERT_TRUE(exporting::ParseFileList("hdr", c, bad));
    EXPECT_EQ(exporting::ProcessedSelectionWord(c), 0x8000001u);
    // An empty list parses successfully and clears every choice, so the raw word is zero.
    ASSERT_TRUE(exporting::ParseFileList("", c, bad));
    EXPECT_EQ(exporting::RawSelectionWord(c), 0u);
    EXPECT_FALSE(exporting::ParseFileList("csv,wave", c, bad));
    EXPECT_EQ(bad, "wave");

    // The dialogs open with header and CSV (raw) and header only (processed).
    const auto raw = exporting::ChoicesFromSelection(exporting::kRawDialogSelection, false);
    EXPECT_TRUE(raw.header && raw.csv && !raw.velocity && !raw.nmea);
    // The second argument selects how the word is read back; true reads it as processed, matching
    // the processed dialog's default.
    const auto proc = exporting::ChoicesFromSelection(exporting::kProcessedDialogSelection, true);
    EXPECT_TRUE(proc.header);
    EXPECT_EQ(exporting::ProcessedSelectionWord(proc), 0x8000001u);
    EXPECT_TRUE(exporting::ChoicesFromSelection(sel::kProcessedHeader, true).header);

    // For 0x7F the restrictions leave only the low four bits set, giving 0x0F.
    exporting::ExportFileChoices kelpa = exporting::ChoicesFromSelection(0x7F, false);
    exporting::ApplyKelpaRestrictions(kelpa);
    EXPECT_EQ(exporting::RawSelectionWord(kelpa), 0x0Fu);
}

TEST(ExportSelection, TimeWindowRules) {
    const CSystemTime lo(2025, 3, 1, 0, 0, 0), hi(2025, 3, 1, 1, 0, 0);
    struct Case {
        const char* name;
        CSystemTime from, to;
        bool valid;
    };
    // A pair 0.4 s apart fails like an equal pair, so the order check needs a larger gap. A from
    // 0.3 s before lo passes while a full second before fails, so the limits allow some slack
    // below one second. A default-constructed time skips its own check.
    const Case cases[] = {
        {"whole span", lo, hi, true},
        {"inner window", CSystemTime(2025, 3, 1, 0, 10, 0), CSystemTime(2025, 3, 1, 0, 20, 0), true},
        {"equal", CSystemTime(2025, 3, 1, 0, 10, 0), CSystemTime(2025, 3, 1, 0, 10, 0), false},
        {"within half a second", CSystemTime(2025, 3, 1, 0, 10, 0), CSystemTime(2025, 3, 1, 0, 10, 0, 400), false},
        {"reversed", CSystemTime(2025, 3, 1, 0, 20, 0), CSystemTime(2025, 3, 1, 0, 10, 0), false},
        {"from before the first measurement", CSystemTime(2025, 2, 28, 23, 59, 59), hi, false},
        {"from a fraction before the first", CSystemTime(2025, 2, 28, 23, 59, 59, 700), hi, true},
        {"to after the last measurement", lo, CSystemTime(2025, 3, 1, 1, 0, 1), false},
        {"invalid from passes", CSystemTime(), hi, true},
        {"invalid to passes", lo, CSystemTime(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exporting::IsValidTimeWindow(c.from, c.to, lo, hi), c.valid) << c.name;
    // Unknown limits check only the order.
    EXPECT_TRUE(exporting::IsValidTimeWindow(lo, hi, CSystemTime(), CSystemTime()));
}

TEST(ExportSelection, InvalidWindowShowsTheMessageAndRestoresTheLimits) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    const CSystemTime lo(2025, 3, 1, 0, 0, 0), hi(2025, 3, 1, 1, 0, 0);
    CSystemTime from(2025, 3, 1, 0, 30, 0), to(2025, 3, 1, 0, 30, 0);
    // An empty span fails: CheckTimeWindow shows one error prompt and resets from and to to lo and
    // hi through the references.
    EXPECT_FALSE(exporting::CheckTimeWindow(from, to, lo, hi));
    EXPECT_EQ(from, lo);
    EXPECT_EQ(to, hi);
    ASSERT_EQ(prompter.entries().size(), 1u);
    EXPECT_EQ(prompter.entries()[0].text, "Please enter a valid time span.");
    EXPECT_EQ(prompter.entries()[0].icon, platform::MessageIcon::Error);
    // With the limits restored the window passes and no further prompt is added.
    EXPECT_TRUE(exporting::CheckTimeWindow(from, to, lo, hi));
    EXPECT_EQ(prompter.entries().size(), 1u);
}

TEST(ExportSelection, TimeFieldsWithoutAKnownTimeAreDisabled) {
    // Only this exact time disables the field; a default, invalid time keeps it enabled.
    EXPECT_FALSE(exporting::TimeFieldEnabled(CSystemTime(1899, 12, 30, 0, 0, 0, 300)));
    EXPECT_TRUE(exporting::TimeFieldEnabled(CSystemTime(2025, 3, 1)));
    EXPECT_TRUE(exporting::TimeFieldEnabled(CSystemTime()));  // invalid, not "time zero"
}

TEST(ExportSelection, OutputBaseAndMarker) {
    // OutputBase joins the directory and the file name without its extension, with one separator
    // whether or not the directory ends in a slash.
    EXPECT_EQ(exporting::OutputBase("/out", "/data/deploy_A0.prf"), "/out/deploy_A0");
    EXPECT_EQ(exporting::OutputBase("/out/", "/data/deploy_A0.wpb"), "/out/deploy_A0");
    // A true first argument yields true even with 'R'; with false the result depends on the marker
    // character, 'A' giving true and 'R' false.
    EXPECT_TRUE(exporting::EffectiveRawPings(false, 'A'));
    EXPECT_FALSE(exporting::EffectiveRawPings(false, 'R'));
    EXPECT_TRUE(exporting::EffectiveRawPings(true, 'R'));
}

TEST(ExportSelection, ViewListShowsOnlyExistingFilesInTableOrder) {
    testsupport::TempDir dir;
    const std::string base = (dir.path() / "d_A0").string();
    // The files are created in an order unlike the table's, so the expected lists check that
    // results follow the table and skip rows with no file; the processed rows match "_p.dat" and
    // "_p.c4" as well as ".whr".
    for (const char* suffix : {".nmea", ".v2", ".csv", ".hdr", "_p.dat", ".whr", "_p.c4"}) std::ofstream(base + suffix) << "x";

    std::vector<std::string> raw, proc;
    for (const auto& r : exporting::ExistingViewFiles(base, false)) raw.push_back(r.name);
    for (const auto& r : exporting::ExistingViewFiles(base, true)) proc.push_back(r.name);
    EXPECT_EQ(raw, (std::vector<std::string>{"Header (.hdr)", "Profile (.csv)", "Velocity (.v2)", "NMEA (.nmea)"}));
    EXPECT_EQ(proc, (std::vector<std::string>{"Header (.whr)", "Velocity (.dat)", "Correlation (.c4)"}));

    // ViewFileExtension returns the text inside the parentheses, or an empty string when there are
    // none.
    EXPECT_EQ(exporting::ViewFileExtension("Velocity (.dat)"), ".dat");
    EXPECT_EQ(exporting::ViewFileExtension("NMEA (.nmea)"), ".nmea");
    EXPECT_EQ(exporting::ViewFileExtension("no extension"), "");
    // Seventeen raw rows exist in all, though only four matched files above.
    EXPECT_EQ(exporting::ViewFileRows(false).size(), 17u);
}

} // namespace

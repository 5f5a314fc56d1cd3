// The rows of the properties grid: categories, order and value texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/properties_grid.h"
#include "files/file_info.h"

namespace {

using exporting::PropertyCategory;

// Builds file info for a KELPA instrument. It has a hardware name, plan flags, parsed
// configuration replies (plan 0 and the alternate plan "1" blocks) and fixed statistics, so the
// grid tests can vary only the flags or single fields.
files::CFileInfo kelpaInfo(uint16_t planFlags) {
    files::CFileInfo info;
    info.path = "/data/deploy/site_A0.prf";
    std::memcpy(info.conf.Hardware().data() + files::hwconf::kName, "KELPA 600", 9);
    // The 16-bit flags are stored low byte first across two bytes of the user configuration.
    info.conf.User()[files::userconf::kPlanFileFlags] = planFlags & 0xFF;
    info.conf.User()[files::userconf::kPlanFileFlags + 1] = planFlags >> 8;
    info.kelpa.Parse("ID,STR=\"KELPA 600\",SN=1234\r"
                     "GETHW,FW=2,FWMINOR=14,FPGA=171\r"
                     "BOARDSENSGET,AV=5,NB=5,HF=600\r"
                     "GETPLAN,MIAVG=600,AVG=1,SA=34.5,BURST=1,MIBURST=3600,SV=1500.7,FREQ=600\r"
                     "GETAVG,NC=30,CS=2.00,BD=1.50,CY=XYZ,PL=-5,AI=120,VR=2.50,NPING=40,NB=5,CH=12345,MUX=1,"
                     "BW=BROAD\r"
                     "GETBURST,NC=16,CS=0.50,BD=0.40,CY=BEAM,PL=0,SR=2,NS=1024,VR=3.00,NPING=1,NB=4,CH=0\r"
                     "GETPLAN1,MIAVG=900,AVG=1,SA=30.0,BURST=1,MIBURST=7200,SV=0,FREQ=600\r"
                     "GETBURST1,NC=8,CS=1.00,BD=0.50,CY=ENU,PL=-10,SR=4,NS=512,VR=1.00,NPING=1,NB=4,CH=0\r");
    info.profileInfo.fileFirstTime = files::CSystemTime(2025, 3, 1, 10, 0, 0);
    info.profileInfo.fileLastTime = files::CSystemTime(2025, 3, 2, 9, 50, 0);
    info.profileInfo.validMeasurements = 144;
    info.profileInfo.checksumErrors = 2;
    info.profileInfo.syncErrors = 0;
    info.profileInfo.timeGaps = 3;
    return info;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
// Collects top-level rows only; child rows such as the statistics group are read separately.
Pairs rowsOf(const PropertyCategory& c) {
    Pairs out;
    for (const auto& r : c.rows) out.emplace_back(r.label, r.value);
    return out;
}

TEST(PropertiesGrid, AveragedKelpaFileShowsTheThreeCategoriesInOrder) {
    const auto cats = exporting::PropertyGridCategories(kelpaInfo(files::userconf::kFlagPlanFile));
    ASSERT_EQ(cats.size(), 3u);
    EXPECT_EQ(cats[0].name, "Data File Statistics");
    EXPECT_EQ(rowsOf(cats[0]), (Pairs{{"Name", "site_A0.prf"},
                                      {"Path", "/data/deploy/"},
                                      {"Start", files::CSystemTime(2025, 3, 1, 10, 0, 0).Format()},
                                      {"Stop", files::CSystemTime(2025, 3, 2, 9, 50, 0).Format()},
                                      {"Profile Data", "144 samples"}}));
    // The last row, "Profile Data", is a group whose children carry the counters.
    const auto& group = cats[0].rows.back();
    std::vector<std::pair<std::string, std::string>> stats;
    for (const auto& r : group.children) stats.emplace_back(r.label, r.value);
    EXPECT_EQ(stats, (Pairs{{"# Valid meas", "144"}, {"# Checksum errors", "2"}, {"# Sync errors", "0"},
                            {"# Time gaps", "3"}}));

    EXPECT_EQ(cats[1].name, "System Information");
    EXPECT_EQ(rowsOf(cats[1]), (Pairs{{"Instrument name", "KELPA 600"},
                                      {"Serial number", "1234"},
                                      {"Head frequency", "600 kHz"},
                                      {"Firmware version", "171.2_14"},
                                      {"Pressure sensor", "YES"},
                                      {"Compass", "YES"},
                                      {"Tilt sensor", "NO"},
                                      {"Temperature sensor", "NO"},
                                      {"Number of beams", "5"}}));

    EXPECT_EQ(cats[2].name, "Deployment configuration");
    // Sound speed SV=1500.7 shows its whole part, 1500. NB=5 in the averaged block shows as "4 +
    // vertical" followed by CH in parentheses.
    EXPECT_EQ(rowsOf(cats[2]), (Pairs{{"Sound speed", "1500 m/s"},
                                      {"Salinity", "34.5 ppt"},
                                      {"Frequency", "600 kHz"},
                                      {"Number of beams", "4 + vertical (12345)"},
                                      {"Blanking distance", "1.50 m"},
                                      {"Number of cells", "30"},
                                      {"Cell size", "2.00 m"},
                                      {"Multiplexing", "ON"},
                                      {"Long range mode", "OFF"},
                                      {"Power level", "-5 dB"},
                                      {"Number of pings", "40"},
                                      {"Measurement interval", "600 sec"},
                                      {"Average interval", "120 sec"},
                                      {"Coordinate system", "XYZ"},
                                      {"Velocity range", "2.50 m/s"}}));
}

TEST(PropertiesGrid, BurstFileOfTheAlternatePlanShowsThatPlansBurstBlock) {
    const auto cats = exporting::PropertyGridCategories(
        kelpaInfo(files::userconf::kFlagPlanFile | files::userconf::kFlagBurst | files::userconf::kFlagAlternatePlan));
    ASSERT_EQ(cats.size(), 3u);
    // With the burst and alternate-plan flags, values come from GETPLAN1/GETBURST1. SV=0 reads
    // "MEASURED", and the interval is MIBURST=7200. The burst block has no multiplexing,
    // long-range or average-interval rows, but adds sampling rate and sample count.
    EXPECT_EQ(rowsOf(cats[2]), (Pairs{{"Sound speed", "MEASURED"},
                                      {"Salinity", "30.0 ppt"},
                                      {"Frequency", "600 kHz"},
                                      {"Number of beams", "4  (0)"},
                                      {"Blanking distance", "0.50 m"},
                                      {"Number of cells", "8"},
                                      {"Cell size", "1.00 m"},
                                      {"Power level", "-10 dB"},
                                      {"Number of pings", "1"},
                                      {"Measurement interval", "7200 sec"},
                                      {"Sampling rate", "4 Hz"},
                                      {"Number of samples", "512"},
                                      {"Coordinate system", "ENU"},
                                      {"Velocity range", "1.00 m/s"}}));
    // Interleaved files use the burst block as well.
    const auto inter = exporting::PropertyGridCategories(
        kelpaInfo(files::userconf::kFlagPlanFile | files::userconf::kFlagInterleaved));
    // Interleaved without the alternate flag uses plan 0's burst block, so row 9 is the interval
    // MIBURST=3600.
    EXPECT_EQ(inter[2].rows[9].label, "Measurement interval");
    EXPECT_EQ(inter[2].rows[9].value, "3600 sec");
}

TEST(PropertiesGrid, LongInstrumentNameIsShownInFullAndNotBeyond) {
    files::CFileInfo info = kelpaInfo(files::userconf::kFlagPlanFile);
    const std::string name(files::kConfigTextLength, 'N');
    std::memcpy(info.kelpa.instrumentName, name.data(), name.size());
    // The field is filled to its full length with 'N'. The shown value must stop there and not run
    // on into the 'X' that follows.
    info.kelpa.instrumentName[files::kConfigTextLength] = 'X';   // no terminator inside the field
    const auto cats = exporting::PropertyGridCategories(info);
    EXPECT_EQ(cats[1].rows[0].value, name);
}

TEST(PropertiesGrid, FileOfAnotherInstrumentShowsOnlyTheStatistics) {
    files::CFileInfo info = kelpaInfo(files::userconf::kFlagPlanFile);
    // Only the first five bytes are overwritten, so the name becomes "OTHER 600". That is enough
    // for the grid to show only the statistics category.
    std::memcpy(info.conf.Hardware().data() + files::hwconf::kName, "OTHER", 5);
    const auto cats = exporting::PropertyGridCategories(info);
    ASSERT_EQ(cats.size(), 1u);
    EXPECT_EQ(cats[0].name, "Data File Statistics");
}

} // namespace

// The sound speed comes from the configuration text as any number at all; a damaged one must
// show as what it says, never through an undefined conversion to int (found by fuzzing).
TEST(PropertiesGrid, SoundSpeedOfAnyMagnitudeShowsItsWholePart) {
    const struct { const char* text; const char* shown; } cases[] = {
        {"1500.7", "1500 m/s"}, {"-0.4", "0 m/s"}, {"6.7e90", "67000000000000"}, {"1e999", "17976931348623157"}};
    for (const auto& c : cases) {
        files::CFileInfo info = kelpaInfo(files::userconf::kFlagPlanFile);
        // Cleared first, so an SV text that does not set the value cannot leave the earlier 1500.7
        // in place.
        info.kelpa.plan[0].soundSpeed = 0.0;
        info.kelpa.Parse(std::string("GETPLAN,SV=") + c.text + "\r");
        const auto cats = exporting::PropertyGridCategories(info);
        ASSERT_EQ(cats.size(), 3u);
        ASSERT_FALSE(cats[2].rows.empty());
        EXPECT_EQ(cats[2].rows[0].label, "Sound speed");
        // `rfind` at position 0 tests for a prefix, so for huge values only the leading digits are
        // compared, not the whole text.
        EXPECT_EQ(cats[2].rows[0].value.rfind(c.shown, 0), 0u) << c.text << " -> " << cats[2].rows[0].value;
    }
}

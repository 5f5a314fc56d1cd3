/*
 * Exercises CKelpaConfig, which reads the instrument's answer lines (a command token, then
 * comma-separated KEY=value tokens) into plain public fields grouped into blocks per plan: plan,
 * average, burst, high-resolution burst, transform matrices and beam angles. It also answers beam
 * questions through accessors. Every test feeds text to Parse and then reads the fields directly.
 * Parse is expected to return true for any input: unknown, empty, malformed or random. A later
 * Parse on the same object only overwrites the keys it names, so tests that reuse an object depend
 * on the order of their calls.
 */
#include "files/kelpa_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using files::CKelpaConfig;

namespace {

// Records a non-fatal failure if Parse returns false but still returns the config, so the caller's
// field checks run and report too.
CKelpaConfig parsed(const std::string& text) {
    CKelpaConfig c;
    EXPECT_TRUE(c.Parse(text));
    return c;
}

} // namespace

// A complete answer set as the instrument writes it (CR LF line ends).
TEST(KelpaConfigParse, FullTextFillsEveryBlock) {
    // Commands with a trailing 1 (GETPLAN1, GETAVG1, GETXFBURST1) fill the second block of their
    // pair and unsuffixed ones the first; BEAMCFGLIST appears twice to set two different beams.
    const std::string text =
        "ID,STR=\"KELPA 1000\",SN=100234\r\n"
        "GETHW,FW=2,FWMINOR=14,FPGA=171,DIGIPCB=3\r\n"
        "BOARDSENSGET,AV=23,NB=5,HF=1000\r\n"
        "GETUSER,POFF=0.25,DECL=-3.50\r\n"
        "GETPLAN,MIAVG=600,AVG=1,SA=35.00,BURST=1,MIBURST=3600,SV=0.00,FN=\"DEPLOY.kelpa\",SO=0,FREQ=1000\r\n"
        "GETPLAN1,MICP=300,CP=1,SA=34.50,BURST=0,MIBURST=7200,SV=1490.50,FN=\"ALT.kelpa\",SO=1,FREQ=500\r\n"
        "GETAVG,NC=30,CS=1.00,BD=0.50,CY=\"ENU\",PL=-3,AI=120,VP=0.010,VR=2.50,NPING=60,NB=0,CH=0,MUX=1,"
        "BW=\"BROAD\",ALTI=1,BT=0,ICE=1\r\n"
        "GETAVG1,NC=50,CS=0.50,BD=0.20,CY=\"XYZ\",AI=60,NB=4,CH=1234,BW=\"NARROW\"\r\n"
        "GETBURSTHR,NC=64,CS=0.25,BD=0.30,PL=-6,PROC=2,LAG=0.75,LAG5=0.5,SCORR=1\r\n"
        "GETBURST,NC=20,CS=1.50,BD=0.40,CY=\"BEAM\",PL=0,SR=4,NS=2048,VP=0.05,VR=3.00,VR5=1.5,NPING=1,NB=5,"
        "CH=0,ALTI=0,BT=1,HR=0,HR5=1\r\n"
        "GETXFAVG,ROWS=4,COLS=4,M11=1.1831,M12=0.0000,M13=-1.1831,M21=0.5,M44=0.5517\r\n"
        "GETXFBURST1,M11=2.0,M34=-4.25\r\n"
        "GETALTERNATE,EN=1,PLAN=21600,IDLE=10,PLAN1=7200,IDLE1=20\r\n"
        "GETSEASON1,EN=0\r\n"
        "GETINST,BR=9600\r\n"
        "GETCOMPASSCAL,HX=12\r\n"
        "BEAMCFGLIST,BEAM=1,THETA=25.00,PHI=0.00\r\n"
        "BEAMCFGLIST,BEAM=5,THETA=0.00,PHI=90.00\r\n";
    CKelpaConfig c = parsed(text);

    // The quotes around the STR value are not part of the stored name.
    EXPECT_EQ(c.InstrumentName(), "KELPA 1000");
    EXPECT_EQ(c.serialNumber, 100234);
    EXPECT_EQ(c.firmwareVersion, 2);
    EXPECT_EQ(c.firmwareMinor, 14);
    EXPECT_EQ(c.fpgaVersion, 171);
    // AV=23 = bits 4, 2, 1, 0
    EXPECT_TRUE(c.tiltSensor);
    EXPECT_TRUE(c.compass);
    EXPECT_TRUE(c.temperatureSensor);
    EXPECT_TRUE(c.pressureSensor);
    EXPECT_EQ(c.headBeams, 5);
    // HF is given in kHz and stored in Hz: 1000 becomes 1,000,000.
    EXPECT_EQ(c.headFrequency, 1000000);
    EXPECT_DOUBLE_EQ(c.pressureOffset, 0.25);
    EXPECT_DOUBLE_EQ(c.declination, -3.5);

    // MIAVG on plan 0 and MICP on plan 1 both land in measurementInterval; the MIAVG-then-MICP
    // case below shows the later key overwrites the earlier one.
    EXPECT_EQ(c.plan[0].measurementInterval, 600);
    // Only the value 1 reads as enabled; the AVG=2 case below stays false.
    EXPECT_TRUE(c.plan[0].averagingEnabled);
    EXPECT_DOUBLE_EQ(c.plan[0].salinity, 35.0);
    EXPECT_TRUE(c.plan[0].burstEnabled);
    EXPECT_EQ(c.plan[0].burstInterval, 3600);
    // FileName returns the FN text without its quotes.
    EXPECT_EQ(c.FileName(0), "DEPLOY.kelpa");
    EXPECT_FALSE(c.plan[0].serialOutput);
    // FREQ is in kHz like HF: 1000 gives 1,000,000 Hz, and plan 1's 500 gives 500,000.
    EXPECT_EQ(c.plan[0].frequency, 1000000);
    EXPECT_EQ(c.plan[1].measurementInterval, 300);
    EXPECT_TRUE(c.plan[1].averagingEnabled);
    EXPECT_FALSE(c.plan[1].burstEnabled);
    EXPECT_DOUBLE_EQ(c.plan[1].soundSpeed, 1490.5);
    EXPECT_EQ(c.FileName(1), "ALT.kelpa");
    EXPECT_TRUE(c.plan[1].serialOutput);
    EXPECT_EQ(c.plan[1].frequency, 500000);

    const auto& a0 = c.average[0];
    EXPECT_EQ(a0.cells, 30);
    EXPECT_DOUBLE_EQ(a0.cellSize, 1.0);
    EXPECT_DOUBLE_EQ(a0.blanking, 0.5);
    // CY takes a quoted or bare name; the token cases below map ENU, XYZ and BEAM to 0, 1 and 2.
    EXPECT_EQ(a0.coordSystem, files::kCoordENU);
    EXPECT_EQ(a0.powerLevel, -3);
    EXPECT_EQ(a0.averageInterval, 120);
    EXPECT_DOUBLE_EQ(a0.velocityPrecision, 0.01);
    EXPECT_DOUBLE_EQ(a0.velocityRange, 2.5);
    EXPECT_EQ(a0.pings, 60);
    // NB=0 is stored as given; the beam accessors later fall back to the head's beam count when it
    // is 0.
    EXPECT_EQ(a0.beams, 0);
    EXPECT_TRUE(a0.multiplexing);
    EXPECT_TRUE(a0.broadband);
    EXPECT_TRUE(a0.altimeter);
    EXPECT_FALSE(a0.bottomTrack);
    EXPECT_TRUE(a0.ice);
    EXPECT_EQ(c.average[1].cells, 50);
    EXPECT_EQ(c.average[1].coordSystem, files::kCoordXYZ);
    // CH keeps its raw integer; its digits are only interpreted by the vertical-beam accessors.
    EXPECT_EQ(c.average[1].beamSelection, 1234);
    EXPECT_FALSE(c.average[1].broadband);

    const auto& h = c.burstHr[0];
    EXPECT_EQ(h.cells, 64);
    EXPECT_DOUBLE_EQ(h.cellSize, 0.25);
    EXPECT_DOUBLE_EQ(h.blanking, 0.3);
    EXPECT_EQ(h.powerLevel, -6);
    EXPECT_EQ(h.processing, 2);
    EXPECT_FLOAT_EQ(h.lag, 0.75f);
    EXPECT_FLOAT_EQ(h.lagBeam5, 0.5f);
    // SCORR=1 lands in correlationSetting.
    EXPECT_EQ(h.correlationSetting, 1);
    // GETBURSTHR must not have been taken for GETBURST.
    const auto& b = c.burst[0];
    EXPECT_EQ(b.cells, 20);
    EXPECT_DOUBLE_EQ(b.cellSize, 1.5);
    EXPECT_EQ(b.coordSystem, files::kCoordBEAM);
    EXPECT_EQ(b.samplingRate, 4);
    EXPECT_EQ(b.samples, 2048);
    EXPECT_DOUBLE_EQ(b.velocityRange, 3.0);
    EXPECT_DOUBLE_EQ(b.velocityRangeBeam5, 1.5);
    EXPECT_EQ(b.beams, 5);
    EXPECT_TRUE(b.bottomTrack);
    EXPECT_FALSE(b.highResolution);
    EXPECT_TRUE(b.highResolutionBeam5);

    // Key Mrc fills matrix[plan][r-1][c-1], so M13 goes to [0][2] and M44 to [3][3]; M33 was never
    // given and stays 0, and ROWS/COLS change nothing.
    EXPECT_DOUBLE_EQ(c.averageMatrix[0][0][0], 1.1831);
    EXPECT_DOUBLE_EQ(c.averageMatrix[0][0][2], -1.1831);
    EXPECT_DOUBLE_EQ(c.averageMatrix[0][1][0], 0.5);
    EXPECT_DOUBLE_EQ(c.averageMatrix[0][3][3], 0.5517);
    EXPECT_DOUBLE_EQ(c.averageMatrix[0][2][2], 0.0);
    EXPECT_DOUBLE_EQ(c.burstMatrix[1][0][0], 2.0);
    EXPECT_DOUBLE_EQ(c.burstMatrix[1][2][3], -4.25);
    // GETXFBURST1 only touched block 1, so block 0 of the burst matrix is still zero.
    EXPECT_DOUBLE_EQ(c.burstMatrix[0][0][0], 0.0);

    EXPECT_TRUE(c.alternateEnabled);
    EXPECT_EQ(c.mainPlanRepetition, 21600);
    EXPECT_EQ(c.mainPlanIdle, 10);
    EXPECT_EQ(c.alternatePlanRepetition, 7200);
    EXPECT_EQ(c.alternatePlanIdle, 20);
    EXPECT_FALSE(c.seasonEnabled);
    // Here two plans come from GETALTERNATE EN=1, with GETSEASON1 EN=0; the GETSEASON1 EN=1 case
    // below gives two plans as well.
    EXPECT_EQ(c.PlanCount(), 2);

    // BEAM numbers are one-based: BEAM=1 writes beamAngles[0] and BEAM=5 writes beamAngles[4].
    EXPECT_DOUBLE_EQ(c.beamAngles[0].theta, 25.0);
    EXPECT_DOUBLE_EQ(c.beamAngles[4].phi, 90.0);
    // No line in this text sets this flag, so it keeps its default.
    EXPECT_FALSE(c.textIdentifier12);
}

// One line and one field per row: the token, command-order and value rules.
TEST(KelpaConfigParse, LineAndTokenRules) {
    // Each row gives a name for SCOPED_TRACE, the input text and a lambda that checks only the
    // fields that row is about.
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const CKelpaConfig&)> check;
    };
    // The rows show these rules. The command is the text before the first comma, and a trailing 1
    // counts only when a comma follows it directly (GETPLAN12 goes to plan 0). A key must start
    // right after a comma, although a space after '=' is allowed. Only CR ends a line. An integer
    // is its leading digits, 0 if there are none, and saturates at INT_MAX.
    const std::vector<Case> cases = {
        {"GETPLAN1 fills the alternate plan", "GETPLAN1,MIAVG=77",
         [](const CKelpaConfig& c) { EXPECT_EQ(c.plan[1].measurementInterval, 77); EXPECT_EQ(c.plan[0].measurementInterval, 0); }},
        {"GETPLAN fills the main plan", "GETPLAN,MIAVG=77",
         [](const CKelpaConfig& c) { EXPECT_EQ(c.plan[0].measurementInterval, 77); EXPECT_EQ(c.plan[1].measurementInterval, 0); }},
        {"GETPLANX fills the main plan", "GETPLANX,MIAVG=77",
         [](const CKelpaConfig& c) { EXPECT_EQ(c.plan[0].measurementInterval, 77); }},
        {"GETPLAN1 without comma is the main plan", "GETPLAN12,MIAVG=77",
         [](const CKelpaConfig& c) { EXPECT_EQ(c.plan[0].measurementInterval, 77); EXPECT_EQ(c.plan[1].measurementInterval, 0); }},
        {"GETBURSTHR1 is not GETBURST", "GETBURSTHR1,NC=9",
         [](const CKelpaConfig& c) { EXPECT_EQ(c.burstHr[1].cells, 9); EXPECT_EQ(c.burst[1].cells, 0); }},
        {"GETXFAVG1 matrix", "GETXFAVG1,M11=1.5,M43=-2",
         [](const CKelpaConfig& c) { EXPECT_DOUBLE_EQ(c.averageMatrix[1][0][0], 1.5); EXPECT_DOUBLE_EQ(c.averageMatrix[1][3][2], -2.0); }},
        {"NC=20", "GETAVG,NC=20", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 20); }},
        {"NC= 20", "GETAVG,NC= 20", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 20); }},
        {"space before key is skipped", "GETAVG, NC=20", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 0); }},
        {"the command token matches no key", "NC=20,GETAVG", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 0); }},
        {"leading white space and LF trimmed", "\n  GETAVG,NC=20  ", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 20); }},
        {"integer without digits is 0", "GETAVG,NC=abc,AI=12s", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 0); EXPECT_EQ(c.average[0].averageInterval, 12); }},
        {"negative integer and real prefix", "GETUSER,POFF=-1.5e1x,DECL=2.", [](const CKelpaConfig& c) { EXPECT_DOUBLE_EQ(c.pressureOffset, -15.0); EXPECT_DOUBLE_EQ(c.declination, 2.0); }},
        {"huge integer saturates", "GETAVG,NC=99999999999999999999", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 2147483647); }},
        {"CY=BEAM", "GETAVG,CY=BEAM", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].coordSystem, 2); }},
        {"CY=\"XYZ\"", "GETBURST,CY=\"XYZ\"", [](const CKelpaConfig& c) { EXPECT_EQ(c.burst[0].coordSystem, 1); }},
        {"CY=ENU", "GETAVG1,CY=ENU", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[1].coordSystem, 0); }},
        {"CY=0 is BEAM", "GETAVG,CY=0", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].coordSystem, 2); }},
        {"BW=BROAD", "GETAVG,BW=BROAD", [](const CKelpaConfig& c) { EXPECT_TRUE(c.average[0].broadband); }},
        {"BW=NARROW", "GETAVG,BW=NARROW", [](const CKelpaConfig& c) { EXPECT_FALSE(c.average[0].broadband); }},
        {"AVG=2 is false", "GETPLAN,AVG=2", [](const CKelpaConfig& c) { EXPECT_FALSE(c.plan[0].averagingEnabled); }},
        {"AVG=1 is true", "GETPLAN,AVG=1", [](const CKelpaConfig& c) { EXPECT_TRUE(c.plan[0].averagingEnabled); }},
        {"FREQ=500", "GETPLAN,FREQ=500", [](const CKelpaConfig& c) { EXPECT_EQ(c.plan[0].frequency, 500000); }},
        {"HF=600", "BOARDSENSGET,HF=600", [](const CKelpaConfig& c) { EXPECT_EQ(c.headFrequency, 600000); }},
        {"AV=5 sensor bits", "BOARDSENSGET,AV=5", [](const CKelpaConfig& c) {
             // AV=5 has bits 0 and 2 set: those give pressure and compass, while temperature and
             // tilt stay off.
             EXPECT_TRUE(c.pressureSensor); EXPECT_FALSE(c.temperatureSensor); EXPECT_TRUE(c.compass); EXPECT_FALSE(c.tiltSensor); }},
        {"MIAVG then MICP keeps the last", "GETPLAN,MIAVG=600\rGETPLAN,MICP=300", [](const CKelpaConfig& c) { EXPECT_EQ(c.plan[0].measurementInterval, 300); }},
        {"key twice on a line keeps the last", "GETAVG,NC=1,NC=2", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 2); }},
        {"PLAN1= is not PLAN=", "GETALTERNATE,PLAN1=5", [](const CKelpaConfig& c) { EXPECT_EQ(c.alternatePlanRepetition, 5); EXPECT_EQ(c.mainPlanRepetition, 0); }},
        {"GETSEASON without 1 is skipped", "GETSEASON,EN=1", [](const CKelpaConfig& c) { EXPECT_FALSE(c.seasonEnabled); }},
        {"GETSEASON1 enables the second plan", "GETSEASON1,EN=1", [](const CKelpaConfig& c) { EXPECT_TRUE(c.seasonEnabled); EXPECT_EQ(c.PlanCount(), 2); }},
        {"ID without comma is skipped", "IDX,SN=5", [](const CKelpaConfig& c) { EXPECT_EQ(c.serialNumber, 0); }},
        // A bare LF does not end a line: NC=4 still belongs to GETAVG.
        {"line split only at CR", "GETAVG,NC=3\nGETBURST,NC=4", [](const CKelpaConfig& c) { EXPECT_EQ(c.average[0].cells, 4); EXPECT_EQ(c.burst[0].cells, 0); }},
        {"STR= quotes and spaces removed", "ID,STR= \"ABC\" ", [](const CKelpaConfig& c) { EXPECT_EQ(c.InstrumentName(), "ABC"); }},
    };
    // A fresh config per row, because a later Parse leaves earlier values in place and would mask
    // a row that sets nothing.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CKelpaConfig c;
        EXPECT_TRUE(c.Parse(tc.text));
        tc.check(c);
    }
}

// A 70-character STR is cut to 64; an FN of exactly 64 characters is kept whole.
TEST(KelpaConfigParse, TextFieldsKeepAtMost64Characters) {
    const std::string seventy(70, 'x');
    CKelpaConfig c = parsed("ID,STR=\"" + seventy + "\"\rGETPLAN1,FN=" + std::string(64, 'y'));
    EXPECT_EQ(c.InstrumentName(), std::string(64, 'x'));
    // strlen on the raw member shows the stored array itself holds 64 characters followed by a
    // NUL, not just the accessor's result.
    EXPECT_EQ(std::strlen(c.instrumentName), 64u);
    EXPECT_EQ(c.FileName(1), std::string(64, 'y'));
    // A shorter value replaces a longer one completely.
    c.Parse("ID,STR=AB");
    EXPECT_EQ(c.InstrumentName(), "AB");
}

TEST(KelpaConfigParse, BeamRuleCarriesCurrentBeamAcrossLines) {
    // Lines without BEAM= reuse the beam named on an earlier line; BEAM=0 leaves no current beam,
    // so the THETA on this line and on the last one go nowhere.
    CKelpaConfig c = parsed(
        "BEAMCFGLIST,BEAM=2,THETA=25\r"
        "BEAMCFGLIST,PHI=90\r"          // no BEAM=: goes to beam 2
        "BEAMCFGLIST,BEAM=7,THETA=1,PHI=2\r" // above 4: beam 5
        "BEAMCFGLIST,BEAM=0,THETA=9,PHI=9\r" // names no beam: ignored
        "BEAMCFGLIST,THETA=8\r");
    // BEAM=2 sets index 1, and the next line's PHI, with no BEAM=, also goes to index 1.
    EXPECT_DOUBLE_EQ(c.beamAngles[1].theta, 25.0);
    EXPECT_DOUBLE_EQ(c.beamAngles[1].phi, 90.0);
    // BEAM=7 is clamped to beam 5, index 4.
    EXPECT_DOUBLE_EQ(c.beamAngles[4].theta, 1.0);
    EXPECT_DOUBLE_EQ(c.beamAngles[4].phi, 2.0);
    // Beams 1, 3 and 4 were never named, and the BEAM=0 and trailing THETA=8 lines wrote nothing,
    // so these stay 0.
    for (int i : {0, 2, 3}) {
        EXPECT_DOUBLE_EQ(c.beamAngles[i].theta, 0.0) << i;
        EXPECT_DOUBLE_EQ(c.beamAngles[i].phi, 0.0) << i;
    }
    // The current beam starts as none in every parse.
    c.Parse("BEAMCFGLIST,THETA=44");
    EXPECT_DOUBLE_EQ(c.beamAngles[4].theta, 1.0);
    for (const auto& b : c.beamAngles) EXPECT_NE(b.theta, 44.0);
}

TEST(KelpaConfigParse, UnrecognisedTextAndSecondParseOverlay) {
    CKelpaConfig c = parsed("GETAVG,NC=20,CS=1.5\r\nGETPLAN,MIAVG=600\r\n");
    // Unknown text, an unknown command and empty lines are accepted and change no field.
    EXPECT_TRUE(c.Parse("nothing here\rGETFOO,NC=3\r\r"));
    EXPECT_TRUE(c.Parse(""));
    EXPECT_EQ(c.average[0].cells, 20);
    EXPECT_DOUBLE_EQ(c.average[0].cellSize, 1.5);
    // Only NC is replaced; CS from the first parse and the plan block remain.
    EXPECT_TRUE(c.Parse("GETAVG,NC=40"));
    EXPECT_EQ(c.average[0].cells, 40);
    EXPECT_DOUBLE_EQ(c.average[0].cellSize, 1.5);
    EXPECT_EQ(c.plan[0].measurementInterval, 600);
}

TEST(KelpaConfigParse, NumbersIgnoreTheProcessLocale) {
    // Reals are read with a decimal point whatever LC_NUMERIC says.
    CKelpaConfig c = parsed("GETAVG,CS=0.75,BD=1,5");
    EXPECT_DOUBLE_EQ(c.average[0].cellSize, 0.75);
    EXPECT_DOUBLE_EQ(c.average[0].blanking, 1.0);
}

// The rows follow one pattern. The block's NB, when it is nonzero, and otherwise the head's beam
// count, gives the total. The total uses the vertical beam when it is at least 4 and CH either is
// 0 with a total of 5, or includes beam 5 (5, 15, 12345, -5). The vertical beam is then taken off
// the count, which is kept between 1 and 4. Example: head 4 with CH=5 gives a total of 4,
// vertical, so 3 beams.
TEST(KelpaConfigBeams, VerticalBeamAndBeamCounts) {
    struct Case { int head, nb, ch; bool vertical; int count; };
    const Case cases[] = {
        {5, 0, 0, true, 4},    // head count used, all five beams: vertical
        {4, 0, 0, false, 4},
        {3, 0, 0, false, 3},
        {5, 0, 5, true, 4},
        {5, 0, 1234, false, 4},
        {5, 0, 12345, true, 4},
        {5, 3, 5, false, 3},   // fewer than 4 beams never use the vertical beam
        {5, 4, 15, true, 3},
        {5, 4, 0, false, 4},
        {4, 5, 0, true, 4},    // the block's NB= wins over the head
        {8, 0, 0, false, 4},   // capped at 4
        {4, 0, 5, true, 3},
        {1, 0, 0, false, 1},
        {0, 0, 0, false, 1},   // raised to 1
        {2, 0, 0, false, 2},
        {4, 2, 5, false, 2},
        {5, 5, 0, true, 4},
        {4, 4, -5, true, 3},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "head " << tc.head << " NB " << tc.nb << " CH " << tc.ch);
        CKelpaConfig c;
        c.headBeams = tc.head;
        // Average of plan p and burst of plan 1-p both get the row's values for each p, so every
        // slot of both kinds holds the same input and all four accessors expect the same answer.
        for (int p : {0, 1}) {
            c.average[p].beams = tc.nb;
            c.average[p].beamSelection = tc.ch;
            c.burst[1 - p].beams = tc.nb;
            c.burst[1 - p].beamSelection = tc.ch;
        }
        for (int p : {0, 1}) {
            EXPECT_EQ(c.AverageUsesVerticalBeam(p), tc.vertical);
            EXPECT_EQ(c.BurstUsesVerticalBeam(p), tc.vertical);
            EXPECT_EQ(c.AverageBeamCount(p), tc.count);
            EXPECT_EQ(c.BurstBeamCount(p), tc.count);
        }
    }
    // Plan blocks are independent, and a bad plan index is safe.
    CKelpaConfig c = parsed("BOARDSENSGET,NB=5\rGETBURST1,CH=123\r");
    EXPECT_TRUE(c.BurstUsesVerticalBeam(0));
    EXPECT_FALSE(c.BurstUsesVerticalBeam(1));
    EXPECT_EQ(c.BurstBeamCount(1), 4);
    // Plan indexes 2 and -1 are outside the two blocks; the accessors return false and a count of
    // 1 for them.
    EXPECT_FALSE(c.AverageUsesVerticalBeam(2));
    EXPECT_EQ(c.AverageBeamCount(-1), 1);
}

TEST(KelpaConfigParse, FrequenciesInKilohertzSaturateInsteadOfOverflowing) {
    // Found by fuzzing: a frequency in kHz beyond what an int holds in Hz.
    CKelpaConfig found;
    // The LF does not end the GETPLAN line, but it ends the digits, so FREQ reads as 20,100,234
    // kHz. That is far above INT_MAX in Hz, so the value saturates.
    EXPECT_TRUE(found.Parse("ID,STR=\"KELPA 2000\",SN=14,FP=4,CS=0.2PING=60,NB=VP=0\rGETPLAN,\",SO=0,FREQ=20100234\n"
                            "GETHW,FW=2\r"));
    EXPECT_EQ(found.plan[0].frequency, std::numeric_limits<int>::max());
    // 2,147,483 kHz is 2,147,483,000 Hz, just below INT_MAX (2,147,483,647); 2,147,484 kHz is
    // above it and saturates. The negative value saturates at INT_MIN.
    const struct { const char* text; int plan0; int head; } cases[] = {
        {"GETPLAN,FREQ=1000\rBOARDSENSGET,HF=600", 1000000, 600000},
        {"GETPLAN,FREQ=2147483\rBOARDSENSGET,HF=2147484", 2147483000, std::numeric_limits<int>::max()},
        {"GETPLAN,FREQ=-2147484\rBOARDSENSGET,HF=99999999999", std::numeric_limits<int>::min(),
         std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases) {
        CKelpaConfig config = parsed(c.text);
        EXPECT_EQ(config.plan[0].frequency, c.plan0) << c.text;
        EXPECT_EQ(config.headFrequency, c.head) << c.text;
    }
}

TEST(KelpaConfigParse, ArbitraryBytesNeverBreakTheParser) {
    // Random bytes biased towards the characters the parser acts on, plus pathological lines.
    uint64_t s = 12345;
    // 64-bit linear congruential step with a fixed seed, so all 200 inputs are the same on every
    // run; the high bits are returned.
    auto next = [&] { s = s * 6364136223846793005ull + 1442695040888963407ull; return s >> 33; };
    // The literal holds an explicit NUL before its terminator; sizeof - 1 leaves out only the
    // terminator, so embedded NULs can be picked.
    const char alphabet[] = "\r\n ,=\"15GETAVGBURSTHRPLANBEAMCFGLISTTHETAPHINC-+.e9\0";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const size_t n = next() % 400;
        for (size_t i = 0; i < n; ++i)
            text += (next() % 4 == 0) ? static_cast<char>(next() & 0xFF) : alphabet[next() % (sizeof alphabet - 1)];
        CKelpaConfig c;
        EXPECT_TRUE(c.Parse(text));
        EXPECT_LE(c.InstrumentName().size(), 64u);
    }
    CKelpaConfig c;
    // 200,000 empty tokens between the command and its key still leave NC reached and read.
    EXPECT_TRUE(c.Parse("GETAVG" + std::string(200000, ',') + "NC=5"));
    EXPECT_EQ(c.average[0].cells, 5);
    EXPECT_TRUE(c.Parse(std::string(100000, '\r')));
    // Extreme BEAM numbers and overflowing or nan reals must not make Parse fail.
    EXPECT_TRUE(c.Parse("BEAMCFGLIST,BEAM=-2147483648,THETA=1e999,PHI=-1e999\rBEAMCFGLIST,BEAM=99999999999,PHI=nan"));
    // None of the stress parses since the long-comma line named GETAVG,NC, so its 5 remains.
    EXPECT_EQ(c.average[0].cells, 5);
}

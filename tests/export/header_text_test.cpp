// Header file texts: statistics, configuration blocks, column layouts and QC settings.
#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "export/header_text.h"
#include "files/kelpa_config.h"
#include "files/pd_conf.h"
#include "processing/processed_record.h"

namespace {

namespace sel = exporting::selection;

// Splits on '\n' only, and the text after the last newline is always pushed. A trailing newline
// therefore gives a final empty line, and an empty text gives one empty line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
        out.push_back(text.substr(start, p - start));
    out.push_back(text.substr(start));
    return out;
}

TEST(HeaderText, StatisticsReadNotAvailableForAHeaderOnlyExportAndForNullTimes) {
    exporting::HeaderStatistics s;
    s.selection = sel::kHeader;
    s.measurements = 12;
    std::string out;
    // StatisticsText appends to out, and each label is padded so its value starts at the same
    // column. A header-only selection prints N/A for every value even though measurements is 12.
    exporting::StatisticsText(out, s);
    EXPECT_EQ(out,
              "Number of measurements                N/A\n"
              "Number of checksum errors             N/A\n"
              "Time of first measurement             N/A\n"
              "Time of last measurement              N/A\n");

    // Adding CSV makes the counts real, while lastTime, left at its default, still prints N/A.
    s.selection = sel::kHeader | sel::kCsv;
    s.checksumErrors = 3;
    s.firstTime = files::CSystemTime(2025, 3, 1, 10, 20, 30, 40);
    out.clear();
    exporting::StatisticsText(out, s);
    EXPECT_EQ(out,
              "Number of measurements                12\n"
              "Number of checksum errors             3\n"
              "Time of first measurement             " + s.firstTime.Format() + "\n"
              "Time of last measurement              N/A\n");
}

files::CKelpaConfig sampleConfig() {
    files::CKelpaConfig k;
    // Each command ends in '\r'. The averaged (GETAVG) and burst (GETBURST) blocks give the same
    // keys different values so the two variants can be told apart in the output.
    k.Parse("ID,STR=\"KELPA 600\",SN=1234\r"
            "GETHW,FW=2,FWMINOR=14,FPGA=171\r"
            "BOARDSENSGET,AV=5,NB=5,HF=600\r"
            "GETPLAN,MIAVG=600,AVG=1,SA=34.5,BURST=1,MIBURST=3600,SV=1480.7,FREQ=600\r"
            "GETAVG,NC=30,CS=2.00,BD=1.50,CY=XYZ,PL=-5,AI=120,VR=2.50,NPING=40,NB=5,CH=1235,MUX=1,BW=BROAD\r"
            "GETBURST,NC=16,CS=0.50,BD=0.40,CY=BEAM,PL=0,SR=2,NS=1024,VR=3.00,NPING=1,NB=4,CH=0\r");
    return k;
}

TEST(HeaderText, ConfigurationShowsTheAveragedOrTheBurstBlockOfThePlan) {
    const files::CKelpaConfig k = sampleConfig();
    std::string avg;
    // The braces select plan 0 and, with false, its averaged block.
    exporting::ConfigurationText(avg, k, {0, false});
    // The expected text shows how fields are derived: firmware joins FPGA, FW and FWMINOR as
    // 171.2_14, SV=1480.7 prints its whole part 1480, MUX=1 prints ON, and CH=1235 follows the
    // beam count.
    EXPECT_EQ(avg,
              "\nHardware configuration"
              "\n---------------------------------------------------------------------\n"
              "Instrument name                       KELPA 600\n"
              "Serial number                         1234\n"
              "Head frequency                        600 kHz\n"
              "Firmware version                      171.2_14\n"
              "Pressure sensor                       YES\n"
              "Compass                               YES\n"
              "Tilt sensor                           NO\n"
              "Temperature sensor                    NO\n"
              "Number of head beams                  5\n"
              "\nDeployment configuration"
              "\n---------------------------------------------------------------------\n"
              "Sound speed                           1480 m/s\n"
              "Salinity                              34.5 ppt\n"
              "Frequency                             600 kHz\n"
              "Number of beams                       4 + vertical (1235)\n"
              "Blanking distance                     1.50 m\n"
              "Number of cells                       30\n"
              "Cell size                             2.00 m\n"
              "Multiplexing                          ON\n"
              "Long range mode                       OFF\n"
              "Power level                           -5 dB\n"
              "Number of pings                       40\n"
              "Measurement interval                  600 sec\n"
              "Average interval                      120 sec\n"
              "Coordinate system                     XYZ\n"
              "Velocity range                        2.50 m/s\n");

    std::string burst;
    // With true the burst block is used; the hardware part is shared, so only the tail from
    // "Number of beams" is compared.
    exporting::ConfigurationText(burst, k, {0, true});
    const std::string tail = burst.substr(burst.find("Number of beams "));
    // The burst variant drops multiplexing, long range mode and average interval, and adds
    // sampling rate and number of samples. It takes its measurement interval from MIBURST (3600)
    // rather than MIAVG (600).
    EXPECT_EQ(tail,
              "Number of beams                       4  (0)\n"
              "Blanking distance                     0.40 m\n"
              "Number of cells                       16\n"
              "Cell size                             0.50 m\n"
              "Power level                           0 dB\n"
              "Number of pings                       1\n"
              "Measurement interval                  3600 sec\n"
              "Sampling rate                         2 Hz\n"
              "Number of samples                     1024\n"
              "Coordinate system                     BEAM\n"
              "Velocity range                        3.00 m/s\n");

    // The sound speed is the whole part of whatever the configuration text says, however
    // damaged: no value may make the conversion undefined (a fuzzed file had SV=6.7e90).
    const struct { double value; const char* text; } speeds[] = {
        {1500.9, "1500 m/s"}, {-0.4, "0 m/s"}, {-1450.2, "-1450 m/s"}, {6.66667e90, "6666670000000000"},
        {std::numeric_limits<double>::max(), "17976931348623157"}, {-std::numeric_limits<double>::max(), "-1797693"},
        {std::numeric_limits<double>::quiet_NaN(), "nan m/s"}, {std::numeric_limits<double>::infinity(), "inf m/s"}};
    // Each case copies the sample configuration and changes only plan 0's sound speed. For huge
    // values only a leading run of digits is expected, and the leading space anchors the match at
    // the start of the value.
    for (const auto& sv : speeds) {
        files::CKelpaConfig odd = k;
        odd.plan[0].soundSpeed = sv.value;
        std::string text;
        exporting::ConfigurationText(text, odd, {0, false});
        const size_t at = text.find("Sound speed");
        ASSERT_NE(at, std::string::npos);
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_NE(line.find(std::string(" ") + sv.text), std::string::npos) << sv.value << ": " << line;
    }

    // A plan without a fixed sound speed measures it.
    files::CKelpaConfig measured = k;
    // Exactly 0.0 prints MEASURED. The -0.4 case above still printed "0 m/s", so this depends on
    // the stored value being zero, not on its whole part.
    measured.plan[0].soundSpeed = 0.0;
    std::string m;
    exporting::ConfigurationText(m, measured, {0, false});
    EXPECT_NE(m.find("Sound speed                           MEASURED\n"), std::string::npos);
}

TEST(HeaderText, HeaderStartsWithTheTitleAndEndsWithABlankLine) {
    std::string out;
    exporting::HeaderStatistics s;
    s.selection = sel::kHeader;
    // Header-only statistics and an empty last argument are enough to build the whole header.
    exporting::HeaderText(out, "/data/x_A0.prf", s, sampleConfig(), {});
    // rfind from position 0 can only match at the start, so this checks a prefix: the path in
    // brackets, then the dashed rule.
    EXPECT_EQ(out.rfind("[/data/x_A0.prf]\n----", 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST(HeaderText, BeamDescriptionsInTheirThreeVariants) {
    std::string single, averaged, zero;
    // The arguments after the selection are the single-ping flag and the beam count; the trailing
    // true in the third call numbers cells from 0.
    exporting::DataFormatText(single, "B", sel::kVelocity, true, 2);
    exporting::DataFormatText(averaged, "B", sel::kAmplitude, false, 1);
    exporting::DataFormatText(zero, "B", sel::kVelocity, false, 1, true);
    // Single pings give each beam its own section (.v1, .v2), headed by burst and ensemble
    // counters and naming the beam's axes in parentheses. The last line carries no newline.
    EXPECT_EQ(single,
              "\nData file format"
              "\n---------------------------------------------------------------------\n"
              "[B.v1]\n"
              " 1   Burst counter\n 2   Ensemble counter\n"
              " 3   Velocity Cell 1 (Beam1|X|East)   (m/s)\n 4   Velocity Cell 2 (Beam1|X|East)   (m/s)\n"
              "     .\n     .\n n   Velocity Cell n (Beam1|X|East)   (m/s)"
              "\n---------------------------------------------------------------------\n"
              "[B.v2]\n"
              " 1   Burst counter\n 2   Ensemble counter\n"
              " 3   Velocity Cell 1 (Beam2|Y|North)  (m/s)\n 4   Velocity Cell 2 (Beam2|Y|North)  (m/s)\n"
              "     .\n     .\n n   Velocity Cell n (Beam2|Y|North)  (m/s)");
    // Averaged data has no counters, so the cell columns start at column 1.
    EXPECT_EQ(averaged,
              "\nData file format"
              "\n---------------------------------------------------------------------\n"
              "[B.a1]\n"
              " 1   Amplitude Cell 1 (Beam1)         (counts)\n 2   Amplitude Cell 2 (Beam1)         (counts)\n"
              "     .\n     .\n n   Amplitude Cell n (Beam1)         (counts)");
    // Counting from 0 shifts every cell label down by one while the column numbers stay the same.
    EXPECT_NE(zero.find(" 1   Velocity Cell 0 (Beam1|X|East)   (m/s)\n 2   Velocity Cell 1 (Beam1|X|East)   (m/s)\n"),
              std::string::npos);
}

TEST(HeaderText, UnitsLineUpForEveryBeamAndOnlyTheAveragedFourthCorrelationEndsTheLine) {
    // Runs once for averaged and once for raw data, with four beams and every per-beam and
    // per-record section selected.
    for (bool raw : {false, true}) {
        std::string out;
        exporting::DataFormatText(out, "B", sel::kVelocity | sel::kAmplitude | sel::kCorrelation | sel::kSensors |
                                               sel::kProfile | sel::kCsv, raw, 4);
        for (const std::string& line : splitLines(out)) {
            const size_t unit = line.rfind(" (");
            // Only numbered column lines are checked: those of at least five characters, with a
            // space at index 2 and a unit in parentheses at the end.
            if (line.size() < 5 || line[2] != ' ' || unit == std::string::npos || line.back() != ')') continue;
            // The unit's opening parenthesis must sit at index 38 on every such line.
            EXPECT_EQ(unit + 1, 38u) << "'" << line << "' raw=" << raw;
        }
        const size_t c4 = out.find("[B.c4]\n");
        ASSERT_NE(c4, std::string::npos);
        const size_t next = out.find("\n---", c4);
        // The c4 section runs from its title to the next dashed rule.
        const std::string c4Section = out.substr(c4, next - c4);
        // The section text itself ends with "(%)"; the averaged variant adds its own newline.
        EXPECT_EQ(out.substr(next - 4, 4), raw ? " (%)" : "(%)\n") << raw;
        // Without the zero-based flag no cell is numbered 0.
        EXPECT_EQ(c4Section.find("Cell 0"), std::string::npos);
    }
}

TEST(HeaderText, SensorProfileCsvAndSentenceSectionsFollowTheBeamFiles) {
    std::string out;
    exporting::DataFormatText(out, "B", sel::kNmea | sel::kCsv | sel::kProfile | sel::kSensors | sel::kVelocity, true,
                              1, false, exporting::DataFileNaming::Processed);
    // Processed naming adds "_p" to the base in every section title.
    const size_t v = out.find("[B_p.v1]"), s = out.find("[B_p.sen]"), d = out.find("[B_p.dat]"),
                 c = out.find("[B_p.csv]"), n = out.find("[B_p.nmea]");
    ASSERT_NE(n, std::string::npos);
    // The other sections come after the beam files in a fixed order: sensors, profile, CSV, then
    // NMEA.
    EXPECT_TRUE(v < s && s < d && d < c && c < n);
    // Single pings: seconds with milliseconds and the two counters in the sensor list; the
    // profile header keeps whole seconds and numbers the beams and cells 20 and 21.
    EXPECT_NE(out.find(" 6   Second                           (0-59.999)\n 7   Burst counter\n 8   Ensemble counter\n"
                       " 9   Error code\n"),
              std::string::npos);
    EXPECT_NE(out.find("19   Analog input 2\n\n---"), std::string::npos);
    EXPECT_NE(out.find("Header...\n 1   Month                            (1-12)\n"), std::string::npos);
    EXPECT_NE(out.find("20   Number of beams\n21   Number of cells\nVelocity profile...\n"), std::string::npos);
    EXPECT_NE(out.find("16   Direction                        (degrees)\n ...repeated for all cells in profile.\n\n---"),
              std::string::npos);
    EXPECT_NE(out.find(" 1   DateTime                         \n 2   Battery voltage                  (V)\n"),
              std::string::npos);
    EXPECT_NE(out.find("10-11 repeated for all cells in profile.\n\n---"), std::string::npos);
    // The NMEA section holds only a reference line and is the last part of the text.
    EXPECT_EQ(out.substr(n), "[B_p.nmea]\n Refer to Interface Guide for format description.\n");
}

TEST(HeaderText, QualityControlSettingsFromTheStoredWords) {
    struct Case {
        bool selectionActive;
        int mask;
        const char* beams;
    };
    // The beam text uses the mask only when selection is active. A mask with two set bits names
    // those beams, and both 7 and an inactive selection mean all beams.
    const Case cases[] = {{false, 3, "Use all beams"},   {true, 3, "Use beams 1 & 2"}, {true, 5, "Use beams 1 & 3"},
                          {true, 6, "Use beams 2 & 3"}, {true, 7, "Use all beams"}};
    for (const Case& c : cases) {
        files::CPdConf conf;
        processing::CProfProcParam prof;
        prof.beamSelectionActive = c.selectionActive;
        prof.beamMask = c.mask;
        prof.snrOn = false;
        prof.sideLobeOn = false;
        prof.velocityVariationOn = false;
        prof.correlationOn = false;
        prof.removeTiltEffects = true;
        processing::CWaveProcParam wave;
        wave.compassOffset = 7.25;
        wave.pressureOffset = -0.3;
        // The parameters are written into the configuration's stored words and QualityControlText
        // reads them back, so both directions are covered.
        processing::StoreProcessingParameters(conf.User().data(), prof, wave);
        std::string out;
        exporting::QualityControlText(out, conf);
        // The compass offset 7.25 is shown to one decimal as 7.2, and the echo spikes value, not
        // set here, comes out as 70.0 dB.
        EXPECT_EQ(out,
                  "\nCurrent Data QC settings\n"
                  "---------------------------------------------------------------------\n"
                  "Low signal SNR threshold              DISABLED\n"
                  "Sidelobe rejection                    DISABLED\n"
                  "Beam rejection                        " + std::string(c.beams) + "\n"
                  "Remove tilt effects                   ENABLED\n"
                  "Compass offset                        7.2 deg\n"
                  "Pressure Offset                       -0.3 dbar\n"
                  "Velocity variations rejection         DISABLED\n"
                  "Echo spikes rejection                 70.0 dB\n"
                  "Correlation threshold                 DISABLED\n")
            << c.mask;
    }
}

TEST(HeaderText, CrLfConversion) {
    std::string out = "x";
    // Every '\n' becomes "\r\n", consecutive ones each on their own, and existing content stays in
    // front. No line ending is added after the last piece.
    exporting::AppendWithCrLf(out, "a\nb\n\nc");
    EXPECT_EQ(out, "xa\r\nb\r\n\r\nc");
}

} // namespace

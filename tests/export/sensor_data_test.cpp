/*
 * Tests CSensorData by feeding it records from MeasurementBuilder through AddRecord and then
 * reading back its getters and formatted lines. Text output is compared both with hand-written
 * snprintf layouts and with literal strings. With averaging switched on, an ensemble closes either
 * when a record with a new ensemble number arrives or when FinishAverage is called. Heading
 * averaging is checked as a mean of angles, and damaged or foreign records are checked for leaving
 * the stored values unchanged.
 */
#include "export/sensor_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "processing/analog_input.h"
#include "record_builder.h"

namespace {

using exporting::CSensorData;
using exporttest::MeasurementBuilder;

// Default scaling shows both analog inputs as zero in every line below.
const processing::CAnalogInput kDefaultScaling;

// Each field is given in raw units, so a scale error shows directly; for example, battery 125
// tenths reads 12.5, and pitch -150 hundredths reads -1.5.
MeasurementBuilder samplePing() {
    MeasurementBuilder b(1, 1);
    b.time(files::CSystemTime(2026, 3, 1, 12, 34, 56, 789))
        .error(0x0A).status(0x03).battery(125).soundSpeed(15000).heading(12340).pitch(-150).roll(30)
        .pressure(10123).temperature(1234);
    return b;
}

bool add(CSensorData& sd, const std::vector<uint8_t>& r) { return sd.AddRecord(nullptr, r.data(), r.size()); }

// The snprintf reference ends in "\n", while the formatter ends lines with "\r\n".
std::string crlf(std::string s) {
    if (!s.empty() && s.back() == '\n') { s.pop_back(); s += "\r\n"; }
    return s;
}

TEST(SensorData, SensorLineWithoutCountersMatchesItsPrintfLayout) {
    CSensorData sd;
    ASSERT_TRUE(add(sd, samplePing().build()));
    std::string line;
    sd.FormatSensorLine(line, kDefaultScaling, kDefaultScaling, false, -1, -1);

    char buf[512];
    // Without counters, the two trailing fields are the integer "    0", and the line has no
    // milliseconds.
    std::snprintf(buf, sizeof buf,
                  "%2.2d%s%2.2d%s%4.4d%s%2.2d%s%2.2d%s%2.2d%s%s%s%s%s%5.1f%s%6.1f%s%5.1f%s%5.1f%s%5.1f%s%8.3f%s%6.2f%s%s%s%s\n",
                  3, " ", 1, " ", 2026, " ", 12, " ", 34, " ", 56, " ", "00001010", " ", "00000011", " ", 125 * 0.1, " ",
                  15000 * 0.1, " ", 12340 * 0.01, " ", -150 * 0.01, " ", 30 * 0.01, " ", 10123 * 0.001, " ",
                  1234 * 0.01, " ", "    0", " ", "    0");
    EXPECT_EQ(line, crlf(buf));
    EXPECT_EQ(line, "03 01 2026 12 34 56 00001010 00000011  12.5 1500.0 123.4  -1.5   0.3   10.123  12.34     0     0\r\n");
}

TEST(SensorData, SensorLineWithCountersAndScaledAnalogInputs) {
    CSensorData sd;
    ASSERT_TRUE(add(sd, samplePing().build()));
    std::string line;
    // The last two arguments, 0 and 7, make the line carry milliseconds and two counter columns,
    // shown here as 1 and 7, and the analog values print as "0.0" instead of integers.
    sd.FormatSensorLine(line, kDefaultScaling, kDefaultScaling, true, 0, 7);
    EXPECT_EQ(line,
              "03 01 2026 12 34 56.789     1     7 00001010 00000011  12.5 1500.0 123.4  -1.5   0.3   10.123  12.34   0.0   0.0\r\n");
    // b = 0: no counters and no milliseconds.
    std::string plain;
    sd.FormatSensorLine(plain, kDefaultScaling, kDefaultScaling, true, 0, 0);
    EXPECT_EQ(plain.substr(0, 26), "03 01 2026 12 34 56 000010");
    // A channel with an offset shows its converted value.
    processing::CAnalogInput offset;
    // The expected " 12.2" is %5.1f of 12.25: the value is an exact binary tie, and printf rounds
    // it to the even digit.
    offset.Set(0, 0.0, 5.0, 0.0, 100.0, 12.25);
    std::string shifted;
    sd.FormatSensorLine(shifted, offset, kDefaultScaling, true, -1, -1);
    EXPECT_EQ(shifted.substr(shifted.size() - 13), " 12.2   0.0\r\n");
}

TEST(SensorData, CsvSensors) {
    CSensorData sd;
    ASSERT_TRUE(add(sd, samplePing().build()));
    std::string row;
    sd.FormatCsvSensors(row, ";", kDefaultScaling, kDefaultScaling);
    // CSV rows use the locale date and time text, the given separator after every field, and no
    // status or error bit fields.
    EXPECT_EQ(row, "03/01/26 12:34:56; 12.5;123.4; -1.5;  0.3; 10.123; 12.34;  0.0;  0.0;\r\n");
}

TEST(SensorData, AveragedEnsembleShowsMeansAndTheCodesOfTheClosingRecord) {
    CSensorData sd;
    sd.setAveraging(true);
    sd.Reset();
    // The means follow from these values: battery (120 + 130) / 2 = 125 tenths, which is 12.5;
    // pitch (100 + 300) / 2 = 200 hundredths, which is 2.0; pressure (1000 + 3000) / 2 = 2000
    // thousandths, which is 2.0.
    ASSERT_TRUE(add(sd, samplePing().ensemble(1).battery(120).pitch(100).pressure(1000).error(0x02).build()));
    ASSERT_TRUE(add(sd, samplePing().ensemble(2).battery(130).pitch(300).pressure(3000).error(0x04)
                            .time(files::CSystemTime(2026, 3, 1, 12, 35, 0, 0)).build()));
    EXPECT_EQ(sd.pingCount(), 2);

    auto next = samplePing().ensemble(1).error(0x08).status(0x00).time(files::CSystemTime(2026, 3, 1, 13, 0, 0, 0)).build();
    // Ensemble 1 after ensemble 2 closes the running average. The record is accepted, but its
    // values are not averaged in. Its error code 0x08 and cleared status bit replace the stored
    // ones, while the time stays that of the first record in the closed ensemble.
    ASSERT_TRUE(add(sd, next));  // closes, not consumed
    EXPECT_EQ(sd.pingCount(), 0);
    EXPECT_EQ(sd.largestPingCount(), 2);
    EXPECT_DOUBLE_EQ(sd.battery(), 12.5);
    EXPECT_DOUBLE_EQ(sd.pitch(), 2.0);
    EXPECT_DOUBLE_EQ(sd.pressure(), 2.0);
    EXPECT_EQ(sd.errorCode(), 0x08);
    EXPECT_FALSE(sd.statusBit0());
    EXPECT_EQ(sd.time(), files::CSystemTime(2026, 3, 1, 12, 34, 56, 789));

    // The same record, added again, now starts a new ensemble and brings its own time.
    ASSERT_TRUE(add(sd, next));  // opens the next ensemble
    EXPECT_EQ(sd.pingCount(), 1);
    EXPECT_EQ(sd.time(), files::CSystemTime(2026, 3, 1, 13, 0, 0, 0));
}

TEST(SensorData, HeadingsAverageAsAngles) {
    // Headings are in hundredths of a degree, and the mean is in degrees. 359 and 1 average to 0,
    // 350 and 20 to 5, and 90 and 180 to 135. An arithmetic mean would give 180 for the first
    // pair.
    struct Case { std::vector<uint16_t> headings; double mean; };
    const Case cases[] = {
        {{35900, 100}, 0.0},
        {{35000, 2000}, 5.0},
        {{9000, 18000}, 135.0},
        {{0, 9000}, 45.0},
        {{18000, 19000}, 185.0},
        {{35000, 0, 1000}, 0.0},
        {{12340}, 123.4},
    };
    for (const Case& c : cases) {
        CSensorData sd;
        sd.setAveraging(true);
        for (size_t i = 0; i < c.headings.size(); ++i)
            ASSERT_TRUE(add(sd, samplePing().ensemble(uint32_t(i + 1)).heading(c.headings[i]).build()));
        // No following record closes this ensemble, so FinishAverage closes it.
        sd.FinishAverage();
        EXPECT_NEAR(sd.heading(), c.mean, 1e-9) << c.headings[0];
        EXPECT_GE(sd.heading(), 0.0);
        EXPECT_LT(sd.heading(), 360.0);
    }
    // And in the sensor line: 359 and 1 give 0.0, not 180.0.
    CSensorData sd;
    sd.setAveraging(true);
    ASSERT_TRUE(add(sd, samplePing().ensemble(1).heading(35900).build()));
    ASSERT_TRUE(add(sd, samplePing().ensemble(2).heading(100).build()));
    sd.FinishAverage();
    std::string line;
    sd.FormatSensorLine(line, kDefaultScaling, kDefaultScaling, false, -1, -1);
    // The text matches sound speed 1500.0 followed by a heading of 0.0.
    EXPECT_NE(line.find(" 1500.0   0.0  "), std::string::npos) << line;
}

TEST(SensorData, SinglePingTakesEveryValueFromTheRecord) {
    CSensorData sd;
    ASSERT_TRUE(add(sd, samplePing().ensemble(5).build()));
    // Without averaging, each record replaces the earlier values: 35950 gives 359.5, and -250
    // gives -2.5.
    ASSERT_TRUE(add(sd, samplePing().ensemble(6).heading(35950).temperature(-250).build()));
    EXPECT_DOUBLE_EQ(sd.heading(), 359.5);
    EXPECT_DOUBLE_EQ(sd.temperature(), -2.5);
    EXPECT_EQ(sd.ensembleCounter(), 6);
    EXPECT_TRUE(sd.statusBit0());
    EXPECT_TRUE(sd.valid());
}

TEST(SensorData, DamagedRecordsAreRejectedAndOtherIdentifiersIgnored) {
    CSensorData sd;
    ASSERT_TRUE(add(sd, samplePing().build()));
    auto bad = samplePing().battery(999).error(0xFF).build();
    // Flipping one bit of the stored checksum makes AddRecord reject the record and leaves battery
    // 999 and error 0xFF unused.
    bad[bad.size() - 2] ^= 0x01;
    EXPECT_FALSE(add(sd, bad));
    // The length given is shorter than the record's size field, and a null buffer of length 0 is
    // also refused.
    EXPECT_FALSE(sd.AddRecord(nullptr, bad.data(), 10));
    EXPECT_FALSE(sd.AddRecord(nullptr, nullptr, 0));
    auto other = samplePing().battery(999).build();
    // A record with another identifier but a valid checksum is accepted, yet none of its fields
    // are read.
    other[1] = 0x6A;
    EXPECT_TRUE(add(sd, other));
    EXPECT_DOUBLE_EQ(sd.battery(), 12.5);
    EXPECT_EQ(sd.errorCode(), 0x0A);
}

} // namespace

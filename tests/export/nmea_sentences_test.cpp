/*
 * Checks the export code's NMEA-0183 output by reading it back with a separate parser: checksums,
 * the info sentence, the sensor sentence built from one record, and current sentences built per
 * cell. Records come from MeasurementBuilder and are passed to CSensorData or CCurrentData through
 * AddRecord; the current-data tests call SetProfileInfo first. The Format calls then append
 * CRLF-terminated sentences to a string. lines() splits that string, and parse() validates each
 * sentence and splits its fields, so expectations compare bodies without the checksum.
 */
#include "export/nmea_sentences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "export/current_data.h"
#include "export/sensor_data.h"
#include "processing/analog_input.h"
#include "record_builder.h"

namespace {

using exporting::CCurrentData;
using exporting::CSensorData;
using exporttest::MeasurementBuilder;

// A minimal NMEA-0183 reader, written independently of the writer: "$" body "*" two hex
// digits "\r\n", where the hex value is the XOR of every character of the body.
struct Sentence {
    // Set only when every check in parse passes, and fields is filled only after those checks.
    bool ok = false;
    std::string body;
    std::vector<std::string> fields;
};

Sentence parse(const std::string& line) {
    Sentence s;
    // '$', '*', two hex digits and CRLF make six characters with an empty body, the shortest
    // accepted frame.
    if (line.size() < 6 || line[0] != '$' || line.compare(line.size() - 2, 2, "\r\n") != 0) return s;
    const size_t star = line.rfind('*');
    // The last '*' must sit exactly five characters from the end: itself, two hex digits and CRLF.
    if (star == std::string::npos || star + 5 != line.size()) return s;
    s.body = line.substr(1, star - 1);
    unsigned sum = 0;
    for (unsigned char c : s.body) sum ^= c;
    const std::string hex = line.substr(star + 1, 2);
    // Lowercase hex digits are rejected.
    if (hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return s;
    if (std::strtoul(hex.c_str(), nullptr, 16) != sum) return s;
    size_t from = 0;
    for (;;) {
        size_t comma = s.body.find(',', from);
        // Splitting keeps empty fields, including trailing ones, so a sentence ending in ",,"
        // yields empty last fields that the field counts include.
        s.fields.push_back(s.body.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    s.ok = true;
    return s;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find("\r\n", from);
        // Text after the last CRLF is kept without one, so parse rejects it.
        if (end == std::string::npos) { out.push_back(text.substr(from)); break; }
        out.push_back(text.substr(from, end + 2 - from));
        from = end + 2;
    }
    return out;
}

// Default analog scaling, passed for both analog inputs of the sensor sentence.
const processing::CAnalogInput kScaling;
// The time field that records from MeasurementBuilder produce in every sentence here.
const char* kTime = "03/01/26 12:00:00";

TEST(NmeaSentences, ChecksumOfAKnownSentence) {
    std::string s = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    exporting::AppendChecksum(s);
    EXPECT_EQ(s, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    // Only the sentence from its start is covered, not earlier text in the buffer.
    std::string buf = "garbage\r\n";
    const size_t start = buf.size();
    buf += "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    // With a start offset the checksum covers only the text from that offset, so the earlier
    // "garbage" line leaves the result unchanged.
    exporting::AppendChecksum(buf, start);
    EXPECT_EQ(buf.substr(start), s);
    // The leading '$' is excluded from the XOR.
    EXPECT_EQ(exporting::NmeaChecksum("$PQLMX,,"), ('P' ^ 'Q' ^ 'L' ^ 'M' ^ 'X' ^ ',' ^ ','));
}

TEST(NmeaSentences, InfoSentence) {
    std::string out;
    exporting::InfoSentenceFields f;
    f.serialNumber = " 12 345  ";
    f.beams = 4;
    f.cells = 20;
    f.blanking = 0.5;
    f.cellSize = 1.0;
    f.coordinateSystem = 2;
    exporting::FormatInfoSentence(out, f);
    Sentence s = parse(out);
    ASSERT_TRUE(s.ok) << out;
    // Every space in the serial number is removed, inner ones too, and blanking and cell size get
    // two decimals.
    EXPECT_EQ(s.body, "PQLMI,4,12345,4,20,0.50,1.00,2");
}

TEST(NmeaSentences, SensorSentence) {
    CSensorData sd;
    auto r = MeasurementBuilder(1, 1).error(0x0A).status(0x01).battery(125).soundSpeed(15000).heading(12340)
                 .pitch(-150).roll(30).pressure(10123).temperature(1234).build();
    ASSERT_TRUE(sd.AddRecord(nullptr, r.data(), r.size()));
    std::string out;
    sd.FormatSensorSentence(out, kScaling, kScaling);
    Sentence s = parse(out);
    ASSERT_TRUE(s.ok) << out;
    // Raw values are scaled into the text: error and status as eight binary digits, battery 125 as
    // 12.5, sound speed 15000 as 1500.0, heading 12340 as 123.4, pitch -150 as -1.5, pressure
    // 10123 as 10.123 and temperature 1234 as 12.34. Each analog input is padded to five
    // characters.
    EXPECT_EQ(s.body, std::string("PQLMS,") + kTime + ",00001010,00000001,12.5,1500.0,123.4,-1.5,0.3,10.123,12.34,  0.0,  0.0");
}

TEST(NmeaSentences, CurrentSentenceLayoutPerBeamCount) {
    const std::string t = kTime;
    // Beam k gets velocity 100(k+1) and amplitude 10(k+1), shown as 0.10, 0.20 and 10, 20. With
    // two beams, speed is sqrt(0.1² + 0.2²) ≈ 0.22 and direction atan2(0.1, 0.2) ≈ 26.6 degrees,
    // while one beam leaves both empty. Three beams keep 0.22, and four add a velocity and an
    // amplitude field.
    const std::string expected[] = {
        "PQLMC," + t + ",1,0.10,,,,,C,10,,,,,",
        "PQLMC," + t + ",1,0.10,0.20,,0.22,26.6,C,10,20,,,,",
        "PQLMC," + t + ",1,0.10,0.20,0.30,0.22,26.6,C,10,20,30,,,",
        "PQLMC," + t + ",1,0.10,0.20,0.30,0.40,0.22,26.6,C,10,20,30,40,,,,",
    };
    for (unsigned beams = 1; beams <= 4; ++beams) {
        CCurrentData cd;
        exporting::CProfileSetup setup;
        setup.beams = int(beams);
        setup.cells = 1;
        cd.SetProfileInfo(setup);
        MeasurementBuilder b(beams, 1);
        for (unsigned k = 0; k < beams; ++k) b.velocity(k, 0, int16_t(100 * (k + 1))).amplitude(k, 0, uint8_t(10 * (k + 1)));
        auto r = b.build();
        ASSERT_TRUE(cd.AddRecord(nullptr, r.data(), r.size(), false));
        std::string out;
        cd.FormatCurrentSentences(out);
        Sentence s = parse(out);
        ASSERT_TRUE(s.ok) << out;
        EXPECT_EQ(s.body, expected[beams - 1]);
    }
}

TEST(NmeaSentences, ProfileOfTwentyCellsGivesTwentyTwoValidSentences) {
    CCurrentData cd;
    exporting::CProfileSetup setup;
    setup.beams = 4;
    setup.cells = 20;
    cd.SetProfileInfo(setup);
    CSensorData sd;
    MeasurementBuilder b(4, 20);
    for (unsigned c = 0; c < 20; ++c) b.velocity(0, c, int16_t(c * 37 - 300)).velocity(1, c, int16_t(150 - c * 11));
    auto r = b.build();
    ASSERT_TRUE(cd.AddRecord(nullptr, r.data(), r.size(), false));
    ASSERT_TRUE(sd.AddRecord(nullptr, r.data(), r.size()));

    std::string out;
    exporting::InfoSentenceFields info;
    info.serialNumber = "SN 1";
    info.beams = 4;
    info.cells = 20;
    exporting::FormatInfoSentence(out, info);
    sd.FormatSensorSentence(out, kScaling, kScaling);
    cd.FormatCurrentSentences(out);

    auto ls = lines(out);
    // One info sentence, one sensor sentence and twenty current sentences, one per cell.
    ASSERT_EQ(ls.size(), 22u);
    for (size_t i = 0; i < ls.size(); ++i) {
        Sentence s = parse(ls[i]);
        ASSERT_TRUE(s.ok) << ls[i];
        const char* type = i == 0 ? "PQLMI" : i == 1 ? "PQLMS" : "PQLMC";
        EXPECT_EQ(s.fields[0], type);
        if (i >= 2) {
            // Four beams give eighteen fields: type, time, cell, four velocities, speed,
            // direction, the "C" marker, four amplitudes and four empty fields.
            EXPECT_EQ(s.fields.size(), 18u);
            EXPECT_EQ(s.fields[2], std::to_string(i - 1));  // cells counted from 1
            EXPECT_EQ(s.fields[9], "C");
        }
    }
}

TEST(NmeaSentences, MaskedCellsAndBeamCoordinates) {
    // Processed single ping in ENU, cell 1 flagged: speed and direction -9, velocities as held.
    for (int coord : {exporting::kCoordEnu, exporting::kCoordBeam}) {
        CCurrentData cd;
        exporting::CProfileSetup setup;
        setup.beams = 2;
        setup.cells = 2;
        setup.coordinateSystem = coord;
        cd.SetProfileInfo(setup);
        auto plan = MeasurementBuilder(2, 2).amplitude(0, 0, 7).build();
        // The velocity list is beam-major, beam 0's two cells then beam 1's. The plan record goes
        // in before the processed one, both with the processed flag, and the amplitude 7 set on
        // the plan shows in cell 1.
        auto proc = exporttest::processedRecord(plan, 2, 2, {100, 300, 100, -400}, {1, 1, 1, 1}, {0, 1}, {3, 1});
        ASSERT_TRUE(cd.AddRecord(nullptr, plan.data(), plan.size(), true));
        ASSERT_TRUE(cd.AddRecord(nullptr, proc.data(), proc.size(), true));
        std::string out;
        cd.FormatCurrentSentences(out);
        auto ls = lines(out);
        ASSERT_EQ(ls.size(), 2u);
        Sentence s0 = parse(ls[0]), s1 = parse(ls[1]);
        ASSERT_TRUE(s0.ok && s1.ok) << out;
        if (coord == exporting::kCoordEnu) {
            // Cell 1 has 0.10 on both axes, giving speed 0.14 and direction 45.0.
            EXPECT_EQ(s0.body, std::string("PQLMC,") + kTime + ",1,0.10,0.10,,0.14,45.0,C,7,0,,,,");
            EXPECT_EQ(s1.body, std::string("PQLMC,") + kTime + ",2,0.30,-0.40,,-9.00,-9.0,C,0,0,,,,");
        } else {
            // In beam coordinates speed and direction print as zero for both cells, flagged or
            // not.
            EXPECT_EQ(s0.body, std::string("PQLMC,") + kTime + ",1,0.10,0.10,,0.00,0.0,C,7,0,,,,");
            EXPECT_EQ(s1.body, std::string("PQLMC,") + kTime + ",2,0.30,-0.40,,0.00,0.0,C,0,0,,,,");
        }
    }
}

} // namespace

/*
 * Checks how CCurrentData decodes measurement records from MeasurementBuilder, and processed
 * records from processedRecord, into per-cell velocities, amplitudes and correlations. It also
 * checks how those values are written as beam-file lines, profile blocks and CSV. SetProfileInfo
 * comes first: it fixes beams, cells, coordinate system and cell geometry, and restarts the burst
 * count. Without averaging, AddRecord replaces the held profile with one ping; with averaging,
 * pings build an ensemble that FinishAverage closes, and a true processed flag masks flagged cells
 * with -9. Damaged records are refused and leave the held profile as it was.
 */
#include "export/current_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "record_builder.h"

namespace {

using exporting::CCurrentData;
using exporting::CProfileSetup;
using exporttest::MeasurementBuilder;
using exporttest::processedRecord;

// Setup with blanking 0.5 m and cell size 1 m, so cell n, counted from 1, lies at 0.5 + n m: 1.50,
// 2.50 and so on. Coordinates are ENU unless the caller gives another system.
CProfileSetup setup(int beams, int cells, int coord = exporting::kCoordEnu) {
    CProfileSetup s;
    s.beams = beams;
    s.cells = cells;
    s.coordinateSystem = coord;
    s.blanking = 0.5;
    s.cellSize = 1.0;
    return s;
}

// Passes the whole record with no time override and returns AddRecord's result, which is false for
// a refused record.
bool add(CCurrentData& cd, const std::vector<uint8_t>& r, bool processed = false) {
    return cd.AddRecord(nullptr, r.data(), r.size(), processed);
}

// Returns what FormatVelocityLine writes; the -1 defaults leave out the counters.
std::string velocityLine(const CCurrentData& cd, int beam, int a = -1, long long b = -1) {
    std::string s;
    cd.FormatVelocityLine(s, beam, a, b);
    return s;
}

std::string amplitudeLine(const CCurrentData& cd, int beam, int a = -1, long long b = -1) {
    std::string s;
    cd.FormatAmplitudeLine(s, beam, a, b);
    return s;
}

// ---- Single pings and the beam-file lines ---------------------------------------------------

TEST(CurrentData, VelocityLineRoundsAndPadsLikePrintf) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(2, 3));
    // Status bit 1: velocities in 0.1 mm/s.
    auto r = MeasurementBuilder(2, 3).status(0x02).velocity(0, 0, -5).velocity(0, 1, -4).velocity(0, 2, 12346)
                 .velocity(1, 0, 7).build();
    ASSERT_TRUE(add(cd, r));
    // Each value takes eight columns with three decimals, values are parted by one space, and the
    // line ends in CR LF. Worked: -5 counts at 0.1 mm/s is -0.0005 m/s, printed -0.001; -4 prints
    // -0.000; 12346 gives 1.2346, printed 1.235.
    EXPECT_EQ(velocityLine(cd, 1), "  -0.001   -0.000    1.235\r\n");
    EXPECT_EQ(velocityLine(cd, 2), "   0.001    0.000    0.000\r\n");
    // Counters only with a >= 0 and b > 0.
    EXPECT_EQ(velocityLine(cd, 1, 0, 1), "    1     1   -0.001   -0.000    1.235\r\n");
    EXPECT_EQ(velocityLine(cd, 1, 0, 0), "  -0.001   -0.000    1.235\r\n");
    EXPECT_EQ(velocityLine(cd, 1, -1, 5), "  -0.001   -0.000    1.235\r\n");
    // Beams outside 1..4 write nothing.
    EXPECT_EQ(velocityLine(cd, 0), "");
    EXPECT_EQ(velocityLine(cd, 5), "");
}

TEST(CurrentData, FineResolutionSetUpPrintsFourDecimalsOnlyWithCounters) {
    CCurrentData cd;
    CProfileSetup s = setup(1, 2);
    s.velocityResolution = 0.0001;
    cd.SetProfileInfo(s);
    auto r = MeasurementBuilder(1, 2).status(0x02).velocity(0, 0, -5).velocity(0, 1, 12346).build();
    ASSERT_TRUE(add(cd, r));
    // a = 2 prints as 3 and b = 9 as 9. With counters and a resolution of 0.0001, values get four
    // decimals: -5 counts prints -0.0005.
    EXPECT_EQ(velocityLine(cd, 1, 2, 9), "    3     9  -0.0005   1.2346\r\n");
    EXPECT_EQ(velocityLine(cd, 1), "  -0.001    1.235\r\n");
}

TEST(CurrentData, AmplitudeAndCorrelationLines) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(2, 3));
    auto r = MeasurementBuilder(2, 3).amplitude(0, 0, 10).amplitude(0, 1, 200).amplitude(1, 2, 255)
                 .correlation(0, 0, 99).correlation(1, 1, 5).build();
    ASSERT_TRUE(add(cd, r));
    // Amplitude counts print with one decimal in six columns; cells the builder left unset are
    // 0.0.
    EXPECT_EQ(amplitudeLine(cd, 1), "  10.0  200.0    0.0\r\n");
    EXPECT_EQ(amplitudeLine(cd, 2, 0, 1), "    1     1    0.0    0.0  255.0\r\n");
    std::string c1, c2;
    cd.FormatCorrelationLine(c1, 1, -1, -1);
    cd.FormatCorrelationLine(c2, 2, 4, 3);
    EXPECT_EQ(c1, "  99.0    0.0    0.0\r\n");
    EXPECT_EQ(c2, "    5     3    0.0    5.0    0.0\r\n");
    // Signal strength is half the amplitude count; means are integer means over the beams.
    EXPECT_DOUBLE_EQ(cd.cell(0).signalStrength[0], 5.0);
    EXPECT_EQ(cd.cell(2).meanAmplitude, 127);  // (0 + 255) / 2
    // The mean signal strength averages the halves, (0 + 127.5) / 2 = 63.75, and is not half of
    // the integer mean 127.
    EXPECT_DOUBLE_EQ(cd.cell(2).meanSignalStrength, 63.75);
}

// The burst counter starts at 0 and grows by one each time a record's ensemble counter is lower
// than the one before. Counters 1, 2, 3 stay in burst 0; the next 1 starts burst 1, and the final
// 1 starts burst 2.
TEST(CurrentData, SinglePingBurstCounterStepsWhenTheEnsembleCounterFalls) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(1, 1));
    const uint32_t counters[] = {1, 2, 3, 1, 2, 1};
    const int bursts[] = {0, 0, 0, 1, 1, 2};
    for (size_t i = 0; i < std::size(counters); ++i) {
        ASSERT_TRUE(add(cd, MeasurementBuilder(1, 1).ensemble(counters[i]).velocity(0, 0, int16_t(i)).build()));
        EXPECT_EQ(cd.burstCounter(), bursts[i]);
        EXPECT_EQ(cd.ensembleCounter(), counters[i]);
    }
    // Burst 2 prints as 3. The last velocity, 5 counts with no status bit, reads 0.005 m/s.
    EXPECT_EQ(velocityLine(cd, 1, cd.burstCounter(), cd.ensembleCounter()), "    3     1    0.005\r\n");
    // A new run starts counting bursts again.
    cd.SetProfileInfo(setup(1, 1));
    EXPECT_EQ(cd.burstCounter(), 0);
}

TEST(CurrentData, TimeOverrideReplacesTheRecordTime) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(1, 1));
    auto r = MeasurementBuilder(1, 1).time(files::CSystemTime(2025, 7, 4, 1, 2, 3, 456)).build();
    ASSERT_TRUE(add(cd, r));
    EXPECT_EQ(cd.profileTime(), files::CSystemTime(2025, 7, 4, 1, 2, 3, 456));
    const files::CSystemTime over(2030, 1, 2, 3, 4, 5, 6);
    // A non-null time pointer replaces the record's own time in the held profile.
    ASSERT_TRUE(cd.AddRecord(&over, r.data(), r.size(), false));
    EXPECT_EQ(cd.profileTime(), over);
}

// ---- Averaging -------------------------------------------------------------------------------

TEST(CurrentData, EnsembleClosesOnTheNextCounterOneWithoutConsumingIt) {
    // Counters 1 to 3 build one ensemble. A later record with counter 1 closes it but is not
    // added, so the caller must pass that record again to open the next ensemble.
    CCurrentData cd;
    cd.SetProfileInfo(setup(2, 1));
    cd.setAveraging(true);
    cd.Reset();
    const int16_t vel[] = {100, 200, 600};
    const uint32_t press[] = {1000, 2000, 6000};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(add(cd, MeasurementBuilder(2, 1).ensemble(i + 1).velocity(0, 0, vel[i]).velocity(1, 0, -vel[i])
                                .pressure(press[i]).time(files::CSystemTime(2026, 3, 1, 12, 0, i, 0)).build()));
    EXPECT_EQ(cd.pingCount(), 3);

    auto next = MeasurementBuilder(2, 1).ensemble(1).velocity(0, 0, 5000).time(files::CSystemTime(2026, 3, 1, 13, 0, 0, 0)).build();
    ASSERT_TRUE(add(cd, next));
    EXPECT_EQ(cd.pingCount(), 0);
    EXPECT_EQ(cd.largestPingCount(), 3);
    // The mean of 100, 200 and 600 mm/s is 300 mm/s, printed 0.300; beam 2 holds the negatives.
    EXPECT_EQ(velocityLine(cd, 1), "   0.300\r\n");
    EXPECT_EQ(velocityLine(cd, 2), "  -0.300\r\n");
    // Pressure counts of 1000, 2000 and 6000 average to 3000, which reads back as 3.0.
    EXPECT_NEAR(cd.meanPressure(), 3.0, 1e-12);
    EXPECT_EQ(cd.profileTime(), files::CSystemTime(2026, 3, 1, 12, 0, 0, 0));  // time of the first ping

    // Read again: now it opens the next ensemble.
    ASSERT_TRUE(add(cd, next));
    EXPECT_EQ(cd.pingCount(), 1);
    EXPECT_EQ(cd.profileTime(), files::CSystemTime(2026, 3, 1, 13, 0, 0, 0));
    // FinishAverage closes the open one-ping ensemble by hand, as at the end of a file.
    cd.FinishAverage(false);
    EXPECT_EQ(velocityLine(cd, 1), "   5.000\r\n");
    // Closing twice changes nothing.
    cd.FinishAverage(false);
    EXPECT_EQ(velocityLine(cd, 1), "   5.000\r\n");
}

// Averaged amplitude and correlation counts become whole counts before printing. 10.67 gives 11,
// 10.5 gives 11, 10.33 gives 10, 0.5 gives 1, and 255, 255, 254 averages 254.67, printed 255.
TEST(CurrentData, AveragedCountsRoundHalvesAwayFromZero) {
    struct Case { std::vector<uint8_t> counts; const char* line; };
    const Case cases[] = {
        {{10, 11, 11}, "  11.0\r\n"},  // 10.67
        {{10, 11}, "  11.0\r\n"},      // 10.5
        {{10, 10, 11}, "  10.0\r\n"},  // 10.33
        {{0, 1}, "   1.0\r\n"},        // 0.5
        {{255, 255, 254}, " 255.0\r\n"},
    };
    for (const Case& c : cases) {
        CCurrentData cd;
        cd.SetProfileInfo(setup(1, 1));
        cd.setAveraging(true);
        for (size_t i = 0; i < c.counts.size(); ++i)
            ASSERT_TRUE(add(cd, MeasurementBuilder(1, 1).ensemble(uint32_t(i + 1)).amplitude(0, 0, c.counts[i])
                                    .correlation(0, 0, c.counts[i]).build()));
        cd.FinishAverage(false);
        std::string corr;
        cd.FormatCorrelationLine(corr, 1, -1, -1);
        EXPECT_EQ(amplitudeLine(cd, 1), c.line);
        EXPECT_EQ(corr, c.line);
    }
}

// The first ping seen has counter 7, not 1, yet it still opens the ensemble, and the profile takes
// its time.
TEST(CurrentData, EnsembleEnteredPartWayTakesTheTimeOfItsFirstPing) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(1, 1));
    cd.setAveraging(true);
    cd.Reset();
    ASSERT_TRUE(add(cd, MeasurementBuilder(1, 1).ensemble(7).time(files::CSystemTime(2026, 3, 1, 8, 0, 0, 0)).build()));
    ASSERT_TRUE(add(cd, MeasurementBuilder(1, 1).ensemble(8).time(files::CSystemTime(2026, 3, 1, 8, 0, 1, 0)).build()));
    cd.FinishAverage(false);
    EXPECT_EQ(cd.profileTime(), files::CSystemTime(2026, 3, 1, 8, 0, 0, 0));
}

// ---- Profile block, CSV, cell numbering, speed and direction ---------------------------------

TEST(CurrentData, ProfileBlockLine) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(4, 2));
    auto b = MeasurementBuilder(4, 2).velocity(0, 0, 100).velocity(1, 0, -100).velocity(2, 0, 5).velocity(3, 0, -7);
    for (unsigned k = 0; k < 4; ++k) b.amplitude(k, 0, uint8_t(20 + k)).correlation(k, 0, uint8_t(90 + k));
    ASSERT_TRUE(add(cd, b.build()));
    std::string s;
    cd.FormatProfileBlock(s, -1, -1);
    // Each row holds cell number, position, four velocities, four amplitudes, four correlations,
    // speed and direction. Cell 1 has east 0.1 and north -0.1, giving speed sqrt(0.02) = 0.141 and
    // direction atan2(0.1, -0.1) = 135 degrees. Cell 2 holds zeros.
    EXPECT_EQ(s,
              "  1   1.50   0.100  -0.100   0.005  -0.007  20.0  21.0  22.0  23.0  90.0  91.0  92.0  93.0   0.141  135.00\r\n"
              "  2   2.50   0.000   0.000   0.000   0.000   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.0   0.000    0.00\r\n");
}

// With kelpa off, the row has no correlation columns. The counters are not printed in the block;
// they only switch velocity and speed to four decimals, so 1234 counts at 0.1 mm/s shows as
// 0.1234.
TEST(CurrentData, ProfileBlockWithoutKelpaFlagHasNoCorrelationsAndFineVelocitiesWithCounters) {
    CCurrentData cd;
    CProfileSetup s = setup(1, 1);
    s.kelpa = false;
    s.velocityResolution = 0.0001;
    cd.SetProfileInfo(s);
    ASSERT_TRUE(add(cd, MeasurementBuilder(1, 1).status(0x02).velocity(0, 0, 1234).amplitude(0, 0, 30)
                            .correlation(0, 0, 80).build()));
    std::string plain, counted;
    cd.FormatProfileBlock(plain, -1, -1);
    cd.FormatProfileBlock(counted, 0, 1);
    // One beam: north component 0, so the direction is east.
    EXPECT_EQ(plain, "  1   1.50   0.123  30.0   0.123   90.00\r\n");
    EXPECT_EQ(counted, "  1   1.50  0.1234  30.0  0.1234   90.00\r\n");
}

// Without a zero cell, cell n lies at blanking + n * cellSize: 0.5 + 1.25 = 1.75, then 3.00. With
// a zero cell, rows are numbered from 0 and cell n lies at n * cellSize without the blanking:
// 0.00, then 1.25.
TEST(CurrentData, CellNumbersAndPositionsWithAndWithoutZeroCell) {
    for (bool zero : {false, true}) {
        CCurrentData cd;
        CProfileSetup s = setup(1, 2);
        s.zeroCell = zero;
        s.blanking = 0.5;
        s.cellSize = 1.25;
        cd.SetProfileInfo(s);
        ASSERT_TRUE(add(cd, MeasurementBuilder(1, 2).build()));
        std::string block, header;
        cd.FormatProfileBlock(block, -1, -1);
        cd.FormatCsvHeader(header, ";");
        if (!zero) {
            EXPECT_EQ(block.substr(0, 10), "  1   1.75");
            EXPECT_EQ(block.substr(block.find("\r\n") + 2, 10), "  2   3.00");
            // Header positions keep one decimal, so 1.75 shows as 1.8.
            EXPECT_EQ(header.substr(header.find("Speed#")),
                      "Speed#1(1.8m);Dir#1(1.8m);Speed#2(3.0m);Dir#2(3.0m);\r\n");
        } else {
            EXPECT_EQ(block.substr(0, 10), "  0   0.00");
            EXPECT_EQ(block.substr(block.find("\r\n") + 2, 10), "  1   1.25");
            // The CSV header numbers from 1 also with a zero cell.
            EXPECT_EQ(header.substr(header.find("Speed#")),
                      "Speed#1(0.0m);Dir#1(0.0m);Speed#2(1.2m);Dir#2(1.2m);\r\n");
        }
    }
}

// The CSV header lists the fixed sensor columns, then a speed and a direction for each cell, named
// by position. A profile row holds only the speed and direction pairs, each field followed by the
// separator.
TEST(CurrentData, CsvHeaderAndProfile) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(2, 2));
    ASSERT_TRUE(add(cd, MeasurementBuilder(2, 2).velocity(0, 0, 100).velocity(1, 0, -100).build()));
    std::string header, row;
    cd.FormatCsvHeader(header, ";");
    cd.FormatCsvProfile(row, ";");
    EXPECT_EQ(header, "DateTime;Battery;Heading;Pitch;Roll;Pressure;Temperature;AnalogIn1;AnalogIn2;"
                      "Speed#1(1.5m);Dir#1(1.5m);Speed#2(2.5m);Dir#2(2.5m);\r\n");
    EXPECT_EQ(row, "  0.141; 135.00;  0.000;   0.00;\r\n");

    // highResolution gives header positions two decimals. The separator is written as given, here
    // a comma and a space.
    CProfileSetup hr = setup(2, 1);
    hr.highResolution = true;
    cd.SetProfileInfo(hr);
    std::string hrHeader;
    cd.FormatCsvHeader(hrHeader, ", ");
    EXPECT_EQ(hrHeader.substr(hrHeader.find("Speed#")), "Speed#1(1.50m), Dir#1(1.50m), \r\n");
}

// Speed and direction come from beams one and two, read as east and north in both ENU and XYZ,
// whatever beam three holds. Direction is clockwise from north, so (-100, 100) is 315 degrees. In
// beam coordinates, both stay 0.
TEST(CurrentData, SpeedAndDirectionFromBeamsOneAndTwo) {
    struct Case { int16_t e, n; double speed, dir; };
    const Case cases[] = {
        {100, -100, std::sqrt(0.02), 135.0}, {0, 0, 0.0, 0.0},    {100, 0, 0.1, 90.0},
        {0, 100, 0.1, 0.0},                  {-100, 0, 0.1, 270.0}, {0, -100, 0.1, 180.0},
        {-100, 100, std::sqrt(0.02), 315.0},
    };
    for (int coord : {exporting::kCoordEnu, exporting::kCoordXyz, exporting::kCoordBeam}) {
        for (const Case& c : cases) {
            CCurrentData cd;
            cd.SetProfileInfo(setup(3, 1, coord));
            ASSERT_TRUE(add(cd, MeasurementBuilder(3, 1).velocity(0, 0, c.e).velocity(1, 0, c.n).velocity(2, 0, 999).build()));
            double speed = -1, dir = -1;
            cd.cellSpeedDirection(0, speed, dir);
            if (coord == exporting::kCoordBeam) {
                EXPECT_EQ(speed, 0.0);
                EXPECT_EQ(dir, 0.0);
            } else {
                EXPECT_NEAR(speed, c.speed, 1e-12) << c.e << "," << c.n;
                EXPECT_NEAR(dir, c.dir, 1e-9) << c.e << "," << c.n;
            }
        }
    }
}

// Beam coordinates give speed 0.000 and direction 0.00 in the CSV row and in the profile block
// alike.
TEST(CurrentData, BeamCoordinatesGiveZeroSpeedAndDirectionInEveryFormat) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(2, 2, exporting::kCoordBeam));
    ASSERT_TRUE(add(cd, MeasurementBuilder(2, 2).velocity(0, 0, 300).velocity(1, 1, -400).build()));
    std::string row, block;
    cd.FormatCsvProfile(row, ",");
    cd.FormatProfileBlock(block, -1, -1);
    EXPECT_EQ(row, "  0.000,   0.00,  0.000,   0.00,\r\n");
    EXPECT_NE(block.find("   0.000    0.00\r\n  2"), std::string::npos);
}

// ---- Processed records -----------------------------------------------------------------------

// Four pings of a 3-beam, 2-cell profile: cell 0 is flagged in `flagged0` pings, cell 1 in
// `flagged1` pings (the first ones); velocities of beam 1 are 999 in flagged pings and 100,
// 200, 300, 400 in the others.
CCurrentData processedEnsemble(int flagged0, int flagged1) {
    // For each ping, the raw record goes in first and then its processed record, both with the
    // processed flag; FinishAverage(true) then closes the ensemble.
    CCurrentData cd;
    cd.SetProfileInfo(setup(3, 2));
    cd.setAveraging(true);
    cd.Reset();
    for (int p = 0; p < 4; ++p) {
        auto plan = MeasurementBuilder(3, 2).ensemble(uint32_t(p + 1)).allAmplitudes(40)
                        .time(files::CSystemTime(2026, 3, 1, 12, 0, p, 0)).build();
        const bool f0 = p < flagged0, f1 = p < flagged1;
        const float good = float((p + 1) * 100);
        // The first two entries are beam 1 of cell 0 and of cell 1; beams 2 and 3 are zeros.
        std::vector<float> vel = {f0 ? 999.f : good, f1 ? 999.f : good, 0, 0, 0, 0};
        std::vector<float> snr = {f0 ? 99.f : float(10 * (p + 1)), 5, 0, 0, 0, 0};
        std::vector<int32_t> flags = {f0 ? 0x04 : 0, f1 ? 0x10 : 0};
        // One flag and one quality value per cell: quality 1 in flagged pings, 3 in the others.
        std::vector<int32_t> quality = {f0 ? 1 : 3, f1 ? 1 : 3};
        EXPECT_TRUE(add(cd, plan, true));
        EXPECT_TRUE(add(cd, processedRecord(plan, 3, 2, vel, snr, flags, quality), true));
    }
    cd.FinishAverage(true);
    return cd;
}

TEST(CurrentData, ProcessedEnsembleAveragesGoodPingsAndMasksCellsFlaggedInOverAQuarter) {
    // Cell 0 flagged in 1 of 4 (25 %): kept, averaged over the three good pings.
    // Cell 1 flagged in 2 of 4 (50 %): masked.
    CCurrentData cd = processedEnsemble(1, 2);
    EXPECT_EQ(velocityLine(cd, 1), "   0.300   -9.000\r\n");  // (200 + 300 + 400) / 3 mm/s
    EXPECT_EQ(amplitudeLine(cd, 1), "  40.0   -9.0\r\n");
    EXPECT_DOUBLE_EQ(cd.cell(0).signalStrength[0], 30.0);  // (20 + 30 + 40) / 3
    // The cell flags keep the bits of the flagged pings, also for cell 0, which is kept.
    EXPECT_EQ(cd.cellFlags(0), 0x04);
    EXPECT_EQ(cd.cellFlags(1), 0x10);
    double speed, dir;
    cd.cellSpeedDirection(1, speed, dir);
    // A masked cell reports -9 for speed and direction.
    EXPECT_EQ(speed, -9.0);
    EXPECT_EQ(dir, -9.0);
    std::string row;
    cd.FormatCsvProfile(row, ";");
    // Cell 0 has east 0.300 and north 0, so its direction is 90.
    EXPECT_EQ(row, "  0.300;  90.00; -9.000;  -9.00;\r\n");
}

// Only raw records arrive with the processed flag, so no cell gets a processed value. Every cell
// shows -9, not the raw 500.
TEST(CurrentData, ProcessedEnsembleWithoutProcessedRecordsIsMissingNotZero) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(1, 2));
    cd.setAveraging(true);
    cd.Reset();
    for (uint32_t p = 1; p <= 3; ++p)
        ASSERT_TRUE(add(cd, MeasurementBuilder(1, 2).ensemble(p).velocity(0, 0, 500).build(), true));
    cd.FinishAverage(true);
    EXPECT_EQ(velocityLine(cd, 1), "  -9.000   -9.000\r\n");
}

TEST(CurrentData, ProcessedSinglePingMasksFlaggedCellsExceptTheZeroCell) {
    for (bool zero : {false, true}) {
        CCurrentData cd;
        CProfileSetup s = setup(2, 2);
        s.zeroCell = zero;
        cd.SetProfileInfo(s);
        auto plan = MeasurementBuilder(2, 2).amplitude(0, 0, 50).amplitude(0, 1, 60).build();
        ASSERT_TRUE(add(cd, plan, true));
        // Cell 0 has flag 1 and quality 1, so cellMask is 1 in both runs. Only without a zero cell
        // is it printed as -9. Processed velocities are in mm/s: -1234 prints -1.234 and 250
        // prints 0.250.
        ASSERT_TRUE(add(cd, processedRecord(plan, 2, 2, {-1234, 250, 10, 20}, {3.5, -9, 1, 1}, {1, 0}, {1, 3}), true));
        EXPECT_EQ(cd.cellMask(0), 1);
        // An SNR of -9 is carried through as missing, not halved or averaged.
        EXPECT_DOUBLE_EQ(cd.cell(1).signalStrength[0], -9.0);  // missing SNR
        EXPECT_DOUBLE_EQ(cd.cell(0).signalStrength[0], 3.5);
        if (zero) {
            EXPECT_EQ(velocityLine(cd, 1), "  -1.234    0.250\r\n");
            EXPECT_EQ(amplitudeLine(cd, 1), "  50.0   60.0\r\n");
        } else {
            EXPECT_EQ(velocityLine(cd, 1), "  -9.000    0.250\r\n");
            EXPECT_EQ(amplitudeLine(cd, 1), "  -9.0   60.0\r\n");
        }
    }
}

// A raw ensemble of one empty ping closes to zeros, not to the -9 marker.
TEST(CurrentData, RawPathNeverMasks) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(1, 2));
    cd.setAveraging(true);
    cd.Reset();
    ASSERT_TRUE(add(cd, MeasurementBuilder(1, 2).ensemble(1).build()));
    cd.FinishAverage(false);
    EXPECT_EQ(velocityLine(cd, 1), "   0.000    0.000\r\n");
}

// ---- Damaged and unusual records -------------------------------------------------------------

TEST(CurrentData, DamagedRecordsAreRejectedAndLeaveTheProfileUnchanged) {
    // Every damaged form is tried with averaging off and on. Each must be refused, add no ping,
    // and leave the beam 1 line as the good record made it.
    CCurrentData cd;
    cd.SetProfileInfo(setup(2, 2));
    auto good = MeasurementBuilder(2, 2).velocity(0, 0, 123).build();
    ASSERT_TRUE(add(cd, good));
    const std::string before = velocityLine(cd, 1);

    auto badSum = MeasurementBuilder(2, 2).velocity(0, 0, 777).build();
    // Flipping a bit of the final byte breaks the checksum.
    badSum[badSum.size() - 1] ^= 0x40;

    // Cell field says 3 while the record holds 2 cells (checksum recomputed).
    auto moreCells = MeasurementBuilder(2, 2).velocity(0, 0, 777).build();
    moreCells[files::m2b::kCellsLow] = 3;
    // The checksum is rewritten, so only comparing the cell count with the record size can catch
    // this one.
    files::writeU16(&moreCells[moreCells.size() - 2], files::RecordChecksumWords(moreCells.data(), moreCells.size() / 2 - 1));

    auto badSync = MeasurementBuilder(2, 2).velocity(0, 0, 777).build();
    badSync[0] = 0x00;

    auto hugeSize = MeasurementBuilder(2, 2).velocity(0, 0, 777).build();
    // A size field far larger than the buffer.
    files::writeU16(&hugeSize[2], 0xFFFF);

    auto plan = MeasurementBuilder(2, 2).build();
    auto proc = processedRecord(plan, 2, 2, {1, 2, 3, 4}, {1, 1, 1, 1}, {0, 0}, {3, 3});
    // One flipped byte inside the processed record breaks its checksum.
    proc[20] ^= 0x01;

    struct Case { const char* name; std::vector<uint8_t> bytes; size_t available; };
    const Case cases[] = {
        {"checksum", badSum, badSum.size()},
        {"cells beyond size", moreCells, moreCells.size()},
        {"sync", badSync, badSync.size()},
        {"size beyond buffer", hugeSize, hugeSize.size()},
        {"truncated", good, good.size() - 2},
        {"header only", good, 3},
        {"processed checksum", proc, proc.size()},
    };
    for (const Case& c : cases) {
        for (bool averaging : {false, true}) {
            cd.setAveraging(averaging);
            EXPECT_FALSE(cd.AddRecord(nullptr, c.bytes.data(), c.available, false)) << c.name;
            EXPECT_EQ(cd.pingCount(), 0) << c.name;
            EXPECT_EQ(velocityLine(cd, 1), before) << c.name;
        }
    }
    // A null buffer of length zero is refused.
    EXPECT_FALSE(cd.AddRecord(nullptr, nullptr, 0, false));
    // Other identifiers are ignored.
    auto other = good;
    other[1] = 0x05;
    // A record with another identifier in its second byte is accepted, but it leaves the profile
    // as it was.
    EXPECT_TRUE(add(cd, other));
    EXPECT_EQ(velocityLine(cd, 1), before);
}

// Cells beyond 256 are dropped. The beam 2 line holds 256 fields of eight columns, 255 spaces and
// CR LF, 2305 characters in all, and cell 255 keeps its 42 counts as 0.042.
TEST(CurrentData, MoreThan256CellsKeepTheFirst256) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(2, 300));
    auto r = MeasurementBuilder(2, 300).velocity(1, 255, 42).velocity(1, 256, 99).amplitude(1, 255, 7).build();
    ASSERT_TRUE(add(cd, r));
    EXPECT_EQ(cd.numberOfCells(), 256);
    EXPECT_DOUBLE_EQ(cd.cell(255).velocity[1], 0.042);
    EXPECT_EQ(cd.cell(255).amplitude[1], 7);
    std::string line = velocityLine(cd, 2);
    EXPECT_EQ(line.size(), 256 * 8 + 255 + 2);
}

TEST(CurrentData, RecordWithFewerBeamsThanThePlanFileHoldsZerosForTheMissingBeams) {
    CCurrentData cd;
    cd.SetProfileInfo(setup(4, 2));
    // Record sized and laid out for its own 3 beams.
    auto r = MeasurementBuilder(3, 2).velocity(2, 1, 300).amplitude(2, 1, 9).build();
    // The record is read by its own three-beam layout, so beam 3 of cell 1 is found, and beam 4
    // prints zeros.
    ASSERT_TRUE(add(cd, r));
    EXPECT_DOUBLE_EQ(cd.cell(1).velocity[2], 0.3);
    EXPECT_EQ(cd.cell(1).amplitude[2], 9);
    EXPECT_EQ(velocityLine(cd, 4), "   0.000    0.000\r\n");

    // A record with more beams than the plan file (beam field 5, blocks laid out for 4).
    auto wide = MeasurementBuilder(4, 2, 5).velocity(3, 0, -50).build();
    ASSERT_TRUE(add(cd, wide));
    // Beam 4 is read from the fourth block: -50 counts prints -0.050.
    EXPECT_EQ(velocityLine(cd, 4), "  -0.050    0.000\r\n");
}

} // namespace

// Ensemble tests from the sensors (battery, checksum, tilt, speed of sound).
#include <gtest/gtest.h>

#include "flag_table.h"
#include "qartod/sensor_tests.h"

using namespace qartod;
using namespace qartod_test;

TEST(BatteryTest, BelowTheThresholdsAndExactlyAtThem) {
    const std::vector<float> v = {12.0f, 10.5f, 10.4f, 9.0f, 8.9f, M};
    std::vector<Flag> out(v.size());
    BatteryTest(v, 10.5, 9.0, out);
    EXPECT_EQ(Digits(out), "113349");
    // Without a suspect threshold, 10.4 and 9.0 both pass.
    BatteryTest(v, std::nullopt, 9.0, out);
    EXPECT_EQ(Digits(out), "111149");
}

// Absent steps are missing when no records were refused and fail when two were; present steps pass
// either way.
TEST(ChecksumTest, StepsWithoutARecordFailOnlyWhenTheLoadRefusedRecords) {
    const std::vector<uint8_t> present = {1, 0, 1, 0};
    std::vector<Flag> out(present.size());
    ChecksumTest(present, 0, out);
    EXPECT_EQ(Digits(out), "1919");
    ChecksumTest(present, 2, out);
    EXPECT_EQ(Digits(out), "1414");
}

TEST(TiltTest, LargerOfPitchAndRoll) {
    struct Case {
        float pitch, roll;
        Flag expected;
    } cases[] = {
        {0, 0, kPass},      {15, 0, kSuspect},    {0, -15, kSuspect},   {15.01f, 0, kFail}, {0, -16, kFail},
        {10, 0, kPass},     {10.5f, 3, kSuspect}, {-3, 12, kSuspect}, {M, 0, kMissing},  {0, M, kMissing},
    };
    for (const Case& c : cases) {
        const std::vector<float> p = {c.pitch}, r = {c.roll};
        std::vector<Flag> out(1);
        // The larger magnitude decides: above 10 is suspect and above 15 fails, so 15 is suspect
        // and 15.01 fails.
        TiltTest(p, r, 10.0, 15.0, out);
        EXPECT_EQ(out[0], c.expected) << "pitch " << c.pitch << " roll " << c.roll;
    }
}

TEST(SpeedOfSoundTest, ManualsExampleSpan) {
    const std::vector<float> v = {1474.9f, 1475, 1500, 1560, 1560.1f, M, 1400};
    std::vector<Flag> out(v.size());
    // Both edges of the fail span pass; adding the suspect span [1480, 1550] makes 1475 and 1560
    // suspect.
    SpeedOfSoundTest(v, Span{1475, 1560}, std::nullopt, out);
    EXPECT_EQ(Digits(out), "4111494");
    SpeedOfSoundTest(v, Span{1475, 1560}, Span{1480, 1550}, out);
    EXPECT_EQ(Digits(out), "4313494");
}

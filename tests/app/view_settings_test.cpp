/*
 * Checks the view-settings record: its default field values, and how AveragingInterval turns the
 * averaging mode, hours, minutes, seconds and sample count into an interval in seconds that is
 * never shorter than the data's own interval. It also checks the fixed 64-byte little-endian
 * layout that ToBytes writes and that FromBytes and CopyFrom read back. Serialize is tested
 * through a platform archive in both directions, and a short archive must fail without changing
 * the target.
 */
#include "app/view_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/byte_io.h"

using app::CViewSettings;

TEST(ViewSettings, DefaultsMatchTheRecord) {
    CViewSettings s;
    EXPECT_EQ(s.averagingMode, 0);
    EXPECT_EQ(s.hours, 0);
    EXPECT_EQ(s.minutes, 1);
    EXPECT_EQ(s.seconds, 0);
    EXPECT_EQ(s.samples, 1);
    EXPECT_EQ(s.showDataGaps, 0);
    EXPECT_EQ(s.analogScale1, 1.0);
    EXPECT_EQ(s.analogScale2, 1.0);
    EXPECT_EQ(s.playbackRate, 500);
    EXPECT_EQ(s.playbackInterval, 1);
    EXPECT_EQ(s.mountingDepth, -1.0);
    EXPECT_EQ(s.depthAxis, 0);
    EXPECT_EQ(s.downLooking, 0);
}

TEST(ViewSettings, AveragingIntervalNeverShorterThanTheData) {
    struct Case { int mode, h, m, s, n, interval, expected; };
    // Each row holds the mode, hours, minutes, seconds, samples, the data interval and the
    // expected result. For example, mode 3 with 1:30:15 gives 3600 + 1800 + 15 = 5415, while mode
    // 3 with 5 seconds over 60-second data is raised to 60. Modes 7 and -1 fall back to the data
    // interval, and 2000000000 samples of 600 s would overflow int, so the result stops at
    // 2147483647.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 600, 600},       // one sample
        {0, 0, 0, 0, 6, 600, 3600},      // six samples
        {0, 0, 0, 0, 0, 600, 600},       // zero samples: the data's own interval
        {1, 0, 0, 0, 1, 7200, 7200},     // hourly over two-hourly data
        {1, 0, 0, 0, 1, 60, 3600},
        {2, 0, 0, 0, 1, 600, 86400},
        {3, 0, 1, 0, 1, 1, 60},
        {3, 1, 30, 15, 1, 1, 5415},
        {3, 0, 0, 5, 1, 60, 60},
        {7, 5, 5, 5, 9, 600, 600},       // unknown mode
        {-1, 5, 5, 5, 9, 600, 600},
        {0, 0, 0, 0, 2000000000, 600, 2147483647},  // clamped, no overflow
    };
    for (const auto& c : cases) {
        CViewSettings s;
        s.averagingMode = c.mode;
        s.hours = c.h;
        s.minutes = c.m;
        s.seconds = c.s;
        s.samples = c.n;
        // Streaming the mode and interval names the failing row.
        EXPECT_EQ(s.AveragingInterval(c.interval), c.expected) << "mode " << c.mode << " interval " << c.interval;
    }
}

TEST(ViewSettings, RecordLayoutIsSixtyFourLittleEndianBytes) {
    CViewSettings s;
    s.averagingMode = 3;
    s.hours = 2;
    s.minutes = 7;
    s.seconds = 9;
    s.samples = 12;
    s.showDataGaps = 1;
    s.analogScale1 = 2.5;
    s.analogScale2 = -0.125;
    s.playbackRate = 250;
    s.playbackInterval = 4;
    s.mountingDepth = 17.75;
    s.depthAxis = 1;
    s.downLooking = 1;
    const auto b = s.ToBytes();
    // Ints sit at 0 to 20, doubles at 24 and 32, ints at 40 and 44, a double at 48 and ints at 56
    // and 60, which adds up to 64 bytes.
    ASSERT_EQ(b.size(), 64u);
    EXPECT_EQ(files::readI32(&b[0]), 3);
    EXPECT_EQ(files::readI32(&b[4]), 2);
    EXPECT_EQ(files::readI32(&b[8]), 7);
    EXPECT_EQ(files::readI32(&b[12]), 9);
    EXPECT_EQ(files::readI32(&b[16]), 12);
    EXPECT_EQ(files::readI32(&b[20]), 1);
    EXPECT_EQ(files::readF64(&b[24]), 2.5);
    EXPECT_EQ(files::readF64(&b[32]), -0.125);
    EXPECT_EQ(files::readI32(&b[40]), 250);
    EXPECT_EQ(files::readI32(&b[44]), 4);
    EXPECT_EQ(files::readF64(&b[48]), 17.75);
    EXPECT_EQ(files::readI32(&b[56]), 1);
    EXPECT_EQ(files::readI32(&b[60]), 1);
    // Byte order is fixed, not the host's.
    EXPECT_EQ(b[0], 3);
    // With averagingMode set to 3, a first byte of 3 followed by 0 shows the least significant
    // byte comes first.
    EXPECT_EQ(b[1], 0);

    CViewSettings back;
    back.FromBytes(b.data());
    EXPECT_EQ(back, s);
    CViewSettings copy;
    copy.CopyFrom(s);
    EXPECT_EQ(copy, s);
}

TEST(ViewSettings, SerializeRoundTripAndShortRead) {
    CViewSettings s;
    s.averagingMode = 2;
    s.mountingDepth = 4.5;
    platform::CArchive out;
    ASSERT_TRUE(s.Serialize(out));
    ASSERT_EQ(out.buffer().size(), 64u);

    platform::CArchive in(out.buffer());
    CViewSettings r;
    ASSERT_TRUE(r.Serialize(in));
    EXPECT_EQ(r, s);

    // Only 40 of the 64 bytes are given, so reading must fail before any field is assigned and
    // leave the record equal to a default-constructed one.
    platform::CArchive shortIn(std::vector<uint8_t>(out.buffer().begin(), out.buffer().begin() + 40));
    CViewSettings untouched;
    EXPECT_FALSE(untouched.Serialize(shortIn));
    EXPECT_EQ(untouched, CViewSettings{});
}

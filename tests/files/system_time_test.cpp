/*
 * Tests CSystemTime, a calendar time with separate year-to-millisecond fields and a day of week,
 * where a default-built value is null. Covered are ordering, OLE date conversion both ways with
 * rounding to the millisecond, time_t conversion through the local calendar, differences and
 * additions across month and year ends, formatted text, ISO 8601 parsing and output, and
 * RecordTime reading a time from record bytes. expectFields checks every field except the day of
 * week, which the tests check separately where it matters.
 */
#include "files/system_time.h"
#include "files/byte_io.h"
#include "files/record_time.h"

#include <gtest/gtest.h>

#include <cmath>

using files::CSystemTime;

namespace {
void expectFields(const CSystemTime& t, int y, int mo, int d, int h, int mi, int s, int ms) {
    EXPECT_EQ(t.wYear, y);
    EXPECT_EQ(t.wMonth, mo);
    EXPECT_EQ(t.wDay, d);
    EXPECT_EQ(t.wHour, h);
    EXPECT_EQ(t.wMinute, mi);
    EXPECT_EQ(t.wSecond, s);
    EXPECT_EQ(t.wMilliseconds, ms);
}
} // namespace

TEST(SystemTime, NullAndComparison) {
    CSystemTime null;
    EXPECT_TRUE(null.IsNull());
    CSystemTime a(2026, 3, 1, 12, 0, 0, 0);
    EXPECT_FALSE(a.IsNull());
    // The constructor fills in the day of week, with 0 for Sunday.
    EXPECT_EQ(a.wDayOfWeek, 0); // a Sunday

    // Each field decides in order; the day of week is ignored.
    CSystemTime b = a;
    b.wDayOfWeek = 5;
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_LT(a, CSystemTime(2026, 3, 1, 12, 0, 0, 1));
    EXPECT_LT(CSystemTime(2025, 12, 31, 23, 59, 59, 999), a);
    EXPECT_GT(CSystemTime(2026, 4, 1), CSystemTime(2026, 3, 31, 23));
    // A null time sorts before any set time.
    EXPECT_LT(null, a);
}

TEST(SystemTime, FromOleDateWithMillisecondRule) {
    struct Case { double date; int y, mo, d, h, mi, s, ms; };
    const double secondFraction = 1.0 / 86400.0;
    // OLE dates count days from 30 December 1899, with the time as the fraction of a day; for
    // negative values the whole part counts back while the fraction still counts forward, so -1.25
    // is 06:00 the day before day -1 ends. Milliseconds round to nearest: 0.9994 s gives 999,
    // 0.9996 s rounds up to a whole second.
    const Case cases[] = {
        {0.0, 1899, 12, 30, 0, 0, 0, 0},
        {1.5, 1899, 12, 31, 12, 0, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},           // negative: days back, time forward
        {46082.0, 2026, 3, 1, 0, 0, 0, 0},
        {36526.5 + 0.123 * secondFraction, 2000, 1, 1, 12, 0, 0, 123},
        {36526.0 + 0.9994 * secondFraction, 2000, 1, 1, 0, 0, 0, 999},
        {36526.0 + 0.9996 * secondFraction, 2000, 1, 1, 0, 0, 1, 0}, // rounds to a whole second
        {36526.0 + 0.0004 * secondFraction, 2000, 1, 1, 0, 0, 0, 0},
        {36526.0 + 86399.9996 * secondFraction, 2000, 1, 2, 0, 0, 0, 0}, // carries into the next day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        CSystemTime t;
        ASSERT_TRUE(t.SetOleDate(c.date));
        expectFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    }
    CSystemTime unchanged(2001, 2, 3);
    // Out-of-range and NaN dates return false and leave the value as it was.
    EXPECT_FALSE(unchanged.SetOleDate(-700000.0));
    EXPECT_FALSE(unchanged.SetOleDate(std::nan("")));
    EXPECT_FALSE(unchanged.SetOleDate(3e6));
    EXPECT_EQ(unchanged, CSystemTime(2001, 2, 3));
}

TEST(SystemTime, ToOleDate) {
    double d = -1;
    ASSERT_TRUE(CSystemTime(2000, 1, 1, 12, 0, 0, 500).GetOleDate(d));
    EXPECT_DOUBLE_EQ(d, 36526.5); // whole seconds only
    ASSERT_TRUE(CSystemTime(1899, 12, 29, 6).GetOleDate(d));
    EXPECT_DOUBLE_EQ(d, -1.25);
    EXPECT_FALSE(CSystemTime().GetOleDate(d));
    // 2026 is not a leap year, so February 29 fails, as does hour 24.
    EXPECT_FALSE(CSystemTime(2026, 2, 29).GetOleDate(d));
    EXPECT_FALSE(CSystemTime(2026, 1, 1, 24).GetOleDate(d));
    // Round trip through the OLE date for a spread of times.
    for (int day = 0; day < 400; day += 37) {
        CSystemTime t(2023, 12, 1, 7, 8, 9);
        // Adds whole days plus a growing number of seconds, so the time of day differs between
        // iterations.
        ASSERT_TRUE(t.AddSeconds(int64_t(day) * 86400 + day * 61));
        double ole;
        ASSERT_TRUE(t.GetOleDate(ole));
        CSystemTime back;
        ASSERT_TRUE(back.SetOleDate(ole));
        // Only whole seconds survive the OLE date, and these times carry no milliseconds.
        EXPECT_EQ(back, t);
    }
}

TEST(SystemTime, TimeTThroughLocalCalendar) {
    // Tests run with TZ=UTC.
    CSystemTime t;
    // Under UTC, time 0 is the epoch; day of week 4 is Thursday on the Sunday-is-0 scale.
    ASSERT_TRUE(t.SetTimeT(0));
    expectFields(t, 1970, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(t.wDayOfWeek, 4);
    std::time_t v = 0;
    ASSERT_TRUE(CSystemTime(2026, 3, 1, 12).GetTimeT(v));
    EXPECT_EQ(v, 1772366400);
    // Years before 1970 and out-of-range fields make GetTimeT return false.
    EXPECT_FALSE(CSystemTime(1899, 12, 31).GetTimeT(v));
    EXPECT_FALSE(CSystemTime(2026, 13, 1).GetTimeT(v));
    EXPECT_FALSE(CSystemTime(2026, 1, 32).GetTimeT(v));
    EXPECT_FALSE(CSystemTime(2026, 1, 1, 24).GetTimeT(v));
    EXPECT_FALSE(CSystemTime(2026, 1, 1, 0, 60).GetTimeT(v));
}

TEST(SystemTime, DifferencesAndAdditions) {
    const CSystemTime a(2024, 3, 1, 0, 0, 0, 0);
    const CSystemTime b(2024, 2, 28, 23, 59, 59, 999);
    // 2024 is a leap year, so one full day plus 1 ms lies between the two values.
    EXPECT_EQ(a.DiffMilliseconds(b), 86400001); // leap day in between
    EXPECT_EQ(a.DiffSeconds(b), 86400);
    EXPECT_EQ(b.DiffMilliseconds(a), -86400001);
    // The difference is 86400.001 s either way; DiffSeconds drops the fraction for both signs.
    EXPECT_EQ(b.DiffSeconds(a), -86400); // truncated towards zero
    EXPECT_EQ(a.DiffMilliseconds(CSystemTime()), 0); // null time does not convert

    CSystemTime t(2023, 12, 31, 23, 59, 59, 999);
    // Crossing midnight at the year end carries through day, month and year.
    ASSERT_TRUE(t.AddMilliseconds(1));
    expectFields(t, 2024, 1, 1, 0, 0, 0, 0);
    // The new year's first day is a Monday, 1 on this scale.
    EXPECT_EQ(t.wDayOfWeek, 1);
    CSystemTime u(2000, 3, 1);
    ASSERT_TRUE(u.AddSeconds(-1));
    // 2000 is a leap year, so going back one second from 1 March lands on 29 February.
    expectFields(u, 2000, 2, 29, 23, 59, 59, 0);
    CSystemTime n;
    // Adding to a null time fails and leaves it null.
    EXPECT_FALSE(n.AddSeconds(5));
    EXPECT_TRUE(n.IsNull());
}

TEST(SystemTime, TextForm) {
    // LC_ALL=C: the date is mm/dd/yy.
    EXPECT_EQ(CSystemTime(2026, 3, 1, 12, 5, 9, 7).Format(), "03/01/26 12:05:09.007");
    // Null and invalid dates give the same fixed text.
    EXPECT_EQ(CSystemTime().Format(), "Invalid DateTime");
    EXPECT_EQ(CSystemTime(2026, 13, 1).Format(), "Invalid DateTime");
}

TEST(SystemTime, Iso8601) {
    // Cases with ok false leave the fields at zero and skip the field check.
    struct Case { const char* text; bool ok; int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0; };
    // Seconds are required, a fraction needs one to three digits, month and day need two digits,
    // and a space is accepted in place of T.
    const Case cases[] = {
        {"2026-03-01T12:00:00", true, 2026, 3, 1, 12, 0, 0, 0},
        {"2026-03-01 12:00:00", true, 2026, 3, 1, 12, 0, 0, 0},
        {"2026-03-01T12:00:00.5", true, 2026, 3, 1, 12, 0, 0, 500},
        {"2026-03-01T12:00:00.123", true, 2026, 3, 1, 12, 0, 0, 123},
        {"2024-02-29T23:59:59.999", true, 2024, 2, 29, 23, 59, 59, 999},
        {"2026-02-29T00:00:00", false},
        {"2026-03-01T24:00:00", false},
        {"2026-03-01T12:00:00.1234", false},
        {"2026-03-01T12:00:00.", false},
        {"2026-03-01T12:00", false},
        {"2026-3-01T12:00:00", false},
        {"", false},
        {"not a time at all!!", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = CSystemTime::ParseIso8601(c.text);
        ASSERT_EQ(t.has_value(), c.ok);
        if (c.ok) expectFields(*t, c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    }
    EXPECT_EQ(CSystemTime(2026, 3, 1, 12).ToIso8601(), "2026-03-01T12:00:00");
    // true forces the milliseconds; without it they are written only when non-zero, and a null
    // time gives an empty string.
    EXPECT_EQ(CSystemTime(2026, 3, 1, 12).ToIso8601(true), "2026-03-01T12:00:00.000");
    EXPECT_EQ(CSystemTime(2026, 3, 1, 12, 0, 0, 45).ToIso8601(), "2026-03-01T12:00:00.045");
    EXPECT_EQ(CSystemTime().ToIso8601(), "");
}

TEST(RecordTimeTest, MillisecondsOnlyForProfileAndProcessedRecords) {
    struct Case { uint8_t id; uint16_t ms; CSystemTime expected; };
    const Case cases[] = {
        {0x2B, 250, CSystemTime(2026, 3, 1, 12, 30, 45, 250)},
        {0x6A, 250, CSystemTime(2026, 3, 1, 12, 30, 45, 250)},
        {0x00, 250, CSystemTime(2026, 3, 1, 12, 30, 45, 0)},
    };
    for (const auto& c : cases) {
        // Sync, identifier and size bytes, the rest zero; SetRecordTime stores the time, then the
        // millisecond word is written at offset 10.
        uint8_t rec[16] = {0xA5, c.id, 8, 0};
        files::SetRecordTime(rec, CSystemTime(2026, 3, 1, 12, 30, 45, 0));
        files::writeU16(rec + 10, c.ms);
        // Only identifiers 0x2B and 0x6A take their milliseconds from the record; others read as
        // 0.
        EXPECT_EQ(files::RecordTime(rec, sizeof rec), c.expected) << int(c.id);
    }
}

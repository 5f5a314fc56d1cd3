#include "export/text_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "files/system_time.h"

namespace {

using namespace exporting;

std::string fixed(double v, int width, int precision) {
    std::string s;
    appendFixed(s, v, width, precision);
    return s;
}

std::string printfFixed(double v, int width, int precision) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%*.*f", width, precision, v);
    return buf;
}

TEST(TextFormat, FixedMatchesPrintfIncludingRoundingAndSigns) {
    const double values[] = {0.0, -0.0, -0.0005, -0.0004, 0.0005, 1.25, 2.5, -2.5, 0.125, 1234.5678,
                             -9.0, 359.95, 1e7, -1e-9, 65535.0, 1.0 / 3.0, 123456789.987654};
    const int formats[][2] = {{8, 3}, {8, 4}, {7, 3}, {7, 2}, {6, 1}, {5, 1}, {6, 2}, {0, 2}, {0, 1}, {0, 3}, {3, 0}};
    for (double v : values)
        for (auto& f : formats)
            EXPECT_EQ(fixed(v, f[0], f[1]), printfFixed(v, f[0], f[1])) << v << " %" << f[0] << "." << f[1] << "f";
    EXPECT_EQ(fixed(-0.0005, 8, 3), "  -0.001");
    EXPECT_EQ(fixed(-0.0004, 8, 3), "  -0.000");
}

TEST(TextFormat, IntegersMatchPrintfWidthAndPrecision) {
    const long long values[] = {0, 1, 7, 12, 999, 2026, -5, -123, 100000, 4294967295LL};
    const int formats[][2] = {{2, 2}, {4, 4}, {3, 3}, {5, 1}, {3, 1}, {0, 1}, {1, 1}};
    for (long long v : values)
        for (auto& f : formats) {
            std::string s;
            appendInt(s, v, f[0], f[1]);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%*.*lld", f[0], f[1], v);
            EXPECT_EQ(s, buf) << v << " %" << f[0] << "." << f[1] << "d";
        }
}

TEST(TextFormat, BitsOfTheLowByteMostSignificantFirst) {
    struct Case { unsigned code; const char* text; };
    for (const Case& c : {Case{0x0A, "00001010"}, Case{0x00, "00000000"}, Case{0xFF, "11111111"},
                          Case{0x1FF, "11111111"}, Case{0x80, "10000000"}, Case{0x301, "00000001"}}) {
        std::string s;
        appendBits8(s, c.code);
        EXPECT_EQ(s, c.text) << c.code;
    }
}

TEST(TextFormat, AppendsWithoutTouchingEarlierTextAndStripsOneLineEnd) {
    std::string s = "head";
    appendFixed(s, 1.5, 5, 1);
    appendLineEnd(s);
    EXPECT_EQ(s, "head  1.5\r\n");
    stripLineEnd(s);
    EXPECT_EQ(s, "head  1.5");
    stripLineEnd(s);
    EXPECT_EQ(s, "head  1.5");
}

TEST(TextFormat, DateTimeTextIsLocaleDateAndTime) {
    std::string s;
    appendDateTimeText(s, files::CSystemTime(2026, 3, 1, 12, 34, 56, 789));
    EXPECT_EQ(s, "03/01/26 12:34:56");  // C locale: "%x %X"
    std::string null;
    appendDateTimeText(null, files::CSystemTime());
    EXPECT_EQ(null, "Invalid DateTime");
}

TEST(TextFormat, DecimalPointStaysAPointUnderACommaLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n)) { chosen = n; break; }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
    std::string s;
    appendFixed(s, 1.5, 0, 2);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(s, "1.50");
}

} // namespace

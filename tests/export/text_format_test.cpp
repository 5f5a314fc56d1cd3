/*
 * Tests the text_format appenders by comparing them with snprintf over chosen edge values, exact
 * binary ties and thousands of pseudo-random values. Each helper appends to an existing string,
 * and both the width and precision arguments follow printf's "%*.*" meaning. The remaining cases
 * cover bit strings of the low byte, CRLF handling, date text and independence from the numeric
 * locale.
 */
#include "export/text_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include <cstdio>
#include <string>

#include "files/system_time.h"

namespace {

using namespace exporting;

// Wraps appendFixed so its result can be compared with printfFixed directly.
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

// Includes negative zero, values that round to zero while staying negative, and exact halves such
// as 2.5, which printf rounds to the even digit.
TEST(TextFormat, FixedMatchesPrintfIncludingRoundingAndSigns) {
    const double values[] = {0.0, -0.0, -0.0005, -0.0004, 0.0005, 1.25, 2.5, -2.5, 0.125, 1234.5678,
                             -9.0, 359.95, 1e7, -1e-9, 65535.0, 1.0 / 3.0, 123456789.987654};
    // A width of 0 means no padding, so the output is exactly as long as the digits and sign need.
    const int formats[][2] = {{8, 3}, {8, 4}, {7, 3}, {7, 2}, {6, 1}, {5, 1}, {6, 2}, {0, 2}, {0, 1}, {0, 3}, {3, 0}};
    for (double v : values)
        for (auto& f : formats)
            EXPECT_EQ(fixed(v, f[0], f[1]), printfFixed(v, f[0], f[1])) << v << " %" << f[0] << "." << f[1] << "f";
    // printf keeps the minus sign when a negative value rounds to zero, so -0.0004 becomes "
    // -0.000" rather than "   0.000".
    EXPECT_EQ(fixed(-0.0005, 8, 3), "  -0.001");
    EXPECT_EQ(fixed(-0.0004, 8, 3), "  -0.000");
}

TEST(TextFormat, FixedMatchesPrintfOverASweepOfValues) {
    std::vector<double> values = {0.5, 1.5, -0.5, 0.05, 0.15, 0.25, 0.35, -0.125, 0.0625, 9.9995, 99.995, 0.45,
                                  -99999.0, 4.9e-324, -4.9e-324, 2.2250738585072014e-308, 1e-300,
                                  9007199254740993.0, 1.8446744073709552e19, 1e19, -1e19, 1e22, 1e300, -1.7e308,
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::min()};
    // Exact binary halves at every decimal position (ties), and their neighbours.
    for (int e = 1; e <= 12; ++e)
        for (int m = -41; m <= 41; m += 3) {
            // m / 2^e is exact in binary, so at enough precision it is an exact decimal tie; the
            // two nextafter neighbours sit just above and just below that tie.
            const double v = std::ldexp(static_cast<double>(m), -e);
            values.push_back(v);
            values.push_back(std::nextafter(v, 1e9));
            values.push_back(std::nextafter(v, -1e9));
        }
    // Values of every magnitude from a fixed pseudo-random sequence.
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 4000; ++i) {
        // A 64-bit linear congruential step. The top 53 bits give a mantissa in [0, 1), bits from
        // the third upward give an exponent from -20 to 19, and the low bit picks the sign.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double mantissa = static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
        const int exponent = static_cast<int>((state >> 3) % 40) - 20;
        values.push_back((state & 1 ? -1.0 : 1.0) * mantissa * std::pow(10.0, exponent));
    }
    // Precisions reach 20, so digits far past double precision must still match printf's exact
    // expansion.
    const int formats[][2] = {{8, 3}, {8, 4}, {7, 3}, {7, 2}, {6, 1}, {5, 1}, {0, 0}, {3, 0}, {0, 5},
                              {12, 6}, {0, 9}, {0, 10}, {0, 15}, {25, 20}};
    for (double v : values)
        for (auto& f : formats)
            ASSERT_EQ(fixed(v, f[0], f[1]), printfFixed(v, f[0], f[1]))
                << std::hexfloat << v << " %" << f[0] << "." << f[1] << "f";
}

TEST(TextFormat, IntegersMatchPrintfWidthAndPrecision) {
    const long long values[] = {0, 1, 7, 12, 999, 2026, -5, -123, 100000, 4294967295LL,
                                std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()};
    // {30, 25} and {0, 40} pad with zeros up to the precision, including for the long long
    // minimum, whose magnitude cannot be negated in a long long.
    const int formats[][2] = {{2, 2}, {4, 4}, {3, 3}, {5, 1}, {3, 1}, {0, 1}, {1, 1}, {30, 25}, {0, 40}};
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
    // With no line end left, a second strip leaves the text unchanged.
    stripLineEnd(s);
    EXPECT_EQ(s, "head  1.5");
}

TEST(TextFormat, DateTimeTextIsLocaleDateAndTime) {
    std::string s;
    appendDateTimeText(s, files::CSystemTime(2026, 3, 1, 12, 34, 56, 789));
    EXPECT_EQ(s, "03/01/26 12:34:56");  // C locale: "%x %X"
    std::string null;
    // A default-constructed time is not a valid time and yields the fixed "Invalid DateTime" text.
    appendDateTimeText(null, files::CSystemTime());
    EXPECT_EQ(null, "Invalid DateTime");
}

TEST(TextFormat, DecimalPointStaysAPointUnderACommaLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n)) { chosen = n; break; }
    // Without a locale that uses a decimal comma, the test cannot show anything, so it is skipped.
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
    std::string s;
    appendFixed(s, 1.5, 0, 2);
    // The C locale is restored before the assertion, so later tests run under it even when this
    // check fails.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(s, "1.50");
}

} // namespace

#include "export/text_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <ctime>

#include "files/system_time.h"

namespace exporting {

namespace {

void padLeft(std::string& out, size_t length, int width) {
    if (width > 0 && length < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - length, ' ');
}

constexpr uint64_t kPow10[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
                               100000000ULL, 1000000000ULL};

// value * 10^precision rounded to nearest (ties to even), computed exactly from the double's
// mantissa and exponent. False when the result does not fit 64 bits (or for inf/nan).
bool scaledRounded(double value, int precision, uint64_t& result) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int expBits = static_cast<int>((bits >> 52) & 0x7FF);
    if (expBits == 0x7FF) return false;
    uint64_t mantissa = bits & ((1ULL << 52) - 1);
    int exponent = -1074;
    if (expBits != 0) {
        mantissa |= 1ULL << 52;
        exponent = expBits - 1075;
    }
    // Below 2^83: mantissa < 2^53, 10^precision < 2^30.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPow10[precision];
    unsigned __int128 q = 0;
    if (exponent >= 0) {
        if (exponent > 44) return false;
        q = scaled << exponent;
    } else if (exponent > -128) {
        const int shift = -exponent;
        q = scaled >> shift;
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    }
    // else: below half a unit of the last place, rounds to zero
    if ((q >> 64) != 0) return false;
    result = static_cast<uint64_t>(q);
    return true;
}

} // namespace

void appendWholePart(std::string& out, double value) {
    // + 0.0 turns the -0 of a small negative value into 0.
    appendFixed(out, std::trunc(value) + 0.0, 0, 0);
}

void appendFixed(std::string& out, double value, int width, int precision) {
    if (precision < 0) precision = 0;
    if (precision > 20) precision = 20;
    uint64_t scaled = 0;
    if (precision <= 9 && width <= 32 && scaledRounded(value, precision, scaled)) {
        // Written backwards from the end of a local buffer, padding included, then one append.
        char buf[64];
        char* const end = buf + sizeof buf;
        char* p = end;
        for (int i = 0; i < precision; ++i) {
            *--p = static_cast<char>('0' + scaled % 10);
            scaled /= 10;
        }
        if (precision > 0) *--p = '.';
        do {
            *--p = static_cast<char>('0' + scaled % 10);
            scaled /= 10;
        } while (scaled != 0);
        if (std::signbit(value)) *--p = '-';
        while (end - p < width) *--p = ' ';
        out.append(p, static_cast<size_t>(end - p));
        return;
    }
    // Large magnitudes and more than nine decimals.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (ec != std::errc()) {
        // Cannot happen for finite doubles with the precision cap above; keep the column filled.
        padLeft(out, 1, width);
        out.push_back('?');
        return;
    }
    size_t len = static_cast<size_t>(end - buf);
    padLeft(out, len, width);
    out.append(buf, len);
}

void appendInt(std::string& out, long long value, int width, int minDigits) {
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    if (width > 32 || minDigits > 32) {
        // Wider than the local buffer: only reached by unusual callers.
        char digits[24];
        const size_t nDigits = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
        const size_t zeros = minDigits > 0 && nDigits < static_cast<size_t>(minDigits) ? static_cast<size_t>(minDigits) - nDigits : 0;
        padLeft(out, nDigits + zeros + (value < 0 ? 1 : 0), width);
        if (value < 0) out.push_back('-');
        out.append(zeros, '0');
        out.append(digits, nDigits);
        return;
    }
    char buf[64];
    char* const end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (end - p < minDigits) *--p = '0';
    if (value < 0) *--p = '-';
    while (end - p < width) *--p = ' ';
    out.append(p, static_cast<size_t>(end - p));
}

void appendBits8(std::string& out, unsigned code) {
    char bits[8];
    for (int bit = 7; bit >= 0; --bit) bits[7 - bit] = (code >> bit) & 1U ? '1' : '0';
    out.append(bits, sizeof bits);
}

void stripLineEnd(std::string& out) {
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (!out.empty() && out.back() == '\r') out.pop_back();
}

void appendDateTimeText(std::string& out, const files::CSystemTime& time) {
    if (!time.IsValid()) {
        // Same wording as the calendar time's own text form.
        out.append("Invalid DateTime");
        return;
    }
    std::tm tm{};
    tm.tm_year = time.wYear - 1900;
    tm.tm_mon = time.wMonth - 1;
    tm.tm_mday = time.wDay;
    tm.tm_hour = time.wHour;
    tm.tm_min = time.wMinute;
    tm.tm_sec = time.wSecond;
    tm.tm_wday = time.wDayOfWeek % 7;
    tm.tm_isdst = -1;
    char buf[128];
    size_t n = std::strftime(buf, sizeof buf, "%x %X", &tm);
    out.append(buf, n);
}

} // namespace exporting

#include "export/text_format.h"

#include <charconv>
#include <cstdlib>
#include <ctime>

#include "files/system_time.h"

namespace exporting {

namespace {

void padLeft(std::string& out, size_t length, int width) {
    if (width > 0 && length < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - length, ' ');
}

} // namespace

void appendFixed(std::string& out, double value, int width, int precision) {
    // Large enough for the widest double in fixed notation with the precisions used here.
    char buf[400];
    if (precision < 0) precision = 0;
    if (precision > 20) precision = 20;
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
    char digits[24];
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    (void)ec; // 24 characters always hold a 64-bit value
    size_t nDigits = static_cast<size_t>(end - digits);
    size_t zeros = minDigits > 0 && nDigits < static_cast<size_t>(minDigits) ? static_cast<size_t>(minDigits) - nDigits : 0;
    size_t len = nDigits + zeros + (value < 0 ? 1 : 0);
    padLeft(out, len, width);
    if (value < 0) out.push_back('-');
    out.append(zeros, '0');
    out.append(digits, nDigits);
}

void appendBits8(std::string& out, unsigned code) {
    for (int bit = 7; bit >= 0; --bit) out.push_back((code >> bit) & 1U ? '1' : '0');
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

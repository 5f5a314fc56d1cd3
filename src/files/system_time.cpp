/*
 * Implements calendar times kept as separate 16-bit fields, and their conversions. All day
 * arithmetic goes through DaysFromCivil and CivilFromDays, which map a proleptic Gregorian date to
 * and from a day count since 1970-01-01. The OLE and 100-ns file-time forms are that day count
 * shifted to their own epoch. Differences and additions go through file time with integer
 * arithmetic, so they need times that IsValid accepts. The span helpers compare times with their
 * milliseconds dropped.
 */
#include "files/system_time.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace files {

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kSecondsPerDay = 86400;
// Day numbers (days since 1970-01-01) of the epochs used here.
const int64_t kOleEpochDays = DaysFromCivil(1899, 12, 30);
const int64_t kFileEpochDays = DaysFromCivil(1601, 1, 1);
// OLE dates cover the years 100 to 9999.
constexpr double kOleMin = -657434.0;
constexpr double kOleMax = 2958466.0;

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// DaysInMonth makes February 29 pass only in leap years; an invalid month gives 0, so no day
// passes.
bool fieldsInRange(const CSystemTime& t, int minYear, int maxYear) {
    return t.wYear >= minYear && t.wYear <= maxYear && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
           t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour <= 23 && t.wMinute <= 59 && t.wSecond <= 59 &&
           t.wMilliseconds <= 999;
}

// msOfDay must lie in [0, kMsPerDay). The weekday adds 7 so the remainder of a negative day count
// stays non-negative: day 0 gives 4 (Thursday), and day -1 gives (-1+7+4)%7 = 3 (Wednesday).
void setFromDayAndMs(CSystemTime& t, int64_t days, int64_t msOfDay) {
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(m);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(msOfDay / 3600000);
    t.wMinute = static_cast<uint16_t>(msOfDay / 60000 % 60);
    t.wSecond = static_cast<uint16_t>(msOfDay / 1000 % 60);
    t.wMilliseconds = static_cast<uint16_t>(msOfDay % 1000);
    // 1970-01-01 was a Thursday.
    t.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
}

} // namespace

// The year is taken to begin in March, so the leap day falls at its end. era counts 400-year
// cycles of 146097 days, yoe is the year within the cycle and doy the day since March 1. The
// offset 719468 makes 1970-01-01 return 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds toward negative infinity for negative years, so that yoe stays in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Does the inverse of DaysFromCivil. It finds the year within the era by removing the leap days of
// each 4, 100 and 400 years, then turns the March-based month back into a calendar month. January
// and February belong to the following year.
void CivilFromDays(int64_t z, int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

unsigned DaysInMonth(int64_t year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

CSystemTime::CSystemTime(int year, int month, int day, int hour, int minute, int second, int milliseconds)
    : wYear(static_cast<uint16_t>(year)), wMonth(static_cast<uint16_t>(month)), wDay(static_cast<uint16_t>(day)),
      wHour(static_cast<uint16_t>(hour)), wMinute(static_cast<uint16_t>(minute)),
      wSecond(static_cast<uint16_t>(second)), wMilliseconds(static_cast<uint16_t>(milliseconds)) {
    UpdateDayOfWeek();
}

void CSystemTime::UpdateDayOfWeek() {
    // When the month or day is out of range, the weekday keeps its previous value (0 right after
    // construction).
    if (wMonth >= 1 && wMonth <= 12 && wDay >= 1 && wDay <= 31) {
        const int64_t days = DaysFromCivil(wYear, wMonth, wDay);
        wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);
    }
}

// Unlike Compare, this also tests the day of week.
bool CSystemTime::IsNull() const {
    return wYear == 0 && wMonth == 0 && wDayOfWeek == 0 && wDay == 0 && wHour == 0 && wMinute == 0 &&
           wSecond == 0 && wMilliseconds == 0;
}

// Fields are compared from most to least significant, so valid times sort in time order.
int CSystemTime::Compare(const CSystemTime& o) const {
    const uint16_t a[] = {wYear, wMonth, wDay, wHour, wMinute, wSecond, wMilliseconds};
    const uint16_t b[] = {o.wYear, o.wMonth, o.wDay, o.wHour, o.wMinute, o.wSecond, o.wMilliseconds};
    for (int i = 0; i < 7; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

bool CSystemTime::IsValid() const { return fieldsInRange(*this, 1601, 30827); }

bool CSystemTime::SetOleDate(double date) {
    if (!std::isfinite(date) || date < kOleMin || date >= kOleMax) return false;
    // Negative dates count whole days backwards but the time of day forwards.
    const double whole = std::trunc(date);
    const double fraction = std::fabs(date - whole);
    int64_t days = static_cast<int64_t>(whole);
    // When the millisecond rounding lands on a whole second, the time is rounded again at second
    // resolution: 0.5 gives 43200000 ms either way.
    int64_t ms = std::llround(fraction * static_cast<double>(kMsPerDay));
    if (ms % 1000 == 0) {
        // No millisecond part: the whole-second conversion.
        ms = std::llround(fraction * static_cast<double>(kSecondsPerDay)) * 1000;
    }
    // A fraction just under 1 can round to a full day, which moves into the next day.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += 1;
    }
    CSystemTime t;
    setFromDayAndMs(t, days + kOleEpochDays, ms);
    if (t.wYear < 100 || t.wYear > 9999) return false;
    *this = t;
    return true;
}

bool CSystemTime::GetOleDate(double& date) const {
    if (!fieldsInRange(*this, 100, 9999)) return false;
    const int64_t days = DaysFromCivil(wYear, wMonth, wDay) - kOleEpochDays;
    // Milliseconds are left out of the fraction.
    const double time = (wHour * 3600.0 + wMinute * 60.0 + wSecond) / static_cast<double>(kSecondsPerDay);
    // A negative day subtracts the time, the reverse of SetOleDate: 1899-12-29 06:00 gives -1 -
    // 0.25 = -1.25.
    date = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
    return true;
}

bool CSystemTime::SetTimeT(std::time_t t) {
    std::tm tm{};
    // Uses the process's local time zone; this variant fills the caller's struct rather than a
    // shared one.
    if (!localtime_r(&t, &tm)) return false;
    if (tm.tm_year + 1900 < 1 || tm.tm_year + 1900 > 30827) return false;
    *this = CSystemTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
    return true;
}

bool CSystemTime::GetTimeT(std::time_t& t) const {
    if (wYear < 1900 || wMonth < 1 || wMonth > 12 || wDay < 1 || wDay > 31 || wHour > 23 || wMinute > 59 ||
        wSecond > 59)
        return false;
    std::tm tm{};
    tm.tm_year = wYear - 1900;
    tm.tm_mon = wMonth - 1;
    tm.tm_mday = wDay;
    tm.tm_hour = wHour;
    tm.tm_min = wMinute;
    tm.tm_sec = wSecond;
    // -1 lets mktime work out whether daylight saving applies.
    tm.tm_isdst = -1;
    const std::time_t r = std::mktime(&tm);
    if (r == static_cast<std::time_t>(-1)) return false;
    t = r;
    return true;
}

bool CSystemTime::SetFileTime(int64_t fileTime) {
    // Times before 1601 are rejected; the integer division drops ticks finer than a millisecond.
    if (fileTime < 0) return false;
    const int64_t totalMs = fileTime / kTicksPerMs;
    const int64_t days = totalMs / kMsPerDay;
    CSystemTime t;
    setFromDayAndMs(t, days + kFileEpochDays, totalMs % kMsPerDay);
    if (t.wYear > 30827) return false;
    *this = t;
    return true;
}

bool CSystemTime::GetFileTime(int64_t& fileTime) const {
    if (!IsValid()) return false;
    const int64_t days = DaysFromCivil(wYear, wMonth, wDay) - kFileEpochDays;
    // 1601-01-02 00:00:01.005 gives 86401005 ms, which is 864010050000 ticks.
    const int64_t ms = days * kMsPerDay + ((wHour * 60 + wMinute) * 60 + wSecond) * 1000LL + wMilliseconds;
    fileTime = ms * kTicksPerMs;
    return true;
}

int64_t CSystemTime::DiffMilliseconds(const CSystemTime& other) const {
    int64_t a, b;
    if (!GetFileTime(a) || !other.GetFileTime(b)) return 0;
    return (a - b) / kTicksPerMs;
}

int64_t CSystemTime::DiffSeconds(const CSystemTime& other) const {
    int64_t a, b;
    if (!GetFileTime(a) || !other.GetFileTime(b)) return 0;
    // Division truncates toward zero, so a difference of -1.5 s gives -1.
    return (a - b) / (kTicksPerMs * 1000);
}

bool CSystemTime::AddMilliseconds(int64_t ms) {
    int64_t ft;
    if (!GetFileTime(ft)) return false;
    // Keep well inside the 64-bit range before scaling.
    if (ms > INT64_C(1) << 50 || ms < -(INT64_C(1) << 50)) return false;
    return SetFileTime(ft + ms * kTicksPerMs);
}

bool CSystemTime::AddSeconds(int64_t s) {
    // The seconds bound keeps s * 1000 within the milliseconds bound that AddMilliseconds checks.
    if (s > INT64_C(1) << 40 || s < -(INT64_C(1) << 40)) return false;
    return AddMilliseconds(s * 1000);
}

std::string CSystemTime::Format() const {
    double ole;
    // Serves only as a range check (valid fields, years 100..9999); the date itself is not used.
    if (!GetOleDate(ole)) return "Invalid DateTime";
    std::tm tm{};
    tm.tm_year = wYear - 1900;
    tm.tm_mon = wMonth - 1;
    tm.tm_mday = wDay;
    tm.tm_hour = wHour;
    tm.tm_min = wMinute;
    tm.tm_sec = wSecond;
    // strftime may read the weekday and the day of the year, so both come from the day count;
    // January 1 gives a tm_yday of 0.
    tm.tm_wday = static_cast<int>(((DaysFromCivil(wYear, wMonth, wDay) % 7) + 7 + 4) % 7);
    tm.tm_yday = static_cast<int>(DaysFromCivil(wYear, wMonth, wDay) - DaysFromCivil(wYear, 1, 1));
    tm.tm_isdst = -1;
    char buf[128];
    const size_t n = std::strftime(buf, sizeof buf, "%x %H:%M:%S", &tm);
    if (n == 0) return "Invalid DateTime";
    char ms[16];
    // Pads to three digits: 5 ms becomes ".005".
    std::snprintf(ms, sizeof ms, ".%3.3d", static_cast<int>(wMilliseconds));
    return std::string(buf, n) + ms;
}

std::string CSystemTime::ToIso8601(bool withMilliseconds) const {
    // Accepts year 0, but FromIso8601 needs year 1 or later.
    if (!fieldsInRange(*this, 0, 9999)) return std::string();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", wYear, wMonth, wDay, wHour, wMinute, wSecond);
    std::string s(buf);
    if (withMilliseconds || wMilliseconds != 0) {
        std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(wMilliseconds));
        s += buf;
    }
    return s;
}

bool CSystemTime::FromIso8601(const std::string& text) {
    auto digits = [&](size_t pos, size_t n, int& out) {
        if (pos + n > text.size()) return false;
        int v = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = text[pos + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        return true;
    };
    int y, mo, d, h, mi, s, ms = 0;
    // Every field sits at a fixed position, and the date and time may be separated by 'T' or a
    // space.
    if (text.size() < 19 || !digits(0, 4, y) || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d) || (text[10] != 'T' && text[10] != ' ') || !digits(11, 2, h) || text[13] != ':' ||
        !digits(14, 2, mi) || text[16] != ':' || !digits(17, 2, s))
        return false;
    if (text.size() > 19) {
        // A text of exactly 20 characters gives n of 0 and is rejected.
        const size_t n = text.size() - 20;
        if (text[19] != '.' || n < 1 || n > 3 || !digits(20, n, ms)) return false;
        // Scales the fraction to milliseconds: ".5" gives 500 and ".05" gives 50.
        for (size_t i = n; i < 3; ++i) ms *= 10;
    }
    CSystemTime t(y, mo, d, h, mi, s, ms);
    // The fields are checked on a copy, so *this stays as it was on failure.
    if (!fieldsInRange(t, 1, 9999)) return false;
    *this = t;
    return true;
}

std::optional<CSystemTime> CSystemTime::ParseIso8601(const std::string& text) {
    CSystemTime t;
    if (!t.FromIso8601(text)) return std::nullopt;
    return t;
}

CSystemTime WholeSeconds(CSystemTime t) {
    t.wMilliseconds = 0;
    return t;
}

bool BeforeSpanStart(const CSystemTime& t, const CSystemTime& start) {
    // A start of 10:00:00.500 does not exclude 10:00:00.100, because both sides lose their
    // milliseconds.
    return !start.IsNull() && WholeSeconds(t) < WholeSeconds(start);
}

bool AfterSpanStop(const CSystemTime& t, const CSystemTime& stop) {
    return !stop.IsNull() && WholeSeconds(t) > WholeSeconds(stop);
}

bool WithinSpan(const CSystemTime& t, const CSystemTime& start, const CSystemTime& stop) {
    return !BeforeSpanStart(t, start) && !AfterSpanStop(t, stop);
}

int64_t SpanSeconds(const CSystemTime& start, const CSystemTime& stop) {
    return WholeSeconds(stop).DiffSeconds(WholeSeconds(start));
}

} // namespace files

#pragma once
// Calendar time with millisecond resolution. All fields zero is the null time.
// Conversions: OLE automation dates (days since 1899-12-30), time_t through the local
// calendar, and a 100-ns count since 1601-01-01 used for differences and additions.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace files {

class CSystemTime {
public:
    uint16_t wYear = 0;
    uint16_t wMonth = 0;      // 1..12
    uint16_t wDayOfWeek = 0;  // 0 = Sunday; never compared
    uint16_t wDay = 0;        // 1..31
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;

    CSystemTime() = default;
    // Fields as given; the day of week is derived when the date is valid.
    CSystemTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int milliseconds = 0);

    bool IsNull() const;
    void SetNull() { *this = CSystemTime(); }

    // Field-by-field comparison (year .. milliseconds, day of week ignored): -1, 0 or 1.
    int Compare(const CSystemTime& other) const;
    bool operator==(const CSystemTime& o) const { return Compare(o) == 0; }
    bool operator!=(const CSystemTime& o) const { return Compare(o) != 0; }
    bool operator<(const CSystemTime& o) const { return Compare(o) < 0; }
    bool operator<=(const CSystemTime& o) const { return Compare(o) <= 0; }
    bool operator>(const CSystemTime& o) const { return Compare(o) > 0; }
    bool operator>=(const CSystemTime& o) const { return Compare(o) >= 0; }

    // True when every field lies in its calendar range (year 1601..30827).
    bool IsValid() const;

    // OLE automation date. A fraction of a second that rounds to 1..999 ms is kept as
    // milliseconds; otherwise the date is rounded to whole seconds. False (unchanged)
    // outside the years 100..9999.
    bool SetOleDate(double date);
    // Whole seconds (milliseconds dropped). False for a time that does not convert back
    // to the same fields.
    bool GetOleDate(double& date) const;

    // Local calendar (localtime / mktime).
    bool SetTimeT(std::time_t t);
    bool GetTimeT(std::time_t& t) const;

    // 100-ns intervals since 1601-01-01 00:00:00.
    bool SetFileTime(int64_t fileTime);
    bool GetFileTime(int64_t& fileTime) const;

    // this - other, truncated; 0 when either time is not a valid calendar time.
    int64_t DiffMilliseconds(const CSystemTime& other) const;
    int64_t DiffSeconds(const CSystemTime& other) const;
    // False (unchanged) when the time or the result is not a valid calendar time.
    bool AddMilliseconds(int64_t ms);
    bool AddSeconds(int64_t s);

    // The locale's date ("%x"), " %H:%M:%S" and ".mmm"; "Invalid DateTime" when the time
    // cannot be converted.
    std::string Format() const;

    // "YYYY-MM-DDTHH:MM:SS" with ".mmm" appended when the milliseconds are not zero
    // (always with `withMilliseconds`). Empty for a time that is not valid.
    std::string ToIso8601(bool withMilliseconds = false) const;
    // Accepts "YYYY-MM-DDTHH:MM:SS" (or a space for the "T") with an optional fraction of
    // 1 to 3 digits. False (unchanged) on anything else.
    bool FromIso8601(const std::string& text);
    static std::optional<CSystemTime> ParseIso8601(const std::string& text);

private:
    void UpdateDayOfWeek();
};

// The time with its milliseconds dropped.
CSystemTime WholeSeconds(CSystemTime t);
// Time spans select records by whole seconds: a record stamped within the second of the span's
// start or stop belongs to it, whatever the milliseconds of either. A null bound is open.
bool WithinSpan(const CSystemTime& t, const CSystemTime& start, const CSystemTime& stop);
bool BeforeSpanStart(const CSystemTime& t, const CSystemTime& start);
bool AfterSpanStop(const CSystemTime& t, const CSystemTime& stop);
// Whole seconds from start to stop, both taken without their milliseconds.
int64_t SpanSeconds(const CSystemTime& start, const CSystemTime& stop);

// Civil-date arithmetic (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);
unsigned DaysInMonth(int64_t year, unsigned month);

} // namespace files

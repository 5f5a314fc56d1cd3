#pragma once
// Small appenders for the fixed-width text of the export files. They write into a caller's
// reused buffer, never allocate per value (beyond the buffer's own growth) and always use "."
// as decimal separator, whatever the run-time locale says.
#include <cstdint>
#include <string>
#include <string_view>

namespace files { class CSystemTime; }

namespace exporting {

// Line end of every export file line.
inline constexpr std::string_view kLineEnd = "\r\n";

// printf "%W.Pf": fixed notation with `precision` decimals, right-aligned in `width` characters.
void appendFixed(std::string& out, double value, int width, int precision);
// The whole part of a value read from a file, as a whole number ("1500" for 1500.9, "0" for
// -0.4); any magnitude, and "nan"/"inf" as to_chars writes them, instead of an undefined
// conversion to an integer type.
void appendWholePart(std::string& out, double value);
// printf "%W.Dd": at least `minDigits` digits (zero-padded), right-aligned in `width` characters.
void appendInt(std::string& out, long long value, int width = 0, int minDigits = 1);
// The low 8 bits of `code` as eight characters "1"/"0", most significant bit first.
void appendBits8(std::string& out, unsigned code);
inline void appendLineEnd(std::string& out) { out.append(kLineEnd); }
// Removes one trailing "\r\n" (or "\n") when present.
void stripLineEnd(std::string& out);

// Date and time text of the CSV "DateTime" column and of the sentences: the locale's date,
// a space and the locale's time representation (strftime "%x" and " %X"); "Invalid DateTime"
// for a time that is not a calendar time (such as the null time).
void appendDateTimeText(std::string& out, const files::CSystemTime& time);

} // namespace exporting

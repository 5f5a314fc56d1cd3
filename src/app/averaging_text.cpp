/*
 * Turns an averaging text into view-settings fields: the text is lower-cased and split at every
 * colon, the keyword and field count pick the mode, and each number is range-checked before
 * anything in `vs` is written.
 */
#include "app/averaging_text.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

namespace app {
namespace {

// The whole string must be a decimal number within lo..hi inclusive; empty text, a leading '+' or
// trailing characters give nullopt.
std::optional<long long> wholeNumber(const std::string& s, long long lo, long long hi) {
    long long v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (s.empty() || ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
    return v;
}

// Empty fields are kept, so "hms:1::0" yields four fields, and the empty one then fails its number
// check.
std::vector<std::string> fields(const std::string& s) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const size_t at = s.find(':', from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

} // namespace

bool ParseAveragingText(const std::string& text, CViewSettings& vs) {
    std::string l = text;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::vector<std::string> parts = fields(l);
    if (parts.size() == 1 && parts[0] == "hourly") {
        vs.averagingMode = CViewSettings::Hourly;
        return true;
    }
    if (parts.size() == 1 && parts[0] == "daily") {
        vs.averagingMode = CViewSettings::Daily;
        return true;
    }
    // "samples:0" is refused; the count runs from 1 to 1000000.
    if (parts.size() == 2 && parts[0] == "samples") {
        const auto n = wholeNumber(parts[1], 1, 1000000);
        if (!n) return false;
        vs.averagingMode = CViewSettings::AverageSamples;
        vs.samples = static_cast<int32_t>(*n);
        return true;
    }
    if (parts.size() == 4 && parts[0] == "hms") {
        // "HMS:1:30:0" sets hours 1, minutes 30, seconds 0; minutes or seconds above 59 fail.
        const auto h = wholeNumber(parts[1], 0, 100000), m = wholeNumber(parts[2], 0, 59),
                   s = wholeNumber(parts[3], 0, 59);
        if (!h || !m || !s) return false;
        vs.averagingMode = CViewSettings::AverageHms;
        vs.hours = static_cast<int32_t>(*h);
        vs.minutes = static_cast<int32_t>(*m);
        vs.seconds = static_cast<int32_t>(*s);
        return true;
    }
    return false;
}

} // namespace app

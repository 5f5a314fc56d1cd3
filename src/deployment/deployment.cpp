/*
 * Holds the metadata of one instrument deployment as a Record of checked values, keyed by a fixed
 * table of known keys, and stores it as a JSON sidecar file beside a data file, with per-user
 * defaults for the creator and publisher fields. Every value enters through Record::Set, which
 * checks UTF-8, trims, and converts the text by the key's kind into a text or a number. FromJson
 * and ApplyDefaults both go through Set, so values read from files meet the same checks as typed
 * ones. SidecarPath picks the file for a data file, LoadFile and SaveFile move a Record to and
 * from disk, and DisplayRows and RotateToTrueNorth use the stored values.
 */
#include "deployment/deployment.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace deployment {

namespace {

// The order of this table is the order in which ToJson, DisplayRows and the defaults code walk the
// keys; the kind picks the check in convert, and the group prefixes the labels in DisplayRows.
const std::vector<KeyInfo> kKeys = {
    {"station_id", KeyKind::Token, "Station id", "Station"},
    {"station_name", KeyKind::Text, "Station name", "Station"},
    {"latitude", KeyKind::Latitude, "Latitude", "Station"},
    {"longitude", KeyKind::Longitude, "Longitude", "Station"},
    {"water_depth", KeyKind::Depth, "Water depth (m)", "Station"},
    {"instrument_depth", KeyKind::Depth, "Instrument depth (m)", "Station"},
    {"height_above_bottom", KeyKind::Depth, "Height above the bottom (m)", "Station"},
    {"magnetic_declination", KeyKind::Declination, "Magnetic declination (deg, east +)", "Station"},
    {"platform", KeyKind::Platform, "Platform kind", "Platform"},
    {"platform_name", KeyKind::Text, "Platform name", "Platform"},
    {"creator_name", KeyKind::Text, "Name", "Creator"},
    {"creator_institution", KeyKind::Text, "Institution", "Creator"},
    {"creator_email", KeyKind::Email, "Email", "Creator"},
    {"creator_url", KeyKind::Url, "URL", "Creator"},
    {"creator_country", KeyKind::Text, "Country", "Creator"},
    {"creator_sector", KeyKind::Sector, "Sector", "Creator"},
    {"publisher_name", KeyKind::Text, "Name", "Publisher"},
    {"publisher_institution", KeyKind::Text, "Institution", "Publisher"},
    {"publisher_email", KeyKind::Email, "Email", "Publisher"},
    {"publisher_url", KeyKind::Url, "URL", "Publisher"},
    {"publisher_country", KeyKind::Text, "Country", "Publisher"},
    {"publisher_sector", KeyKind::Sector, "Sector", "Publisher"},
    {"license", KeyKind::Text, "Licence", "Data set"},
    {"naming_authority", KeyKind::NamingAuthority, "Naming authority", "Data set"},
    {"id", KeyKind::Token, "Data set id", "Data set"},
    {"infoUrl", KeyKind::Url, "Information URL", "Data set"},
    {"project", KeyKind::Text, "Project", "Data set"},
    {"keywords", KeyKind::Text, "Keywords", "Data set"},
    {"comment", KeyKind::Text, "Comment", "Data set"},
};

// The file's own marker: written, accepted, never a deployment value.
constexpr const char* kFormatKey = "format";
// A file that sets this key to any other value, or to something that is not a text, is refused
// whole by FromJson.
constexpr const char* kFormatValue = "tidalis-deployment-1";

// The sectors the IOOS compliance checker accepts for creator_sector.
const std::vector<std::string> kSectors = {"academic",     "gov_federal", "gov_state", "gov_municipal", "industry",
                                           "nonprofit",    "tribal",      "other",     "unknown"};
// convert does not check against this list: a Platform value only has to be free of blanks.
const std::vector<std::string> kPlatforms = {"mooring", "bottom_mount", "fixed", "buoy", "ship", "surface_float",
                                             "subsurface_float", "glider"};

// Strips leading and trailing characters for which isspace holds; an input made only of blanks
// gives an empty string.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF): the only text
// a JSON file and a NetCDF attribute can hold.
bool isUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t more = 0;
        unsigned lo = 0x80, hi = 0xBF;  // range of the first continuation byte
        // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes 80 to BF, fall through to
        // the last else and fail.
        if (c < 0x80) more = 0;
        else if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // E0 must be followed by A0 to BF, or the code point would fit in two bytes; ED allows
            // only 80 to 9F, which keeps out the surrogates.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // F0 needs 90 or more to rule out overlong four-byte forms, and F4 with at most 8F
            // keeps the code point at or below U+10FFFF.
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else return false;
        // Counts the bytes left after the lead byte: with size 3 and a three-byte lead at index 1,
        // 1 byte is left, fewer than the 2 needed.
        if (more > s.size() - 1 - i) return false;  // cut short
        for (std::size_t k = 1; k <= more; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return false;
        }
        i += more + 1;
    }
    return true;
}

// Any character for which isspace holds counts as a blank, tabs and line breaks included.
bool hasBlank(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// A number spelled with nothing else around it.
std::optional<double> parseNumber(const std::string& s) {
    // With an empty string, end would equal begin + size after reading nothing, and 0 would be
    // accepted.
    if (s.empty()) return std::nullopt;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // The whole string must be consumed, so "5 m" fails; ERANGE refuses an overflow such as
    // "1e999".
    if (end != begin + s.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    // strtod also reads "0x1p3" and "inf"; only plain decimals here.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E')
            return std::nullopt;
    // Blanks are not in the allowed set, so " 5" is refused even though strtod would skip the
    // leading space.
    return v;
}

// Host name of at least two labels of letters, digits and hyphens.
bool validHost(const std::string& host) {
    // A host without a dot, such as "localhost", or with a dot at either end, is refused before
    // the labels are split.
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.find('.') == std::string::npos) return false;
    std::string label;
    std::istringstream in(host);
    while (std::getline(in, label, '.')) {
        // An empty label comes from ".." in the middle; a hyphen may not start or end a label, so
        // "-a.org" fails.
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    return true;
}

bool validEmail(const std::string& s) {
    const size_t at = s.find('@');
    // Needs exactly one '@', something before it and no blanks anywhere; apart from that the part
    // before '@' is not checked, and only the part after it must be a host.
    if (at == std::string::npos || at == 0 || s.find('@', at + 1) != std::string::npos || hasBlank(s)) return false;
    return validHost(s.substr(at + 1));
}

bool validUrl(const std::string& s) {
    if (hasBlank(s)) return false;
    size_t start;
    if (s.rfind("https://", 0) == 0) start = 8;
    else if (s.rfind("http://", 0) == 0) start = 7;
    else return false;
    size_t end = s.find_first_of("/?#:", start);
    return validHost(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string formatNumber(double v) {
    char buf[32];
    // %.10g drops trailing zeros: 18.5 prints as "18.5" and 11000 as "11000".
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    // Puts ", " between words: {"a", "b"} gives "a, b".
    for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
    return out;
}

// Checks and converts the text of a known key; "" or the reason (without the key).
std::string convert(const KeyInfo& k, const std::string& text, Record::Value& out) {
    std::string error;
    switch (k.kind) {
    // Text is stored with its surrounding blanks, because Set does not trim this kind.
    case KeyKind::Text: out = text; return "";
    case KeyKind::Token:
    // A Platform value is stored like a token and not matched against kPlatforms.
    case KeyKind::Platform:
        if (hasBlank(text)) return "\"" + text + "\" must not contain blanks";
        out = text;
        return "";
    case KeyKind::Email:
        if (!validEmail(text)) return "\"" + text + "\" is not an email address (name@host.domain)";
        out = text;
        return "";
    case KeyKind::Url:
        if (!validUrl(text)) return "\"" + text + "\" is not a web address (http:// or https:// and a host name)";
        out = text;
        return "";
    case KeyKind::Sector:
        if (std::find(kSectors.begin(), kSectors.end(), text) == kSectors.end())
            return "\"" + text + "\" is not one of " + joined(kSectors);
        out = text;
        return "";
    case KeyKind::NamingAuthority:
        if (hasBlank(text) || (!validUrl(text) && !validHost(text)))
            return "\"" + text + "\" is neither a reverse-DNS name (org.example) nor a web address";
        out = text;
        return "";
    case KeyKind::Latitude:
    case KeyKind::Longitude: {
        // ParseAngle fills error with a message that already quotes the input.
        const auto v = ParseAngle(text, k.kind == KeyKind::Latitude, error);
        if (!v) return error;
        out = *v;
        return "";
    }
    case KeyKind::Depth: {
        const auto v = parseNumber(text);
        if (!v) return "\"" + text + "\" is not a number of metres";
        // The range is checked after parsing, so "-1" gives "-1 m is outside 0 to 11000 m".
        if (*v < 0 || *v > 11000) return formatNumber(*v) + " m is outside 0 to 11000 m";
        out = *v;
        return "";
    }
    case KeyKind::Declination: {
        const auto v = parseNumber(text);
        if (!v) return "\"" + text + "\" is not a number of degrees";
        if (*v < -180 || *v > 180) return formatNumber(*v) + " degrees is outside -180 to 180";
        out = *v;
        return "";
    }
    }
    // Reached only when kind holds a value that none of the cases above names.
    return "unknown kind";
}

// Text for an errno value, taken from the operating system's messages.
std::string errnoText(int err) { return std::system_category().message(err); }

} // namespace

const std::vector<KeyInfo>& Keys() { return kKeys; }

// Linear search over the table; the pointer stays valid because kKeys lives for the whole program.
const KeyInfo* FindKey(const std::string& key) {
    for (const auto& k : kKeys)
        if (key == k.key) return &k;
    return nullptr;
}

// Decided by prefix alone, so every creator_ and publisher_ key counts, sector and country
// included.
bool IsPeopleKey(const std::string& key) { return key.rfind("creator_", 0) == 0 || key.rfind("publisher_", 0) == 0; }

const std::vector<std::string>& SectorVocabulary() { return kSectors; }
const std::vector<std::string>& PlatformVocabulary() { return kPlatforms; }

std::optional<double> ParseAngle(const std::string& input, bool latitude, std::string& error) {
    const double limit = latitude ? 90.0 : 180.0;
    const char positive = latitude ? 'N' : 'E', negative = latitude ? 'S' : 'W';
    const char* expected = latitude ? "N or S" : "E or W";
    // Degree and minute signs become blanks.
    std::string s;
    for (size_t i = 0; i < input.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        if (input.compare(i, 2, "\xC2\xB0") == 0) { s += ' '; ++i; continue; }        // °
        if (input.compare(i, 3, "\xE2\x80\xB2") == 0) { s += ' '; i += 2; continue; }  // ′
        // An apostrophe is blanked as well, so "151°12.918'E" becomes "151 12.918 E".
        s += c == '\'' ? ' ' : static_cast<char>(c);
    }
    s = trim(s);
    int hemisphere = 0;
    // The letter is upper-cased first, so 's' counts as south; any other letter gives 0, and the
    // callers report that as an error.
    const auto letter = [&](char c) -> int {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u == positive) return 1;
        if (u == negative) return -1;
        return 0;
    };
    const auto isLetter = [&s](size_t i) { return i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])); };
    // A hemisphere is a single letter at either end ("fifty" is no angle with a hemisphere).
    if (!s.empty() && isLetter(s.size() - 1) && (s.size() == 1 || !isLetter(s.size() - 2))) {
        // The trailing letter is tried first: "33 51.408 S" gives hemisphere -1 and leaves "33
        // 51.408".
        hemisphere = letter(s.back());
        if (!hemisphere) {
            error = "\"" + input + "\": the hemisphere must be " + expected;
            return std::nullopt;
        }
        s = trim(s.substr(0, s.size() - 1));
    } else if (!s.empty() && isLetter(0) && !isLetter(1)) {
        // Reached only when no single trailing letter was found, so in "N 33 S" the S is taken and
        // the N stays in the text and fails as a number.
        hemisphere = letter(s.front());
        if (!hemisphere) {
            error = "\"" + input + "\": the hemisphere must be " + expected;
            return std::nullopt;
        }
        s = trim(s.substr(1));
    }
    std::istringstream in(s);
    std::vector<std::string> parts;
    // Splits on blanks: one part means decimal degrees, two mean degrees and minutes.
    for (std::string p; in >> p;) parts.push_back(p);
    const std::string form = latitude ? "degrees (-33.8568) or degrees and minutes (33 51.408 S)"
                                      : "degrees (151.2153) or degrees and minutes (151 12.918 E)";
    if (parts.empty() || parts.size() > 2) {
        error = "\"" + input + "\" is not an angle in " + form;
        return std::nullopt;
    }
    const auto deg = parseNumber(parts[0]);
    // With no minutes they count as 0, so the sum below is just the degrees.
    std::optional<double> min = parts.size() == 2 ? parseNumber(parts[1]) : std::optional<double>(0.0);
    if (!deg || !min) {
        error = "\"" + input + "\" is not an angle in " + form;
        return std::nullopt;
    }
    // The sign is read from the text, not from the value, so "-0 30" still counts as negative:
    // fabs(-0) + 30/60 = 0.5, negated to -0.5.
    const bool negativeDegrees = parts[0][0] == '-';
    if (hemisphere && negativeDegrees) {
        error = "\"" + input + "\": give the hemisphere either as a sign or as a letter";
        return std::nullopt;
    }
    if (parts.size() == 2) {
        // A sign on the minutes is refused even when the value is in range, so "33 +5" fails.
        if (*min < 0 || *min >= 60 || parts[1][0] == '-' || parts[1][0] == '+') {
            error = "\"" + input + "\": the minutes must lie from 0 to under 60";
            return std::nullopt;
        }
        // So "33.5 10" fails while "33 10" gives 33.1667.
        if (*deg != std::trunc(*deg)) {
            error = "\"" + input + "\": with minutes, the degrees must be whole";
            return std::nullopt;
        }
    }
    // For "33 51.408 S": 33 + 51.408 / 60 = 33.8568, which the hemisphere turns into -33.8568.
    double v = std::fabs(*deg) + *min / 60.0;
    if (negativeDegrees || hemisphere < 0) v = -v;
    // The bound applies to the combined value, so "90 30 N" (90.5) fails as a latitude while "90
    // N" passes.
    if (v < -limit || v > limit) {
        error = "\"" + input + "\" is outside -" + formatNumber(limit) + " to " + formatNumber(limit) + " degrees";
        return std::nullopt;
    }
    return v;
}

std::string FormatDegreesMinutes(double degrees, bool latitude) {
    const char hemisphere = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
    const double a = std::fabs(degrees);
    int d = static_cast<int>(a);
    // Minutes are rounded to three decimals: 0.8568 degrees gives round(51408) / 1000 = 51.408.
    double m = std::round((a - d) * 60.0 * 1000.0) / 1000.0;
    // Rounding can reach 60, as with 10.99999999 degrees; the minute then carries, and the result
    // shows 11 degrees and 0.000 minutes.
    if (m >= 60.0) {
        ++d;
        m = 0.0;
    }
    char buf[48];
    // Minutes are padded with zeros to six characters, so 5 minutes prints as 05.000; the
    // hemisphere letter replaces the sign, and 0 counts as N or E.
    std::snprintf(buf, sizeof buf, "%d\xC2\xB0 %06.3f' %c", d, m, hemisphere);
    return buf;
}

std::string Record::Set(const std::string& key, const std::string& rawText) {
    const KeyInfo* k = FindKey(key);
    if (!k) return key + ": not a deployment key";
    if (!isUtf8(rawText)) return key + ": the text is not valid UTF-8";
    // Only Text keeps its surrounding blanks; every other kind is trimmed before the check, so "
    // 12 " is stored as 12.
    const std::string text = k->kind == KeyKind::Text ? rawText : trim(rawText);
    // An empty value, or one made only of blanks, clears the key instead of failing, and this
    // holds for Text as well.
    if (trim(text).empty()) {
        values_.erase(key);
        return "";
    }
    Value v;
    const std::string error = convert(*k, text, v);
    // On failure the return comes before the store, so any earlier value of the key stays as it
    // was.
    if (!error.empty()) return key + ": " + error;
    values_[key] = std::move(v);
    return "";
}

void Record::Remove(const std::string& key) { values_.erase(key); }

// Gives nothing when the key is unset or holds a number, so reading a latitude through Text
// returns nothing.
std::optional<std::string> Record::Text(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

// Gives nothing for unset keys and for kinds stored as text; depths, declination and angles are
// stored as numbers.
std::optional<double> Record::Number(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<double>(it->second)) return std::nullopt;
    return std::get<double>(it->second);
}

// Texts come back as stored and numbers through formatNumber, so 18.5 shows as "18.5"; an unset
// key gives "".
std::string Record::Display(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return "";
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return formatNumber(std::get<double>(it->second));
}

// Returns only the first problem found; each rule applies only when both of its values are set, so
// missing values never fail here.
std::string Record::CheckConsistency() const {
    const auto water = Number("water_depth");
    const auto depth = Number("instrument_depth");
    const auto hab = Number("height_above_bottom");
    if (depth && hab) return "instrument_depth, height_above_bottom: give one of them, not both";
    if (water && depth && *depth > *water)
        return "instrument_depth: " + formatNumber(*depth) + " m lies below the water depth of " +
               formatNumber(*water) + " m";
    if (water && hab && *hab > *water)
        return "height_above_bottom: " + formatNumber(*hab) + " m is more than the water depth of " +
               formatNumber(*water) + " m";
    return "";
}

// A stated instrument depth is used first; otherwise it is derived: a water depth of 20 m and a
// height above the bottom of 1.5 m give 18.5 m.
std::optional<double> Record::InstrumentDepth() const {
    if (const auto d = Number("instrument_depth")) return d;
    const auto water = Number("water_depth");
    const auto hab = Number("height_above_bottom");
    if (water && hab) return *water - *hab;
    return std::nullopt;
}

nlohmann::json Record::ToJson() const {
    nlohmann::json j = nlohmann::json::object();
    j[kFormatKey] = kFormatValue;
    for (const auto& k : kKeys) {
        const auto it = values_.find(k.key);
        if (it == values_.end()) continue;
        if (const auto* s = std::get_if<std::string>(&it->second)) j[k.key] = *s;
        else j[k.key] = std::get<double>(it->second);
    }
    // Keys that FromJson did not know are written back unchanged, so values other tools put in the
    // file survive a load and a save; they cannot overwrite known keys, whose values FromJson
    // keeps in values_ instead.
    for (const auto& [key, value] : unknown_) j[key] = value;
    return j;
}

std::string Record::FromJson(const nlohmann::json& j, Record& out) {
    if (!j.is_object()) return "the file is not a JSON object";
    // Values collect in a fresh Record and reach out only after every key and the consistency
    // check pass, so on any error out keeps its old contents.
    Record r;
    for (const auto& [key, value] : j.items()) {
        if (key == kFormatKey) {
            if (!value.is_string() || value.get<std::string>() != kFormatValue)
                return std::string(kFormatKey) + ": \"" + value.dump() + "\" is not " + kFormatValue;
            continue;
        }
        const KeyInfo* k = FindKey(key);
        if (!k) {
            // An unknown key is kept as raw JSON, without any check.
            r.unknown_[key] = value;
            continue;
        }
        std::string text;
        if (value.is_string()) text = value.get<std::string>();
        else if (value.is_number()) {
            // Every digit, so that a number reads back as the same number.
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", value.get<double>());
            text = buf;
        }
        else if (value.is_null()) continue;
        else return key + ": " + value.dump() + " is neither a text nor a number";
        // Numbers take the same text path as typed input, so a latitude of -33.8568 goes through
        // ParseAngle and its range check again; a null value skips the key.
        const std::string error = r.Set(key, text);
        if (!error.empty()) return error;
    }
    const std::string consistency = r.CheckConsistency();
    if (!consistency.empty()) return consistency;
    out = std::move(r);
    return "";
}

std::vector<std::string> Record::MissingForIoos() const {
    static const char* kRequired[] = {"creator_country",  "creator_email",    "creator_institution", "creator_sector",
                                      "creator_url",      "publisher_country", "publisher_email",
                                      "publisher_institution", "publisher_url", "platform", "platform_name",
                                      "id",               "naming_authority", "infoUrl",             "license",
                                      "latitude",         "longitude"};
    // Only presence is tested: a key counts once it holds any checked value.
    std::vector<std::string> missing;
    for (const char* key : kRequired)
        if (!Has(key)) missing.push_back(key);
    return missing;
}

std::filesystem::path SidecarPath(const std::filesystem::path& dataFile) {
    namespace fs = std::filesystem;
    const fs::path folder = dataFile.parent_path();
    std::string stem = dataFile.stem().string();
    std::string ext = dataFile.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto sidecar = [&folder](const std::string& s) { return folder / (s + ".deployment.json"); };
    // A file with the .kelpa extension (in any case), or a stem too short to hold "<x>_XY", uses
    // its own stem: "demo.kelpa" maps to "demo.deployment.json".
    if (ext == ".kelpa" || stem.size() < 4 || stem[stem.size() - 3] != '_') return sidecar(stem);
    // A plan or processed file: "<raw stem>[segment]_XY".
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[stem.size() - 2])));
    const char plan = static_cast<char>(std::toupper(static_cast<unsigned char>(stem.back())));
    if ((kind != 'A' && kind != 'B' && kind != 'I') || (plan != '0' && plan != '1' && plan != 'A'))
        return sidecar(stem);
    const std::string raw = stem.substr(0, stem.size() - 3);
    std::error_code ec;
    // "demo_A0.csv" uses "demo.deployment.json" when that file or "demo.kelpa" exists in the same
    // folder; an error from exists counts as absent.
    if (fs::exists(sidecar(raw), ec) || fs::exists(folder / (raw + ".kelpa"), ec)) return sidecar(raw);
    // A later segment ("demo2_A0") of "demo.kelpa".
    size_t digits = raw.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(raw[digits - 1]))) --digits;
    // digits is where the trailing digits start: "demo2" gives 4, so "demo" is tried; a name with
    // no trailing digits, or made only of digits, is skipped.
    if (digits > 0 && digits < raw.size()) {
        const std::string first = raw.substr(0, digits);
        if (fs::exists(sidecar(first), ec) || fs::exists(folder / (first + ".kelpa"), ec)) return sidecar(first);
    }
    // When nothing is found, the stem without its suffix is used, so a new sidecar for "demo2_A0"
    // is named "demo2.deployment.json".
    return sidecar(raw);
}

std::string LoadFile(const std::filesystem::path& path, Record& out) {
    std::error_code ec;
    // A missing file is not an error: out becomes an empty Record. When exists itself fails, ec is
    // set and the file is treated as missing.
    if (!std::filesystem::exists(path, ec)) {
        out = Record();
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return path.string() + ": " + errnoText(errno);
    nlohmann::json j;
    try {
        // A parse error is caught and reported with the path, and so is an error from FromJson.
        j = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        return path.string() + ": not a JSON file (" + e.what() + ")";
    }
    const std::string error = Record::FromJson(j, out);
    return error.empty() ? "" : path.string() + ": " + error;
}

std::string SaveFile(const std::filesystem::path& path, const Record& record) {
    // Written with a two-space indent and a final newline.
    const std::string text = record.ToJson().dump(2) + "\n";
    std::filesystem::path temp = path;
    // The temporary name carries the process id, so two processes saving the same path never write
    // into one temporary file.
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) return path.string() + ": " + errnoText(errno);
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // errno is saved right after each step, because the calls that follow may overwrite it.
        const int writeErr = errno;
        // fflush hands the buffer to the file and fsync pushes it to disk before the rename, so
        // the renamed file holds the full text.
        const bool synced = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
        const int syncErr = errno;
        if (std::fclose(f) != 0 || !written || !synced) {
            std::remove(temp.c_str());
            return path.string() + ": " + errnoText(!written ? writeErr : syncErr);
        }
    }
    // rename replaces path in one step, so a reader sees either the old file or the complete new
    // one; if the rename fails, the temporary file is removed.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        std::remove(temp.c_str());
        return path.string() + ": " + errnoText(err);
    }
    return "";
}

std::filesystem::path DefaultsPath() {
    // Uses XDG_CONFIG_HOME when it is set and not empty, else $HOME/.config, else a .config folder
    // relative to the working directory.
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::filesystem::path(h) / ".config";
    else base = ".config";
    return base / "Quillmere" / "TidalisViewer-deployment.json";
}

std::string ApplyDefaults(Record& record) {
    Record defaults;
    // A missing defaults file loads as empty and fills nothing, while a damaged one stops here
    // with its error.
    const std::string error = LoadFile(DefaultsPath(), defaults);
    if (!error.empty()) return error;
    for (const auto& k : kKeys) {
        if (!IsPeopleKey(k.key) || record.Has(k.key) || !defaults.Has(k.key)) continue;
        // Only people keys the record lacks are filled; each value passes through Set again as its
        // display text.
        record.Set(k.key, defaults.Display(k.key));
    }
    return "";
}

std::string SaveDefaults(const Record& record) {
    const std::filesystem::path path = DefaultsPath();
    Record defaults;
    // A damaged defaults file is replaced rather than kept in the way.
    LoadFile(path, defaults);
    bool changed = false;
    for (const auto& k : kKeys) {
        // Copies only people keys that the record sets and whose value differs from the stored
        // default; keys the record leaves unset keep their defaults.
        if (!IsPeopleKey(k.key) || !record.Has(k.key) || defaults.Display(k.key) == record.Display(k.key)) continue;
        defaults.Set(k.key, record.Display(k.key));
        changed = true;
    }
    // If nothing changed, no folder is created and no file is written.
    if (!changed) return "";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return path.parent_path().string() + ": " + ec.message();
    return SaveFile(path, defaults);
}

std::vector<std::pair<std::string, std::string>> DisplayRows(const Record& record) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& k : kKeys) {
        if (!record.Has(k.key)) continue;
        std::string label = k.label;
        const std::string group = k.group;
        if (group == "Creator" || group == "Publisher") {
            // "Creator email", "Publisher URL".
            if (label != "URL") label[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[0])));
            label = group + " " + label;
        }
        std::string value = record.Display(k.key);
        if (k.kind == KeyKind::Latitude || k.kind == KeyKind::Longitude) {
            char buf[32];
            // Angles show as degrees with six decimals followed by the degrees-and-minutes form in
            // parentheses; -33.8568 starts "-33.856800".
            std::snprintf(buf, sizeof buf, "%.6f", *record.Number(k.key));
            value = std::string(buf) + " (" + FormatDegreesMinutes(*record.Number(k.key), k.kind == KeyKind::Latitude) + ")";
        }
        // Line breaks in free text become blanks, so each row stays on one line.
        std::replace(value.begin(), value.end(), '\n', ' ');
        std::replace(value.begin(), value.end(), '\r', ' ');
        rows.emplace_back(label, value);
    }
    return rows;
}

// Rotates east and north by the declination and adds it to the direction: with a declination of
// 10, east 0 and north 1 become east 0.174 and north 0.985. The components are rotated only when
// neither one equals missing.
void RotateToTrueNorth(float& east, float& north, float& direction, double declination, float missing) {
    const double r = declination * M_PI / 180.0;
    if (east != missing && north != missing) {
        const double e = east, n = north;
        east = static_cast<float>(e * std::cos(r) + n * std::sin(r));
        north = static_cast<float>(n * std::cos(r) - e * std::sin(r));
    }
    if (direction != missing) {
        // The direction is wrapped into 0 to under 360: 355 + 10 gives 5, and 5 - 10 gives -5,
        // which becomes 355.
        double d = std::fmod(direction + declination, 360.0);
        if (d < 0) d += 360.0;
        direction = static_cast<float>(d);
    }
}

} // namespace deployment

/*
 * Implements the window-free export-dialog logic: it builds selection words from the check-box
 * choices and turns them back, parses the command-line file list, compares times with a
 * half-second tolerance and checks time windows, and builds output paths and the list of view
 * files. Every time comparison goes through the local difference helper, so a time that is not a
 * valid calendar time makes each comparison pass or return false instead of failing. The two
 * view-file tables are built once on first use and shared, and ExistingViewFiles filters them in
 * table order. CheckTimeWindow is the one function that talks to the user, through the prompter.
 */
#include "export/export_selection.h"

#include <cstdlib>
#include <system_error>

#include "platform/prompter.h"

namespace exporting {

namespace {

// Comparisons use a strict ">", so a difference of exactly 500 ms still counts as equal.
constexpr int64_t kHalfSecondMs = 500;

// Milliseconds a - b, or nullopt when either time is not a calendar time.
std::optional<int64_t> difference(const files::CSystemTime& a, const files::CSystemTime& b) {
    if (!a.IsValid() || !b.IsValid()) return std::nullopt;
    return a.DiffMilliseconds(b);
}

// Builds 17 rows in this order: header, .dat, .csv, .sen, then v1..v4, a1..a4, c1..c4, then .nmea.
// Processed rows put "_p" before each suffix; the header alone instead switches from .hdr to .whr.
std::vector<ViewFileRow> makeRows(bool processed) {
    const std::string p = processed ? "_p" : "";
    std::vector<ViewFileRow> rows;
    rows.push_back(processed ? ViewFileRow{"Header (.whr)", ".whr"} : ViewFileRow{"Header (.hdr)", ".hdr"});
    rows.push_back({"Velocity (.dat)", p + ".dat"});
    rows.push_back({"Profile (.csv)", p + ".csv"});
    rows.push_back({"Sensor (.sen)", p + ".sen"});
    for (const char* kind : {"Velocity", "Amplitude", "Correlation"}) {
        // Takes the extension letter from the kind's first character, so "Amplitude" with b = 3
        // gives ".a3", and "_p.a3" when processed.
        const char letter = kind[0] == 'V' ? 'v' : kind[0] == 'A' ? 'a' : 'c';
        for (int b = 1; b <= 4; ++b) {
            const std::string ext = std::string(".") + letter + static_cast<char>('0' + b);
            rows.push_back({std::string(kind) + " (" + ext + ")", p + ext});
        }
    }
    rows.push_back({"NMEA (.nmea)", p + ".nmea"});
    return rows;
}

} // namespace

// Each box sets its own bit and no two boxes share one, so ChoicesFromSelection(word, false) gives
// back the same boxes.
uint32_t RawSelectionWord(const ExportFileChoices& c) {
    uint32_t w = 0;
    if (c.header) w |= selection::kHeader;
    if (c.velocity) w |= selection::kVelocity;
    if (c.amplitude) w |= selection::kAmplitude;
    if (c.sensors) w |= selection::kSensors;
    if (c.diagnostics) w |= selection::kDiagnostics;
    if (c.range) w |= selection::kRange;
    if (c.wave) w |= selection::kWave;
    if (c.correlation) w |= selection::kCorrelation;
    if (c.profile) w |= selection::kProfile;
    if (c.csv) w |= selection::kCsv;
    if (c.nmea) w |= selection::kNmea;
    return w;
}

uint32_t ProcessedSelectionWord(const ExportFileChoices& c) {
    uint32_t w = 0;
    // The header box sets both header bits, and the diagnostics, range and wave boxes are ignored
    // even when set.
    if (c.header) w |= selection::kHeader | selection::kProcessedHeader;
    if (c.velocity) w |= selection::kVelocity;
    if (c.amplitude) w |= selection::kAmplitude;
    if (c.sensors) w |= selection::kSensors;
    if (c.correlation) w |= selection::kCorrelation;
    if (c.profile) w |= selection::kProfile;
    if (c.csv) w |= selection::kCsv;
    if (c.nmea) w |= selection::kNmea;
    return w;
}

ExportFileChoices ChoicesFromSelection(uint32_t w, bool processed) {
    ExportFileChoices c;
    // The processed dialog checks the header box when either header bit is set; the raw dialog
    // looks only at kHeader.
    c.header = processed ? (w & (selection::kHeader | selection::kProcessedHeader)) != 0 : (w & selection::kHeader) != 0;
    c.velocity = w & selection::kVelocity;
    c.amplitude = w & selection::kAmplitude;
    c.correlation = w & selection::kCorrelation;
    c.sensors = w & selection::kSensors;
    c.profile = w & selection::kProfile;
    c.csv = w & selection::kCsv;
    c.nmea = w & selection::kNmea;
    // For the processed dialog, diagnostics, range and wave stay false whatever the word holds.
    if (!processed) {
        c.diagnostics = w & selection::kDiagnostics;
        c.range = w & selection::kRange;
        c.wave = w & selection::kWave;
    }
    return c;
}

// Clears the boxes whatever their state; the function takes no data, so deciding whether the data
// are KELPA is up to the caller.
void ApplyKelpaRestrictions(ExportFileChoices& c) {
    c.diagnostics = false;
    c.range = false;
    c.wave = false;
}

// Splits on commas, trims spaces at both ends and matches names exactly, so case matters. Empty
// items are skipped. The "<=" bound lets the text after the last comma be read: "v, a," gives
// velocity and amplitude, then an empty final item at start 5, and start 6 ends the loop. An empty
// list succeeds with no box set. `out` is written only on success.
bool ParseFileList(std::string_view list, ExportFileChoices& out, std::string& bad) {
    ExportFileChoices c;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view name = list.substr(start, end - start);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name == "hdr") c.header = true;
        else if (name == "v") c.velocity = true;
        else if (name == "a") c.amplitude = true;
        else if (name == "c") c.correlation = true;
        else if (name == "sen") c.sensors = true;
        else if (name == "dat") c.profile = true;
        else if (name == "csv") c.csv = true;
        else if (name == "nmea") c.nmea = true;
        else if (!name.empty()) {
            bad = std::string(name);
            return false;
        }
        start = end + 1;
    }
    out = c;
    return true;
}

bool TimeEarlier(const files::CSystemTime& a, const files::CSystemTime& b) {
    // a is earlier when b - a exceeds 500 ms: with a at 10:00:00.000, b at 10:00:00.600 gives true
    // and b at 10:00:00.400 gives false.
    const auto d = difference(b, a);
    return d && *d > kHalfSecondMs;
}

bool TimeLater(const files::CSystemTime& a, const files::CSystemTime& b) {
    const auto d = difference(a, b);
    return d && *d > kHalfSecondMs;
}

bool TimeFieldEnabled(const files::CSystemTime& t) {
    // Built once. A time is disabled only when it is valid and lies within 500 ms of this time
    // zero, both ends included. A time that is not valid counts as enabled.
    static const files::CSystemTime zero(1899, 12, 30);
    const auto d = difference(t, zero);
    return !(d && std::llabs(*d) <= kHalfSecondMs);
}

bool IsValidTimeWindow(const files::CSystemTime& from, const files::CSystemTime& to,
                       const files::CSystemTime& limitFrom, const files::CSystemTime& limitTo) {
    // From must be earlier than To; when that comparison cannot be made it passes.
    const auto span = difference(to, from);
    // Rejects a From that is equal to To or after it: From 10:00:00.0 with To 10:00:00.4 gives a
    // 400 ms span, so the window is invalid.
    if (span && *span <= kHalfSecondMs) return false;
    // The limits are record times: any time within their second lies on them.
    if (TimeEarlier(from, files::WholeSeconds(limitFrom))) return false;
    if (TimeLater(files::WholeSeconds(to), files::WholeSeconds(limitTo))) return false;
    return true;
}

bool CheckTimeWindow(files::CSystemTime& from, files::CSystemTime& to, const files::CSystemTime& limitFrom,
                     const files::CSystemTime& limitTo) {
    if (IsValidTimeWindow(from, to, limitFrom, limitTo)) return true;
    platform::prompter().message(std::string(kInvalidTimeSpanText), platform::MessageIcon::Error);
    // Both fields go back to the limits even when only one bound was wrong.
    from = limitFrom;
    to = limitTo;
    return false;
}

bool EffectiveRawPings(bool rawPings, char configMarker) { return rawPings || configMarker == 'A'; }

std::string OutputBase(const std::filesystem::path& destination, const std::filesystem::path& dataFile) {
    std::string base = destination.string();
    // Adds '/' unless the folder already ends in the platform's preferred separator. An empty
    // destination adds nothing, so "" with "run1.bin" gives "run1".
    if (!base.empty() && base.back() != std::filesystem::path::preferred_separator) base.push_back('/');
    base += dataFile.stem().string();
    return base;
}

std::filesystem::path DestinationFolderOf(const std::filesystem::path& dataFile) {
    std::filesystem::path folder = dataFile.parent_path();
    // A bare file name has no parent, so the dialogs start in the current folder.
    if (folder.empty()) folder = ".";
    return folder;
}

const std::vector<ViewFileRow>& ViewFileRows(bool processed) {
    // Function-local statics are built once, and C++ makes that first build thread-safe. The
    // returned reference stays valid for the rest of the program.
    static const std::vector<ViewFileRow> raw = makeRows(false);
    static const std::vector<ViewFileRow> proc = makeRows(true);
    return processed ? proc : raw;
}

std::vector<ViewFileRow> ExistingViewFiles(const std::string& base, bool processed) {
    std::vector<ViewFileRow> found;
    for (const ViewFileRow& row : ViewFileRows(processed)) {
        std::error_code ec;
        // With the error_code overload, a filesystem error counts as "not there" and is not
        // thrown.
        if (std::filesystem::exists(base + row.suffix, ec)) found.push_back(row);
    }
    return found;
}

std::string ViewFileExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    const size_t paren = name.rfind(')');
    // Uses the last '.' and the last ')': "Sensor (.sen)" has the dot at 8 and ')' at 12, so it
    // gives ".sen". A ')' before the dot gives an empty result.
    if (dot == std::string_view::npos || paren == std::string_view::npos || paren < dot) return {};
    return std::string(name.substr(dot, paren - dot));
}

} // namespace exporting

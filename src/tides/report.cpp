// Constituent tables and predicted series as text.
#include "tides/report.h"

#include <charconv>
#include <cstdio>

#include "app/profile_data.h"
#include "files/system_time.h"
#include "tides/constituents.h"

namespace tides {

namespace {

// Formats `v` with exactly `decimals` digits after the point through printf's "%.*f" (num(1.23456,
// 2) gives "1.23"); snprintf cuts any longer text to the 64-byte buffer instead of writing past
// it.
std::string num(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// std::to_chars with no format writes the shortest text that reads back as the same float; if the
// conversion fails, for example when the buffer is too small, the cell reads "nan" instead.
std::string floatText(float v) {
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

} // namespace

// Built once on the first call and returned by reference. Both row kinds in ResultsTable supply
// exactly these 18 fields in this order, so adding a column here means adding a field to each row.
const std::vector<std::string>& ResultsColumns() {
    static const std::vector<std::string> cols = {
        "cell",        "distance",       "constituent", "frequency",      "major",     "major_ci",
        "minor",       "minor_ci",       "inclination", "inclination_ci", "phase",     "phase_ci",
        "snr",         "east_amplitude", "east_phase",  "north_amplitude", "north_phase", "variance_explained",
    };
    return cols;
}

std::string ResultsTable(const Analysis& a, char sep) {
    std::string out;
    for (size_t i = 0; i < ResultsColumns().size(); ++i) {
        if (i) out += sep;
        out += ResultsColumns()[i];
    }
    out += '\n';
    // Indexed by each analysed constituent's enum value, so a.constituents[k] selects that
    // constituent's name and frequency.
    const auto& table = Constituents();
    auto row = [&](const std::vector<std::string>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) out += sep;
            out += fields[i];
        }
        out += '\n';
    };
    // Unfitted cells produce no rows at all, so rows show only the cells that were fitted.
    for (const CellFit& f : a.cells) {
        if (!f.fitted) continue;
        // f.constituents is parallel to a.constituents: entry k of each describes the same
        // constituent.
        for (size_t k = 0; k < a.constituents.size(); ++k) {
            const Constituent& c = table[static_cast<size_t>(a.constituents[k])];
            const CurrentConstituent& r = f.constituents[k];
            // Frequencies get 7 decimals, amplitudes and confidence intervals 4, angles and SNR 1.
            // The cell's varianceExplained is repeated on each of its constituent rows.
            row({std::to_string(f.cell), num(f.distance, 2), c.name, num(c.frequency, 7), num(r.ellipse.major, 4),
                 num(r.majorCi, 4), num(r.ellipse.minor, 4), num(r.minorCi, 4), num(r.ellipse.inclination, 1),
                 num(r.inclinationCi, 1), num(r.ellipse.phase, 1), num(r.phaseCi, 1), num(r.snr, 1),
                 num(r.east.amplitude, 4), num(r.east.phase, 1), num(r.north.amplitude, 4), num(r.north.phase, 1),
                 num(f.varianceExplained, 4)});
        }
    }
    // Pressure rows come after all the cell rows. The fields with no scalar counterpart (minor,
    // inclination and the east and north parts) stay empty, so the column count stays at 18.
    if (a.pressure.fitted)
        for (size_t k = 0; k < a.constituents.size(); ++k) {
            const Constituent& c = table[static_cast<size_t>(a.constituents[k])];
            const ScalarConstituent& r = a.pressure.constituents[k];
            row({"pressure", "", c.name, num(c.frequency, 7), num(r.amplitude, 4), num(r.amplitudeCi, 4), "", "", "",
                 "", num(r.phase, 1), num(r.phaseCi, 1), num(r.snr, 1), "", "", "", "",
                 num(a.pressure.varianceExplained, 4)});
        }
    return out;
}

std::string SeriesCsv(const Analysis& a, const TideSeries& s, const app::CGraphData& store, bool residual) {
    const char* what = residual ? "residual" : "tide";
    std::string out = "time";
    // Holds indices into a.cells of the fitted cells, so each data row emits its columns in the
    // same order as the header. Example: a.cells[0] unfitted and a.cells[1] fitted as cell 5 gives
    // the header "time,east_tide_cell5,north_tide_cell5".
    std::vector<size_t> cols;
    for (size_t i = 0; i < a.cells.size(); ++i) {
        if (!a.cells[i].fitted) continue;
        cols.push_back(i);
        out += ",east_" + std::string(what) + "_cell" + std::to_string(a.cells[i].cell);
        out += ",north_" + std::string(what) + "_cell" + std::to_string(a.cells[i].cell);
    }
    // The pressure vectors stay empty unless the pressure was fitted, so their emptiness decides
    // whether the column exists.
    const auto& pressure = residual ? s.residualPressure : s.tidePressure;
    if (!pressure.empty()) out += ",pressure_" + std::string(what);
    out += '\n';
    const auto& east = residual ? s.residualEast : s.tideEast;
    const auto& north = residual ? s.residualNorth : s.tideNorth;
    // Precondition: `s` comes from PredictAtStore on this same store, so each series has
    // store.Count() points and east[i] is indexed by position in a.cells.
    for (size_t p = 0; p < store.Count(); ++p) {
        out += app::SystemTimeFromStoreMs(store.TimeMs(p)).ToIso8601(true);
        for (size_t i : cols) {
            // A missing point is written as the numeric text of kMissing, not as an empty field.
            out += ',' + floatText(east[i][p]);
            out += ',' + floatText(north[i][p]);
        }
        if (!pressure.empty()) out += ',' + floatText(pressure[p]);
        out += '\n';
    }
    return out;
}

} // namespace tides

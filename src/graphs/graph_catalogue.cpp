/*
 * Answers lookup questions for the profile window's graphs from fixed tables and a few small
 * rules. CAnnotations hands out selection colours from a 16-colour pool, keeping a use count per
 * slot that rises on each add and falls on each remove. Quantity numbers map to titles and to
 * default or automatic contour colour ranges. A map built once on first use holds each time-series
 * band keyed by graph type. The toolbar functions derive their button lists and states from that
 * map and the contour command table, through the reverse lookups GraphTypeOfCommand and
 * ContourQuantityOfCommand.
 */
#include "graphs/graph_catalogue.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "graphs/contour_raster.h"
#include "tides/bands.h"

namespace graphs {

// ---- CAnnotations

const std::array<Rgb, 16> CAnnotations::kColourPool = {
    MakeRgb(128, 0, 0),     MakeRgb(0, 128, 0),     MakeRgb(128, 128, 0),   MakeRgb(0, 0, 128),
    MakeRgb(128, 0, 128),   MakeRgb(0, 128, 128),   MakeRgb(192, 220, 192), MakeRgb(166, 202, 240),
    MakeRgb(255, 251, 240), MakeRgb(255, 0, 0),     MakeRgb(0, 255, 0),     MakeRgb(255, 255, 0),
    MakeRgb(0, 0, 255),     MakeRgb(255, 0, 255),   MakeRgb(0, 255, 255),   MakeRgb(192, 220, 192),
};

int CAnnotations::Add(double position, long value, const std::string& text) {
    // The limit is checked before any use count changes, so a refused add leaves the pool
    // untouched.
    if (Count() >= kMax) return -1;
    const int minCount = *std::min_element(useCount_.begin(), useCount_.end());
    // Takes the lowest index holding the minimum. For example, with counts 1,1,1,0,0 and the rest
    // 1, slot 3 is chosen, not slot 4.
    int pool = 0;
    while (useCount_[pool] != minCount) ++pool;
    ++useCount_[pool];
    // The returned index is the new selection's position in items_, which stays valid only until
    // an earlier selection is removed.
    items_.push_back({position, value, text, kColourPool[pool], pool});
    return Count() - 1;
}

int CAnnotations::AddWithColour(double position, long value, const std::string& text, Rgb colour) {
    if (Count() >= kMax) return -1;
    // A pool index of -1 keeps Remove from touching any use count for this selection.
    items_.push_back({position, value, text, colour, -1});
    return Count() - 1;
}

int CAnnotations::AddRestored(double position, long value, const std::string& text, Rgb colour) {
    if (Count() >= kMax) return -1;
    int pool = -1;
    // The colour is charged to a pool slot only if it equals one exactly. When several slots hold
    // that colour, the least-used one wins, and the first on a tie. Any other colour is stored
    // with pool index -1.
    for (int i = 0; i < 16; ++i)
        if (kColourPool[i] == colour && (pool < 0 || useCount_[i] < useCount_[pool])) pool = i;
    if (pool >= 0) ++useCount_[pool];
    items_.push_back({position, value, text, colour, pool});
    return Count() - 1;
}

bool CAnnotations::Remove(int index) {
    if (index < 0 || index >= Count()) return false;
    const int pool = items_[index].poolIndex;
    // The greater-than-zero guard stops a count from going negative when counts were reset by
    // Clear and an index outlives it.
    if (pool >= 0 && useCount_[pool] > 0) --useCount_[pool];
    items_.erase(items_.begin() + index);
    return true;
}

void CAnnotations::Clear() {
    items_.clear();
    // Resetting every count makes the next Add start again from slot 0.
    useCount_.fill(0);
}

int CAnnotations::Find(long value) const {
    // Linear search; with duplicate values the first selection wins.
    for (int i = 0; i < Count(); ++i)
        if (items_[i].value == value) return i;
    return -1;
}

// ---- Quantities

std::string QuantityTitle(int s) {
    static const char* velocities[] = {"Speed (m/s)",          "Direction (degrees)", "East velocity (m/s)",
                                       "North velocity (m/s)", "Up velocity (m/s)",   "X velocity (m/s)",
                                       "Y velocity (m/s)",     "Z velocity (m/s)"};
    // Numbers 8 to 11 are beam velocities, and the beam number is the offset from 7, so 9 gives
    // "Velocity along Beam 2 (m/s)". The dB, count and correlation groups below use the same
    // offset scheme.
    if (s >= 0 && s <= 7) return velocities[s];
    if (s >= 8 && s <= 11) return "Velocity along Beam " + std::to_string(s - 7) + " (m/s)";
    if (s >= 12 && s <= 15) return "Signal strength Beam " + std::to_string(s - 11) + " (dB)";
    if (s == 16) return "Average signal strength (dB)";
    if (s >= 17 && s <= 20) return "Signal strength Beam " + std::to_string(s - 16) + " (counts)";
    if (s == 21) return "Average signal strength (counts)";
    if (s >= 22 && s <= 25) return "Correlation Beam " + std::to_string(s - 21) + " (%)";
    if (s == 26) return "Average correlation (%)";
    if (s == tides::band_series::ResidualSpeed) return "Residual speed (m/s)";
    if (s == tides::band_series::TideSpeed) return "Tidal speed (m/s)";
    return std::string(" ") + " ( )";
}

void DefaultColourRange(int s, float& minimum, float& maximum) {
    minimum = 0;
    maximum = 1;
    // Band cell series from the tidal analysis share the speed range of 0 to 2. Any number not
    // matched below keeps the 0 to 1 set above.
    if (s == 0 || tides::IsBandCellSeries(s)) { minimum = 0; maximum = 2; }
    else if (s == 1) { minimum = 0; maximum = 360; }
    else if (s == 2 || s == 3 || s == 5 || s == 6 || (s >= 8 && s <= 11)) { minimum = -2; maximum = 2; }
    else if (s == 4 || s == 7) { minimum = -0.5f; maximum = 0.5f; }
    else if (s >= 12 && s <= 16) { minimum = 0; maximum = 5; }
    else if (s >= 17 && s <= 21) { minimum = 0; maximum = 200; }
    else if (s >= 22 && s <= 26) { minimum = 0; maximum = 100; }
}

namespace {

double roundSignificant(double v, bool up) {
    // Zero-like and non-finite values are passed through, because log10 below would give minus
    // infinity or NaN for them.
    if (std::fabs(v) < 1e-20 || !std::isfinite(v)) return v;
    // A tiny allowance so that values such as 0.3 are not pushed a step by representation error.
    constexpr double eps = 1e-9;
    // From a magnitude of 1 the value is rounded to a whole number: 12.3 gives 13 up and 12 down.
    // The eps keeps an exact whole number, or one a hair off, from moving a step.
    if (std::fabs(v) >= 1.0) return up ? std::ceil(v - eps) : std::floor(v + eps);
    // The scale brings the first significant digit to the units place. For 0.0347, log10 is about
    // -1.46, its floor is -2 and the scale is 100, so 3.47 rounds up to 4 (giving 0.04) or down to
    // 3 (giving 0.03).
    const double scale = std::pow(10.0, -std::floor(std::log10(std::fabs(v))));
    // ceil and floor act on the signed value, so for -0.0347 "up" gives -0.03, which moves towards
    // zero.
    const double k = up ? std::ceil(v * scale - eps) : std::floor(v * scale + eps);
    return k / scale;
}

} // namespace

double RoundDownSignificant(double v) { return roundSignificant(v, false); }
double RoundUpSignificant(double v) { return roundSignificant(v, true); }

bool AutoColourRange(const float* values, std::size_t cellStride, std::size_t points, unsigned cells,
                     float& minimum, float& maximum) {
    if (!values) return false;
    bool any = false;
    float lo = 0, hi = 0;
    for (unsigned c = 0; c < cells; ++c) {
        // Cell c's points start c times cellStride floats into the buffer, so the stride may be
        // larger than the point count.
        const float* row = values + static_cast<std::size_t>(c) * cellStride;
        for (std::size_t p = 0; p < points; ++p) {
            const float v = row[p];
            // Missing values and NaN are left out of both limits. The first present value seeds lo
            // and hi.
            if (v == kContourMissingValue || std::isnan(v)) continue;
            if (!any) { lo = hi = v; any = true; }
            else { lo = std::min(lo, v); hi = std::max(hi, v); }
        }
    }
    // When nothing is present, minimum and maximum are left as the caller passed them.
    if (!any) return false;
    minimum = static_cast<float>(RoundDownSignificant(lo));
    maximum = static_cast<float>(RoundUpSignificant(hi));
    return true;
}

// ---- Bands

namespace {

using colours::Blue;
using colours::Cyan;
using colours::Green;
using colours::Magenta;
using colours::Red;
using colours::Yellow;

// The colours of beams 1 to 4, in order, for the four-series beam bands.
const Rgb kBeamColours[4] = {Green, Blue, Red, Magenta};

// Builds a band with no right axis unless a right title is given. Scale controls, flags and
// per-cell options keep their defaults for the caller to change.
BandSpec multi(int type, int command, const char* left, double lmin, double lmax, std::vector<BandSeriesSpec> series,
               const char* right = "", double rmin = 0, double rmax = 0) {
    BandSpec b;
    b.graphType = type;
    b.command = command;
    b.leftTitle = left;
    b.leftMin = lmin;
    b.leftMax = lmax;
    b.rightTitle = right;
    b.rightMin = rmin;
    b.rightMax = rmax;
    b.series = std::move(series);
    return b;
}

BandSpec perSelection(int type, int command, const char* title, double lmin, double lmax, const char* label,
                      int number) {
    // A per-selection band carries one black series with the cell label on, which stands for the
    // one quantity drawn for each cell selection.
    BandSpec b = multi(type, command, title, lmin, lmax, {{number, label, colours::Black, true}});
    b.perSelection = true;
    return b;
}

std::vector<BandSeriesSpec> beamSeries(int first, const char* const labels[4]) {
    std::vector<BandSeriesSpec> v;
    // Each series gets cell labelling, lines rather than points, and beam i+1, so a band can drop
    // series for beams the data does not have.
    for (int i = 0; i < 4; ++i) v.push_back({first + i, labels[i], kBeamColours[i], true, false, i + 1});
    return v;
}

std::map<int, BandSpec> buildBands() {
    std::map<int, BandSpec> m;
    // Assigning by graph type means a later add of the same type replaces the earlier one; type 6
    // is never added.
    auto add = [&m](BandSpec b) { m[b.graphType] = std::move(b); };

    // The direction series of band 0 goes on the right axis with its own 0 to 360 scale, while
    // speed uses the left.
    add(multi(0, 32993, "Speed (m/s)", 0, 2,
              {{0, "Speed", Green, true}, {1, "Direction", Blue, true, false, 0, true}}, "Direction (deg)", 0, 360));
    add(multi(1, 32994, "Velocity (m/s)", -2, 2,
              {{2, "East", Green, true}, {3, "North", Blue, true}, {4, "Up", Red, true}}));
    add(multi(2, 32995, "Velocity (m/s)", -2, 2,
              {{5, "Vel X", Green, true}, {6, "Vel Y", Blue, true}, {7, "Vel Z", Red, true}}));
    static const char* const velBeams[4] = {"Vel Beam1", "Vel Beam2", "Vel Beam3", "Vel Beam4"};
    add(multi(3, 32996, "Velocity (m/s)", -2, 2, beamSeries(8, velBeams)));
    static const char* const snrBeams[4] = {"SNR Beam1", "SNR Beam2", "SNR Beam3", "SNR Beam4"};
    auto snr = beamSeries(12, snrBeams);
    // The averages are added without a beam number or a cell label, so they stay whatever beams
    // the data has.
    snr.push_back({16, "SNR Average", Cyan, false});
    add(multi(4, 32998, "Signal strength (dB)", 0, 250, snr));
    static const char* const ampBeams[4] = {"Amp Beam1", "Amp Beam2", "Amp Beam3", "Amp Beam4"};
    auto amp = beamSeries(17, ampBeams);
    amp.push_back({21, "Amp Average", Cyan, false});
    add(multi(5, 32997, "Signal strength (counts)", 0, 250, amp));
    add(multi(7, 32999, "Pressure (m)", 0, 100,
              {{27, "Pressure", Green}, {28, "Temperature", Blue, false, false, 0, true}}, "Temperature (degC)", -5,
              30));
    add(multi(8, 33000, "Heading (deg)", 0, 360,
              {{30, "Heading", Green}, {31, "Pitch", Blue, false, false, 0, true},
               {32, "Roll", Red, false, false, 0, true}},
              "Tilt (deg)", -40, 40));
    add(multi(9, 33001, "AnalogIn1 (counts)", 0, 100,
              {{33, "AnalogIn1", Green}, {34, "AnalogIn2", Blue, false, false, 0, true}}, "AnalogIn2 (counts)", 0,
              100));
    BandSpec status = multi(10, 32990, "Battery (V)", 0, 360,
                            {{35, "Battery", Green}, {36, "Status", Blue, false, false, 0, true},
                             {37, "Error", Red, false, false, 0, true}},
                            "Code", -2, 256);
    // The status band's right axis starts with scale control 3, and the system band below does the
    // same for its left axis.
    status.rightControl = 3;
    add(status);
    BandSpec system = multi(11, 32991, "Status", 0, 5,
                            {{41, "Bad power", Red, false, true}, {42, "Break", Blue, false, true},
                             {43, "Power up", Yellow, false, true}, {44, "RTC Alarm", Green, false, true}});
    system.leftControl = 3;
    // The system band's series are drawn as points, and statusLines asks the graph to draw its
    // reference lines.
    system.statusLines = true;
    add(system);
    add(multi(12, 32992, "Ensemble counter", 0, 256, {{46, "Counter", Blue, false, true}}));
    // Runs after all of bands 0 to 5 have been added, so the lookup finds existing entries rather
    // than creating empty ones.
    for (int t = 0; t <= 5; ++t) m[t].perCell = true;

    add(perSelection(13, 32968, "Speed (m/s)", 0, 2, "Speed", 0));
    add(perSelection(14, 32969, "Direction (deg)", 0, 360, "Direction", 1));
    add(perSelection(15, 32970, "East velocity (m/s)", -2, 2, "Vel East", 2));
    add(perSelection(16, 32971, "North velocity (m/s)", -2, 2, "Vel North", 3));
    add(perSelection(17, 32972, "Up velocity (m/s)", -2, 2, "Vel Up", 4));
    add(perSelection(18, 32974, "X velocity (m/s)", -2, 2, "Vel X", 5));
    add(perSelection(19, 32973, "Y velocity (m/s)", -2, 2, "Vel Y", 6));
    add(perSelection(20, 32975, "Z velocity (m/s)", -2, 2, "Vel Z", 7));
    static const char* const velTitles[4] = {"Beam1 velocity (m/s)", "Beam2 velocity (m/s)", "Beam3 velocity (m/s)",
                                             "Beam4 velocity (m/s)"};
    static const char* const snrTitles[4] = {"Beam1 signal strength (dB)", "Beam2 signal strength (dB)",
                                             "Beam3 signal strength (dB)", "Beam4 signal strength (dB)"};
    static const char* const corrTitles[4] = {"Beam1 correlation (%)", "Beam2 correlation (%)",
                                              "Beam3 correlation (%)", "Beam4 correlation (%)"};
    static const char* const corrLabels[4] = {"Corr Beam1", "Corr Beam2", "Corr Beam3", "Corr Beam4"};
    for (int i = 0; i < 4; ++i) {
        add(perSelection(21 + i, 32976 + i, velTitles[i], -2, 2, velBeams[i], 8 + i));
        add(perSelection(25 + i, 32980 + i, snrTitles[i], 0, 250, snrBeams[i], 12 + i));
        add(perSelection(30 + i, 32985 + i, corrTitles[i], 0, 100, corrLabels[i], 22 + i));
        // Per-selection beam bands 21 to 24, 25 to 28 and 30 to 33 are tagged with beams 1 to 4
        // after creation, because perSelection leaves beam at 0.
        m[21 + i].series[0].beam = m[25 + i].series[0].beam = m[30 + i].series[0].beam = i + 1;
    }
    add(perSelection(29, 32984, "Average signal strength (dB)", 0, 250, "SNR Average", 16));
    add(perSelection(34, 32989, "Average correlation (%)", 0, 100, "Corr Average", 26));

    namespace ts = tides::band_series;
    add(multi(kDepthSpeedBand, kDepthSpeedCommand, "Depth-averaged speed (m/s)", 0, 2,
              {{ts::DepthSpeed, "Depth-avg speed", Green}, {ts::DepthDirection, "Depth-avg direction", Blue, false, false,
                                                            0, true}},
              "Direction (deg)", 0, 360));
    add(multi(kDepthVelocityBand, kDepthVelocityCommand, "Depth-averaged velocity (m/s)", -2, 2,
              {{ts::DepthEast, "Depth-avg east", Green}, {ts::DepthNorth, "Depth-avg north", Blue}}));
    add(perSelection(kResidualSpeedBand, kResidualSpeedCommand, "Residual speed (m/s)", 0, 2, "Residual speed",
                     ts::ResidualSpeed));
    add(perSelection(kTideSpeedBand, kTideSpeedCommand, "Tidal speed (m/s)", 0, 2, "Tidal speed", ts::TideSpeed));
    return m;
}

const std::map<int, BandSpec>& bands() {
    // Built on first call and kept for the program's lifetime, so the pointers FindBandSpec
    // returns stay valid.
    static const std::map<int, BandSpec> m = buildBands();
    return m;
}

} // namespace

const BandSpec* FindBandSpec(int graphType) {
    const auto it = bands().find(graphType);
    return it == bands().end() ? nullptr : &it->second;
}

int GraphTypeOfCommand(int command) {
    // Each command in the table belongs to one band, so the first match found in type order is the
    // only one.
    for (const auto& [type, band] : bands())
        if (band.command == command) return type;
    return -1;
}

int PerCellBandForQuantity(int s) {
    // Quantities 0 to 11 map in order to bands 13 to 24, so quantity 9 gives band 22. The 12 to 16
    // range falls through to -1.
    if (s >= 0 && s <= 11) return 13 + s;
    // For example, quantity 19 gives band 27 and quantity 24 gives band 32.
    if (s >= 17 && s <= 21) return 25 + (s - 17);
    if (s >= 22 && s <= 26) return 30 + (s - 22);
    if (s == tides::band_series::ResidualSpeed) return kResidualSpeedBand;
    return -1;
}

// ---- Toolbars

std::vector<int> TimeSeriesCommands() {
    std::vector<int> v;
    // Only the range 32968 to 33001 is scanned, so the tidal-analysis commands from 33210 up are
    // not in this list. The gaps in the range are skipped.
    for (int c = 32968; c <= 33001; ++c)
        if (GraphTypeOfCommand(c) >= 0) v.push_back(c);
    return v;
}

CommandState TimeSeriesCommandState(int command, const DataTraits& data, bool cellSelections, bool bandShown) {
    CommandState st;
    const int type = GraphTypeOfCommand(command);
    // A command outside the catalogue is reported as absent, disabled and not pressed.
    if (type < 0) return {false, false, false};
    if (command == kAnalogInputsCommand && data.kelpa) st.present = false;
    // These are the beam-4 commands for velocity, signal strength and correlation. Hiding them
    // does not change the enabled state computed below.
    if (data.beams < 4 && (command == 32979 || command == 32983 || command == 32988)) st.present = false;
    // These band types need no cell selection: status, system, ensemble counter and the two
    // depth-averaged bands.
    const bool always =
        type == 10 || type == 11 || type == 12 || type == kDepthSpeedBand || type == kDepthVelocityBand;
    st.enabled = always || cellSelections;
    // With single-beam data only the always-available bands and the beam-1 per-selection bands 21,
    // 25 and 30 can be enabled, and those still need a cell selection.
    if (data.singleBeam() && !(always || type == 21 || type == 25 || type == 30)) st.enabled = false;
    st.pressed = bandShown;
    return st;
}

int ContourQuantityCommand(int s) {
    // Quantities 17 to 21 have no button. Quantities 6 and 7 map to 33009 and 33008, so the
    // command order differs from the quantity order there.
    static const std::map<int, int> m = {
        {0, 33002},  {1, 33003},  {2, 33004},  {3, 33005},  {4, 33006},  {5, 33007},  {6, 33009},
        {7, 33008},  {8, 33010},  {9, 33011},  {10, 33012}, {11, 33013}, {12, 33014}, {13, 33015},
        {14, 33016}, {15, 33017}, {16, 33018}, {22, 33019}, {23, 33020}, {24, 33021}, {25, 33022},
        {26, 33023}};
    const auto it = m.find(s);
    return it == m.end() ? -1 : it->second;
}

int ContourQuantityOfCommand(int command) {
    // Reverse search over quantities 0 to 26, which covers every key of the table above.
    for (int s = 0; s <= 26; ++s)
        if (ContourQuantityCommand(s) == command) return s;
    return -1;
}

std::vector<int> ContourQuantityCommands() {
    std::vector<int> v;
    for (int c = 33002; c <= 33023; ++c)
        if (ContourQuantityOfCommand(c) >= 0) v.push_back(c);
    return v;
}

CommandState ContourQuantityCommandState(int command, const DataTraits& data, int shownQuantity) {
    const int s = ContourQuantityOfCommand(command);
    if (s < 0) return {false, false, false};
    CommandState st;
    // These are the beam-4 buttons, for quantities 11, 15 and 25, which do not exist with fewer
    // than four beams.
    if (data.beams < 4 && (command == 33013 || command == 33017 || command == 33022)) st.present = false;
    // With single-beam data only the beam-1 buttons, for quantities 8, 12 and 22, stay enabled.
    if (data.singleBeam()) st.enabled = command == 33010 || command == 33014 || command == 33019;
    st.pressed = s == shownQuantity;
    return st;
}

// Quantity 8 is the beam 1 velocity, which is the only velocity a single-beam data set has.
int InitialContourQuantity(const DataTraits& data) { return data.singleBeam() ? 8 : 0; }

} // namespace graphs

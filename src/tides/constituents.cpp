// The constituent table. Doodson numbers and the phase offsets (in cycles) of the main
// constituents follow the tables of Foreman, Manual for Tidal Heights Analysis and Prediction
// (Pacific Marine Science Report 77-10, revised 2004, Appendix 1), which in turn follow
// Doodson (1921), The harmonic development of the tide-generating potential. Shallow-water
// constituents are sums of main ones (Foreman 1977, section 2.2): their numbers, offsets and
// nodal corrections are built from their parts.
#include "tides/constituents.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tides {

namespace {

constexpr double kRad = 3.14159265358979323846 / 180.0;

// How a main constituent's amplitude and phase follow the 18.6-year lunar nodal cycle.
enum class NodalKind { None, Mm, Mf, O1, K1, J1, OO1, M2, K2, M3, Compound };

struct Part {
    const char* name;
    int times;
};

struct Row {
    const char* name;
    std::array<int, 6> doodson;
    double phase;
    NodalKind nodal;
    std::array<Part, 3> parts;   // compound constituents only
};

// Main constituents: Doodson numbers (tau, s, h, p, N', p1) and phase offsets in cycles from
// Foreman (1977/2004), Appendix 1. Minor lunar constituents take the nodal corrections of the
// main constituent of their group (Schureman 1958, Manual of Harmonic Analysis and Prediction
// of Tides, Table 2); solar ones have none.
const Row kMain[] = {
    {"SA", {0, 0, 1, 0, 0, -1}, 0.0, NodalKind::None, {}},
    {"SSA", {0, 0, 2, 0, 0, 0}, 0.0, NodalKind::None, {}},
    {"MSM", {0, 1, -2, 1, 0, 0}, 0.0, NodalKind::Mm, {}},
    {"MM", {0, 1, 0, -1, 0, 0}, 0.0, NodalKind::Mm, {}},
    {"MF", {0, 2, 0, 0, 0, 0}, 0.0, NodalKind::Mf, {}},
    {"2Q1", {1, -3, 0, 2, 0, 0}, -0.25, NodalKind::O1, {}},
    {"SIG1", {1, -3, 2, 0, 0, 0}, -0.25, NodalKind::O1, {}},
    {"Q1", {1, -2, 0, 1, 0, 0}, -0.25, NodalKind::O1, {}},
    {"RHO1", {1, -2, 2, -1, 0, 0}, -0.25, NodalKind::O1, {}},
    {"O1", {1, -1, 0, 0, 0, 0}, -0.25, NodalKind::O1, {}},
    {"CHI1", {1, 0, 2, -1, 0, 0}, -0.75, NodalKind::J1, {}},
    {"PI1", {1, 1, -3, 0, 0, 1}, -0.25, NodalKind::None, {}},
    {"P1", {1, 1, -2, 0, 0, 0}, -0.25, NodalKind::None, {}},
    {"K1", {1, 1, 0, 0, 0, 0}, -0.75, NodalKind::K1, {}},
    {"PSI1", {1, 1, 1, 0, 0, -1}, -0.75, NodalKind::None, {}},
    {"PHI1", {1, 1, 2, 0, 0, 0}, -0.75, NodalKind::None, {}},
    {"THE1", {1, 2, -2, 1, 0, 0}, -0.75, NodalKind::J1, {}},
    {"J1", {1, 2, 0, -1, 0, 0}, -0.75, NodalKind::J1, {}},
    {"OO1", {1, 3, 0, 0, 0, 0}, -0.75, NodalKind::OO1, {}},
    {"UPS1", {1, 4, 0, -1, 0, 0}, -0.75, NodalKind::OO1, {}},
    {"EPS2", {2, -3, 2, 1, 0, 0}, 0.0, NodalKind::M2, {}},
    {"2N2", {2, -2, 0, 2, 0, 0}, 0.0, NodalKind::M2, {}},
    {"MU2", {2, -2, 2, 0, 0, 0}, 0.0, NodalKind::M2, {}},
    {"N2", {2, -1, 0, 1, 0, 0}, 0.0, NodalKind::M2, {}},
    {"NU2", {2, -1, 2, -1, 0, 0}, 0.0, NodalKind::M2, {}},
    {"M2", {2, 0, 0, 0, 0, 0}, 0.0, NodalKind::M2, {}},
    {"LDA2", {2, 1, -2, 1, 0, 0}, -0.5, NodalKind::M2, {}},
    {"L2", {2, 1, 0, -1, 0, 0}, -0.5, NodalKind::M2, {}},
    {"T2", {2, 2, -3, 0, 0, 1}, 0.0, NodalKind::None, {}},
    {"S2", {2, 2, -2, 0, 0, 0}, 0.0, NodalKind::None, {}},
    {"R2", {2, 2, -1, 0, 0, -1}, 0.5, NodalKind::None, {}},
    {"K2", {2, 2, 0, 0, 0, 0}, 0.0, NodalKind::K2, {}},
    {"M3", {3, 0, 0, 0, 0, 0}, -0.5, NodalKind::M3, {}},
};

// Shallow-water and compound constituents as sums of main ones (Foreman 1977, Table 2 of
// section 2.2); a negative count subtracts.
const Row kCompound[] = {
    {"MSF", {}, 0, NodalKind::Compound, {{{"S2", 1}, {"M2", -1}, {nullptr, 0}}}},
    {"MO3", {}, 0, NodalKind::Compound, {{{"M2", 1}, {"O1", 1}, {nullptr, 0}}}},
    {"SO3", {}, 0, NodalKind::Compound, {{{"S2", 1}, {"O1", 1}, {nullptr, 0}}}},
    {"MK3", {}, 0, NodalKind::Compound, {{{"M2", 1}, {"K1", 1}, {nullptr, 0}}}},
    {"SK3", {}, 0, NodalKind::Compound, {{{"S2", 1}, {"K1", 1}, {nullptr, 0}}}},
    {"MN4", {}, 0, NodalKind::Compound, {{{"M2", 1}, {"N2", 1}, {nullptr, 0}}}},
    {"M4", {}, 0, NodalKind::Compound, {{{"M2", 2}, {nullptr, 0}, {nullptr, 0}}}},
    {"SN4", {}, 0, NodalKind::Compound, {{{"S2", 1}, {"N2", 1}, {nullptr, 0}}}},
    {"MS4", {}, 0, NodalKind::Compound, {{{"M2", 1}, {"S2", 1}, {nullptr, 0}}}},
    {"MK4", {}, 0, NodalKind::Compound, {{{"M2", 1}, {"K2", 1}, {nullptr, 0}}}},
    {"S4", {}, 0, NodalKind::Compound, {{{"S2", 2}, {nullptr, 0}, {nullptr, 0}}}},
    {"SK4", {}, 0, NodalKind::Compound, {{{"S2", 1}, {"K2", 1}, {nullptr, 0}}}},
    {"2MK5", {}, 0, NodalKind::Compound, {{{"M2", 2}, {"K1", 1}, {nullptr, 0}}}},
    {"2SK5", {}, 0, NodalKind::Compound, {{{"S2", 2}, {"K1", 1}, {nullptr, 0}}}},
    {"2MN6", {}, 0, NodalKind::Compound, {{{"M2", 2}, {"N2", 1}, {nullptr, 0}}}},
    {"M6", {}, 0, NodalKind::Compound, {{{"M2", 3}, {nullptr, 0}, {nullptr, 0}}}},
    {"2MS6", {}, 0, NodalKind::Compound, {{{"M2", 2}, {"S2", 1}, {nullptr, 0}}}},
    {"2SM6", {}, 0, NodalKind::Compound, {{{"S2", 2}, {"M2", 1}, {nullptr, 0}}}},
    {"MSK6", {}, 0, NodalKind::Compound, {{{"M2", 1}, {"S2", 1}, {"K2", 1}}}},
    {"3MS8", {}, 0, NodalKind::Compound, {{{"M2", 3}, {"S2", 1}, {nullptr, 0}}}},
    {"M8", {}, 0, NodalKind::Compound, {{{"M2", 4}, {nullptr, 0}, {nullptr, 0}}}},
};

// Order of importance for the automatic choice: the largest terms of the equilibrium tide
// first, then the usual shallow-water constituents, then the minor ones.
const char* const kPriority[] = {
    "M2", "K1", "S2", "O1", "N2", "P1", "K2", "Q1", "M4", "MS4", "MN4", "SA", "SSA", "MF", "MM", "MSF",
    "NU2", "MU2", "2N2", "L2", "T2", "LDA2", "J1", "OO1", "M6", "2MS6", "2MN6", "M3", "MK3", "MO3", "SK3",
    "SO3", "S4", "SN4", "MK4", "SK4", "2SM6", "MSK6", "M8", "3MS8", "2MK5", "2SK5", "RHO1", "2Q1", "SIG1",
    "CHI1", "PI1", "PHI1", "PSI1", "THE1", "UPS1", "EPS2", "R2", "MSM",
};

struct Entry {
    Constituent c;
    NodalKind nodal;
    std::vector<std::pair<int, int>> parts;   // (index of a main constituent, count)
};

std::string upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

double frequencyOf(const std::array<int, 6>& d) {
    const double* rates = ArgumentRates();
    double degPerHour = 0;
    for (int i = 0; i < 6; ++i) degPerHour += d[i] * rates[i];
    return degPerHour / 360.0;
}

std::vector<Entry> buildTable() {
    std::vector<Entry> t;
    for (const Row& r : kMain) {
        Entry e{{r.name, r.doodson, r.phase, frequencyOf(r.doodson)}, r.nodal, {}};
        t.push_back(std::move(e));
    }
    const size_t mains = t.size();
    for (const Row& r : kCompound) {
        Entry e;
        e.c.name = r.name;
        e.nodal = NodalKind::Compound;
        for (const Part& p : r.parts) {
            if (!p.name) break;
            for (size_t i = 0; i < mains; ++i) {
                if (t[i].c.name != p.name) continue;
                for (int k = 0; k < 6; ++k) e.c.doodson[k] += p.times * t[i].c.doodson[k];
                e.c.phase += p.times * t[i].c.phase;
                e.parts.emplace_back(static_cast<int>(i), p.times);
            }
        }
        e.c.phase -= std::floor(e.c.phase);
        e.c.frequency = frequencyOf(e.c.doodson);
        t.push_back(std::move(e));
    }
    std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.c.frequency < b.c.frequency; });
    // Parts refer to main constituents by their index before the sort.
    std::vector<int> newIndex(t.size());
    std::vector<std::string> mainNames;
    for (const Row& r : kMain) mainNames.emplace_back(r.name);
    for (Entry& e : t)
        for (auto& [idx, times] : e.parts) {
            const std::string& name = mainNames[static_cast<size_t>(idx)];
            for (size_t j = 0; j < t.size(); ++j)
                if (t[j].c.name == name) idx = static_cast<int>(j);
        }
    return t;
}

const std::vector<Entry>& table() {
    static const std::vector<Entry> t = buildTable();
    return t;
}

// Nodal factors of the main constituents as Fourier series in N: Doodson & Warburg (1941),
// Admiralty Manual of Tides, and the first terms as listed in Pugh (1987), Tides, Surges and
// Mean Sea-Level, Table 4.3.
Nodal mainNodal(NodalKind kind, double nDeg) {
    const double n = nDeg * kRad;
    const double c1 = std::cos(n), c2 = std::cos(2 * n), c3 = std::cos(3 * n);
    const double s1 = std::sin(n), s2 = std::sin(2 * n), s3 = std::sin(3 * n);
    switch (kind) {
    case NodalKind::Mm: return {1.0 - 0.130 * c1, 0.0};
    case NodalKind::Mf: return {1.043 + 0.414 * c1, -23.7 * s1 + 2.7 * s2 - 0.4 * s3};
    case NodalKind::O1:
        return {1.0089 + 0.1871 * c1 - 0.0147 * c2 + 0.0014 * c3, 10.80 * s1 - 1.34 * s2 + 0.19 * s3};
    case NodalKind::K1:
        return {1.0060 + 0.1150 * c1 - 0.0088 * c2 + 0.0006 * c3, -8.86 * s1 + 0.68 * s2 - 0.07 * s3};
    case NodalKind::J1:
        return {1.0129 + 0.1676 * c1 - 0.0170 * c2 + 0.0016 * c3, -12.94 * s1 + 1.34 * s2 - 0.19 * s3};
    case NodalKind::OO1:
        return {1.1027 + 0.6504 * c1 + 0.0317 * c2 - 0.0014 * c3, -36.68 * s1 + 4.02 * s2 - 0.57 * s3};
    case NodalKind::M2: return {1.0004 - 0.0373 * c1 + 0.0002 * c2, -2.14 * s1};
    case NodalKind::K2:
        return {1.0241 + 0.2863 * c1 + 0.0083 * c2 - 0.0015 * c3, -17.74 * s1 + 0.68 * s2 - 0.04 * s3};
    case NodalKind::M3: {
        // M3 follows M2 to the power 3/2 (Schureman 1958, formula 149).
        const Nodal m2 = mainNodal(NodalKind::M2, nDeg);
        return {std::pow(m2.f, 1.5), 1.5 * m2.u};
    }
    case NodalKind::None:
    case NodalKind::Compound: break;
    }
    return {};
}

} // namespace

const std::vector<Constituent>& Constituents() {
    static const std::vector<Constituent> list = [] {
        std::vector<Constituent> out;
        for (const Entry& e : table()) out.push_back(e.c);
        return out;
    }();
    return list;
}

std::optional<int> FindConstituent(const std::string& name) {
    const std::string key = upper(name);
    const auto& list = Constituents();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == key) return static_cast<int>(i);
    return std::nullopt;
}

double EquilibriumArgument(int index, const AstroArguments& a) {
    const Constituent& c = Constituents()[static_cast<size_t>(index)];
    double v = 360.0 * c.phase;
    for (int k = 0; k < 6; ++k)
        if (c.doodson[k]) v += c.doodson[k] * a.value[k];
    v = std::fmod(v, 360.0);
    return v < 0 ? v + 360.0 : v;
}

Nodal NodalCorrection(int index, double nodeDegrees) {
    const Entry& e = table()[static_cast<size_t>(index)];
    if (e.nodal != NodalKind::Compound) return mainNodal(e.nodal, nodeDegrees);
    Nodal out;
    for (const auto& [part, times] : e.parts) {
        const Nodal p = mainNodal(table()[static_cast<size_t>(part)].nodal, nodeDegrees);
        out.f *= std::pow(p.f, std::abs(times));
        out.u += times * p.u;
    }
    return out;
}

std::vector<int> SelectConstituents(double spanHours, double intervalHours, double rayleigh) {
    std::vector<int> kept;
    if (!(spanHours > 0)) return kept;
    const double minSeparation = rayleigh / spanHours;
    const double nyquist = intervalHours > 0 ? 0.5 / intervalHours : 1e300;
    const auto& list = Constituents();
    for (const char* name : kPriority) {
        const int i = *FindConstituent(name);
        const double f = list[static_cast<size_t>(i)].frequency;
        if (f < minSeparation || f >= nyquist) continue;
        bool separate = true;
        for (int k : kept)
            if (std::abs(list[static_cast<size_t>(k)].frequency - f) < minSeparation) separate = false;
        if (separate) kept.push_back(i);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::optional<std::vector<int>> ParseConstituents(const std::string& text, std::string& error) {
    std::vector<int> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        const auto i = FindConstituent(item);
        if (!i) {
            error = "unknown constituent \"" + item + "\"";
            return std::nullopt;
        }
        if (std::find(out.begin(), out.end(), *i) != out.end()) {
            error = "constituent " + upper(item) + " named twice";
            return std::nullopt;
        }
        out.push_back(*i);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace tides

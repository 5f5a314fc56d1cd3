// Tidal analysis: constituent frequencies and arguments, nodal factors, the automatic choice of
// constituents, ellipses, and fits of synthetic records with known constituents.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tides/analysis.h"
#include "tides/astro.h"
#include "tides/constituents.h"
#include "tides/store_series.h"

using namespace tides;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

int idx(const char* name) {
    const auto i = FindConstituent(name);
    EXPECT_TRUE(i.has_value()) << name;
    return i ? *i : 0;
}

double angleDiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// Days since 1899-12-30 of a date at 00:00 UTC.
double dayOf(int y, int m, int d) {
    // Days from civil (Howard Hinnant's algorithm), shifted to the 1899-12-30 epoch.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468 + 25569;
}

// A constituent of a synthetic current: u = A_u cos(V + u - g_u) f, v likewise.
struct Truth {
    const char* name;
    double ampU, phaseU, ampV, phaseV;
};

// East and north of the true constituents, with their nodal modulation, at time t (days).
void truthAt(const std::vector<Truth>& truth, double t, double& east, double& north) {
    const AstroArguments a = AstronomicalArguments(t);
    east = north = 0;
    for (const Truth& c : truth) {
        const int i = idx(c.name);
        const Nodal nod = NodalCorrection(i, a.node);
        const double arg = EquilibriumArgument(i, a) + nod.u;
        east += nod.f * c.ampU * std::cos((arg - c.phaseU) * kRad);
        north += nod.f * c.ampV * std::cos((arg - c.phaseV) * kRad);
    }
}

} // namespace

// Speeds in degrees per hour as published (Schureman 1958, Table 2; Foreman 1977, Appendix 1).
TEST(Constituents, FrequenciesMatchPublishedSpeeds) {
    const struct {
        const char* name;
        double degPerHour;
    } cases[] = {
        {"M2", 28.9841042}, {"S2", 30.0000000}, {"N2", 28.4397295}, {"K2", 30.0821373}, {"K1", 15.0410686},
        {"O1", 13.9430356}, {"P1", 14.9589314}, {"Q1", 13.3986609}, {"M4", 57.9682084}, {"MS4", 58.9841042},
        {"MK3", 44.0251729}, {"MF", 1.0980331},  {"MM", 0.5443747},  {"SSA", 0.0821373}, {"SA", 0.0410686},
        {"MSF", 1.0158958}, {"L2", 29.5284789}, {"M3", 43.4761563},  {"2N2", 27.8953548}, {"M6", 86.9523127},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Constituents()[static_cast<size_t>(idx(c.name))].frequency * 360.0, c.degPerHour, 2e-6)
            << c.name;
    // The table is in order of frequency, names are unique and found case-insensitively.
    for (size_t i = 1; i < Constituents().size(); ++i)
        EXPECT_LT(Constituents()[i - 1].frequency, Constituents()[i].frequency) << Constituents()[i].name;
    EXPECT_EQ(FindConstituent("m2"), FindConstituent("M2"));
    EXPECT_FALSE(FindConstituent("X9").has_value());
}

// The argument of S2 is twice the hour angle of the mean sun: 0 at every midnight and noon
// UTC, 180 at 06:00, whatever the date; K1 + O1 = 2 tau + ... = M2 + 180 + ... checks the
// offsets against each other.
TEST(Constituents, ArgumentsFollowUtc) {
    for (double day : {dayOf(1985, 7, 1), dayOf(2000, 1, 1), dayOf(2025, 6, 2), dayOf(2031, 12, 31)}) {
        EXPECT_NEAR(angleDiff(EquilibriumArgument(idx("S2"), AstronomicalArguments(day)), 0.0), 0.0, 1e-6);
        EXPECT_NEAR(angleDiff(EquilibriumArgument(idx("S2"), AstronomicalArguments(day + 0.25)), 180.0), 0.0, 1e-6);
        EXPECT_NEAR(angleDiff(EquilibriumArgument(idx("S2"), AstronomicalArguments(day + 0.5)), 0.0), 0.0, 1e-6);
        const AstroArguments a = AstronomicalArguments(day + 0.3);
        // K1 + O1 - M2 has Doodson numbers 0 and offset -1 cycle: always 0.
        EXPECT_NEAR(angleDiff(EquilibriumArgument(idx("K1"), a) + EquilibriumArgument(idx("O1"), a),
                              EquilibriumArgument(idx("M2"), a)),
                    0.0, 1e-6);
        // S2 - K2 = -2h: twice the sun's mean longitude, about 280.5 degrees on 2000-01-01.
        if (day == dayOf(2000, 1, 1)) {
            EXPECT_NEAR(angleDiff(EquilibriumArgument(idx("K2"), a) - EquilibriumArgument(idx("S2"), a),
                                  2 * 280.46),
                        0.0, 0.5);
        }
    }
}

// Ranges of the nodal factors over the 18.6-year cycle (Pugh 1987, Table 4.3: M2 0.963-1.038,
// K1 0.882-1.113, O1 0.806-1.183, K2 0.748-1.317); compound constituents multiply their parts.
TEST(Constituents, NodalFactorRanges) {
    const struct {
        const char* name;
        double fMin, fMax, uMax;
    } cases[] = {
        {"M2", 0.963, 1.038, 2.2}, {"N2", 0.963, 1.038, 2.2}, {"K1", 0.882, 1.113, 8.9},
        {"O1", 0.806, 1.183, 10.8}, {"K2", 0.748, 1.317, 17.7}, {"S2", 1.0, 1.0, 0.0},
        {"P1", 1.0, 1.0, 0.0},      {"MF", 0.629, 1.457, 23.8}, {"MM", 0.870, 1.130, 0.0},
    };
    for (const auto& c : cases) {
        double fMin = 10, fMax = 0, uMax = 0;
        for (int n = 0; n < 360; ++n) {
            const Nodal nod = NodalCorrection(idx(c.name), n);
            fMin = std::min(fMin, nod.f);
            fMax = std::max(fMax, nod.f);
            uMax = std::max(uMax, std::abs(nod.u));
        }
        EXPECT_NEAR(fMin, c.fMin, 0.004) << c.name;
        EXPECT_NEAR(fMax, c.fMax, 0.004) << c.name;
        EXPECT_NEAR(uMax, c.uMax, 0.6) << c.name;
    }
    for (double n : {0.0, 77.0, 200.0}) {
        const Nodal m2 = NodalCorrection(idx("M2"), n), s2 = NodalCorrection(idx("S2"), n);
        const Nodal k1 = NodalCorrection(idx("K1"), n);
        EXPECT_NEAR(NodalCorrection(idx("M4"), n).f, m2.f * m2.f, 1e-12);
        EXPECT_NEAR(NodalCorrection(idx("M4"), n).u, 2 * m2.u, 1e-12);
        EXPECT_NEAR(NodalCorrection(idx("MK3"), n).u, m2.u + k1.u, 1e-12);
        EXPECT_NEAR(NodalCorrection(idx("MSF"), n).u, s2.u - m2.u, 1e-12);
    }
}

// Ten-minute records of 30, 90 and 365 days separate what their length allows.
TEST(Constituents, RayleighSelection) {
    const double dt = 1.0 / 6.0;
    const struct {
        double days;
        std::vector<const char*> in, out;
    } cases[] = {
        // MU2 lies within a month of N2 and L2 of S2; 2N2 (after MU2 in importance) comes in instead.
        {30, {"M2", "S2", "N2", "K1", "O1", "Q1", "M4", "MS4", "MN4", "MF", "MM", "OO1", "2N2", "M6", "J1"},
         {"P1", "K2", "NU2", "MU2", "L2", "T2", "SSA", "SA", "MSF", "LDA2"}},
        // Three months separate MU2 from N2 and L2 from S2; 2N2 then lies within 205 days of MU2.
        {90, {"M2", "S2", "N2", "K1", "O1", "Q1", "L2", "J1", "MU2", "M4", "MS4", "MN4"},
         {"P1", "K2", "NU2", "2N2", "T2", "SSA", "SA", "MSF", "LDA2"}},
        {365, {"M2", "S2", "N2", "K2", "K1", "O1", "P1", "Q1", "NU2", "L2", "LDA2", "SSA", "MSF", "J1"},
         {"SA", "T2", "PI1", "R2", "PSI1"}},
    };
    for (const auto& c : cases) {
        const auto sel = SelectConstituents(c.days * 24 - dt, dt, 1.0);
        auto has = [&](const char* n) { return std::find(sel.begin(), sel.end(), idx(n)) != sel.end(); };
        for (const char* n : c.in) EXPECT_TRUE(has(n)) << n << " in " << c.days << " days";
        for (const char* n : c.out) EXPECT_FALSE(has(n)) << n << " in " << c.days << " days";
        // Every pair is separated by the Rayleigh criterion.
        for (size_t i = 1; i < sel.size(); ++i)
            EXPECT_GE(Constituents()[static_cast<size_t>(sel[i])].frequency -
                          Constituents()[static_cast<size_t>(sel[i - 1])].frequency,
                      1.0 / (c.days * 24 - dt));
    }
    // A stricter factor keeps fewer; two-hourly sampling drops what lies above its Nyquist
    // frequency (0.25 cph).
    EXPECT_LT(SelectConstituents(30 * 24, dt, 2.0).size(), SelectConstituents(30 * 24, dt, 1.0).size());
    const auto twoHourly = SelectConstituents(30 * 24, 2.0, 1.0);
    EXPECT_EQ(std::find(twoHourly.begin(), twoHourly.end(), idx("M8")), twoHourly.end());
    EXPECT_NE(std::find(twoHourly.begin(), twoHourly.end(), idx("M6")), twoHourly.end());
    // 30 hours separate M2 from K1 but not S2 from M2; an hour separates nothing.
    const auto day = SelectConstituents(30, dt, 1.0);
    EXPECT_NE(std::find(day.begin(), day.end(), idx("K1")), day.end());
    EXPECT_EQ(std::find(day.begin(), day.end(), idx("S2")), day.end());
    EXPECT_TRUE(SelectConstituents(1, dt, 1.0).empty());

    std::string error;
    const auto list = ParseConstituents("s2, m2,K1", error);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<int>{idx("K1"), idx("M2"), idx("S2")}));
    EXPECT_FALSE(ParseConstituents("M2,XX", error).has_value());
    EXPECT_NE(error.find("XX"), std::string::npos);
    EXPECT_FALSE(ParseConstituents("M2,m2", error).has_value());
    EXPECT_FALSE(ParseConstituents("", error).has_value());
}

// Hand-worked ellipses of u = au cos x + bu sin x, v = av cos x + bv sin x.
TEST(Ellipse, HandWorkedCases) {
    const double r = std::sqrt(0.5);
    const struct {
        const char* what;
        double au, bu, av, bv;
        double major, minor, inclination, phase;
    } cases[] = {
        {"rectilinear east", 1, 0, 0, 0, 1, 0, 0, 0},
        {"rectilinear east, late", 0, 2, 0, 0, 2, 0, 0, 90},
        {"rectilinear west is east half a cycle later", -1, 0, 0, 0, 1, 0, 0, 180},
        {"rectilinear north, 90 degrees late", 0, 0, 0, 1, 1, 0, 90, 90},
        {"rectilinear north-west", -r, 0, r, 0, 1, 0, 135, 0},
        {"rectilinear south-east is north-west half a cycle later", r, 0, -r, 0, 1, 0, 135, 180},
        {"anticlockwise circle", 1, 0, 0, 1, 1, 1, 0, 0},
        {"clockwise circle", 1, 0, 0, -1, 1, -1, 0, 0},
        {"anticlockwise, major north-east", 2 * r, 0, 2 * r, 0, 2, 0, 45, 0},
        {"clockwise ellipse along east", 2, 0, 0, -1, 2, -1, 0, 0},
        {"clockwise ellipse along north", 0, 1, 2, 0, 2, -1, 90, 0},
        {"still water", 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Ellipse e = EllipseFromCoefficients(c.au, c.bu, c.av, c.bv);
        EXPECT_NEAR(e.major, c.major, 1e-12) << c.what;
        EXPECT_NEAR(e.minor, c.minor, 1e-12) << c.what;
        if (std::abs(std::abs(c.minor) - c.major) > 1e-9) {   // a circle has no inclination of its own
            EXPECT_NEAR(e.inclination, c.inclination, 1e-9) << c.what;
            EXPECT_NEAR(angleDiff(e.phase, c.phase), 0.0, 1e-9) << c.what;
        }
        EXPECT_GE(e.inclination, 0.0);
        EXPECT_LT(e.inclination, 180.0);
        // The velocity at x = phase lies along the major axis with the major axis' length.
        const double x = e.phase * kRad, inc = e.inclination * kRad;
        const double u = c.au * std::cos(x) + c.bu * std::sin(x), v = c.av * std::cos(x) + c.bv * std::sin(x);
        EXPECT_NEAR(u, e.major * std::cos(inc), 1e-9) << c.what;
        EXPECT_NEAR(v, e.major * std::sin(inc), 1e-9) << c.what;
    }
}

namespace {

struct Record {
    AnalysisInput in;
    std::vector<double> cleanEast;   // cell 0 without noise
};

// Two cells and a pressure series every 10 minutes from `start` for `days` days with the true
// constituents, a mean flow, white noise of `noise`, a gap of a day at a quarter of the record
// (every series) and cell 1 missing every seventh point.
Record makeRecord(const std::vector<Truth>& truth, double start, double days, double noise, unsigned seed) {
    Record rec;
    AnalysisInput& in = rec.in;
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    const size_t n = static_cast<size_t>(days * 144);
    in.cells = {0, 1};
    in.distance = {1.5, 2.5};
    in.east.assign(2 * n, kMissing);
    in.north.assign(2 * n, kMissing);
    in.pressure.assign(n, kMissing);
    const double gapFrom = start + days / 4, gapTo = gapFrom + 1;
    for (size_t p = 0; p < n; ++p) {
        const double t = start + static_cast<double>(p) / 144.0;
        in.times.push_back(t);
        double e, no;
        truthAt(truth, t, e, no);
        rec.cleanEast.push_back(0.1 + e);
        if (t >= gapFrom && t < gapTo) continue;
        for (size_t c = 0; c < 2; ++c) {
            if (c == 1 && p % 7 == 0) continue;
            in.east[c * n + p] = static_cast<float>(0.1 + e + gauss(rng));
            in.north[c * n + p] = static_cast<float>(-0.05 + no + gauss(rng));
        }
        in.pressure[p] = static_cast<float>(20.0 + 0.5 * e + gauss(rng));   // pressure follows east
    }
    return rec;
}

const std::vector<Truth> kTruth = {
    {"M2", 0.80, 120.0, 0.35, 40.0},
    {"S2", 0.25, 160.0, 0.10, 75.0},
    {"K1", 0.12, 300.0, 0.08, 200.0},
    {"O1", 0.09, 250.0, 0.05, 10.0},
};

} // namespace

// Records of 30, 90 and 365 days starting in different phases of the nodal cycle give back the
// amplitudes and Greenwich phases put in, and intervals of the size the noise implies.
TEST(Analysis, KnownConstituentsComeBack) {
    const struct {
        double start, days, noise;
        double ampTol, phaseTol;
    } cases[] = {
        {dayOf(2018, 3, 1), 30, 0.05, 0.004, 0.8},
        {dayOf(2025, 6, 2), 90, 0.05, 0.003, 0.5},
        {dayOf(2006, 1, 1), 365, 0.10, 0.003, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.days) + " days");
        const Record rec = makeRecord(kTruth, c.start, c.days, c.noise, 7);
        Analysis a;
        std::string error;
        ASSERT_TRUE(Analyse(rec.in, AnalysisOptions(), a, error)) << error;
        ASSERT_EQ(a.cells.size(), 2u);
        for (const CellFit& f : a.cells) {
            ASSERT_TRUE(f.fitted) << f.reason;
            EXPECT_NEAR(f.meanEast, 0.1, 0.003);
            EXPECT_NEAR(f.meanNorth, -0.05, 0.003);
            EXPECT_GT(f.varianceExplained, 0.9);
            EXPECT_LT(f.varianceExplained, 1.0);
            for (const Truth& t : kTruth) {
                const auto k = std::find(a.constituents.begin(), a.constituents.end(), idx(t.name));
                ASSERT_NE(k, a.constituents.end()) << t.name;
                const CurrentConstituent& cc = f.constituents[static_cast<size_t>(k - a.constituents.begin())];
                EXPECT_NEAR(cc.east.amplitude, t.ampU, c.ampTol) << t.name;
                EXPECT_NEAR(cc.north.amplitude, t.ampV, c.ampTol) << t.name;
                EXPECT_NEAR(angleDiff(cc.east.phase, t.phaseU), 0.0, c.phaseTol * 0.4 / t.ampU) << t.name;
                EXPECT_NEAR(angleDiff(cc.north.phase, t.phaseV), 0.0, c.phaseTol * 0.4 / t.ampV) << t.name;
                // White noise of sigma over N points: standard error sigma * sqrt(2 / N) per coefficient.
                const double se = c.noise * std::sqrt(2.0 / static_cast<double>(f.points));
                EXPECT_GT(cc.east.amplitudeCi, 1.96 * se * 0.6) << t.name;
                EXPECT_LT(cc.east.amplitudeCi, 1.96 * se * 1.6) << t.name;
                EXPECT_GT(cc.snr, 100.0) << t.name;
                // The ellipse agrees with its components.
                const Ellipse e = EllipseFromCoefficients(
                    t.ampU * std::cos(t.phaseU * kRad), t.ampU * std::sin(t.phaseU * kRad),
                    t.ampV * std::cos(t.phaseV * kRad), t.ampV * std::sin(t.phaseV * kRad));
                EXPECT_NEAR(cc.ellipse.major, e.major, c.ampTol * 1.5) << t.name;
                EXPECT_NEAR(cc.ellipse.minor, e.minor, c.ampTol * 1.5) << t.name;
                EXPECT_NEAR(cc.ellipse.inclination, e.inclination, std::max(0.5, 2 * cc.inclinationCi)) << t.name;
                EXPECT_LT(cc.majorCi, 0.02);
            }
            // Constituents that are not there come out small and insignificant.
            const auto m4 = std::find(a.constituents.begin(), a.constituents.end(), idx("M4"));
            ASSERT_NE(m4, a.constituents.end());
            const CurrentConstituent& none = f.constituents[static_cast<size_t>(m4 - a.constituents.begin())];
            EXPECT_LT(none.ellipse.major, 5 * c.noise * std::sqrt(2.0 / static_cast<double>(f.points)));
            EXPECT_LT(none.snr, 20.0);
        }
        // Cell 1 misses every seventh point besides the common gap; the pressure follows east.
        EXPECT_NEAR(static_cast<double>(a.cells[1].points), a.cells[0].points * 6.0 / 7.0, 2.0);
        ASSERT_TRUE(a.pressure.fitted);
        EXPECT_NEAR(a.pressure.mean, 20.0, 0.003);
        const size_t m2 = static_cast<size_t>(
            std::find(a.constituents.begin(), a.constituents.end(), idx("M2")) - a.constituents.begin());
        EXPECT_NEAR(a.pressure.constituents[m2].amplitude, 0.40, c.ampTol);
        EXPECT_NEAR(angleDiff(a.pressure.constituents[m2].phase, 120.0), 0.0, c.phaseTol);
    }
}

// Prediction plus residual gives the data back at every valid point; the prediction of the
// coefficients follows the clean signal.
TEST(Analysis, PredictionPlusResidualIsData) {
    const Record rec = makeRecord(kTruth, dayOf(2024, 2, 10), 30, 0.02, 3);
    AnalysisOptions o;
    std::string error;
    ASSERT_TRUE(ParseConstituents("M2,S2,K1,O1", error).has_value());
    o.constituents = *ParseConstituents("M2,S2,K1,O1", error);
    o.trend = true;
    Analysis a;
    ASSERT_TRUE(Analyse(rec.in, o, a, error)) << error;
    EXPECT_EQ(a.constituents.size(), 4u);
    EXPECT_NEAR(a.cells[0].trendEast, 0.0, 1e-3);
    const size_t n = rec.in.times.size();
    std::vector<double> tide(n);
    PredictTide(a, a.cells[0].coefEast, rec.in.times, tide);
    double worst = 0;
    for (size_t p = 0; p < n; ++p) worst = std::max(worst, std::abs(tide[p] + 0.1 - rec.cleanEast[p]));
    EXPECT_LT(worst, 0.01);
}

// Too little data or an unknown layout is refused with a reason; a cell without points is
// reported, not fitted, while the others are.
TEST(Analysis, RefusesWhatCannotBeFitted) {
    Analysis a;
    std::string error;
    AnalysisInput empty;
    EXPECT_FALSE(Analyse(empty, AnalysisOptions(), a, error));
    EXPECT_FALSE(error.empty());

    Record rec = makeRecord(kTruth, dayOf(2024, 2, 10), 0.5, 0.02, 3);   // half a day
    EXPECT_FALSE(Analyse(rec.in, AnalysisOptions(), a, error));
    EXPECT_NE(error.find("too short"), std::string::npos) << error;

    rec = makeRecord(kTruth, dayOf(2024, 2, 10), 20, 0.02, 3);
    const size_t n = rec.in.times.size();
    std::fill(rec.in.east.begin() + static_cast<long>(n), rec.in.east.end(), kMissing);
    ASSERT_TRUE(Analyse(rec.in, AnalysisOptions(), a, error)) << error;
    EXPECT_TRUE(a.cells[0].fitted);
    EXPECT_FALSE(a.cells[1].fitted);
    EXPECT_EQ(a.cells[1].reason, "no valid points");

    rec.in.north.pop_back();
    EXPECT_FALSE(Analyse(rec.in, AnalysisOptions(), a, error));
}

// Points out of time order (a damaged record, a clock set back) are taken in time order: the
// fit of a record does not depend on the order its points come in.
TEST(Analysis, PointsOutOfOrderGiveTheFitOfTheRecordInOrder) {
    const Record rec = makeRecord(kTruth, dayOf(2024, 2, 10), 20, 0.02, 5);
    const size_t n = rec.in.times.size();
    Analysis inOrder;
    std::string error;
    ASSERT_TRUE(Analyse(rec.in, AnalysisOptions(), inOrder, error)) << error;

    std::vector<size_t> reversed(n), lastFirst(n);
    for (size_t p = 0; p < n; ++p) reversed[p] = n - 1 - p;
    lastFirst[0] = n - 1;
    for (size_t p = 1; p < n; ++p) lastFirst[p] = p - 1;
    const struct {
        const char* what;
        const std::vector<size_t>& order;   // order[p]: the point of the record that comes p-th
    } cases[] = {{"reversed", reversed}, {"the last point first", lastFirst}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AnalysisInput shuffled = rec.in;
        for (size_t p = 0; p < n; ++p) {
            shuffled.times[p] = rec.in.times[c.order[p]];
            shuffled.pressure[p] = rec.in.pressure[c.order[p]];
            for (size_t cell = 0; cell < 2; ++cell) {
                shuffled.east[cell * n + p] = rec.in.east[cell * n + c.order[p]];
                shuffled.north[cell * n + p] = rec.in.north[cell * n + c.order[p]];
            }
        }
        Analysis a;
        ASSERT_TRUE(Analyse(shuffled, AnalysisOptions(), a, error)) << error;
        EXPECT_EQ(a.constituents, inOrder.constituents);
        EXPECT_DOUBLE_EQ(a.spanHours, inOrder.spanHours);
        EXPECT_DOUBLE_EQ(a.intervalHours, inOrder.intervalHours);
        ASSERT_EQ(a.cells.size(), inOrder.cells.size());
        for (size_t cell = 0; cell < a.cells.size(); ++cell) {
            const CellFit &f = a.cells[cell], &g = inOrder.cells[cell];
            ASSERT_TRUE(f.fitted) << f.reason;
            EXPECT_EQ(f.points, g.points);
            ASSERT_EQ(f.coefEast.size(), g.coefEast.size());
            for (size_t k = 0; k < f.coefEast.size(); ++k) {
                EXPECT_NEAR(f.coefEast[k], g.coefEast[k], 1e-9);
                EXPECT_NEAR(f.coefNorth[k], g.coefNorth[k], 1e-9);
            }
            for (size_t k = 0; k < f.constituents.size(); ++k)
                EXPECT_NEAR(f.constituents[k].majorCi, g.constituents[k].majorCi,
                            1e-9 + 1e-6 * g.constituents[k].majorCi);
        }
    }
}

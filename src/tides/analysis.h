#pragma once
// Harmonic analysis of current profiles: a least-squares fit of tidal constituents (with a mean
// and optionally a linear trend) to the east and north velocities of every cell and to the
// pressure, current ellipses with 95 % confidence intervals from the residual spectrum, and the
// tidal prediction at any times.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tides {

constexpr float kMissing = -99999.0f;

struct AnalysisOptions {
    std::vector<int> constituents;   // indices into Constituents(); empty: chosen by the Rayleigh criterion
    double rayleigh = 1.0;
    bool trend = false;
};

// Series to analyse on common times (days since 1899-12-30 00:00 UTC, normally increasing; points
// out of order are taken in time order). A value of
// kMissing or a non-finite one is left out of the fit; a point of a cell counts only when
// both its east and north values are present.
struct AnalysisInput {
    std::vector<double> times;
    std::vector<unsigned> cells;     // the caller's cell numbers
    std::vector<double> distance;    // per cell, m
    std::vector<float> east, north;  // cells.size() x times.size(), cell by cell
    std::vector<float> pressure;     // times.size() values, or empty
};

// Current ellipse of one constituent; u + iv turns anticlockwise when minor > 0.
struct Ellipse {
    double major = 0, minor = 0;   // m/s
    double inclination = 0;        // degrees anticlockwise from east, [0, 180)
    double phase = 0;              // Greenwich degrees of the current's maximum along the major axis
};

// Ellipse of u = au cos(x) + bu sin(x), v = av cos(x) + bv sin(x), x the constituent's argument.
Ellipse EllipseFromCoefficients(double au, double bu, double av, double bv);

struct ScalarConstituent {
    double amplitude = 0, phase = 0;          // phase: Greenwich degrees (of the maximum)
    double amplitudeCi = 0, phaseCi = 0;      // 95 % half-widths
    double snr = 0;                           // (amplitude / its standard error)^2
};

struct CurrentConstituent {
    Ellipse ellipse;
    double majorCi = 0, minorCi = 0, inclinationCi = 0, phaseCi = 0;   // 95 % half-widths
    double snr = 0;                           // (major^2 + minor^2) / (their standard errors squared)
    ScalarConstituent east, north;
};

struct CellFit {
    unsigned cell = 0;
    double distance = 0;
    std::size_t points = 0;          // valid points fitted
    bool fitted = false;
    std::string reason;              // why not, when not fitted
    double meanEast = 0, meanNorth = 0;
    double trendEast = 0, trendNorth = 0;   // per day
    double varianceExplained = 0;    // fraction of the data's variance about its mean
    std::vector<CurrentConstituent> constituents;   // one per Analysis::constituents
    std::vector<double> coefEast, coefNorth;        // cos and sin coefficient per constituent
};

struct PressureFit {
    bool present = false;            // the input had a pressure series
    bool fitted = false;
    std::string reason;
    std::size_t points = 0;
    double mean = 0, trend = 0, varianceExplained = 0;
    std::vector<ScalarConstituent> constituents;
    std::vector<double> coef;
};

struct Analysis {
    std::vector<int> constituents;   // in order of frequency
    bool trend = false;
    double referenceTime = 0;        // days; the trend is about this time
    double spanHours = 0;            // first to last valid point
    double intervalHours = 0;        // sampling interval (median step)
    std::vector<CellFit> cells;
    PressureFit pressure;
};

// Fits every cell and the pressure. False with `error` set when nothing can be fitted (no
// valid point, a record too short for any constituent, fewer points than unknowns); cells that
// cannot be fitted on their own are marked in their CellFit.
bool Analyse(const AnalysisInput& in, const AnalysisOptions& options, Analysis& out, std::string& error);

// Tidal signal (constituents only: no mean, no trend) of coefficients `coef` at `times`.
void PredictTide(const Analysis& a, std::span<const double> coef, std::span<const double> times,
                 std::span<double> out);

} // namespace tides

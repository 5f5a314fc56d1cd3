// Mean longitudes as polynomials in Julian centuries from J2000.0 (Meeus, Astronomical
// Algorithms, 2nd ed., ch. 22 and 47; Simon et al. 1994). The difference between UTC and
// terrestrial time (about a minute) moves the moon by 0.01 degrees and is left out.
#include "tides/astro.h"

#include <cmath>

namespace tides {

namespace {

constexpr double kJ2000Days = 36526.5;   // 2000-01-01 12:00 on the store's scale
constexpr double kDaysPerCentury = 36525.0;

double wrap360(double deg) {
    deg = std::fmod(deg, 360.0);
    return deg < 0 ? deg + 360.0 : deg;
}

// Degrees per century of s, h, p, N and p1.
constexpr double kRateS = 481267.88123421;
constexpr double kRateH = 36000.76983;
constexpr double kRateP = 4069.0137287;
constexpr double kRateN = -1934.136261;
constexpr double kRateP1 = 1.71946;

constexpr double kHoursPerCentury = kDaysPerCentury * 24.0;

const double kRates[6] = {
    15.0 + (kRateH - kRateS) / kHoursPerCentury,   // tau = T + h - s, T advancing 15 degrees an hour
    kRateS / kHoursPerCentury,
    kRateH / kHoursPerCentury,
    kRateP / kHoursPerCentury,
    -kRateN / kHoursPerCentury,                    // N' = -N
    kRateP1 / kHoursPerCentury,
};

} // namespace

AstroArguments AstronomicalArguments(Days t) {
    const double T = (t - kJ2000Days) / kDaysPerCentury;
    const double T2 = T * T;
    const double s = 218.3164477 + kRateS * T - 0.0015786 * T2;
    const double h = 280.46646 + kRateH * T + 0.0003032 * T2;
    const double p = 83.3532465 + kRateP * T - 0.0103200 * T2;
    const double n = 125.04452 + kRateN * T + 0.0020708 * T2;
    const double p1 = 282.93735 + kRateP1 * T + 0.00046 * T2;
    // Hour angle of the mean sun at Greenwich: 180 degrees at 00:00 UTC.
    const double dayFraction = t - std::floor(t);
    const double hourAngle = 180.0 + 360.0 * dayFraction;
    AstroArguments a;
    a.value[0] = wrap360(hourAngle + h - s);
    a.value[1] = wrap360(s);
    a.value[2] = wrap360(h);
    a.value[3] = wrap360(p);
    a.value[4] = wrap360(-n);
    a.value[5] = wrap360(p1);
    a.node = wrap360(n);
    return a;
}

const double* ArgumentRates() { return kRates; }

} // namespace tides

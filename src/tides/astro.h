#pragma once
// Astronomical arguments of the tide: the mean longitudes of the moon, sun, lunar perigee,
// lunar node and solar perigee, and the mean lunar time, at a time in UTC.
namespace tides {

// Days since 1899-12-30 00:00 UTC (the store's time scale).
using Days = double;

// Arguments in degrees, in the order of the Doodson numbers: tau (mean lunar time), s (moon),
// h (sun), p (lunar perigee), N' (negative longitude of the moon's ascending node), p1 (solar
// perigee). N is kept as well for the nodal corrections.
struct AstroArguments {
    double value[6] = {};
    double node = 0;   // N, degrees
};

AstroArguments AstronomicalArguments(Days t);

// Rates of the six arguments in degrees per hour (their change over a century is negligible
// for a constituent's frequency).
const double* ArgumentRates();

} // namespace tides

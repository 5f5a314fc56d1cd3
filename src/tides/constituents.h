#pragma once
// Tidal constituents: names, Doodson numbers, frequencies, nodal corrections, and the choice
// of the constituents a record of a given length can separate (Rayleigh criterion).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tides/astro.h"

namespace tides {

struct Constituent {
    std::string name;
    std::array<int, 6> doodson{};   // multipliers of tau, s, h, p, N', p1
    double phase = 0;               // cycles added to the argument
    double frequency = 0;           // cycles per hour
};

// Every constituent the analysis knows, by index.
const std::vector<Constituent>& Constituents();
// Index of a constituent by name (case-insensitive); nullopt when unknown.
std::optional<int> FindConstituent(const std::string& name);

// Equilibrium argument V (degrees, 0-360) of constituent `index` at the given arguments.
double EquilibriumArgument(int index, const AstroArguments& a);

// Nodal amplitude factor f and phase correction u (degrees) of constituent `index` for the
// longitude of the moon's node N (degrees).
struct Nodal {
    double f = 1, u = 0;
};
Nodal NodalCorrection(int index, double nodeDegrees);

// Constituents a record of `spanHours` between its first and last point, sampled every
// `intervalHours`, resolves: taken in order of importance, each one kept when its frequency
// lies at least rayleigh / span from zero (the mean) and from every one kept before it, and
// below the sampling's Nyquist frequency. Returned in order of frequency.
std::vector<int> SelectConstituents(double spanHours, double intervalHours, double rayleigh);

// A comma-separated list of names ("M2,S2,K1"); nullopt with `error` set on an unknown or
// repeated name. Returned in order of frequency.
std::optional<std::vector<int>> ParseConstituents(const std::string& list, std::string& error);

} // namespace tides

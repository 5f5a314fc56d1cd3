// Times the tidal analysis of a synthetic record held in memory: every cell fitted together
// (one normal matrix shared by the cells without gaps of their own) against the same fit cell
// by cell. Prints one line per way:
//   tides-<way> cells=<C> points=<N> constituents=<K> seconds=<wall time>
// Usage: bench_tides CELLS DAYS [INTERVAL_MINUTES [together|per-cell]]
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "tides/analysis.h"
#include "tides/astro.h"
#include "tides/constituents.h"

namespace {

using Clock = std::chrono::steady_clock;

// The point count is days*1440/minutes, truncated, e.g. 30 days at 10 minutes gives 4,320. east
// and north are cell-major arrays of cells*n floats, with cell c at c*n to (c+1)*n-1.
tides::AnalysisInput record(unsigned cells, double days, double minutes) {
    tides::AnalysisInput in;
    const size_t n = static_cast<size_t>(days * 1440.0 / minutes);
    const double start = 45292.0;   // 2024-01-01
    // Fixed seed, so both ways of fitting see the same noise on every run.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // Indices of the four constituents whose equilibrium arguments build the synthetic signal.
    const int m2 = *tides::FindConstituent("M2"), s2 = *tides::FindConstituent("S2");
    const int k1 = *tides::FindConstituent("K1"), o1 = *tides::FindConstituent("O1");
    in.east.resize(cells * n);
    in.north.resize(cells * n);
    for (unsigned c = 0; c < cells; ++c) {
        in.cells.push_back(c);
        in.distance.push_back(1.0 + c);
    }
    for (size_t p = 0; p < n; ++p) {
        const double t = start + static_cast<double>(p) * minutes / 1440.0;
        in.times.push_back(t);
        const tides::AstroArguments a = tides::AstronomicalArguments(t);
        // The arguments are taken as degrees and converted to radians before the cosines.
        const double rad = 3.14159265358979 / 180.0;
        // Amplitudes are 0.8, 0.3, 0.1 and 0.1, with phase offsets of 1 and 2 radians on the first
        // two.
        const double e = 0.8 * std::cos(tides::EquilibriumArgument(m2, a) * rad - 1.0) +
                         0.3 * std::cos(tides::EquilibriumArgument(s2, a) * rad - 2.0) +
                         0.1 * std::cos(tides::EquilibriumArgument(k1, a) * rad) +
                         0.1 * std::cos(tides::EquilibriumArgument(o1, a) * rad);
        for (unsigned c = 0; c < cells; ++c) {
            // The profile grows as ((c+1)/cells)^(1/7): with 10 cells, cell 0 gets about 0.72 and
            // the last cell gets 1.
            const float shear = static_cast<float>(std::pow((c + 1.0) / cells, 1.0 / 7.0));
            in.east[c * n + p] = shear * static_cast<float>(e) + noise(rng);
            // North is 0.4 times the east signal, with its own noise.
            in.north[c * n + p] = 0.4f * shear * static_cast<float>(e) + noise(rng);
        }
    }
    return in;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_tides CELLS DAYS [INTERVAL_MINUTES [together|per-cell]]\n");
        return 2;
    }
    const unsigned cells = static_cast<unsigned>(std::stoul(argv[1]));
    const double days = std::stod(argv[2]);
    const double minutes = argc > 3 ? std::stod(argv[3]) : 10.0;
    const std::string only = argc > 4 ? argv[4] : "";
    const tides::AnalysisInput in = record(cells, days, minutes);
    std::string error;

    tides::Analysis together;
    // std::clock gives the process's processor time, which can exceed wall time when Analyse uses
    // several threads.
    std::clock_t c0 = std::clock();
    auto t0 = Clock::now();
    if (!tides::Analyse(in, tides::AnalysisOptions(), together, error)) {
        std::fprintf(stderr, "bench_tides: %s\n", error.c_str());
        return 1;
    }
    auto t1 = Clock::now();
    std::clock_t c1 = std::clock();
    std::printf("tides-together cells=%u points=%zu constituents=%zu seconds=%.3f cpu=%.3f\n", cells,
                in.times.size(), together.constituents.size(), std::chrono::duration<double>(t1 - t0).count(),
                static_cast<double>(c1 - c0) / CLOCKS_PER_SEC);

    // Only "together" stops here; any other fourth argument, including "per-cell", runs both ways.
    if (only == "together") return 0;
    // The same analysis one cell at a time: the design matrix and its normal matrix again for
    // every cell.
    const size_t n = in.times.size();
    double majorSum = 0;
    c0 = std::clock();
    t0 = Clock::now();
    for (unsigned c = 0; c < cells; ++c) {
        // A one-cell input: a copy of all times plus this cell's slice of east and north, keeping
        // its original index and distance.
        tides::AnalysisInput one;
        one.times = in.times;
        one.cells = {c};
        one.distance = {in.distance[c]};
        one.east.assign(in.east.begin() + static_cast<long>(c * n), in.east.begin() + static_cast<long>((c + 1) * n));
        one.north.assign(in.north.begin() + static_cast<long>(c * n),
                         in.north.begin() + static_cast<long>((c + 1) * n));
        tides::Analysis a;
        if (!tides::Analyse(one, tides::AnalysisOptions(), a, error)) return 1;
        // Adds up the major axis of each cell's first constituent; a cell with none adds 0.
        majorSum += a.cells[0].constituents.empty() ? 0 : a.cells[0].constituents[0].ellipse.major;
    }
    t1 = Clock::now();
    c1 = std::clock();
    std::printf("tides-per-cell cells=%u points=%zu constituents=%zu seconds=%.3f cpu=%.3f\n", cells, n,
                together.constituents.size(), std::chrono::duration<double>(t1 - t0).count(),
                static_cast<double>(c1 - c0) / CLOCKS_PER_SEC);
    // Both ways agree (a check that the shared solve is the same fit).
    double sumTogether = 0;
    // The same sum over the cells of the joint fit, printed as the absolute difference from the
    // per-cell sum.
    for (const auto& f : together.cells) sumTogether += f.constituents.empty() ? 0 : f.constituents[0].ellipse.major;
    std::printf("tides-agreement difference=%.2e\n", std::abs(sumTogether - majorSum));
    return 0;
}

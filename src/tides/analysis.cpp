// Least-squares harmonic analysis. Every series is modelled as
//   x(t) = mean [+ trend (t - t0)] + sum_k f_k(t) (a_k cos(V_k(t) + u_k(t)) + b_k sin(V_k(t) + u_k(t)))
// so that hypot(a, b) is the constituent's amplitude and atan2(b, a) its Greenwich phase. The
// design matrix depends on the times alone: its normal matrix is built once for the points
// every series has, and corrected only for the series that miss some of them.
#include "tides/analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include <fftw3.h>

#include "tides/astro.h"
#include "tides/constituents.h"

namespace tides {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr double kZ95 = 1.96;

bool present(float v) { return v != kMissing && std::isfinite(v); }

double wrap(double deg, double period) {
    deg = std::fmod(deg, period);
    return deg < 0 ? deg + period : deg;
}

// Rows of the design matrix. A constituent's term f e^{i(V + u)} is the product of the powers
// (its Doodson numbers) of the six arguments' unit phasors and of the nodal phasor
// f e^{i(offset + u)}: six sines and cosines a row instead of two per constituent. The nodal
// corrections change by a few hundredths of a degree a day, so they are taken once per day.
class Design {
public:
    Design(const std::vector<int>& constituents, bool trend, double reference, double halfSpanDays, double first,
           double last)
        : cons_(constituents), trend_(trend), reference_(reference), halfSpan_(halfSpanDays),
          firstDay_(static_cast<long>(std::floor(first))) {
        const size_t days = static_cast<size_t>(std::floor(last) - std::floor(first)) + 1;
        nodal_.resize(days * cons_.size());
        done_.assign(days, 0);
        for (int c : cons_)
            for (int d : Constituents()[static_cast<size_t>(c)].doodson) maxPower_ = std::max(maxPower_, std::abs(d));
        powers_.resize(6 * (2 * static_cast<size_t>(maxPower_) + 1));
    }

    std::size_t Columns() const { return (trend_ ? 2 : 1) + 2 * cons_.size(); }
    std::size_t HarmonicOffset() const { return trend_ ? 2 : 1; }

    void Row(double t, double* x) {
        x[0] = 1.0;
        if (trend_) x[1] = (t - reference_) / halfSpan_;
        Harmonics(t, x + HarmonicOffset());
    }

    void Harmonics(double t, double* x) {
        const AstroArguments a = AstronomicalArguments(t);
        const size_t width = 2 * static_cast<size_t>(maxPower_) + 1;
        for (size_t j = 0; j < 6; ++j) {
            std::complex<double>* pw = powers_.data() + j * width + maxPower_;
            const std::complex<double> unit = std::polar(1.0, a.value[j] * kRad);
            pw[0] = 1.0;
            for (int n = 1; n <= maxPower_; ++n) {
                pw[n] = pw[n - 1] * unit;
                pw[-n] = std::conj(pw[n]);
            }
        }
        const std::complex<double>* nod = nodalOf(t);
        const auto& table = Constituents();
        for (size_t k = 0; k < cons_.size(); ++k) {
            std::complex<double> z = nod[k];
            const auto& d = table[static_cast<size_t>(cons_[k])].doodson;
            for (size_t j = 0; j < 6; ++j)
                if (d[j]) z *= powers_[j * width + static_cast<size_t>(maxPower_ + d[j])];
            x[2 * k] = z.real();
            x[2 * k + 1] = z.imag();
        }
    }

    double HalfSpan() const { return halfSpan_; }

private:
    const std::complex<double>* nodalOf(double t) {
        long day = static_cast<long>(std::floor(t)) - firstDay_;
        day = std::clamp<long>(day, 0, static_cast<long>(done_.size()) - 1);
        std::complex<double>* row = nodal_.data() + static_cast<size_t>(day) * cons_.size();
        if (!done_[static_cast<size_t>(day)]) {
            const double node = AstronomicalArguments(static_cast<double>(firstDay_ + day) + 0.5).node;
            for (size_t k = 0; k < cons_.size(); ++k) {
                const Nodal n = NodalCorrection(cons_[k], node);
                const double offset = 360.0 * Constituents()[static_cast<size_t>(cons_[k])].phase;
                row[k] = std::polar(n.f, (offset + n.u) * kRad);
            }
            done_[static_cast<size_t>(day)] = 1;
        }
        return row;
    }

    std::vector<int> cons_;
    bool trend_;
    double reference_, halfSpan_;
    long firstDay_;
    int maxPower_ = 0;
    std::vector<std::complex<double>> powers_;
    std::vector<std::complex<double>> nodal_;
    std::vector<char> done_;
};

constexpr std::size_t kBlock = 32;

// The two kernels of the fit, built for the wider vector units too when the processor has them.
#define TIDES_KERNEL __attribute__((target_clones("arch=haswell", "default")))

inline double dotBlock(const double* a, const double* b) {
    double s = 0;
#pragma omp simd reduction(+ : s)
    for (size_t k = 0; k < kBlock; ++k) s += a[k] * b[k];
    return s;
}

// g (p x p, upper triangle) += X^T X and rhs (p x m) += X^T Y of a block of rows held as
// columns: xt[i * kBlock + row], yt[j * kBlock + row].
TIDES_KERNEL void accumulateBlock(const double* xt, const double* yt, size_t p, size_t m, double* g, double* rhs) {
    for (size_t i = 0; i < p; ++i) {
        const double* xi = xt + i * kBlock;
        for (size_t j = i; j < p; ++j) g[i * p + j] += dotBlock(xi, xt + j * kBlock);
        for (size_t j = 0; j < m; ++j) rhs[i * m + j] += dotBlock(xi, yt + j * kBlock);
    }
}

// model (nb x m) = X B of a block of nb rows xb[row * p + i] and coefficients coef[i * m + j].
TIDES_KERNEL void modelBlock(const double* xb, const double* coef, size_t nb, size_t p, size_t m, double* model) {
    std::fill(model, model + nb * m, 0.0);
    for (size_t i = 0; i < p; ++i) {
        const double* ci = coef + i * m;
        for (size_t k = 0; k < nb; ++k) {
            const double xi = xb[k * p + i];
            double* mk = model + k * m;
            for (size_t j = 0; j < m; ++j) mk[j] += xi * ci[j];
        }
    }
}

// G += x x^T on the upper triangle.
void addOuter(std::vector<double>& g, std::size_t p, const double* x, double sign) {
    for (size_t i = 0; i < p; ++i) {
        const double xi = sign * x[i];
        double* gi = g.data() + i * p;
        for (size_t j = i; j < p; ++j) gi[j] += xi * x[j];
    }
}

// Cholesky factor of the symmetric matrix whose upper triangle is `g` (lower triangle of the
// result holds L). False when it is not clearly positive definite.
bool cholesky(std::vector<double>& g, std::size_t p) {
    double maxDiag = 0;
    for (size_t i = 0; i < p; ++i) maxDiag = std::max(maxDiag, g[i * p + i]);
    for (size_t j = 0; j < p; ++j) {
        double d = g[j * p + j];
        for (size_t k = 0; k < j; ++k) d -= g[j * p + k] * g[j * p + k];
        if (!(d > 1e-11 * maxDiag)) return false;
        d = std::sqrt(d);
        g[j * p + j] = d;
        for (size_t i = j + 1; i < p; ++i) {
            double s = g[j * p + i];   // upper (j, i) = lower (i, j)
            for (size_t k = 0; k < j; ++k) s -= g[i * p + k] * g[j * p + k];
            g[i * p + j] = s / d;
        }
    }
    return true;
}

void choleskySolve(const std::vector<double>& l, std::size_t p, double* b) {
    for (size_t i = 0; i < p; ++i) {
        double s = b[i];
        for (size_t k = 0; k < i; ++k) s -= l[i * p + k] * b[k];
        b[i] = s / l[i * p + i];
    }
    for (size_t i = p; i-- > 0;) {
        double s = b[i];
        for (size_t k = i + 1; k < p; ++k) s -= l[k * p + i] * b[k];
        b[i] = s / l[i * p + i];
    }
}

// The smallest product of powers of 2, 3 and 5 not below n (fast transform lengths).
std::size_t goodLength(std::size_t n) {
    std::size_t best = 1;
    while (best < n) best *= 2;
    for (std::size_t p5 = 1; p5 < best; p5 *= 5)
        for (std::size_t p35 = p5; p35 < best; p35 *= 3) {
            std::size_t v = p35;
            while (v < n) v *= 2;
            best = std::min(best, v);
        }
    return best;
}

std::mutex& fftwPlanMutex() {
    static std::mutex m;   // the planner is not thread-safe
    return m;
}

// Residual spectral densities (units^2 per cycle per hour) of one or two series in frequency
// bands: band 0 below 0.5 cycles per day, band b the cycles per day within 0.5 of b.
class BandNoise {
public:
    BandNoise(std::vector<long> gridIndex, std::size_t gridLength, double intervalHours)
        : index_(std::move(gridIndex)), n_(goodLength(std::max<std::size_t>(gridLength, 2))), dt_(intervalHours) {
        buf_ = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * n_));
        std::lock_guard lock(fftwPlanMutex());
        plan_ = fftw_plan_dft_1d(static_cast<int>(n_), buf_, buf_, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    ~BandNoise() {
        std::lock_guard lock(fftwPlanMutex());
        fftw_destroy_plan(plan_);
        fftw_free(buf_);
    }
    BandNoise(const BandNoise&) = delete;
    BandNoise& operator=(const BandNoise&) = delete;

    // Spectrum of residuals ru (and rv, may be null) at the base rows where `valid`; then
    // Density(band, which) answers.
    void Compute(const float* ru, const float* rv, const uint8_t* valid, std::size_t rows) {
        std::memset(buf_, 0, sizeof(fftw_complex) * n_);
        std::size_t count = 0;
        for (size_t r = 0; r < rows; ++r) {
            if (!valid[r]) continue;
            ++count;
            const size_t g = static_cast<size_t>(index_[r]);
            buf_[g][0] += ru[r];
            if (rv) buf_[g][1] += rv[r];
        }
        fftw_execute(plan_);
        const size_t half = n_ / 2;
        const double scale = count ? 2.0 * dt_ / static_cast<double>(count) : 0.0;
        power_[0].assign(half + 1, 0.0);
        power_[1].assign(half + 1, 0.0);
        for (size_t k = 1; k <= half; ++k) {
            const std::complex<double> z(buf_[k][0], buf_[k][1]);
            const std::complex<double> zc = std::conj(std::complex<double>(buf_[n_ - k][0], buf_[n_ - k][1]));
            const std::complex<double> u = (z + zc) * 0.5;
            const std::complex<double> v = (z - zc) * std::complex<double>(0.0, -0.5);
            power_[0][k] = scale * std::norm(u);
            power_[1][k] = scale * std::norm(v);
        }
        count_ = count;
    }

    // Density at a constituent of frequency f (cph) for series 0 (u) or 1 (v).
    double Density(double frequency, int which) const {
        const size_t half = n_ / 2;
        const double df = 1.0 / (static_cast<double>(n_) * dt_);
        const double cpd = frequency * 24.0;
        const double band = cpd < 0.5 ? 0.0 : std::floor(cpd + 0.5);
        const double lo = band == 0 ? 0.0 : (band - 0.5) / 24.0, hi = (band + 0.5) / 24.0;
        double sum = 0;
        size_t bins = 0;
        for (size_t k = std::max<size_t>(1, static_cast<size_t>(std::ceil(lo / df))); k <= half; ++k) {
            const double f = static_cast<double>(k) * df;
            if (f >= hi) break;
            if (f < lo) continue;
            sum += power_[which][k];
            ++bins;
        }
        if (bins) return sum / static_cast<double>(bins);
        const size_t k = std::clamp<size_t>(static_cast<size_t>(std::llround(frequency / df)), 1, half);
        return power_[which][k];
    }

    // Effective record length in hours for the standard error of a coefficient.
    double EffectiveHours() const { return static_cast<double>(count_) * dt_; }

private:
    std::vector<long> index_;
    std::size_t n_;
    double dt_;
    fftw_complex* buf_ = nullptr;
    fftw_plan plan_ = nullptr;
    std::vector<double> power_[2];
    std::size_t count_ = 0;
};

// Half-widths of the 95 % intervals of the ellipse's parameters by linearised propagation of
// the coefficients' standard errors (su for au, bu; sv for av, bv).
CurrentConstituent currentConstituent(double au, double bu, double av, double bv, double su, double sv) {
    CurrentConstituent c;
    c.ellipse = EllipseFromCoefficients(au, bu, av, bv);
    const double scale = std::max({std::abs(au), std::abs(bu), std::abs(av), std::abs(bv), 1e-9});
    const double h = 1e-6 * scale;
    const double x[4] = {au, bu, av, bv};
    const double sigma[4] = {su, su, sv, sv};
    double var[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        double xp[4] = {x[0], x[1], x[2], x[3]}, xm[4] = {x[0], x[1], x[2], x[3]};
        xp[i] += h;
        xm[i] -= h;
        const Ellipse ep = EllipseFromCoefficients(xp[0], xp[1], xp[2], xp[3]);
        const Ellipse em = EllipseFromCoefficients(xm[0], xm[1], xm[2], xm[3]);
        double dInc = ep.inclination - em.inclination;
        const double turns = std::round(dInc / 180.0);
        dInc -= 180.0 * turns;
        double dPhase = ep.phase - em.phase - 180.0 * turns;
        dPhase = wrap(dPhase + 180.0, 360.0) - 180.0;
        const double d[4] = {ep.major - em.major, ep.minor - em.minor, dInc, dPhase};
        for (int k = 0; k < 4; ++k) {
            const double jk = d[k] / (2 * h);
            var[k] += jk * jk * sigma[i] * sigma[i];
        }
    }
    c.majorCi = kZ95 * std::sqrt(var[0]);
    c.minorCi = kZ95 * std::sqrt(var[1]);
    c.inclinationCi = std::min(180.0, kZ95 * std::sqrt(var[2]));
    c.phaseCi = std::min(180.0, kZ95 * std::sqrt(var[3]));
    const double noise = var[0] + var[1];
    const double signal = c.ellipse.major * c.ellipse.major + c.ellipse.minor * c.ellipse.minor;
    c.snr = noise > 0 ? signal / noise : 0.0;
    return c;
}

ScalarConstituent scalarConstituent(double a, double b, double sigma) {
    ScalarConstituent s;
    s.amplitude = std::hypot(a, b);
    s.phase = wrap(std::atan2(b, a) / kRad, 360.0);
    // With equal standard errors on a and b, the amplitude's is sigma and the phase's sigma / A.
    s.amplitudeCi = kZ95 * sigma;
    s.phaseCi = s.amplitude > 0 ? std::min(180.0, kZ95 * sigma / s.amplitude / kRad) : 180.0;
    s.snr = sigma > 0 ? (s.amplitude / sigma) * (s.amplitude / sigma) : 0.0;
    return s;
}

} // namespace

Ellipse EllipseFromCoefficients(double au, double bu, double av, double bv) {
    // w = u + iv = ap e^{ix} + am e^{-ix}: an anticlockwise and a clockwise rotating vector.
    const std::complex<double> ap((au + bv) / 2, (av - bu) / 2);
    const std::complex<double> am((au - bv) / 2, (av + bu) / 2);
    const double rp = std::abs(ap), rm = std::abs(am);
    const double tp = rp > 0 ? std::arg(ap) : 0.0, tm = rm > 0 ? std::arg(am) : 0.0;
    Ellipse e;
    e.major = rp + rm;
    e.minor = rp - rm;
    double inc = (tp + tm) / 2 / kRad;
    double phase = (tm - tp) / 2 / kRad;
    inc = wrap(inc, 360.0);
    if (inc >= 180.0) {
        inc -= 180.0;
        phase += 180.0;
    }
    if (inc >= 180.0 - 1e-12) inc = 0.0;
    e.inclination = inc;
    e.phase = wrap(phase, 360.0);
    return e;
}

bool Analyse(const AnalysisInput& in, const AnalysisOptions& options, Analysis& out, std::string& error) {
    out = Analysis();
    const size_t n = in.times.size();
    const size_t cells = in.cells.size();
    if (in.east.size() != cells * n || in.north.size() != cells * n || in.distance.size() != cells ||
        (!in.pressure.empty() && in.pressure.size() != n)) {
        error = "the series do not match their times";
        return false;
    }
    const bool withPressure = !in.pressure.empty();
    const size_t m = 2 * cells + (withPressure ? 1 : 0);   // columns: east, north per cell, pressure

    // Rows where any series has a value.
    std::vector<size_t> base;
    for (size_t p = 0; p < n; ++p) {
        bool any = withPressure && present(in.pressure[p]);
        for (size_t c = 0; c < cells && !any; ++c)
            any = present(in.east[c * n + p]) && present(in.north[c * n + p]);
        if (any && std::isfinite(in.times[p])) base.push_back(p);
    }
    if (base.size() < 2) {
        error = "there are no valid points to analyse";
        return false;
    }
    const size_t rows = base.size();
    const double first = in.times[base.front()], last = in.times[base.back()];
    out.spanHours = (last - first) * 24.0;
    {
        std::vector<double> steps;
        steps.reserve(rows - 1);
        for (size_t r = 1; r < rows; ++r) steps.push_back((in.times[base[r]] - in.times[base[r - 1]]) * 24.0);
        std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
        out.intervalHours = std::max(steps[steps.size() / 2], out.spanHours / (4.0 * static_cast<double>(rows)));
    }
    if (!(out.spanHours > 0)) {
        error = "the valid points span no time";
        return false;
    }
    out.constituents = options.constituents.empty()
                           ? SelectConstituents(out.spanHours, out.intervalHours, options.rayleigh)
                           : options.constituents;
    if (out.constituents.empty()) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "the record (%.1f hours) is too short to separate any constituent (Rayleigh factor %g)",
                      out.spanHours, options.rayleigh);
        error = buf;
        return false;
    }
    out.trend = options.trend;
    out.referenceTime = (first + last) / 2;
    const size_t K = out.constituents.size();
    Design design(out.constituents, out.trend, out.referenceTime, std::max((last - first) / 2, 1e-9), first, last);
    const size_t p = design.Columns();
    if (rows <= p) {
        error = "only " + std::to_string(rows) + " valid points for " + std::to_string(p) + " unknowns";
        return false;
    }

    // Which series have a value on which base row.
    std::vector<uint8_t> valid(m * rows);
    for (size_t c = 0; c < cells; ++c)
        for (size_t r = 0; r < rows; ++r) {
            const size_t i = c * n + base[r];
            const uint8_t ok = present(in.east[i]) && present(in.north[i]);
            valid[(2 * c) * rows + r] = ok;
            valid[(2 * c + 1) * rows + r] = ok;
        }
    if (withPressure)
        for (size_t r = 0; r < rows; ++r) valid[(m - 1) * rows + r] = present(in.pressure[base[r]]);
    auto value = [&](size_t j, size_t r) -> double {
        const size_t pt = base[r];
        if (j == m - 1 && withPressure) return in.pressure[pt];
        const size_t c = j / 2;
        return (j % 2 ? in.north : in.east)[c * n + pt];
    };

    // One pass: the normal matrix of all base rows and the right-hand sides of every series,
    // a block of rows at a time (rows as columns, so that every product is a short dot product
    // and the matrices are touched once per block).
    std::vector<double> g(p * p, 0.0), rhs(p * m, 0.0);
    std::vector<double> x(p);
    {
        std::vector<double> xt(p * kBlock), yt(m * kBlock);
        for (size_t r0 = 0; r0 < rows; r0 += kBlock) {
            const size_t nb = std::min(kBlock, rows - r0);
            std::fill(xt.begin(), xt.end(), 0.0);
            std::fill(yt.begin(), yt.end(), 0.0);
            for (size_t k = 0; k < nb; ++k) {
                const size_t r = r0 + k;
                design.Row(in.times[base[r]], x.data());
                for (size_t i = 0; i < p; ++i) xt[i * kBlock + k] = x[i];
                for (size_t j = 0; j < m; ++j)
                    if (valid[j * rows + r]) yt[j * kBlock + k] = value(j, r);
            }
            accumulateBlock(xt.data(), yt.data(), p, m, g.data(), rhs.data());
        }
    }

    // Series with the same valid rows share a normal matrix.
    std::vector<double> coef(p * m, 0.0);   // coef[i * m + j]
    std::vector<uint8_t> solved(m, 0);
    std::vector<std::string> why(m);
    std::map<std::string_view, std::vector<size_t>> groups;
    for (size_t j = 0; j < m; ++j)
        groups[std::string_view(reinterpret_cast<const char*>(valid.data() + j * rows), rows)].push_back(j);
    for (const auto& [mask, members] : groups) {
        const size_t count = static_cast<size_t>(std::count(mask.begin(), mask.end(), 1));
        if (count <= p) {
            for (size_t j : members)
                why[j] = count == 0 ? "no valid points"
                                    : "only " + std::to_string(count) + " valid points for " + std::to_string(p) +
                                          " unknowns";
            continue;
        }
        std::vector<double> gg;
        if (count == rows) {
            gg = g;
        } else if (rows - count < count) {
            gg = g;
            for (size_t r = 0; r < rows; ++r)
                if (!mask[r]) {
                    design.Row(in.times[base[r]], x.data());
                    addOuter(gg, p, x.data(), -1.0);
                }
        } else {
            gg.assign(p * p, 0.0);
            for (size_t r = 0; r < rows; ++r)
                if (mask[r]) {
                    design.Row(in.times[base[r]], x.data());
                    addOuter(gg, p, x.data(), 1.0);
                }
        }
        if (!cholesky(gg, p)) {
            for (size_t j : members) why[j] = "the valid points cannot separate the constituents";
            continue;
        }
        std::vector<double> b(p);
        for (size_t j : members) {
            for (size_t i = 0; i < p; ++i) b[i] = rhs[i * m + j];
            choleskySolve(gg, p, b.data());
            for (size_t i = 0; i < p; ++i) coef[i * m + j] = b[i];
            solved[j] = 1;
        }
    }

    // Residuals of every series at its valid rows, a block of rows at a time.
    std::vector<float> resid(m * rows, 0.0f);
    std::vector<double> sum(m, 0.0), sum2(m, 0.0), ssr(m, 0.0);
    {
        std::vector<double> xb(kBlock * p), model(kBlock * m);
        for (size_t r0 = 0; r0 < rows; r0 += kBlock) {
            const size_t nb = std::min(kBlock, rows - r0);
            for (size_t k = 0; k < nb; ++k) design.Row(in.times[base[r0 + k]], xb.data() + k * p);
            modelBlock(xb.data(), coef.data(), nb, p, m, model.data());
            for (size_t k = 0; k < nb; ++k) {
                const size_t r = r0 + k;
                for (size_t j = 0; j < m; ++j) {
                    if (!valid[j * rows + r]) continue;
                    const double v = value(j, r);
                    const double e = v - model[k * m + j];
                    resid[j * rows + r] = static_cast<float>(e);
                    sum[j] += v;
                    sum2[j] += v * v;
                    ssr[j] += e * e;
                }
            }
        }
    }
    auto sst = [&](size_t j, size_t count) {
        return count ? sum2[j] - sum[j] * sum[j] / static_cast<double>(count) : 0.0;
    };

    // Residual spectra on the sampling grid (gaps left empty).
    std::vector<long> gridIndex(rows);
    for (size_t r = 0; r < rows; ++r)
        gridIndex[r] = std::lround((in.times[base[r]] - first) * 24.0 / out.intervalHours);
    const size_t gridLength = static_cast<size_t>(gridIndex.back()) + 1;
    BandNoise noise(gridIndex, gridLength, out.intervalHours);
    const auto& table = Constituents();
    const size_t h0 = design.HarmonicOffset();

    out.cells.resize(cells);
    for (size_t c = 0; c < cells; ++c) {
        CellFit& f = out.cells[c];
        f.cell = in.cells[c];
        f.distance = in.distance[c];
        const size_t je = 2 * c, jn = 2 * c + 1;
        const uint8_t* mask = valid.data() + je * rows;
        f.points = static_cast<size_t>(std::count(mask, mask + rows, 1));
        if (!solved[je]) {
            f.reason = why[je];
            continue;
        }
        f.fitted = true;
        f.meanEast = coef[je];
        f.meanNorth = coef[jn];
        if (out.trend) {
            f.trendEast = coef[m + je] / design.HalfSpan();
            f.trendNorth = coef[m + jn] / design.HalfSpan();
        }
        const double total = sst(je, f.points) + sst(jn, f.points);
        f.varianceExplained = total > 0 ? std::clamp(1.0 - (ssr[je] + ssr[jn]) / total, 0.0, 1.0) : 0.0;
        noise.Compute(resid.data() + je * rows, resid.data() + jn * rows, mask, rows);
        const double hours = noise.EffectiveHours();
        f.coefEast.resize(2 * K);
        f.coefNorth.resize(2 * K);
        for (size_t k = 0; k < K; ++k) {
            const double au = coef[(h0 + 2 * k) * m + je], bu = coef[(h0 + 2 * k + 1) * m + je];
            const double av = coef[(h0 + 2 * k) * m + jn], bv = coef[(h0 + 2 * k + 1) * m + jn];
            f.coefEast[2 * k] = au;
            f.coefEast[2 * k + 1] = bu;
            f.coefNorth[2 * k] = av;
            f.coefNorth[2 * k + 1] = bv;
            const double freq = table[static_cast<size_t>(out.constituents[k])].frequency;
            const double su = std::sqrt(noise.Density(freq, 0) / hours);
            const double sv = std::sqrt(noise.Density(freq, 1) / hours);
            CurrentConstituent cc = currentConstituent(au, bu, av, bv, su, sv);
            cc.east = scalarConstituent(au, bu, su);
            cc.north = scalarConstituent(av, bv, sv);
            f.constituents.push_back(cc);
        }
    }

    if (withPressure) {
        PressureFit& pf = out.pressure;
        pf.present = true;
        const size_t j = m - 1;
        const uint8_t* mask = valid.data() + j * rows;
        pf.points = static_cast<size_t>(std::count(mask, mask + rows, 1));
        if (!solved[j]) {
            pf.reason = why[j];
        } else {
            pf.fitted = true;
            pf.mean = coef[j];
            if (out.trend) pf.trend = coef[m + j] / design.HalfSpan();
            const double total = sst(j, pf.points);
            pf.varianceExplained = total > 0 ? std::clamp(1.0 - ssr[j] / total, 0.0, 1.0) : 0.0;
            noise.Compute(resid.data() + j * rows, nullptr, mask, rows);
            const double hours = noise.EffectiveHours();
            pf.coef.resize(2 * K);
            for (size_t k = 0; k < K; ++k) {
                const double a = coef[(h0 + 2 * k) * m + j], b = coef[(h0 + 2 * k + 1) * m + j];
                pf.coef[2 * k] = a;
                pf.coef[2 * k + 1] = b;
                const double freq = table[static_cast<size_t>(out.constituents[k])].frequency;
                pf.constituents.push_back(scalarConstituent(a, b, std::sqrt(noise.Density(freq, 0) / hours)));
            }
        }
    }
    return true;
}

void PredictTide(const Analysis& a, std::span<const double> coef, std::span<const double> times,
                 std::span<double> out) {
    const size_t K = a.constituents.size();
    if (times.empty()) return;
    const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
    Design design(a.constituents, false, a.referenceTime, 1.0, *lo, *hi);
    std::vector<double> x(2 * K);
    for (size_t i = 0; i < times.size() && i < out.size(); ++i) {
        design.Harmonics(times[i], x.data());
        double s = 0;
        for (size_t k = 0; k < 2 * K && k < coef.size(); ++k) s += coef[k] * x[k];
        out[i] = s;
    }
}

} // namespace tides

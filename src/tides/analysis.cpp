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

namespace {

// The series of an analysis as columns: east and north per cell, then the pressure; their
// values on the base rows (the points where any series has a value) and which of them are valid.
class SeriesColumns {
public:
    SeriesColumns(const AnalysisInput& in, std::vector<size_t> base)
        : in_(in), base_(std::move(base)), n_(in.times.size()), cells_(in.cells.size()),
          withPressure_(!in.pressure.empty()), m_(2 * cells_ + (withPressure_ ? 1 : 0)), rows_(base_.size()) {
        valid_.resize(m_ * rows_);
        for (size_t c = 0; c < cells_; ++c)
            for (size_t r = 0; r < rows_; ++r) {
                const size_t i = c * n_ + base_[r];
                const uint8_t ok = present(in.east[i]) && present(in.north[i]);
                valid_[(2 * c) * rows_ + r] = ok;
                valid_[(2 * c + 1) * rows_ + r] = ok;
            }
        if (withPressure_)
            for (size_t r = 0; r < rows_; ++r) valid_[(m_ - 1) * rows_ + r] = present(in.pressure[base_[r]]);
    }

    size_t Columns() const { return m_; }
    size_t Rows() const { return rows_; }
    bool WithPressure() const { return withPressure_; }
    double Time(size_t r) const { return in_.times[base_[r]]; }
    bool Valid(size_t j, size_t r) const { return valid_[j * rows_ + r] != 0; }
    // Column j's validity on every base row.
    const uint8_t* Mask(size_t j) const { return valid_.data() + j * rows_; }
    double Value(size_t j, size_t r) const {
        const size_t pt = base_[r];
        if (j == m_ - 1 && withPressure_) return in_.pressure[pt];
        const size_t c = j / 2;
        return (j % 2 ? in_.north : in_.east)[c * n_ + pt];
    }

private:
    const AnalysisInput& in_;
    const std::vector<size_t> base_;
    const size_t n_, cells_;
    const bool withPressure_;
    const size_t m_, rows_;
    std::vector<uint8_t> valid_;
};

// The points where any series has a value, in time order: a damaged record or an instrument
// clock set back can put a point before the ones read ahead of it.
std::vector<size_t> baseRows(const AnalysisInput& in) {
    const size_t n = in.times.size(), cells = in.cells.size();
    const bool withPressure = !in.pressure.empty();
    std::vector<size_t> base;
    for (size_t p = 0; p < n; ++p) {
        bool any = withPressure && present(in.pressure[p]);
        for (size_t c = 0; c < cells && !any; ++c)
            any = present(in.east[c * n + p]) && present(in.north[c * n + p]);
        if (any && std::isfinite(in.times[p])) base.push_back(p);
    }
    std::stable_sort(base.begin(), base.end(), [&](size_t a, size_t b) { return in.times[a] < in.times[b]; });
    return base;
}

// The span of the base rows and their sampling interval (the median step, at least a quarter
// of the mean one); false when they span no time.
bool spanAndInterval(const SeriesColumns& s, Analysis& out, std::string& error) {
    const size_t rows = s.Rows();
    out.spanHours = (s.Time(rows - 1) - s.Time(0)) * 24.0;
    std::vector<double> steps;
    steps.reserve(rows - 1);
    for (size_t r = 1; r < rows; ++r) steps.push_back((s.Time(r) - s.Time(r - 1)) * 24.0);
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
    out.intervalHours = std::max(steps[steps.size() / 2], out.spanHours / (4.0 * static_cast<double>(rows)));
    if (!(out.spanHours > 0)) {
        error = "the valid points span no time";
        return false;
    }
    return true;
}

// The constituents asked for, or those the record separates; false when there are none.
bool chooseConstituents(const AnalysisOptions& options, Analysis& out, std::string& error) {
    out.constituents = options.constituents.empty()
                           ? SelectConstituents(out.spanHours, out.intervalHours, options.rayleigh)
                           : options.constituents;
    if (!out.constituents.empty()) return true;
    char buf[200];
    std::snprintf(buf, sizeof buf, "the record (%.1f hours) is too short to separate any constituent (Rayleigh factor %g)",
                  out.spanHours, options.rayleigh);
    error = buf;
    return false;
}

// The normal matrix `g` (p x p, upper triangle) of all base rows and the right-hand sides `rhs`
// (p x m) of every series, in one pass a block of rows at a time (rows as columns, so that
// every product is a short dot product and the matrices are touched once per block).
void normalEquations(const SeriesColumns& s, Design& design, std::vector<double>& g, std::vector<double>& rhs) {
    const size_t p = design.Columns(), m = s.Columns(), rows = s.Rows();
    g.assign(p * p, 0.0);
    rhs.assign(p * m, 0.0);
    std::vector<double> x(p);
    std::vector<double> xt(p * kBlock), yt(m * kBlock);
    for (size_t r0 = 0; r0 < rows; r0 += kBlock) {
        const size_t nb = std::min(kBlock, rows - r0);
        std::fill(xt.begin(), xt.end(), 0.0);
        std::fill(yt.begin(), yt.end(), 0.0);
        for (size_t k = 0; k < nb; ++k) {
            const size_t r = r0 + k;
            design.Row(s.Time(r), x.data());
            for (size_t i = 0; i < p; ++i) xt[i * kBlock + k] = x[i];
            for (size_t j = 0; j < m; ++j)
                if (s.Valid(j, r)) yt[j * kBlock + k] = s.Value(j, r);
        }
        accumulateBlock(xt.data(), yt.data(), p, m, g.data(), rhs.data());
    }
}

// The coefficients of every series (coef[i * m + j]), or why a series has none.
struct Solution {
    std::vector<double> coef;
    std::vector<uint8_t> solved;
    std::vector<std::string> why;
};

// The normal matrix of the rows in `mask`: the whole one corrected by the rows it lacks, or
// built from the rows it has, whichever is fewer.
std::vector<double> maskedNormalMatrix(const SeriesColumns& s, Design& design, const std::vector<double>& g,
                                       std::string_view mask, size_t count) {
    const size_t p = design.Columns(), rows = s.Rows();
    std::vector<double> x(p);
    std::vector<double> gg;
    if (count == rows) {
        gg = g;
    } else if (rows - count < count) {
        gg = g;
        for (size_t r = 0; r < rows; ++r)
            if (!mask[r]) {
                design.Row(s.Time(r), x.data());
                addOuter(gg, p, x.data(), -1.0);
            }
    } else {
        gg.assign(p * p, 0.0);
        for (size_t r = 0; r < rows; ++r)
            if (mask[r]) {
                design.Row(s.Time(r), x.data());
                addOuter(gg, p, x.data(), 1.0);
            }
    }
    return gg;
}

// Solves every series; series with the same valid rows share a normal matrix.
Solution solveSeries(const SeriesColumns& s, Design& design, const std::vector<double>& g,
                     const std::vector<double>& rhs) {
    const size_t p = design.Columns(), m = s.Columns(), rows = s.Rows();
    Solution sol;
    sol.coef.assign(p * m, 0.0);
    sol.solved.assign(m, 0);
    sol.why.resize(m);
    std::map<std::string_view, std::vector<size_t>> groups;
    for (size_t j = 0; j < m; ++j)
        groups[std::string_view(reinterpret_cast<const char*>(s.Mask(j)), rows)].push_back(j);
    for (const auto& [mask, members] : groups) {
        const size_t count = static_cast<size_t>(std::count(mask.begin(), mask.end(), 1));
        if (count <= p) {
            for (size_t j : members)
                sol.why[j] = count == 0 ? "no valid points"
                                        : "only " + std::to_string(count) + " valid points for " + std::to_string(p) +
                                              " unknowns";
            continue;
        }
        std::vector<double> gg = maskedNormalMatrix(s, design, g, mask, count);
        if (!cholesky(gg, p)) {
            for (size_t j : members) sol.why[j] = "the valid points cannot separate the constituents";
            continue;
        }
        std::vector<double> b(p);
        for (size_t j : members) {
            for (size_t i = 0; i < p; ++i) b[i] = rhs[i * m + j];
            choleskySolve(gg, p, b.data());
            for (size_t i = 0; i < p; ++i) sol.coef[i * m + j] = b[i];
            sol.solved[j] = 1;
        }
    }
    return sol;
}

// Residuals of every series at its valid rows, with the sums for its variance.
struct Residuals {
    std::vector<float> resid;   // m x rows
    std::vector<double> sum, sum2, ssr;
    // Sum of squares about the mean of series j's `count` values.
    double Sst(size_t j, size_t count) const {
        return count ? sum2[j] - sum[j] * sum[j] / static_cast<double>(count) : 0.0;
    }
};

// A block of rows at a time.
Residuals residualsOf(const SeriesColumns& s, Design& design, const std::vector<double>& coef) {
    const size_t p = design.Columns(), m = s.Columns(), rows = s.Rows();
    Residuals res;
    res.resid.assign(m * rows, 0.0f);
    res.sum.assign(m, 0.0);
    res.sum2.assign(m, 0.0);
    res.ssr.assign(m, 0.0);
    std::vector<double> xb(kBlock * p), model(kBlock * m);
    for (size_t r0 = 0; r0 < rows; r0 += kBlock) {
        const size_t nb = std::min(kBlock, rows - r0);
        for (size_t k = 0; k < nb; ++k) design.Row(s.Time(r0 + k), xb.data() + k * p);
        modelBlock(xb.data(), coef.data(), nb, p, m, model.data());
        for (size_t k = 0; k < nb; ++k) {
            const size_t r = r0 + k;
            for (size_t j = 0; j < m; ++j) {
                if (!s.Valid(j, r)) continue;
                const double v = s.Value(j, r);
                const double e = v - model[k * m + j];
                res.resid[j * rows + r] = static_cast<float>(e);
                res.sum[j] += v;
                res.sum2[j] += v * v;
                res.ssr[j] += e * e;
            }
        }
    }
    return res;
}

// What the fits of the cells and the pressure share: the columns, the solution, the residuals,
// the residual spectra and where the harmonics start among the coefficients.
struct FitParts {
    const SeriesColumns& s;
    const Solution& sol;
    const Residuals& res;
    BandNoise& noise;
    const Design& design;
    const Analysis& out;
};

// The fit of one cell's east and north columns (je, je + 1).
void fitCell(const FitParts& f, size_t je, CellFit& cell) {
    const size_t m = f.s.Columns(), rows = f.s.Rows(), jn = je + 1, K = f.out.constituents.size();
    const size_t h0 = f.design.HarmonicOffset();
    const std::vector<double>& coef = f.sol.coef;
    const uint8_t* mask = f.s.Mask(je);
    cell.points = static_cast<size_t>(std::count(mask, mask + rows, 1));
    if (!f.sol.solved[je]) {
        cell.reason = f.sol.why[je];
        return;
    }
    cell.fitted = true;
    cell.meanEast = coef[je];
    cell.meanNorth = coef[jn];
    if (f.out.trend) {
        cell.trendEast = coef[m + je] / f.design.HalfSpan();
        cell.trendNorth = coef[m + jn] / f.design.HalfSpan();
    }
    const double total = f.res.Sst(je, cell.points) + f.res.Sst(jn, cell.points);
    cell.varianceExplained =
        total > 0 ? std::clamp(1.0 - (f.res.ssr[je] + f.res.ssr[jn]) / total, 0.0, 1.0) : 0.0;
    f.noise.Compute(f.res.resid.data() + je * rows, f.res.resid.data() + jn * rows, mask, rows);
    const double hours = f.noise.EffectiveHours();
    const auto& table = Constituents();
    cell.coefEast.resize(2 * K);
    cell.coefNorth.resize(2 * K);
    for (size_t k = 0; k < K; ++k) {
        const double au = coef[(h0 + 2 * k) * m + je], bu = coef[(h0 + 2 * k + 1) * m + je];
        const double av = coef[(h0 + 2 * k) * m + jn], bv = coef[(h0 + 2 * k + 1) * m + jn];
        cell.coefEast[2 * k] = au;
        cell.coefEast[2 * k + 1] = bu;
        cell.coefNorth[2 * k] = av;
        cell.coefNorth[2 * k + 1] = bv;
        const double freq = table[static_cast<size_t>(f.out.constituents[k])].frequency;
        const double su = std::sqrt(f.noise.Density(freq, 0) / hours);
        const double sv = std::sqrt(f.noise.Density(freq, 1) / hours);
        CurrentConstituent cc = currentConstituent(au, bu, av, bv, su, sv);
        cc.east = scalarConstituent(au, bu, su);
        cc.north = scalarConstituent(av, bv, sv);
        cell.constituents.push_back(cc);
    }
}

// The fit of the pressure, the last column.
void fitPressure(const FitParts& f, PressureFit& pf) {
    const size_t m = f.s.Columns(), rows = f.s.Rows(), j = m - 1, K = f.out.constituents.size();
    const size_t h0 = f.design.HarmonicOffset();
    const std::vector<double>& coef = f.sol.coef;
    pf.present = true;
    const uint8_t* mask = f.s.Mask(j);
    pf.points = static_cast<size_t>(std::count(mask, mask + rows, 1));
    if (!f.sol.solved[j]) {
        pf.reason = f.sol.why[j];
        return;
    }
    pf.fitted = true;
    pf.mean = coef[j];
    if (f.out.trend) pf.trend = coef[m + j] / f.design.HalfSpan();
    const double total = f.res.Sst(j, pf.points);
    pf.varianceExplained = total > 0 ? std::clamp(1.0 - f.res.ssr[j] / total, 0.0, 1.0) : 0.0;
    f.noise.Compute(f.res.resid.data() + j * rows, nullptr, mask, rows);
    const double hours = f.noise.EffectiveHours();
    const auto& table = Constituents();
    pf.coef.resize(2 * K);
    for (size_t k = 0; k < K; ++k) {
        const double a = coef[(h0 + 2 * k) * m + j], b = coef[(h0 + 2 * k + 1) * m + j];
        pf.coef[2 * k] = a;
        pf.coef[2 * k + 1] = b;
        const double freq = table[static_cast<size_t>(f.out.constituents[k])].frequency;
        pf.constituents.push_back(scalarConstituent(a, b, std::sqrt(f.noise.Density(freq, 0) / hours)));
    }
}

} // namespace

bool Analyse(const AnalysisInput& in, const AnalysisOptions& options, Analysis& out, std::string& error) {
    out = Analysis();
    const size_t n = in.times.size();
    const size_t cells = in.cells.size();
    if (in.east.size() != cells * n || in.north.size() != cells * n || in.distance.size() != cells ||
        (!in.pressure.empty() && in.pressure.size() != n)) {
        error = "the series do not match their times";
        return false;
    }
    std::vector<size_t> base = baseRows(in);
    if (base.size() < 2) {
        error = "there are no valid points to analyse";
        return false;
    }
    const SeriesColumns s(in, std::move(base));
    const size_t rows = s.Rows();
    if (!spanAndInterval(s, out, error) || !chooseConstituents(options, out, error)) return false;
    const double first = s.Time(0), last = s.Time(rows - 1);
    out.trend = options.trend;
    out.referenceTime = (first + last) / 2;
    Design design(out.constituents, out.trend, out.referenceTime, std::max((last - first) / 2, 1e-9), first, last);
    const size_t p = design.Columns();
    if (rows <= p) {
        error = "only " + std::to_string(rows) + " valid points for " + std::to_string(p) + " unknowns";
        return false;
    }

    std::vector<double> g, rhs;
    normalEquations(s, design, g, rhs);
    const Solution sol = solveSeries(s, design, g, rhs);
    const Residuals res = residualsOf(s, design, sol.coef);

    // Residual spectra on the sampling grid (gaps left empty).
    std::vector<long> gridIndex(rows);
    for (size_t r = 0; r < rows; ++r) gridIndex[r] = std::lround((s.Time(r) - first) * 24.0 / out.intervalHours);
    const size_t gridLength = static_cast<size_t>(gridIndex.back()) + 1;
    BandNoise noise(gridIndex, gridLength, out.intervalHours);

    const FitParts parts{s, sol, res, noise, design, out};
    out.cells.resize(cells);
    for (size_t c = 0; c < cells; ++c) {
        out.cells[c].cell = in.cells[c];
        out.cells[c].distance = in.distance[c];
        fitCell(parts, 2 * c, out.cells[c]);
    }
    if (s.WithPressure()) fitPressure(parts, out.pressure);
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

// Velocity tests.
#include "qartod/velocity_tests.h"

#include <algorithm>
#include <cmath>

namespace qartod {

namespace {

// Fail is checked first, and both comparisons are strict. With neither threshold set, the result
// is pass.
Flag above(double x, std::optional<double> suspect, std::optional<double> fail) {
    if (fail && x > *fail) return kFail;
    if (suspect && x > *suspect) return kSuspect;
    return kPass;
}

} // namespace

void MagnitudeTest(std::span<const float> values, std::optional<double> suspectThreshold,
                   std::optional<double> failThreshold, std::span<Flag> out) {
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = IsMissing(values[i]) ? kMissing : above(std::fabs(values[i]), suspectThreshold, failThreshold);
}

void CurrentDirectionTest(std::span<const float> degrees, std::span<Flag> out) {
    for (std::size_t i = 0; i < degrees.size(); ++i) {
        const float d = degrees[i];
        // The bounds are inclusive: 0 and 360 pass, and no wrapping is applied.
        out[i] = IsMissing(d) ? kMissing : d < 0.0f || d > 360.0f ? kFail : kPass;
    }
}

void HorizontalVelocityTest(std::span<const float> u, std::span<const float> v, std::optional<double> suspectThreshold,
                            std::optional<double> failThreshold, std::span<Flag> out) {
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (IsMissing(u[i]) || IsMissing(v[i])) out[i] = kMissing;
        else out[i] = above(std::max(std::fabs(u[i]), std::fabs(v[i])), suspectThreshold, failThreshold);
    }
}

void ErrorVelocity(std::span<const std::span<const float>, 4> b, const double (&row3)[4], const double (&row4)[4],
                   std::span<float> out) {
    double k[4];
    // row3 - row4 is fixed for the whole series, so it is formed once. Each beam series must hold
    // at least out.size() values.
    for (int j = 0; j < 4; ++j) k[j] = row3[j] - row4[j];
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (IsMissing(b[0][i]) || IsMissing(b[1][i]) || IsMissing(b[2][i]) || IsMissing(b[3][i])) {
            out[i] = kMissingValue;
            continue;
        }
        out[i] = static_cast<float>(k[0] * b[0][i] + k[1] * b[1][i] + k[2] * b[2][i] + k[3] * b[3][i]);
    }
}

void DeviationRateTest(std::span<const float> values, double nDev, std::span<Flag> out) {
    double sum = 0, sumSq = 0;
    std::size_t count = 0;
    for (float v : values) {
        if (IsMissing(v)) continue;
        sum += v;
        sumSq += double(v) * v;
        ++count;
    }
    const double mean = count ? sum / count : 0;
    // sd is the population standard deviation of every valid value, and 0 when there are none.
    // With sd 0.1 and nDev 3, the limit is 0.3.
    const double sd = count ? std::sqrt(std::max(0.0, sumSq / count - mean * mean)) : 0;
    const double limit = nDev * sd;
    std::size_t prev = values.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (IsMissing(values[i])) {
            out[i] = kMissing;
            continue;
        }
        // The first valid step passes. If sd is 0, any change at all between valid steps is
        // suspect.
        out[i] = prev != values.size() && std::fabs(double(values[i]) - values[prev]) > limit ? kSuspect : kPass;
        prev = i;
    }
}

void CombineComponents(std::span<Flag> u, std::span<const Flag> v) {
    for (std::size_t i = 0; i < u.size(); ++i)
        u[i] = u[i] == kMissing || v[i] == kMissing ? kMissing : Worse(u[i], v[i]);
}

void CurrentGradientTest(std::span<const std::span<const float>> u, std::span<const std::span<const float>> v,
                         std::optional<double> suspectThreshold, std::optional<double> failThreshold,
                         std::span<Flag> out) {
    const std::size_t cells = u.size();
    if (cells == 0) return;
    // The point count comes from the first cell's series. `out` needs cells × points flags.
    const std::size_t points = u[0].size();
    for (std::size_t c = 0; c < cells; ++c) {
        Flag* o = out.data() + c * points;
        for (std::size_t p = 0; p < points; ++p) {
            if (IsMissing(u[c][p]) || IsMissing(v[c][p])) {
                o[p] = kMissing;
            } else if (c == 0 || IsMissing(u[c - 1][p]) || IsMissing(v[c - 1][p])) {
                o[p] = c == 0 ? kPass : kNotEvaluated;
            } else {
                const double du = double(u[c][p]) - u[c - 1][p], dv = double(v[c][p]) - v[c - 1][p];
                // du 0.3 and dv 0.4 give a difference of 0.5.
                o[p] = above(std::sqrt(du * du + dv * dv), suspectThreshold, failThreshold);
            }
        }
    }
}

} // namespace qartod

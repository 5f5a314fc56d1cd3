// Time-series tests along one series.
#include "qartod/timeseries_tests.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>

namespace qartod {

// The spans are inclusive, and fail is checked first. With fail [0, 40] and suspect [5, 35], 40 is
// suspect, 41 fails and 3 is suspect.
void GrossRangeTest(std::span<const float> values, Span fail, std::optional<Span> suspect, std::span<Flag> out) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        if (IsMissing(v)) out[i] = kMissing;
        else if (!fail.Contains(v)) out[i] = kFail;
        else if (suspect && !suspect->Contains(v)) out[i] = kSuspect;
        else out[i] = kPass;
    }
}

namespace {

// The position of time t in the period's unit (month 1..12, day of year 1..366, hour 0..23
// with the fraction of the unit), UTC.
double periodPosition(double t, Period period) {
    // With Period::None the raw time is returned, so a window's tspan is compared in absolute
    // seconds.
    if (period == Period::None) return t;
    const std::time_t whole = static_cast<std::time_t>(std::floor(t));
    std::tm tm{};
    // gmtime_r takes whole seconds only. The fraction is added back into secOfDay below.
    gmtime_r(&whole, &tm);
    // For t = 90061.5, the time of day is 01:01:01.5, so secOfDay is 3661.5.
    const double secOfDay = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + (t - std::floor(t));
    switch (period) {
    // Months come back as whole numbers without a fraction, which is why month windows are
    // compared inclusively.
    case Period::Month: return tm.tm_mon + 1;
    // For noon on 1 January, tm_yday is 0, giving 1 + 0.5 = 1.5. With the half-open test, [1, 32)
    // covers January.
    case Period::DayOfYear: return tm.tm_yday + 1 + secOfDay / 86400.0;
    case Period::Hour: return secOfDay / 3600.0;
    default: return t;
    }
}

} // namespace

void ClimatologyTest(std::span<const float> values, std::span<const double> times, double z,
                     std::span<const ClimatologyWindow> windows, std::span<Flag> out) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        if (IsMissing(v)) {
            out[i] = kMissing;
            continue;
        }
        // If no window covers the step, the flag stays kNotEvaluated.
        Flag f = kNotEvaluated;
        for (const ClimatologyWindow& w : windows) {
            // A window without zspan applies at every depth.
            if (w.zspan && !w.zspan->Contains(z)) continue;
            if (w.tspan) {
                // A window without tspan covers every time.
                const double pos = periodPosition(times[i], w.period);
                // Month windows name whole months: [1, 3] holds January to March.
                const bool inside = w.period == Period::Month ? pos >= w.tspan->lo && pos <= w.tspan->hi
                                                              : pos >= w.tspan->lo && pos < w.tspan->hi;
                if (!inside) continue;
            }
            // The fail span is tested before the always-present expected span.
            if (w.fspan && !w.fspan->Contains(v)) f = kFail;
            else if (!w.vspan.Contains(v)) f = kSuspect;
            else f = kPass;
            // The first window that covers the step decides, so the order of `windows` matters.
            break;
        }
        out[i] = f;
    }
}

// A step is compared against the mean of its nearest valid neighbours. For 10, 14, 11, the
// reference is 10.5 and the difference is 3.5. Both thresholds are strict.
void SpikeTest(std::span<const float> values, double suspectThreshold, double failThreshold, std::span<Flag> out) {
    const std::size_t n = values.size();
    // Nearest valid value before each step, as an index (n: none).
    std::size_t prev = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (IsMissing(values[i])) {
            out[i] = kMissing;
            continue;
        }
        // The scan for the next valid value steps over missing values. It is repeated for each
        // valid step.
        std::size_t next = i + 1;
        while (next < n && IsMissing(values[next])) ++next;
        // A step with no valid value on either side, such as the first or last valid step, is not
        // evaluated.
        if (prev == n || next == n) {
            out[i] = kNotEvaluated;
        } else {
            const double ref = (static_cast<double>(values[prev]) + values[next]) / 2.0;
            const double diff = std::fabs(values[i] - ref);
            out[i] = diff > failThreshold ? kFail : diff > suspectThreshold ? kSuspect : kPass;
        }
        // prev advances only on valid steps, so gaps of missing values are bridged.
        prev = i;
    }
}

// The first valid step always passes. A change from 2.0 to 2.6 over 60 s is 0.01 per second.
void RateOfChangeTest(std::span<const float> values, std::span<const double> times, double threshold,
                      std::span<Flag> out) {
    std::size_t prev = values.size();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (IsMissing(values[i])) {
            out[i] = kMissing;
            continue;
        }
        Flag f = kPass;
        if (prev != values.size()) {
            const double dt = times[i] - times[prev];
            const double dv = std::fabs(static_cast<double>(values[i]) - values[prev]);
            // When dt is zero or negative, a rate cannot be formed, so any change at all is
            // suspect.
            if (dt > 0 ? dv / dt > threshold : dv > 0) f = kSuspect;
        }
        out[i] = f;
        prev = i;
    }
}

// Zero and backward steps, such as duplicates, are skipped.
double MedianStep(std::span<const double> times) {
    std::vector<double> steps;
    steps.reserve(times.size());
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] > times[i - 1]) steps.push_back(times[i] - times[i - 1]);
    if (steps.empty()) return 0;
    const std::size_t mid = steps.size() / 2;
    // nth_element leaves every element before mid no larger than steps[mid]. For an even count,
    // the largest of those is the lower middle value. Steps 60, 60, 120, 600 give (120 + 60) / 2 =
    // 90.
    std::nth_element(steps.begin(), steps.begin() + mid, steps.end());
    double m = steps[mid];
    if (steps.size() % 2 == 0) {
        const double lower = *std::max_element(steps.begin(), steps.begin() + mid);
        m = (m + lower) / 2.0;
    }
    return m;
}

namespace {

// Sliding minimum and maximum of the valid values over the last `count` steps.
void flagFlat(std::span<const float> values, std::size_t count, double tolerance, Flag flag, std::span<Flag> out) {
    const std::size_t n = values.size();
    // A window of zero steps, or one longer than the series, flags nothing.
    if (count == 0 || count > n) return;
    std::deque<std::size_t> lo, hi;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = values[i];
        if (!IsMissing(v)) {
            while (!lo.empty() && values[lo.back()] >= v) lo.pop_back();
            lo.push_back(i);
            while (!hi.empty() && values[hi.back()] <= v) hi.pop_back();
            hi.push_back(i);
        }
        // The window is the last `count` steps, ending at i and including it.
        const std::size_t first = i + 1 >= count ? i + 1 - count : 0;
        while (!lo.empty() && lo.front() < first) lo.pop_front();
        while (!hi.empty() && hi.front() < first) hi.pop_front();
        // Nothing is judged before the first whole window, on a missing step, or when the window
        // holds no valid value.
        if (i + 1 < count || IsMissing(v) || lo.empty()) continue;
        const double range = static_cast<double>(values[hi.front()]) - values[lo.front()];
        // This only raises the flag and never resets it. The test is strict: a range equal to the
        // tolerance is not flat.
        if (range < tolerance) out[i] = flag;
    }
}

} // namespace

void FlatLineTest(std::span<const float> values, std::span<const double> times, double tolerance,
                  double suspectSeconds, double failSeconds, std::span<Flag> out) {
    // These base flags are what the two flagFlat passes overwrite.
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = IsMissing(values[i]) ? kMissing : kPass;
    const double step = MedianStep(times);
    // Without a positive median step, only pass and missing are written.
    if (step <= 0) return;
    // The quotient is truncated. 3600 s with a 600 s step gives a 6-step window, and 3500 s gives
    // 5.
    flagFlat(values, static_cast<std::size_t>(suspectSeconds / step), tolerance, kSuspect, out);
    // The fail pass runs second, so it overrides suspect where both apply.
    flagFlat(values, static_cast<std::size_t>(failSeconds / step), tolerance, kFail, out);
}

void AttenuatedSignalTest(std::span<const float> values, std::span<const double> times, double suspectThreshold,
                          double failThreshold, double testPeriod, int minObs, CheckType check, std::span<Flag> out) {
    const std::size_t n = values.size();
    // A statistic equal to a threshold is not flagged. A window below minObs is not evaluated, and
    // an empty window is not evaluated even when minObs is 0 or less.
    auto judge = [&](double stat, std::size_t count) -> Flag {
        if (count == 0 || static_cast<long long>(count) < minObs) return kNotEvaluated;
        return stat < failThreshold ? kFail : stat < suspectThreshold ? kSuspect : kPass;
    };
    if (testPeriod <= 0) {
        double sum = 0, sumSq = 0, lo = 0, hi = 0;
        std::size_t count = 0;
        for (float v : values) {
            if (IsMissing(v)) continue;
            // The first valid value seeds both lo and hi.
            lo = count ? std::min(lo, double(v)) : v;
            hi = count ? std::max(hi, double(v)) : v;
            sum += v;
            sumSq += double(v) * v;
            ++count;
        }
        // The default statistic is the range. The Std check uses the population variance, clamped
        // at 0 against rounding below zero.
        double stat = hi - lo;
        if (check == CheckType::Std && count) {
            const double mean = sum / count;
            stat = std::sqrt(std::max(0.0, sumSq / count - mean * mean));
        }
        const Flag f = judge(stat, count);
        // The whole-series case gives every valid step the same flag.
        for (std::size_t i = 0; i < n; ++i) out[i] = IsMissing(values[i]) ? kMissing : f;
        return;
    }
    // Window of the steps whose time lies in (t - testPeriod, t].
    std::size_t first = 0, count = 0;
    double sum = 0, sumSq = 0;
    std::deque<std::size_t> lo, hi;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = values[i];
        if (!IsMissing(v)) {
            sum += v;
            sumSq += double(v) * v;
            ++count;
            while (!lo.empty() && values[lo.back()] >= v) lo.pop_back();
            lo.push_back(i);
            while (!hi.empty() && values[hi.back()] <= v) hi.pop_back();
            hi.push_back(i);
        }
        // Steps at or before t - testPeriod are dropped, and the current step always stays. With a
        // period of 3600 and times 0, 1800, 3600, the step at 0 is dropped at 3600.
        while (first < i && times[first] <= times[i] - testPeriod) {
            const float w = values[first];
            if (!IsMissing(w)) {
                sum -= w;
                sumSq -= double(w) * w;
                --count;
            }
            ++first;
        }
        while (!lo.empty() && lo.front() < first) lo.pop_front();
        while (!hi.empty() && hi.front() < first) hi.pop_front();
        if (IsMissing(v)) {
            out[i] = kMissing;
            continue;
        }
        // Reaching this line means v is valid, so step i is in both deques and count is at least
        // 1.
        double stat = static_cast<double>(values[hi.front()]) - values[lo.front()];
        if (check == CheckType::Std) {
            const double mean = sum / count;
            stat = std::sqrt(std::max(0.0, sumSq / count - mean * mean));
        }
        out[i] = judge(stat, count);
    }
}

void TimeGapTest(std::span<const double> times, std::span<const uint8_t> present, double maxInterval,
                 std::span<Flag> out) {
    // The first present step passes. Later steps are measured against the last present step,
    // skipping absent ones.
    std::size_t prev = times.size();
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (!present[i]) {
            out[i] = kMissing;
            continue;
        }
        // With maxInterval 900, times 0, 600, 1800 and the middle step absent, 1800 - 0 > 900
        // fails.
        out[i] = prev != times.size() && times[i] - times[prev] > maxInterval ? kFail : kPass;
        prev = i;
    }
}

} // namespace qartod

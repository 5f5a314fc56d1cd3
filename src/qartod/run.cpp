// Running a configuration over a store, test by test on both cores.
#include "qartod/run.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <thread>

#include "qartod/sensor_tests.h"
#include "qartod/signal_tests.h"
#include "qartod/timeseries_tests.h"
#include "qartod/velocity_tests.h"

namespace qartod {

namespace s = app::series;

namespace {

// Every worker thread reads the context and none writes it. present is filled before the threads
// start. in and store are references, so the RunInput and the store must outlive the run.
struct Context {
    const RunInput& in;
    const app::CGraphData& store;
    std::size_t points;
    unsigned cells, beams;
    std::span<const double> times;
    std::vector<uint8_t> present;

    // cell gives cell c of a series. point gives slot 0, for series on time alone.
    std::span<const float> cell(int number, unsigned c) const { return store.Series(number, c).values; }
    std::span<const float> point(int number) const { return store.Series(number, 0).values; }
};

// Copies one per-step flag array into every cell and beam of the result.
void broadcast(const std::vector<Flag>& perStep, std::vector<Flag>& out, std::size_t series) {
    // With a perStep of 3 points and a series of 2, out[0..2] and out[3..5] get the same flags.
    // out must already hold series * perStep.size() entries.
    for (std::size_t k = 0; k < series; ++k) std::copy(perStep.begin(), perStep.end(), out.begin() + k * perStep.size());
}

// Each beam-cell pair writes its own slice of out at (b * cells + c) * n. A per-beam variable
// reads series number variable->series + b, so its beams occupy consecutive series numbers.
void runSeriesTest(const Context& cx, const VariableResult& vr, const TestConfig& t, std::vector<Flag>& out) {
    const std::string name = t.definition->name;
    const std::size_t n = cx.points;
    // Climatology windows are parsed once per test, not once per cell.
    const std::vector<ClimatologyWindow> windows = name == "climatology_test" ? t.Windows() : std::vector<ClimatologyWindow>{};
    for (unsigned b = 0; b < vr.beams; ++b) {
        for (unsigned c = 0; c < vr.cells; ++c) {
            const int number = vr.variable->series + static_cast<int>(b);
            const std::span<const float> v = vr.variable->shape == Shape::Time ? cx.point(number) : cx.cell(number, c);
            const std::span<Flag> o(out.data() + (static_cast<std::size_t>(b) * vr.cells + c) * n, n);
            // A series shorter than the run's points is flagged missing throughout rather than
            // read past its end.
            if (v.size() < n) {
                std::fill(o.begin(), o.end(), kMissing);
                continue;
            }
            // Required parameters are dereferenced and rely on the configuration having been
            // checked. Optional ones pass as optionals or with fallbacks (test_period 0, min_obs
            // 0, check_type "std"). A name matching no branch leaves o at kNotEvaluated, as Run
            // set it.
            if (name == "gross_range_test") GrossRangeTest(v, *t.SpanOf("fail_span"), t.SpanOf("suspect_span"), o);
            else if (name == "climatology_test")
                ClimatologyTest(v, cx.times, vr.variable->shape == Shape::Time ? 0.0 : cx.store.CellPosition(c), windows, o);
            else if (name == "spike_test") SpikeTest(v, *t.Number("suspect_threshold"), *t.Number("fail_threshold"), o);
            else if (name == "rate_of_change_test") RateOfChangeTest(v, cx.times, *t.Number("threshold"), o);
            else if (name == "flat_line_test")
                FlatLineTest(v, cx.times, *t.Number("tolerance"), *t.Number("suspect_threshold"),
                             *t.Number("fail_threshold"), o);
            else if (name == "attenuated_signal_test")
                AttenuatedSignalTest(v, cx.times, *t.Number("suspect_threshold"), *t.Number("fail_threshold"),
                                     t.Number("test_period", 0), static_cast<int>(t.Number("min_obs", 0)),
                                     t.Text("check_type", "std") == "range" ? CheckType::Range : CheckType::Std, o);
        }
    }
}

void runEnsembleTest(const Context& cx, const VariableResult& vr, const TestConfig& t, std::vector<Flag>& out) {
    const std::string name = t.definition->name;
    // Ensemble tests give one flag per time step, from sensor series or the presence of data. That
    // flag is then copied to every cell and beam.
    std::vector<Flag> step(cx.points, kNotEvaluated);
    auto sensor = [&](int number) { return cx.point(number); };
    if (name == "time_gap_test") TimeGapTest(cx.times, cx.present, *t.Number("max_time_interval"), step);
    else if (name == "battery_test") BatteryTest(sensor(s::Battery), t.Number("suspect_threshold"), *t.Number("fail_threshold"), step);
    else if (name == "checksum_test") ChecksumTest(cx.present, cx.in.checksumErrors, step);
    else if (name == "tilt_test")
        TiltTest(sensor(s::Pitch), sensor(s::Roll), t.Number("suspect_threshold"), *t.Number("fail_threshold"), step);
    else if (name == "speed_of_sound_test")
        SpeedOfSoundTest(sensor(s::SoundSpeed), *t.SpanOf("fail_span"), t.SpanOf("suspect_span"), step);
    broadcast(step, out, static_cast<std::size_t>(vr.beams) * vr.cells);
}

// perCell addresses cell c as c * n, the layout of a variable with one beam. The gradient, beam
// and echo tests instead write the whole out array themselves.
void runProfileTest(const Context& cx, const VariableResult& vr, const TestConfig& t, std::vector<Flag>& out) {
    const std::string name = t.definition->name;
    const std::size_t n = cx.points;
    const unsigned cells = vr.cells;
    auto perCell = [&](unsigned c) { return std::span<Flag>(out.data() + static_cast<std::size_t>(c) * n, n); };
    auto beamSeries = [&](int first) {
        std::vector<std::span<const float>> series;
        for (unsigned b = 0; b < cx.beams; ++b)
            for (unsigned c = 0; c < cells; ++c) series.push_back(cx.cell(first + static_cast<int>(b), c));
        return series;
    };
    const auto suspect = t.Number("suspect_threshold");
    const auto fail = t.Number("fail_threshold");
    // min_beams falls back to 3 when the configuration gives none.
    const int minBeams = static_cast<int>(t.Number("min_beams", 3));

    if (name == "signal_strength_test" || name == "signal_to_noise_test" || name == "correlation_magnitude_test") {
        // beamSeries collects beams x cells spans, beam by beam, starting at the chosen test's
        // first beam series.
        const int first = name == "signal_strength_test" ? s::AmpBeam1 : name == "signal_to_noise_test" ? s::SnrBeam1 : s::CorrBeam1;
        const auto series = beamSeries(first);
        BeamThresholdTest(series, cx.beams, cells, suspect, *fail, minBeams, out);
    } else if (name == "echo_intensity_test" || name == "echo_drop_off_test") {
        const auto series = beamSeries(s::AmpBeam1);
        // Both echo tests read the one threshold parameter. It is passed as the intensity limit or
        // the drop-off limit, and the other is nullopt.
        const double limit = *t.Number("threshold");
        EchoProfileTest(series, cx.beams, cells, name == "echo_intensity_test" ? std::optional<double>(limit) : std::nullopt,
                        name == "echo_drop_off_test" ? std::optional<double>(limit) : std::nullopt, minBeams, out);
    } else if (name == "current_gradient_test") {
        std::vector<std::span<const float>> u, v;
        for (unsigned c = 0; c < cells; ++c) {
            u.push_back(cx.cell(s::East, c));
            v.push_back(cx.cell(s::North, c));
        }
        CurrentGradientTest(u, v, suspect, fail, out);
    } else {
        // second holds the north component's flags for the u/v tests and error holds the error
        // velocity. Both are reused across cells.
        std::vector<Flag> second(n);
        std::vector<float> error;
        for (unsigned c = 0; c < cells; ++c) {
            const std::span<Flag> o = perCell(c);
            if (name == "percent_good_test") {
                // An empty or short percentGood leaves the test not evaluated in every cell.
                if (cx.in.percentGood.size() < static_cast<std::size_t>(cells) * n)
                    std::fill(o.begin(), o.end(), kNotEvaluated);   // the file records no pings
                else
                    PercentGoodTest(std::span<const float>(cx.in.percentGood.data() + static_cast<std::size_t>(c) * n, n),
                                    suspect, *fail, o);
            } else if (name == "current_speed_test") {
                MagnitudeTest(cx.cell(s::Speed, c), suspect, fail, o);
            } else if (name == "current_direction_test") {
                CurrentDirectionTest(cx.cell(s::Direction, c), o);
            } else if (name == "horizontal_velocity_test") {
                HorizontalVelocityTest(cx.cell(s::East, c), cx.cell(s::North, c), suspect, fail, o);
            } else if (name == "vertical_velocity_test") {
                MagnitudeTest(cx.cell(s::Up, c), suspect, fail, o);
            } else if (name == "error_velocity_test") {
                // Error velocity needs four beams in the store and a non-zero matrix, which
                // InputOf sets.
                if (!cx.in.fourBeamMatrix || cx.beams != 4) {
                    std::fill(o.begin(), o.end(), kNotEvaluated);
                    continue;
                }
                const std::array<std::span<const float>, 4> b = {cx.cell(s::VelBeam1, c), cx.cell(s::VelBeam1 + 1, c),
                                                                  cx.cell(s::VelBeam1 + 2, c), cx.cell(s::VelBeam1 + 3, c)};
                error.resize(n);
                // The error velocity comes from the four beam velocities and the two
                // vertical-estimate rows. It is then tested like any magnitude.
                ErrorVelocity(std::span<const std::span<const float>, 4>(b), cx.in.zRow1, cx.in.zRow2, error);
                MagnitudeTest(error, suspect, fail, o);
            } else if (name == "u_v_rate_of_change_test") {
                DeviationRateTest(cx.cell(s::East, c), *t.Number("n_dev"), o);
                DeviationRateTest(cx.cell(s::North, c), *t.Number("n_dev"), second);
                // The east flags in o and the north flags in second are merged into o for this
                // cell.
                CombineComponents(o, second);
            } else if (name == "u_v_spike_test") {
                SpikeTest(cx.cell(s::East, c), *suspect, *fail, o);
                SpikeTest(cx.cell(s::North, c), *suspect, *fail, second);
                CombineComponents(o, second);
            }
        }
    }
}

} // namespace

Results Run(const Config& config, const RunInput& input) {
    Results r;
    const app::CGraphData& store = *input.store;
    r.points = store.Count();
    r.times.resize(r.points);
    // The store counts milliseconds since 1899-12-30. A store time of 25569 days (2209161600000
    // ms) gives 0, the Unix epoch.
    for (std::size_t p = 0; p < r.points; ++p) r.times[p] = UnixSeconds(store.TimeMs(p));
    // Beams are capped at 4, which also bounds every per-beam result.
    Context cx{input, store, r.points, store.Cells(), std::min(store.Beams(), 4u), r.times, {}};
    // A step has data when any sensor value of it does (a shown gap has none).
    cx.present.assign(r.points, 0);
    // A step counts as present when any of these four sensor series has a non-missing value there.
    // A shorter series marks only its own length. The time-gap and checksum tests use this.
    for (int number : {s::EnsembleCounter, s::SoundSpeed, s::Battery, s::Pressure}) {
        const auto v = cx.point(number);
        for (std::size_t p = 0; p < std::min(v.size(), r.points); ++p)
            if (!IsMissing(v[p])) cx.present[p] = 1;
    }

    struct Job {
        std::size_t variable, test;
    };
    std::vector<Job> jobs;
    for (const VariableConfig& vc : config.variables) {
        VariableResult vr;
        vr.variable = vc.variable;
        vr.points = r.points;
        // Only per-beam variables take the store's beams, and only variables on time alone drop to
        // one cell. size is then beams * cells * points.
        vr.beams = vc.variable->shape == Shape::TimeBeamCell ? cx.beams : 1;
        vr.cells = vc.variable->shape == Shape::Time ? 1 : cx.cells;
        const std::size_t size = static_cast<std::size_t>(vr.beams) * vr.cells * r.points;
        for (const TestConfig& t : vc.tests) {
            // Jobs keep indices rather than pointers because r.variables grows in this loop. Every
            // flag array starts as kNotEvaluated, which tests that skip points leave in place.
            jobs.push_back({r.variables.size(), vr.tests.size()});
            vr.tests.push_back({t, std::vector<Flag>(size, kNotEvaluated)});
        }
        r.variables.push_back(std::move(vr));
    }

    // Tests are independent: the two cores take them in turn.
    std::atomic<std::size_t> next{0};
    // The atomic counter hands each job index to exactly one thread, and a job writes only its own
    // flag array.
    auto work = [&]() {
        for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
            VariableResult& vr = r.variables[jobs[j].variable];
            TestResult& tr = vr.tests[jobs[j].test];
            switch (tr.test.definition->scope) {
            case Scope::Series: runSeriesTest(cx, vr, tr.test, tr.flags); break;
            case Scope::Ensemble: runEnsembleTest(cx, vr, tr.test, tr.flags); break;
            case Scope::Profile: runProfileTest(cx, vr, tr.test, tr.flags); break;
            }
        }
    };
    // input.threads is limited to the job count and is at least 1. The calling thread also works,
    // so 2 threads and 5 jobs start one helper. With no jobs, work returns at once.
    const unsigned threads = std::max(1u, std::min<unsigned>(input.threads, static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> helpers;
    for (unsigned k = 1; k < threads; ++k) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();

    // The aggregate is built only after every helper has joined. It starts at kMissing, so a
    // variable with no tests stays all MISSING.
    for (VariableResult& vr : r.variables) {
        vr.aggregate.assign(static_cast<std::size_t>(vr.beams) * vr.cells * r.points, kMissing);
        for (const TestResult& tr : vr.tests) FoldAggregate(tr.flags, vr.aggregate);
    }
    return r;
}

FlagCounts Count(const std::vector<Flag>& flags) {
    // 256 slots cover every byte value, so any flag indexes safely. Values outside the five flags
    // are counted but not returned.
    std::size_t counts[256] = {};
    for (Flag f : flags) ++counts[f];
    return {counts[kPass], counts[kNotEvaluated], counts[kSuspect], counts[kFail], counts[kMissing]};
}

} // namespace qartod

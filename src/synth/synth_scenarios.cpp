// Named deployments.
#include "synth/synth.h"

namespace synth {

namespace {

Timestamp at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    Timestamp t;
    // hundredMicros keeps its default of 0.
    t.year = y; t.month = mo; t.day = d; t.hour = h; t.minute = mi; t.second = s;
    return t;
}

// Next segment starts `gapSeconds` after the end of the previous one.
Timestamp after(const Segment& prev, int64_t gapSeconds) {
    // Worked: the demo's first segment starts 2025-06-02 08:00 and runs 48 h; a 2 h gap gives
    // 2025-06-04 10:00.
    return Timestamp::fromTicks(prev.start.ticks() + (prev.durationSeconds + gapSeconds) * kTicksPerSecond);
}

// The plans of the scenarios: only what differs from the defaults of synth.h.
const PlanSetup kTinyPlan{
    .average = {.interval = 60, .averageInterval = 30, .cells = 10, .pings = 30},
    .burst = {.enabled = true, .interval = 1800, .samplingRate = 2, .samples = 16, .cells = 8},
    .fileName = "TINY"};
const PlanSetup kDemoMainPlan{
    .average = {.interval = 600, .averageInterval = 120, .cells = 30, .cellSize = 1.0, .blanking = 0.5,
                .coordSystem = kENU},
    .burst = {.enabled = true, .interval = 3600, .samplingRate = 2, .samples = 128, .cells = 20, .coordSystem = kBEAM},
    .fileName = "DEMO"};
const PlanSetup kDemoAlternatePlan{
    .average = {.interval = 300, .averageInterval = 60, .cells = 40, .cellSize = 0.5, .blanking = 0.4,
                .coordSystem = kXYZ},
    .burst = {.enabled = true, .interval = 7200, .samplingRate = 4, .samples = 256, .cells = 24, .cellSize = 0.5,
              .blanking = 0.4, .coordSystem = kXYZ},
    .fileName = "DEMO"};
const PlanSetup kVerticalPlan{
    .average = {.interval = 300, .averageInterval = 60, .cells = 25, .cellSize = 1.5, .blanking = 1.0},
    .burst = {.enabled = true, .interval = 1800, .samplingRate = 4, .samples = 64, .cells = 16, .cellSize = 1.5,
              .blanking = 1.0, .highResolutionBeam5 = true, .hrCells = 40, .hrCellSize = 0.25, .hrBlanking = 0.5},
    .fileName = "VERT"};
const PlanSetup kThreeBeamPlan{
    .average = {.interval = 600, .averageInterval = 60, .cells = 25, .cellSize = 0.25, .blanking = 0.2,
                .coordSystem = kXYZ},
    .burst = {.enabled = true, .interval = 3600, .samplingRate = 8, .samples = 64, .cells = 20, .cellSize = 0.25,
              .blanking = 0.2},
    .fileName = "THREE"};
const PlanSetup kBenchPlan{
    .average = {.interval = 60, .averageInterval = 60, .cells = 40},
    .burst = {.enabled = true, .interval = 0 /* continuous */, .samplingRate = 4, .samples = 1024, .cells = 30},
    .fileName = "BENCH"};

// A segment of one plan: the alternate plan is a copy of the main one, switched off.
Segment onePlanSegment(const Timestamp& start, int64_t durationSeconds, const PlanSetup& plan) {
    Segment s;
    s.start = start;
    s.durationSeconds = durationSeconds;
    s.plans[0] = plan;
    // The alternate plan keeps the main plan's geometry, so its configuration lines are well
    // formed, but both of its blocks are switched off.
    s.plans[1] = plan;
    s.plans[1].average.enabled = false;
    s.plans[1].burst.enabled = false;
    return s;
}

Deployment named(const char* name, uint64_t seed) {
    Deployment d;
    d.scenarioName = name;
    d.seed = seed;
    return d;
}

Deployment tiny(uint64_t seed) {
    Deployment d = named("tiny", seed);
    d.segments.push_back(onePlanSegment(at(2025, 3, 1, 0, 0, 0), 3600, kTinyPlan));
    return d;
}

Deployment demo(uint64_t seed) {
    Deployment d = named("demo", seed);
    Segment s;
    s.start = at(2025, 6, 2, 8, 0, 0);
    s.durationSeconds = 2 * 86400;
    // With the alternate plan on, the plan changes every 6 h of main and 2 h of alternate over the
    // 48 h segment.
    s.alternate = true;
    s.mainPlanSeconds = 6 * 3600;
    s.alternatePlanSeconds = 2 * 3600;
    s.plans = {kDemoMainPlan, kDemoAlternatePlan};
    d.segments.push_back(s);

    // s2 copies every setting of s, alternate cycling included; only the start, the length and the
    // main plan's averaged cells differ.
    Segment s2 = s;  // after a service visit: a little finer averaged profile
    s2.start = after(s, 2 * 3600);
    s2.durationSeconds = 36 * 3600;
    s2.plans[0].average.cells = 36;
    s2.plans[0].average.cellSize = 0.75;
    d.segments.push_back(s2);
    return d;
}

Deployment multisegment(uint64_t seed) {
    // Starts from tiny to reuse its plan; the segment list is replaced below.
    Deployment d = tiny(seed);
    d.scenarioName = "multisegment";
    Segment base = d.segments[0];
    base.start = at(2025, 4, 10, 6, 0, 0);
    base.durationSeconds = 6 * 3600;
    base.plans[0].average.interval = 300;
    base.plans[0].average.averageInterval = 60;
    // Bursts off for the base; only the third segment turns them back on.
    base.plans[0].burst.enabled = false;
    d.segments.clear();
    for (int i = 0; i < 3; ++i) {
        Segment s = base;
        // Each start is one hour after the previous end: 06:00, 13:00 and 20:00 on 2025-04-10.
        if (i > 0) s.start = after(d.segments.back(), 3600);
        // Cell counts 15, 20 and 25 make the three segments distinguishable.
        s.plans[0].average.cells = 15 + 5 * i;
        // The second segment's text record uses identifier 0x12 instead of the default 0x10.
        if (i == 1) s.textIdentifier = 0x12;
        if (i == 2) {
            s.plans[0].burst.enabled = true;
            s.plans[0].burst.interval = 3600;
            // The burst keeps tiny's 8 cells but takes 32 samples, once an hour.
            s.plans[0].burst.samples = 32;
        }
        d.segments.push_back(s);
    }
    return d;
}

Deployment damaged(uint64_t seed) {
    Deployment d = tiny(seed);
    d.scenarioName = "damaged";
    // Two hours instead of one, so that the periodic damage counts hit several records.
    d.segments[0].durationSeconds = 2 * 3600;
    d.damage.leadingGarbage = 37;
    d.damage.garbageEvery = 7;
    d.damage.badChecksumEvery = 11;
    d.damage.truncateLast = true;
    return d;
}

Deployment vertical(uint64_t seed) {
    Deployment d = named("vertical", seed);
    d.instrument.name = "KELPA 500";
    // Five beams put a vertical beam in the head, which the interleaved records use.
    d.instrument.headBeams = 5;
    d.instrument.frequencyKHz = 500;
    d.environment.waterDepth = 35.0;
    d.segments.push_back(onePlanSegment(at(2025, 9, 15, 12, 0, 0), 6 * 3600, kVerticalPlan));
    return d;
}

Deployment threebeam(uint64_t seed) {
    Deployment d = named("threebeam", seed);
    d.instrument.name = "KELPA 2000";
    d.instrument.headBeams = 3;
    d.instrument.frequencyKHz = 2000;
    // The GETXFAVG and GETXFBURST lines then carry only zeros, and the beams are described only by
    // BEAMCFGLIST angles.
    d.instrument.writeMatrices = false;
    d.environment.waterDepth = 8.0;
    d.environment.tideAmplitude = 0.6;
    d.environment.currentAmplitude = 0.5;
    d.segments.push_back(onePlanSegment(at(2025, 11, 20, 0, 0, 0), 12 * 3600, kThreeBeamPlan));
    return d;
}

Deployment bench(uint64_t seed) {
    Deployment d = named("bench", seed);
    d.segments.push_back(onePlanSegment(at(2025, 1, 1, 0, 0, 0), 7 * 86400, kBenchPlan));
    // 256 << 20 = 268435456 bytes; the last segment runs past its 7 days until the file reaches at
    // least this size.
    d.targetBytes = 256ull << 20;
    return d;
}

struct Entry {
    const char* name;
    const char* description;
    Deployment (*make)(uint64_t);
};

// Order of this table is the order scenarioNames returns, and lookups take the first matching
// name.
const Entry kScenarios[] = {
    {"demo", "a few days in a tidal channel: two segments, main and alternate plan, averaged profiles and bursts (a few MB)", demo},
    {"tiny", "one hour, 4 beams, averaged profiles every minute and two short bursts (test fixture)", tiny},
    {"multisegment", "three segments of six hours with different cell counts; bursts in the last one", multisegment},
    {"damaged", "two hours with leading garbage, garbage between records, bad checksums and a truncated last record", damaged},
    {"vertical", "5-beam head using its vertical beam: averaged profiles, slanted bursts and interleaved vertical-beam bursts", vertical},
    {"threebeam", "3-beam head without transformation matrices (beam angles only)", threebeam},
    {"bench", "large continuous-burst file for benchmarks; size by --size-mb (default 256)", bench},
};

} // namespace

std::vector<std::string> scenarioNames() {
    std::vector<std::string> names;
    for (const auto& e : kScenarios) names.emplace_back(e.name);
    return names;
}

std::string scenarioDescription(const std::string& name) {
    for (const auto& e : kScenarios)
        if (name == e.name) return e.description;
    // An unknown name gives an empty description.
    return {};
}

bool scenario(const std::string& name, uint64_t seed, Deployment& out) {
    for (const auto& e : kScenarios) {
        if (name == e.name) {
            // out is only assigned on a match; otherwise it is left untouched.
            out = e.make(seed);
            return true;
        }
    }
    return false;
}

Deployment scenario(const std::string& name, uint64_t seed) {
    Deployment d;
    // Unknown names fall back to tiny with the given seed.
    if (!scenario(name, seed, d)) d = tiny(seed);
    return d;
}

} // namespace synth

// Named deployments.
#include "synth/synth.h"

namespace synth {

namespace {

Timestamp at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    Timestamp t;
    t.year = y; t.month = mo; t.day = d; t.hour = h; t.minute = mi; t.second = s;
    return t;
}

// Next segment starts `gapSeconds` after the end of the previous one.
Timestamp after(const Segment& prev, int64_t gapSeconds) {
    return Timestamp::fromTicks(prev.start.ticks() + (prev.durationSeconds + gapSeconds) * kTicksPerSecond);
}

Deployment tiny(uint64_t seed) {
    Deployment d;
    d.scenarioName = "tiny";
    d.seed = seed;
    Segment s;
    s.start = at(2025, 3, 1, 0, 0, 0);
    s.durationSeconds = 3600;
    PlanSetup& m = s.plans[0];
    m.fileName = "TINY";
    m.average.interval = 60;
    m.average.averageInterval = 30;
    m.average.cells = 10;
    m.average.pings = 30;
    m.burst.enabled = true;
    m.burst.interval = 1800;
    m.burst.samplingRate = 2;
    m.burst.samples = 16;
    m.burst.cells = 8;
    s.plans[1] = m;
    s.plans[1].average.enabled = false;
    s.plans[1].burst.enabled = false;
    d.segments.push_back(s);
    return d;
}

Deployment demo(uint64_t seed) {
    Deployment d;
    d.scenarioName = "demo";
    d.seed = seed;
    Segment s;
    s.start = at(2025, 6, 2, 8, 0, 0);
    s.durationSeconds = 2 * 86400;
    s.alternate = true;
    s.mainPlanSeconds = 6 * 3600;
    s.alternatePlanSeconds = 2 * 3600;
    PlanSetup& m = s.plans[0];
    m.fileName = "DEMO";
    m.average.interval = 600;
    m.average.averageInterval = 120;
    m.average.cells = 30;
    m.average.cellSize = 1.0;
    m.average.blanking = 0.5;
    m.average.coordSystem = kENU;
    m.burst.enabled = true;
    m.burst.interval = 3600;
    m.burst.samplingRate = 2;
    m.burst.samples = 128;
    m.burst.cells = 20;
    m.burst.coordSystem = kBEAM;
    PlanSetup& a = s.plans[1];
    a.fileName = "DEMO";
    a.average.interval = 300;
    a.average.averageInterval = 60;
    a.average.cells = 40;
    a.average.cellSize = 0.5;
    a.average.blanking = 0.4;
    a.average.coordSystem = kXYZ;
    a.burst.enabled = true;
    a.burst.interval = 7200;
    a.burst.samplingRate = 4;
    a.burst.samples = 256;
    a.burst.cells = 24;
    a.burst.cellSize = 0.5;
    a.burst.blanking = 0.4;
    a.burst.coordSystem = kXYZ;
    d.segments.push_back(s);

    Segment s2 = s;  // after a service visit: a little finer averaged profile
    s2.start = after(s, 2 * 3600);
    s2.durationSeconds = 36 * 3600;
    s2.plans[0].average.cells = 36;
    s2.plans[0].average.cellSize = 0.75;
    d.segments.push_back(s2);
    return d;
}

Deployment multisegment(uint64_t seed) {
    Deployment d = tiny(seed);
    d.scenarioName = "multisegment";
    Segment base = d.segments[0];
    base.start = at(2025, 4, 10, 6, 0, 0);
    base.durationSeconds = 6 * 3600;
    base.plans[0].average.interval = 300;
    base.plans[0].average.averageInterval = 60;
    base.plans[0].burst.enabled = false;
    d.segments.clear();
    for (int i = 0; i < 3; ++i) {
        Segment s = base;
        if (i > 0) s.start = after(d.segments.back(), 3600);
        s.plans[0].average.cells = 15 + 5 * i;
        if (i == 1) s.textIdentifier = 0x12;
        if (i == 2) {
            s.plans[0].burst.enabled = true;
            s.plans[0].burst.interval = 3600;
            s.plans[0].burst.samples = 32;
        }
        d.segments.push_back(s);
    }
    return d;
}

Deployment damaged(uint64_t seed) {
    Deployment d = tiny(seed);
    d.scenarioName = "damaged";
    d.segments[0].durationSeconds = 2 * 3600;
    d.damage.leadingGarbage = 37;
    d.damage.garbageEvery = 7;
    d.damage.badChecksumEvery = 11;
    d.damage.truncateLast = true;
    return d;
}

Deployment vertical(uint64_t seed) {
    Deployment d;
    d.scenarioName = "vertical";
    d.seed = seed;
    d.instrument.name = "KELPA 500";
    d.instrument.headBeams = 5;
    d.instrument.frequencyKHz = 500;
    d.environment.waterDepth = 35.0;
    Segment s;
    s.start = at(2025, 9, 15, 12, 0, 0);
    s.durationSeconds = 6 * 3600;
    PlanSetup& m = s.plans[0];
    m.fileName = "VERT";
    m.average.interval = 300;
    m.average.averageInterval = 60;
    m.average.cells = 25;
    m.average.cellSize = 1.5;
    m.average.blanking = 1.0;
    m.burst.enabled = true;
    m.burst.interval = 1800;
    m.burst.samplingRate = 4;
    m.burst.samples = 64;
    m.burst.cells = 16;
    m.burst.cellSize = 1.5;
    m.burst.blanking = 1.0;
    m.burst.highResolutionBeam5 = true;
    m.burst.hrCells = 40;
    m.burst.hrCellSize = 0.25;
    m.burst.hrBlanking = 0.5;
    s.plans[1] = m;
    s.plans[1].average.enabled = false;
    s.plans[1].burst.enabled = false;
    d.segments.push_back(s);
    return d;
}

Deployment threebeam(uint64_t seed) {
    Deployment d;
    d.scenarioName = "threebeam";
    d.seed = seed;
    d.instrument.name = "KELPA 2000";
    d.instrument.headBeams = 3;
    d.instrument.frequencyKHz = 2000;
    d.instrument.writeMatrices = false;
    d.environment.waterDepth = 8.0;
    d.environment.tideAmplitude = 0.6;
    d.environment.currentAmplitude = 0.5;
    Segment s;
    s.start = at(2025, 11, 20, 0, 0, 0);
    s.durationSeconds = 12 * 3600;
    PlanSetup& m = s.plans[0];
    m.fileName = "THREE";
    m.average.interval = 600;
    m.average.averageInterval = 60;
    m.average.cells = 25;
    m.average.cellSize = 0.25;
    m.average.blanking = 0.2;
    m.average.coordSystem = kXYZ;
    m.burst.enabled = true;
    m.burst.interval = 3600;
    m.burst.samplingRate = 8;
    m.burst.samples = 64;
    m.burst.cells = 20;
    m.burst.cellSize = 0.25;
    m.burst.blanking = 0.2;
    s.plans[1] = m;
    s.plans[1].average.enabled = false;
    s.plans[1].burst.enabled = false;
    d.segments.push_back(s);
    return d;
}

Deployment bench(uint64_t seed) {
    Deployment d;
    d.scenarioName = "bench";
    d.seed = seed;
    Segment s;
    s.start = at(2025, 1, 1, 0, 0, 0);
    s.durationSeconds = 7 * 86400;
    PlanSetup& m = s.plans[0];
    m.fileName = "BENCH";
    m.average.interval = 60;
    m.average.averageInterval = 60;
    m.average.cells = 40;
    m.burst.enabled = true;
    m.burst.interval = 0;  // continuous
    m.burst.samplingRate = 4;
    m.burst.samples = 1024;
    m.burst.cells = 30;
    s.plans[1] = m;
    s.plans[1].average.enabled = false;
    s.plans[1].burst.enabled = false;
    d.segments.push_back(s);
    d.targetBytes = 256ull << 20;
    return d;
}

struct Entry {
    const char* name;
    const char* description;
    Deployment (*make)(uint64_t);
};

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
    return {};
}

bool scenario(const std::string& name, uint64_t seed, Deployment& out) {
    for (const auto& e : kScenarios) {
        if (name == e.name) {
            out = e.make(seed);
            return true;
        }
    }
    return false;
}

Deployment scenario(const std::string& name, uint64_t seed) {
    Deployment d;
    if (!scenario(name, seed, d)) d = tiny(seed);
    return d;
}

} // namespace synth

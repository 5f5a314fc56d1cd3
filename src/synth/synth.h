#pragma once
// Synthetic raw instrument files (.kelpa): demo data, test fixtures and benchmark inputs.
//
// A Deployment describes the instrument, its segments (each opened by a configuration text
// record), the water it sits in and optional damage. writeRawFile() streams the file in large
// blocks and returns a Summary of what it wrote; an optional sink sees every record as written.
// The same seed always gives the same bytes.
//
//   synth::Deployment d = synth::scenario("tiny", 1);
//   d.segments[0].plans[0].average.cells = 12;        // adjust as needed
//   synth::Summary s = synth::writeRawFile(dir / "t.kelpa", d);
//   // s.segments[0].stats[0][synth::kKindAverage].records ...
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace synth {

// Raw record identifiers written.
constexpr uint8_t kIdConfigText = 0xA0;
constexpr uint8_t kIdBurst = 0x15;
constexpr uint8_t kIdAverage = 0x16;
constexpr uint8_t kIdInterleaved = 0x18;

// Record kinds, numbered like the plan-file entry kinds.
constexpr int kKindAverage = 0;
constexpr int kKindBurst = 1;
constexpr int kKindInterleaved = 2;
uint8_t recordIdOfKind(int kind);

// Coordinate-system codes.
constexpr int kENU = 0;
constexpr int kXYZ = 1;
constexpr int kBEAM = 2;

// A calendar time with a resolution of 100 microseconds (the instrument's clock).
struct Timestamp {
    int year = 2025, month = 1, day = 1;    // month 1-12
    int hour = 0, minute = 0, second = 0;
    int hundredMicros = 0;                  // 0-9999

    // 100-microsecond ticks since 1970-01-01 and back (proleptic Gregorian, no time zone).
    int64_t ticks() const;
    static Timestamp fromTicks(int64_t ticks);
    int millisecond() const { return hundredMicros / 10; }
    // "2025-03-01T12:00:00.000"
    std::string iso() const;
    bool operator==(const Timestamp&) const = default;
};
constexpr int64_t kTicksPerSecond = 10000;

struct Instrument {
    std::string name = "KELPA 1000";  // ID STR=
    int serial = 100234;              // ID SN=
    int firmware = 2, firmwareMinor = 14, fpga = 171;
    int headBeams = 4;                // BOARDSENSGET NB=: 3, 4 or 5 (5 = four slanted + vertical)
    int frequencyKHz = 1000;          // BOARDSENSGET HF= and GETPLAN FREQ=
    int sensors = 0x17;               // AV= bits: 4 tilt, 2 compass, 1 temperature, 0 pressure
    double slantDeg = 25.0;           // THETA of the slanted beams
    bool writeMatrices = true;        // GETXFAVG/GETXFBURST carry the matrix; else all elements 0
    bool downLooking = false;         // status orientation 5 instead of 4
    double pressureOffset = 0.0;      // GETUSER POFF=
    double declination = 0.0;         // GETUSER DECL=
    int velocityScaling = -3;         // record velocity unit 10^scaling m/s (-3 mm/s, -4 0.1 mm/s)
};

// Beam geometry of the head (THETA, PHI in degrees), derived from headBeams and slantDeg:
// 3 beams at 0/120/240, 4 beams at 0/90/180/270, a fifth vertical beam at THETA 0.
struct Beam { double theta = 0, phi = 0; };
std::vector<Beam> beamGeometry(const Instrument& inst);
// Transformation matrix (beam to XYZ) of the slanted beams, row by row, as written to
// GETXFAVG/GETXFBURST; 4x4 (3-beam heads fill the top-left 3x3).
std::array<std::array<double, 4>, 4> transformationMatrix(const Instrument& inst);

struct AverageBlock {
    bool enabled = true;          // GETPLAN AVG=
    int interval = 600;           // MIAVG=, s
    int averageInterval = 120;    // AI=, s
    int cells = 20;               // NC=
    double cellSize = 1.0;        // CS=, m
    double blanking = 0.5;        // BD=, m
    int coordSystem = kENU;       // CY=
    int beams = 0;                // NB= (0: the head's beams)
    int beamSelection = 0;        // CH= (0: all)
    int pings = 60;               // NPING=
    int powerLevel = 0;           // PL=
    double velocityRange = 2.5;   // VR=
    bool broadband = true;        // BW=
};

struct BurstBlock {
    bool enabled = false;         // GETPLAN BURST=
    int interval = 3600;          // MIBURST=, s; 0 = continuous
    int samplingRate = 2;         // SR=, Hz (1..100)
    int samples = 256;            // NS=, records per burst
    int cells = 16;               // NC=
    double cellSize = 1.0;        // CS=
    double blanking = 0.5;        // BD=
    int coordSystem = kBEAM;      // CY=
    int beams = 0;                // NB=
    int beamSelection = 0;        // CH=
    int powerLevel = 0;           // PL=
    double velocityRange = 3.0;   // VR=
    bool highResolution = false;  // HR=
    bool highResolutionBeam5 = false; // HR5=: interleaved records use the high-resolution cells
    int hrCells = 32;             // GETBURSTHR NC=
    double hrCellSize = 0.25;     // GETBURSTHR CS=
    double hrBlanking = 0.3;      // GETBURSTHR BD=
};

struct PlanSetup {
    AverageBlock average;
    BurstBlock burst;
    double salinity = 35.0;       // SA=
    double soundSpeed = 0.0;      // SV= (0 measured)
    std::string fileName = "DEPLOY"; // FN=
};

struct Segment {
    Timestamp start;
    int64_t durationSeconds = 3600;
    std::array<PlanSetup, 2> plans;  // main, alternate
    bool alternate = false;          // GETALTERNATE EN=
    bool seasonal = false;           // GETSEASON1 EN=
    // With the alternate plan on, time runs in cycles: mainPlanSeconds of the main plan, then
    // alternatePlanSeconds of the alternate plan (PLAN= and PLAN1= of GETALTERNATE).
    int mainPlanSeconds = 21600;
    int alternatePlanSeconds = 7200;
    uint8_t textIdentifier = 0x10;   // first data byte of the text record (0x10, 0x11, 0x12)
};

// The water: tide, current and sensor behaviour.
struct Environment {
    double waterDepth = 22.0;         // m, mean
    double tideAmplitude = 1.6;       // m
    double tidePeriodHours = 12.42;
    double currentAmplitude = 0.9;    // m/s near the surface at spring
    double currentDirection = 60.0;   // degrees, flood direction
    double residualCurrent = 0.05;    // m/s
    double instrumentHeight = 0.5;    // m above the bottom (up) or below the surface (down)
    double heading = 45.0, pitch = 1.5, roll = -0.8; // mean attitude, degrees
    double temperature = 11.0;        // degC, mean
    double battery = 13.8;            // V at the start, drains slowly
    double waveHeight = 0.8, wavePeriod = 7.0; // seen in bursts
};

// Damage to apply; every count is deterministic.
struct Damage {
    int leadingGarbage = 0;       // bytes of garbage before the first record
    int garbageEvery = 0;         // garbage bytes after every Nth measurement record (0 = never)
    int badChecksumEvery = 0;     // every Nth measurement record gets a corrupt data byte
    bool truncateLast = false;    // the last measurement record is cut short
};

struct Deployment {
    std::string scenarioName;
    uint64_t seed = 1;
    Instrument instrument;
    Environment environment;
    std::vector<Segment> segments;
    Damage damage;
    // When non-zero, the last segment runs on past its duration until the file holds at least
    // this many bytes (benchmark inputs).
    uint64_t targetBytes = 0;
};

// Builds the configuration text of a segment (CR LF line ends, every query command).
std::string configText(const Deployment& d, size_t segment);

// Beams and cells of the records of one plan and kind (what the generator writes).
unsigned recordBeams(const Deployment& d, size_t segment, int plan, int kind);
unsigned recordCells(const Deployment& d, size_t segment, int plan, int kind);

struct KindStats {
    uint64_t records = 0;        // intact records written
    uint64_t bursts = 0;         // bursts (burst and interleaved kinds)
    Timestamp first, last;       // times of the first and last intact record
    unsigned beams = 0, cells = 0;
};

struct SegmentSummary {
    std::string configText;
    uint8_t textIdentifier = 0x10;
    uint64_t textRecordOffset = 0;
    KindStats stats[2][3];       // [plan][kind]
};

struct Summary {
    bool ok = false;
    std::string error;           // why nothing (or not everything) was written
    std::string path;
    uint64_t bytes = 0;
    uint64_t measurementRecords = 0; // intact measurement records
    uint64_t damagedRecords = 0;     // bad checksums plus a truncated last record
    uint64_t garbageBlocks = 0;      // garbage insertions, leading garbage included
    bool truncated = false;
    std::vector<SegmentSummary> segments;
};

// One record as it went to the file. `bytes` points at the framed record (header included,
// damage applied, possibly cut short) and is valid only during the call.
struct WrittenRecord {
    uint64_t offset = 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;             // bytes written (less than the framed size when truncated)
    uint8_t id = 0;
    size_t segment = 0;
    int plan = 0;                // measurement records
    int kind = -1;               // kKind*, -1 for the text record
    bool damaged = false;        // corrupt checksum or cut short
    Timestamp time;
    uint32_t ensemble = 0;
    unsigned beams = 0, cells = 0;
};
using RecordSink = std::function<void(const WrittenRecord&)>;

// Writes the file; never throws. Summary::ok is false (with error) for an invalid deployment
// or a file error.
Summary writeRawFile(const std::filesystem::path& path, const Deployment& d, const RecordSink& sink = {});

// Named scenarios: "demo", "tiny", "multisegment", "damaged", "vertical", "threebeam", "bench".
std::vector<std::string> scenarioNames();
std::string scenarioDescription(const std::string& name);
// False for an unknown name (out untouched).
bool scenario(const std::string& name, uint64_t seed, Deployment& out);
// Throws nothing; an unknown name gives the "tiny" scenario.
Deployment scenario(const std::string& name, uint64_t seed = 1);

// Checks a deployment; empty when it can be written, else the reason.
std::string validate(const Deployment& d);

// ---- Building single records (for conversion tests) ----

// The fields of a version-3 measurement record's data part.
struct MeasurementFields {
    uint16_t dataSetConfig = 0x00E0;   // bits 5-7: velocity, amplitude, correlation present
    Timestamp time;
    uint16_t soundSpeed = 15000;       // 0.1 m/s
    int16_t temperature = 1000;        // 0.01 degC
    uint32_t pressure = 20000;         // 0.001 dbar
    uint16_t heading = 4500;           // 0.01 deg
    int16_t pitch = 0, roll = 0;       // 0.01 deg
    unsigned beams = 4, cells = 10;    // bits 12-15 and 0-9 of the beams/cells word
    unsigned coordSystem = kENU;       // bits 10-11
    uint16_t battery = 138;            // 0.1 V
    int8_t velocityScaling = -3;
    uint16_t errorFlags = 0;
    uint32_t status = 4u << 25;        // bit 16 plan, 25-27 orientation, 28-29 wake-up
    uint32_t ensemble = 1;
    // beam-major arrays of beams x cells values; missing values are written as 0
    std::vector<int16_t> velocity;
    std::vector<uint8_t> amplitude, correlation;
};
constexpr size_t kProfileOffset = 76;
constexpr uint32_t statusWord(int plan, int orientation, int wakeUp) {
    return (static_cast<uint32_t>(plan & 1) << 16) | (static_cast<uint32_t>(orientation & 7) << 25) |
           (static_cast<uint32_t>(wakeUp & 3) << 28);
}

// Data part (76 + 4 x beams x cells bytes).
std::vector<uint8_t> encodeMeasurementData(const MeasurementFields& f);
// Data part of a configuration text record: identifier byte, the text, a zero byte.
std::vector<uint8_t> encodeTextData(const std::string& text, uint8_t textIdentifier = 0x10);
// Header + data with both checksums. Data longer than 65535 bytes is cut to that size.
std::vector<uint8_t> frameRecord(uint8_t id, const std::vector<uint8_t>& data, uint8_t family = 0x10);

} // namespace synth

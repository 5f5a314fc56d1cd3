/*
 * Builds the plan-file header from a parsed instrument configuration. BuildPlanHeader calls
 * MakePlanHeaderValues, which checks that the plan (0 or 1) and the kind are enabled and gathers
 * their values into a PlanHeaderValues, taking the beam count from PlanBeamCount and the matrix
 * from PlanMatrix. WritePlanHeader then zero-fills the header and writes the hardware, head and
 * user records. ComputeUserTiming turns the vertical cell size and blanking into along-beam
 * centimetres and derives the timing words and ping count of the user record. Each record is
 * closed by finishRecord only after its fields are in place, since its checksum covers them.
 */
#include "files/plan_header_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/coord_trans.h"
#include "files/byte_io.h"
#include "files/record_checksum.h"

namespace files {

namespace {

// Doubles into unsigned words: NaN and negatives give 0, large values saturate.
uint16_t toWord(double v) {
    // The comparison is negated so that NaN, which compares false, also gives 0; fractions
    // truncate, so 3.7 gives 3.
    if (!(v > 0.0)) return 0;
    if (v >= 65535.0) return 65535;
    return static_cast<uint16_t>(v);
}

// Metres along the vertical to whole centimetres along the beam, kept in a sane range.
int alongBeamCm(double verticalMetres, double slantDeg) {
    // Dividing by the cosine of the slant lengthens the vertical distance: 1 m at 20 degrees gives
    // 100 / 0.9397 = 106.4, rounded to 106 cm. Non-finite results are caught by the check below.
    const double cm = std::round(verticalMetres / std::cos(slantDeg * M_PI / 180.0) * 100.0);
    if (!std::isfinite(cm)) return 0;
    return static_cast<int>(std::clamp(cm, -1.0e7, 1.0e7));
}

// Packs 0 to 99 as two BCD digits, so 45 gives 0x45; values outside that range are clamped first,
// so 123 gives 0x99.
uint8_t bcd(int v) {
    v = std::clamp(v, 0, 99);
    return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// The size word counts 16-bit words, so a 48-byte record stores 24. The checksum over the first 23
// words goes into the last two bytes, so every field must be written before this call.
void finishRecord(uint8_t* rec, uint8_t id, size_t bytes) {
    rec[0] = kSyncByte;
    rec[1] = id;
    writeU16(rec + 2, static_cast<uint16_t>(bytes / 2));
    writeU16(rec + bytes - 2, RecordChecksumWords(rec, bytes / 2 - 1));
}

// Slant angle of the heads this program writes (always a "KELPA" instrument).
double slantFor(int headFrequencyHz) {
    // Integer division truncates, so 250000 Hz gives 250 and a 20 degree slant, while 600000 Hz
    // gives 25 degrees.
    const int kHz = headFrequencyHz / 1000;
    return (kHz == 55 || kHz == 60 || kHz == 75 || kHz == 250) ? 20.0 : 25.0;
}

} // namespace

// Seconds of sampling, rounded. Results below one second, including those from zero or negative
// sample counts, give 1, and results above 65535 saturate. For example, 2048 samples at 8 Hz give
// 256, while 3 samples at 8 Hz round to 0 and give 1.
int BurstDuration(int samples, int samplingRate, int burstInterval) {
    // Continuous bursts and a missing sampling rate give the neutral duration of 1 s.
    if (burstInterval == 0 || samplingRate == 0) return 1;
    const double d = std::round(static_cast<double>(samples) / samplingRate);
    if (!(d >= 1.0)) return 1;
    return d > 65535.0 ? 65535 : static_cast<int>(d);
}

UserTiming ComputeUserTiming(double cellSizeVertical, double blankingVertical, int cells, int headFrequencyHz,
                             int beams, uint16_t averageIntervalWord) {
    UserTiming t;
    // A non-positive frequency becomes 0, which zeroes t1, t3 and the cell length word and leaves
    // t4 at 0.
    const double f = headFrequencyHz > 0 ? static_cast<double>(headFrequencyHz) : 0.0;
    const double slant = slantFor(headFrequencyHz);
    t.lengthCm = alongBeamCm(cellSizeVertical, slant);
    t.blankingCm = alongBeamCm(blankingVertical, slant);
    const double lcm = t.lengthCm;
    const double dcm = t.blankingCm;
    // At and above 410 kHz, t1 and t2 round up instead of to nearest: a 100 cm cell at 1 MHz gives
    // t1 = 83.33, stored as 84.
    const bool high = f >= 410000.0;
    const int b = beams > 0 ? beams : 1;

    // Written in whole centimetres so that exact quotients stay exact.
    const double t1 = lcm * f / 1200000.0;
    t.t1 = toWord(high ? std::ceil(t1) : std::round(t1));
    const double t2 = (dcm + lcm) * 32768.0 / 75000.0;
    t.t2 = toWord(high ? std::ceil(t2) : std::round(t2));
    t.t3 = toWord(std::ceil(lcm * 4.0 * f / 19125000.0));
    t.cellLengthWord = toWord(std::round(lcm * 1024.0 * f / 19125000.0));

    // Four frequency bands choose the constants of the ping count (bigK, k) and of the lower bound
    // of t4 (g, m).
    int g, m, k;
    long long bigK;
    if (f < 410000.0) { bigK = 375; k = 9; g = 160; m = 8000; }
    else if (f < 610000.0) { bigK = 250; k = 12; g = 80; m = 6000; }
    else if (f < 1010000.0) { bigK = 150; k = 24; g = 40; m = 3100; }
    else { bigK = 75; k = 69; g = 20; m = 1000; }

    // t4 takes the larger of a bound from range and frequency and a bound from cell length per
    // beam. It is skipped when f is 0, which the first bound divides by.
    if (f > 0.0) {
        const double r = cells * lcm + lcm + dcm;
        const double gDist = 750.0 / (4.0 * f / 255.0) * 1500.0 + r + 350.0 + g;
        const double lower = std::max(gDist, static_cast<double>(m));
        const double a = (lcm + 5.0) * 15.0 / b;
        const double p = a >= lower ? a : lower;
        t.t4 = toWord(std::ceil(p * 32768.0 / 75000.0));
    }

    // Neither a zero cell size nor a zero average interval may divide.
    if (t.lengthCm != 0 && averageIntervalWord != 0) {
        // The ping count is bigK squared times 90 over (length squared times interval), plus one,
        // capped at k / b; in 128 bits the products cannot overflow. For example, at 1 MHz (bigK
        // 150, k 24) with 100 cm cells, interval 60 and 4 beams: 2025000 / 600000 = 3, plus 1
        // gives 4, under the cap of 6.
        const __int128 num = static_cast<__int128>(bigK) * bigK * 90;
        const __int128 den = static_cast<__int128>(t.lengthCm) * t.lengthCm * averageIntervalWord;
        const long long q = static_cast<long long>(num / den);
        t.pings = static_cast<uint16_t>(std::min<long long>(q + 1, k / b));
    } else {
        t.pings = 1;
    }
    return t;
}

void WritePlanHeader(const PlanHeaderValues& v, PlanHeader& out) {
    // Zeroing first leaves every byte not written below at 0, including the terminator after the
    // serial text.
    out.bytes.fill(0);

    uint8_t* hwRec = out.hardware();
    std::memcpy(hwRec + hwconf::kName, "KELPAC", 6);
    // The seventh name character records whether the configuration text came in a 0x12 text
    // record.
    hwRec[hwconf::kName + 6] = v.textId12 ? 'A' : 'R';
    writeU16(hwRec + hwconf::kWord18, 7);
    finishRecord(hwRec, kIdHardwareConfig, kHardwareConfigSize);

    uint8_t* headRec = out.head();
    writeU16(headRec + headconf::kFrequency, static_cast<uint16_t>(v.headFrequencyHz / 1000));
    char serial[32];
    // The serial number is written as decimal text of at most kSerialLength - 1 characters; the
    // rest of the field stays zero.
    std::snprintf(serial, sizeof serial, "%d", v.serialNumber);
    std::memcpy(headRec + headconf::kSerial, serial, std::min(std::strlen(serial), headconf::kSerialLength - 1));
    // All 16 Q12 elements are written; a three-beam matrix fills only the first nine and leaves
    // the rest zero.
    for (size_t i = 0; i < v.matrix.size(); ++i) writeI16(headRec + headconf::kMatrix + 2 * i, v.matrix[i]);
    writeU16(headRec + headconf::kBeams, static_cast<uint16_t>(v.beams));
    finishRecord(headRec, kIdHeadConfig, kHeadConfigSize);

    uint8_t* u = out.user();
    // Words of the older configuration model that nothing here derives.
    writeU16(u + userdefaults::kCompassRate, userdefaults::kCompassRateValue);
    writeU16(u + userdefaults::kWrapMode, userdefaults::kWrapModeValue);
    std::memcpy(u + userdefaults::kDeploymentName, userdefaults::kDeploymentNameValue,
                userdefaults::kDeploymentNameLength);
    writeU32(u + userdefaults::kDiagnosticsInterval, userdefaults::kDiagnosticsIntervalValue);
    writeU16(u + userconf::kT5, userdefaults::kT5Value);
    const DeploymentTime& d = v.deployment;
    // Six BCD bytes in the order minute, second, day, hour, year, month, matching the clock field
    // of the 0x2B record.
    uint8_t* dt = u + userdefaults::kDeploymentTime;
    dt[0] = bcd(d.minute);
    dt[1] = bcd(d.second);
    dt[2] = bcd(d.day);
    dt[3] = bcd(d.hour);
    // Adding 100 before the second modulo keeps negative years in 0 to 99: -1 gives 99, while 2024
    // gives 24.
    dt[4] = bcd(((d.year % 100) + 100) % 100);
    dt[5] = bcd(d.month);
    // Salinity and sound speed are stored in tenths, so 35.0 ppt becomes 350; a sound speed of 0
    // stays 0.
    writeU16(u + userdefaults::kSalinity, toWord(std::round(v.salinity * 10.0)));
    writeU16(u + userdefaults::kSoundSpeed, toWord(std::round(v.soundSpeed * 10.0)));

    // The same truncated word feeds the ping count and is stored, so the two always agree.
    const uint16_t aiWord = static_cast<uint16_t>(v.averageInterval);
    const UserTiming t = ComputeUserTiming(v.cellSize, v.blanking, v.cells, v.headFrequencyHz, v.beams, aiWord);
    writeU16(u + userconf::kT1, t.t1);
    writeU16(u + userconf::kT2, t.t2);
    writeU16(u + userconf::kT3, t.t3);
    writeU16(u + userconf::kT4, t.t4);
    writeU16(u + userconf::kPings, t.pings);
    writeU16(u + userconf::kAverageInterval, aiWord);
    writeU16(u + userconf::kBeams, static_cast<uint16_t>(v.beams));
    writeU16(u + userconf::kIntervalWord, static_cast<uint16_t>(v.intervalWord));
    writeU16(u + userconf::kCoordinateSystem, static_cast<uint16_t>(v.coordSystem));
    writeU16(u + userconf::kCells, static_cast<uint16_t>(v.cells));
    writeU16(u + userconf::kCellLength, t.cellLengthWord);
    writeU16(u + userconf::kMeasurementInterval, static_cast<uint16_t>(v.measurementInterval));
    // The default mode is written with its tenth-millimetre bit cleared.
    writeU16(u + userconf::kModeWord, static_cast<uint16_t>(userdefaults::kModeValue & ~userconf::kModeTenthMillimetre));
    writeU16(u + userconf::kSamples, static_cast<uint16_t>(v.samples));
    // The plan-file flag is always set. The burst or interleaved flag follows the kind, and plan 1
    // adds the alternate-plan flag.
    uint16_t flags = userconf::kFlagPlanFile;
    if (v.kind == kKindBurst) flags |= userconf::kFlagBurst;
    if (v.kind == kKindInterleaved) flags |= userconf::kFlagInterleaved;
    if (v.plan == 1) flags |= userconf::kFlagAlternatePlan;
    writeU16(u + userconf::kPlanFileFlags, flags);
    finishRecord(u, kIdUserConfig, kUserConfigSize);
}

namespace {
int16_t toQ12(double v) {
    const double q = std::round(v * 4096.0);
    if (!std::isfinite(q)) return 0;
    // Scales by 4096 into Q12 with saturation: 0.5 gives 2048 and 8.0 clamps to 32767. NaN or
    // infinity gives 0.
    return static_cast<int16_t>(std::clamp(q, -32768.0, 32767.0));
}
} // namespace

int PlanBeamCount(const CKelpaConfig& config, int plan, int kind) {
    // Out-of-range plans fall back to three beams; interleaved files and any other kind give one
    // beam.
    if (plan < 0 || plan > 1) return 3;
    switch (kind) {
    case kKindAveraged:
        return config.AverageBeamCount(plan) > 3 ? 4 : 3;
    case kKindBurst: {
        const double phi4 = config.beamAngles[3].phi;
        // A fourth beam whose phi lies strictly between 98 and 100 degrees makes a burst file
        // three-beam, whatever BurstBeamCount says.
        if (phi4 > 98.0 && phi4 < 100.0) return 3;
        return config.BurstBeamCount(plan);
    }
    default:
        return 1;
    }
}

std::array<int16_t, 16> PlanMatrix(const CKelpaConfig& config, int plan, int kind, int beams) {
    std::array<int16_t, 16> out{};
    // Interleaved files get the same fixed nine elements whatever the configuration holds.
    if (kind == kKindInterleaved) {
        static constexpr int16_t kFixed[9] = {6461, -3232, -3232, 0, -5596, 5596, 1506, 1506, 1506};
        std::copy(std::begin(kFixed), std::end(kFixed), out.begin());
        return out;
    }
    // An out-of-range plan leaves the matrix all zero.
    if (plan < 0 || plan > 1) return out;
    const double (&m)[4][4] = kind == kKindAveraged ? config.averageMatrix[plan] : config.burstMatrix[plan];
    // A non-zero first element marks a stored matrix, which takes precedence over the beam angles.
    if (m[0][0] != 0.0) {
        // A three-beam file keeps the 3 x 3 block, laid out like a matrix from beam angles.
        const int side = beams == 3 ? 3 : 4;
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) out[static_cast<size_t>(r * side + c)] = toQ12(m[r][c]);
        return out;
    }
    // From the beam angles; only three- and four-beam geometries have such a matrix.
    if (beams == 3 || beams == 4) {
        // Angles are passed as a theta, phi pair per beam. Only beams * beams elements are copied,
        // and if the conversion fails the matrix stays all zero.
        double angles[8];
        for (int i = 0; i < beams; ++i) {
            angles[2 * i] = config.beamAngles[i].theta;
            angles[2 * i + 1] = config.beamAngles[i].phi;
        }
        int16_t q[16] = {};
        if (TransformationMatrixFromBeamAngles(angles, q, beams))
            std::copy(q, q + beams * beams, out.begin());
    }
    return out;
}

bool MakePlanHeaderValues(const CKelpaConfig& config, int plan, int kind, PlanHeaderValues& v) {
    if (plan < 0 || plan > 1 || kind < kKindAveraged || kind > kKindInterleaved) return false;
    const PlanSchedule& sched = config.plan[plan];
    // Averaged files need averaging enabled in the schedule; burst and interleaved files both need
    // bursts enabled.
    if (kind == kKindAveraged ? !sched.averagingEnabled : !sched.burstEnabled) return false;

    // Resetting first means fields this kind does not set, such as the samples of averaged files
    // and the deployment time, keep their defaults.
    v = PlanHeaderValues{};
    v.textId12 = config.textIdentifier12;
    v.headFrequencyHz = config.headFrequency;
    v.serialNumber = config.serialNumber;
    v.kind = kind;
    v.plan = plan;
    v.beams = PlanBeamCount(config, plan, kind);
    v.matrix = PlanMatrix(config, plan, kind, v.beams);
    v.salinity = sched.salinity;
    v.soundSpeed = sched.soundSpeed;
    if (kind == kKindAveraged) {
        const AverageSettings& a = config.average[plan];
        v.cellSize = a.cellSize;
        v.blanking = a.blanking;
        v.cells = a.cells;
        v.coordSystem = a.coordSystem;
        v.averageInterval = a.averageInterval;
        v.intervalWord = sched.measurementInterval;
        v.measurementInterval = sched.measurementInterval;
    } else {
        const BurstSettings& b = config.burst[plan];
        v.cellSize = b.cellSize;
        v.blanking = b.blanking;
        v.cells = b.cells;
        // Interleaved files with either high-resolution option take cell size, blanking and cell
        // count from the high-resolution settings instead.
        if (kind == kKindInterleaved && (b.highResolution || b.highResolutionBeam5)) {
            const BurstHrSettings& hr = config.burstHr[plan];
            v.cellSize = hr.cellSize;
            v.blanking = hr.blanking;
            v.cells = hr.cells;
        }
        v.coordSystem = b.coordSystem;
        // Burst files store the burst duration where averaged files store the average interval.
        v.averageInterval = BurstDuration(b.samples, b.samplingRate, sched.burstInterval);
        v.intervalWord = sched.burstInterval;
        // With a burst interval of 0, the measurement interval becomes 1 and the samples word
        // holds the sampling rate instead of the sample count.
        v.measurementInterval = sched.burstInterval != 0 ? sched.burstInterval : 1;
        v.samples = sched.burstInterval != 0 ? b.samples : b.samplingRate;
    }
    return true;
}

bool BuildPlanHeader(const CKelpaConfig& config, int plan, int kind, PlanHeader& out,
                     const DeploymentTime& deployment) {
    PlanHeaderValues v;
    if (!MakePlanHeaderValues(config, plan, kind, v)) return false;
    // Set after MakePlanHeaderValues, because that call resets v; when it returns false, out is
    // left untouched.
    v.deployment = deployment;
    WritePlanHeader(v, out);
    return true;
}

} // namespace files

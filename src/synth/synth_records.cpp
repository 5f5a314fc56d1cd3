// Time stamps, configuration text, beam geometry and single-record encoding.
#include "synth/synth.h"
#include "synth/synth_internal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/byte_io.h"
#include "files/kelpa_config.h"
#include "files/record_checksum.h"

namespace synth {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Moves January and February to the end of the previous year, so that a year runs from March
    // and a leap day falls on its last day. Worked: 1970-01-01 gives y 1969, era 4, yoe 369, doy
    // 306, doe 135080, and 4 x 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds toward minus infinity for years before 0, so that yoe below always stays in 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March 1 gives 0, January 1 gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    // Inverse of daysFromCivil: the same March-based 400-year eras of 146097 days, counted from
    // the same origin.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Year of the era; the three corrections remove the leap days counted up to doe.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so values 10 and 11 are January and February.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the next calendar year, hence the + (m <= 2).
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Locale-independent fixed-point text.
std::string num(double v, int precision) {
    char buf[64];
    // std::to_chars ignores the C locale, so the decimal separator is always '.'; 64 bytes holds
    // the fixed form of the values passed here.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return std::string(buf, r.ptr);
}

// Any code other than kENU or kXYZ is written as BEAM.
const char* coordText(int cy) { return cy == kENU ? "ENU" : (cy == kXYZ ? "XYZ" : "BEAM"); }

// Inverse of a small square matrix by Gauss-Jordan elimination with partial pivoting.
bool invert(std::vector<std::vector<double>>& a) {
    // Works on a copy held in b; a is reduced to the identity, b collects the inverse.
    const size_t n = a.size();
    std::vector<std::vector<double>> b(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) b[i][i] = 1.0;
    for (size_t i = 0; i < n; ++i) {
        // Takes the row with the largest pivot so that small pivots do not magnify rounding
        // errors.
        size_t piv = i;
        for (size_t r = i + 1; r < n; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[piv][i])) piv = r;
        // A zero column means the matrix is singular; a keeps its partly reduced state and false
        // is returned.
        if (a[piv][i] == 0.0) return false;
        std::swap(a[i], a[piv]);
        std::swap(b[i], b[piv]);
        const double p = a[i][i];
        for (size_t c = 0; c < n; ++c) { a[i][c] /= p; b[i][c] /= p; }
        for (size_t r = 0; r < n; ++r) {
            if (r == i) continue;
            const double f = a[r][i];
            for (size_t c = 0; c < n; ++c) { a[r][c] -= f * a[i][c]; b[r][c] -= f * b[i][c]; }
        }
    }
    // Only a successful inversion replaces the caller's matrix.
    a = b;
    return true;
}

} // namespace

int64_t Timestamp::ticks() const {
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Worked: 1970-01-02 00:00:01 with hundredMicros 1 gives 1 x 86400 x 10000 + 10000 + 1 =
    // 864010001.
    return ((days * 24 + hour) * 60 + minute) * 60 * kTicksPerSecond + second * kTicksPerSecond + hundredMicros;
}

Timestamp Timestamp::fromTicks(int64_t t) {
    Timestamp ts;
    int64_t secs = t / kTicksPerSecond;
    int64_t rem = t % kTicksPerSecond;
    // Integer division truncates toward zero, so negative ticks are moved down one second. Worked:
    // -1 gives secs -1 and rem 9999, then sod 86399 and days -1, that is 1969-12-31T23:59:59 with
    // hundredMicros 9999.
    if (rem < 0) { rem += kTicksPerSecond; --secs; }
    int64_t days = secs / 86400;
    int64_t sod = secs % 86400;
    if (sod < 0) { sod += 86400; --days; }
    civilFromDays(days, ts.year, ts.month, ts.day);
    ts.hour = static_cast<int>(sod / 3600);
    ts.minute = static_cast<int>(sod / 60 % 60);
    ts.second = static_cast<int>(sod % 60);
    ts.hundredMicros = static_cast<int>(rem);
    return ts;
}

std::string Timestamp::iso() const {
    char buf[64];
    // The milliseconds truncate: hundredMicros 9999 is printed as .999.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute, second,
                  millisecond());
    return buf;
}

uint8_t recordIdOfKind(int kind) {
    // Any kind other than burst or interleaved maps to the average record identifier.
    return kind == kKindBurst ? kIdBurst : (kind == kKindInterleaved ? kIdInterleaved : kIdAverage);
}

std::vector<Beam> beamGeometry(const Instrument& inst) {
    std::vector<Beam> beams;
    // Any headBeams other than 3 gives four slanted beams; 5 or more also appends the vertical
    // beam as the fifth.
    if (inst.headBeams == 3) {
        for (double phi : {0.0, 120.0, 240.0}) beams.push_back({inst.slantDeg, phi});
    } else {
        for (double phi : {0.0, 90.0, 180.0, 270.0}) beams.push_back({inst.slantDeg, phi});
        if (inst.headBeams >= 5) beams.push_back({0.0, 0.0});
    }
    return beams;
}

std::array<std::array<double, 4>, 4> transformationMatrix(const Instrument& inst) {
    std::array<std::array<double, 4>, 4> out{};
    const std::vector<Beam> beams = beamGeometry(inst);
    // A fifth, vertical beam never takes part; only the slanted beams go into the matrix.
    const size_t n = inst.headBeams == 3 ? 3 : 4;
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    std::vector<std::vector<double>> d(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) {
        // Row i of d is the unit vector of beam i. With four beams, beams 1 and 3 put their
        // vertical part in column 2 and beams 2 and 4 in column 3, so the inverse yields X, Y and
        // two separate Z estimates.
        const double st = std::sin(beams[i].theta * kRad), ct = std::cos(beams[i].theta * kRad);
        d[i][0] = st * std::cos(beams[i].phi * kRad);
        d[i][1] = st * std::sin(beams[i].phi * kRad);
        if (n == 3) d[i][2] = ct;
        else d[i][(i % 2 == 0) ? 2 : 3] = ct;
    }
    // A singular geometry gives an all-zero matrix rather than an error.
    if (!invert(d)) return out;
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c) out[r][c] = std::fabs(d[r][c]) < 1e-12 ? 0.0 : d[r][c];
    return out;
}

std::string configText(const Deployment& dep, size_t segment) {
    // A segment index out of range gives an empty text.
    if (segment >= dep.segments.size()) return {};
    const Segment& seg = dep.segments[segment];
    const Instrument& inst = dep.instrument;
    std::string t;
    auto line = [&](const std::string& s) { t += s; t += "\r\n"; };
    auto b = [](bool v) { return v ? "1" : "0"; };

    line("ID,STR=\"" + inst.name + "\",SN=" + std::to_string(inst.serial));
    line("GETHW,FW=" + std::to_string(inst.firmware) + ",FWMINOR=" + std::to_string(inst.firmwareMinor) +
         ",FPGA=" + std::to_string(inst.fpga) + ",DIGIPCB=4,ANAPCB=2,BOOTLDR=1");
    line("BOARDSENSGET,AV=" + std::to_string(inst.sensors) + ",NB=" + std::to_string(inst.headBeams) +
         ",HF=" + std::to_string(inst.frequencyKHz));
    line("GETINST,BR=9600,RS=232,LED=1");
    line("GETCOMPASSCAL,DX=12,DY=-7,DZ=3");
    line("GETUSER,POFF=" + num(inst.pressureOffset, 2) + ",DECL=" + num(inst.declination, 2) + ",HX=0,HY=0,HZ=0");
    line(std::string("GETALTERNATE,EN=") + b(seg.alternate) + ",PLAN=" + std::to_string(seg.mainPlanSeconds) +
         ",IDLE=0,PLAN1=" + std::to_string(seg.alternatePlanSeconds) + ",IDLE1=0");
    // START carries only the date part of the segment start, the first 10 characters of iso().
    line(std::string("GETSEASON1,EN=") + b(seg.seasonal) + ",START=\"" + seg.start.iso().substr(0, 10) + "\"");

    const auto matrix = transformationMatrix(inst);
    auto matrixLine = [&](const std::string& cmd) {
        // Always 4 x 4 entries; 3-beam heads leave row 4 and column 4 at zero. With writeMatrices
        // off, every entry is written as 0.
        std::string s = cmd + ",ROWS=4,COLS=4";
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                s += ",M" + std::to_string(r + 1) + std::to_string(c + 1) + "=" +
                     num(inst.writeMatrices ? matrix[r][c] : 0.0, 4);
        line(s);
    };

    for (int p = 0; p < 2; ++p) {
        const PlanSetup& ps = seg.plans[p];
        const AverageBlock& a = ps.average;
        const BurstBlock& u = ps.burst;
        // The alternate plan repeats the same commands with the suffix "1" (GETPLAN1, GETAVG1,
        // ...).
        const std::string sfx = p == 1 ? "1" : "";
        line("GETPLAN" + sfx + ",MIAVG=" + std::to_string(a.interval) + ",AVG=" + b(a.enabled) + ",SA=" +
             num(ps.salinity, 2) + ",BURST=" + b(u.enabled) + ",MIBURST=" + std::to_string(u.interval) +
             ",SV=" + num(ps.soundSpeed, 2) + ",FN=\"" + ps.fileName + "\",SO=0,FREQ=" +
             std::to_string(inst.frequencyKHz));
        line("GETAVG" + sfx + ",NC=" + std::to_string(a.cells) + ",CS=" + num(a.cellSize, 2) + ",BD=" +
             num(a.blanking, 2) + ",CY=\"" + coordText(a.coordSystem) + "\",PL=" + std::to_string(a.powerLevel) +
             ",AI=" + std::to_string(a.averageInterval) + ",VP=0.010,VR=" + num(a.velocityRange, 2) +
             ",DF=3,NPING=" + std::to_string(a.pings) + ",NB=" + std::to_string(a.beams) + ",CH=" +
             std::to_string(a.beamSelection) + ",MUX=0,BW=\"" + (a.broadband ? "BROAD" : "NARROW") +
             "\",ALTI=0,BT=0,ICE=0");
        line("GETBURST" + sfx + ",NC=" + std::to_string(u.cells) + ",CS=" + num(u.cellSize, 2) + ",BD=" +
             num(u.blanking, 2) + ",CY=\"" + coordText(u.coordSystem) + "\",PL=" + std::to_string(u.powerLevel) +
             ",SR=" + std::to_string(u.samplingRate) + ",NS=" + std::to_string(u.samples) + ",VP=0.050,VR=" +
             num(u.velocityRange, 2) + ",VR5=" + num(u.velocityRange, 2) + ",NPING=1,NB=" +
             std::to_string(u.beams) + ",CH=" + std::to_string(u.beamSelection) + ",ALTI=0,BT=0,HR=" +
             b(u.highResolution) + ",HR5=" + b(u.highResolutionBeam5));
        line("GETBURSTHR" + sfx + ",NC=" + std::to_string(u.hrCells) + ",CS=" + num(u.hrCellSize, 2) + ",BD=" +
             num(u.hrBlanking, 2) + ",PL=" + std::to_string(u.powerLevel) + ",PROC=0,LAG=0.75,LAG5=0.50,SCORR=0");
        matrixLine("GETXFAVG" + sfx);
        matrixLine("GETXFBURST" + sfx);
    }
    // One BEAMCFGLIST line per beam of beamGeometry, the vertical beam included; HWBEAM equals the
    // beam number.
    const std::vector<Beam> beams = beamGeometry(inst);
    for (size_t i = 0; i < beams.size(); ++i)
        line("BEAMCFGLIST,BEAM=" + std::to_string(i + 1) + ",THETA=" + num(beams[i].theta, 2) + ",PHI=" +
             num(beams[i].phi, 2) + ",FREQ=" + std::to_string(inst.frequencyKHz) + ",BW=25,BRD=1,HWBEAM=" +
             std::to_string(i + 1));
    return t;
}

namespace {
files::CKelpaConfig parsedConfig(const Deployment& d, size_t segment) {
    files::CKelpaConfig c;
    // The text is regenerated and parsed on every call.
    c.Parse(configText(d, segment));
    return c;
}

// Beams named by a beam selection (distinct digits 1 to `beams`); all when none.
unsigned selectedBeams(int beams, int selection) {
    // Worked: selection 1322 with 4 beams counts the distinct digits 1, 2 and 3, giving 3.
    // Selection 56 names no valid beam and falls back to all 4.
    if (selection <= 0) return static_cast<unsigned>(beams);
    // A digit is at most 9, so ten flags cover every index.
    bool seen[10] = {};
    unsigned n = 0;
    for (int s = selection; s > 0; s /= 10) {
        int digit = s % 10;
        if (digit >= 1 && digit <= beams && !seen[digit]) { seen[digit] = true; ++n; }
    }
    return n == 0 ? static_cast<unsigned>(beams) : n;
}
} // namespace

unsigned recordBeams(const Deployment& d, size_t segment, int plan, int kind) {
    if (segment >= d.segments.size() || plan < 0 || plan > 1) return 0;
    const PlanSetup& ps = d.segments[segment].plans[plan];
    const files::CKelpaConfig c = parsedConfig(d, segment);
    switch (kind) {
    case kKindAverage: {
        // NB= 0 means the head's beam count. Average beams come from the plan fields; burst kinds
        // come from the parsed configuration text below, so both follow the text the file carries.
        const int b = ps.average.beams == 0 ? d.instrument.headBeams : ps.average.beams;
        return selectedBeams(b, ps.average.beamSelection);
    }
    case kKindBurst:
        return static_cast<unsigned>(c.BurstBeamCount(plan));
    case kKindInterleaved:
        // Interleaved records carry only the vertical beam, or none when the parsed burst does not
        // use it.
        return c.BurstUsesVerticalBeam(plan) ? 1u : 0u;
    default:
        return 0;
    }
}

unsigned recordCells(const Deployment& d, size_t segment, int plan, int kind) {
    if (segment >= d.segments.size() || plan < 0 || plan > 1) return 0;
    const PlanSetup& ps = d.segments[segment].plans[plan];
    switch (kind) {
    case kKindAverage: return static_cast<unsigned>(ps.average.cells);
    case kKindBurst: return static_cast<unsigned>(ps.burst.cells);
    case kKindInterleaved:
        // Either high-resolution flag switches interleaved records to the GETBURSTHR cell count.
        return static_cast<unsigned>((ps.burst.highResolution || ps.burst.highResolutionBeam5) ? ps.burst.hrCells
                                                                                             : ps.burst.cells);
    default: return 0;
    }
}

void writeMeasurementFixedPart(uint8_t* d, const MeasurementFields& f) {
    // Bytes not set below, such as 1, 4-7 and 32-37, stay zero.
    std::memset(d, 0, kProfileOffset);
    d[0] = 3;
    files::writeU16(&d[2], f.dataSetConfig);
    // The year is stored as an offset from 1900 and the month from 0; both are cut to 8 bits.
    d[8] = static_cast<uint8_t>(f.time.year - 1900);
    d[9] = static_cast<uint8_t>(f.time.month - 1);
    d[10] = static_cast<uint8_t>(f.time.day);
    d[11] = static_cast<uint8_t>(f.time.hour);
    d[12] = static_cast<uint8_t>(f.time.minute);
    d[13] = static_cast<uint8_t>(f.time.second);
    files::writeU16(&d[14], static_cast<uint16_t>(f.time.hundredMicros));
    files::writeU16(&d[16], f.soundSpeed);
    files::writeI16(&d[18], f.temperature);
    files::writeU32(&d[20], f.pressure);
    files::writeU16(&d[24], f.heading);
    files::writeI16(&d[26], f.pitch);
    files::writeI16(&d[28], f.roll);
    // Worked: cells 20, ENU, 4 beams packs to 20 | 0 << 10 | 4 << 12 = 0x4014; out-of-range values
    // are cut by the masks.
    files::writeU16(&d[30], static_cast<uint16_t>((f.cells & 0x3FF) | ((f.coordSystem & 3) << 10) | ((f.beams & 0xF) << 12)));
    files::writeU16(&d[38], f.battery);
    d[58] = static_cast<uint8_t>(f.velocityScaling);
    files::writeU16(&d[64], f.errorFlags);
    files::writeU32(&d[68], f.status);
    files::writeU32(&d[72], f.ensemble);
}

std::vector<uint8_t> encodeMeasurementData(const MeasurementFields& f) {
    // The same masks as the packed word, so the array sizes always match the header. Worked: 4
    // beams x 10 cells gives n 40 and 76 + 160 = 236 bytes.
    const size_t n = static_cast<size_t>(f.beams & 0xF) * (f.cells & 0x3FF);
    std::vector<uint8_t> d(kProfileOffset + 4 * n, 0);
    writeMeasurementFixedPart(d.data(), f);
    uint8_t* p = d.data() + kProfileOffset;
    // The layout is velocity (2n bytes), then amplitude (n), then correlation (n). Short vectors
    // leave zeros; extra values are dropped.
    for (size_t i = 0; i < n && i < f.velocity.size(); ++i) files::writeI16(p + 2 * i, f.velocity[i]);
    for (size_t i = 0; i < n && i < f.amplitude.size(); ++i) p[2 * n + i] = f.amplitude[i];
    for (size_t i = 0; i < n && i < f.correlation.size(); ++i) p[3 * n + i] = f.correlation[i];
    return d;
}

std::vector<uint8_t> encodeTextData(const std::string& text, uint8_t textIdentifier) {
    std::vector<uint8_t> d;
    // One byte for the identifier and one for the terminating zero.
    d.reserve(text.size() + 2);
    d.push_back(textIdentifier);
    d.insert(d.end(), text.begin(), text.end());
    d.push_back(0);
    return d;
}

std::vector<uint8_t> frameRecord(uint8_t id, const std::vector<uint8_t>& data, uint8_t family) {
    // The length field is 16 bits, so longer data is cut and only its first 65535 bytes are
    // checksummed and copied.
    const size_t n = data.size() > 0xFFFF ? 0xFFFF : data.size();
    std::vector<uint8_t> r(10 + n);
    r[0] = 0xA5;
    // Header size byte: the header is 10 bytes and data starts at offset 10.
    r[1] = 10;
    r[2] = id;
    r[3] = family;
    files::writeU16(&r[4], static_cast<uint16_t>(n));
    files::writeU16(&r[6], files::RecordChecksum(data.data(), n));
    // The header checksum covers bytes 0-7, so it must come after the length and data checksum are
    // written.
    files::writeU16(&r[8], files::RecordChecksum(r.data(), 8));
    if (n) std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), r.begin() + 10);
    return r;
}

} // namespace synth

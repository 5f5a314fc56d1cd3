/*
 * Parses the configuration text of a raw file into CKelpaConfig and derives beam figures from it.
 * Parse splits the text at carriage returns, trims each line, splits it at commas and dispatches
 * on the command prefix. Each token after the first is matched against that command's keys and
 * converted by the helpers in the anonymous namespace, which never fail but fall back to 0 or
 * saturate. Per-plan commands pick index 1 when the command name is followed by "1,". The beam
 * queries take the head's beam count when a block's own count is 0.
 */
#include "files/kelpa_config.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace files {

namespace {

// These are the six characters the C locale counts as white space, tested without depending on the
// locale or the sign of char.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Removes leading and trailing white space; a value that is all spaces becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// substr clamps to the string's length, so a string shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Decimal integer prefix with optional sign; no digits gives 0, overflow saturates.
int toInt(std::string_view v) {
    bool negative = false;
    size_t i = 0;
    // Only one sign is taken, so "--5" gives 0 because the second '-' is not a digit. Digits stop
    // at the first other character, so "12abc" gives 12.
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) { negative = v[i] == '-'; ++i; }
    int64_t value = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        value = value * 10 + (v[i] - '0');
        // Capping the magnitude at INT_MAX + 1 after each digit keeps the 64-bit accumulator from
        // overflowing. It also lets "-2147483648" give INT_MIN, while "2147483648" is clamped back
        // to INT_MAX below.
        if (value > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) {
            value = static_cast<int64_t>(std::numeric_limits<int>::max()) + 1;
        }
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) value = std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A value given in thousands (kHz to Hz), held at the limits of int instead of overflowing.
int thousandsToInt(std::string_view v) {
    // The product is computed in 64 bits, so "3000" becomes 3000000 and 2147484 would give
    // 2147484000, which is held at INT_MAX.
    const int64_t value = static_cast<int64_t>(toInt(v)) * 1000;
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Decimal floating-point prefix, independent of the process locale; no number gives 0.
double toReal(std::string_view v) {
    size_t i = 0;
    // A leading '+' is skipped by hand because from_chars does not accept it. A second sign after
    // it, as in "+-1", gives 0.
    if (!v.empty() && v[0] == '+') i = 1;
    if (i < v.size() && (v[i] == '+' || v[i] == '-') && i == 1) return 0.0;
    double d = 0.0;
    // from_chars reads the longest number at the start, so "1.5m" gives 1.5. Text with no number
    // at all ends in the error return below.
    auto r = std::from_chars(v.data() + i, v.data() + v.size(), d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched here; saturate like the C library does.
        bool negative = i < v.size() && v[i] == '-';
        return negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    if (r.ec != std::errc()) return 0.0;
    return d;
}

// Only the value 1 counts as on; "2", "yes" and an empty value are all off.
bool toFlag(std::string_view v) { return toInt(v) == 1; }

// Any surrounding quotes are removed, then at most 64 characters are copied and the rest of the
// field is zeroed. The field must hold kConfigTextLength + 1 bytes, as the text members do.
void copyText(char* field, std::string_view v) {
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    size_t n = v.size() < static_cast<size_t>(kConfigTextLength) ? v.size() : kConfigTextLength;
    std::memset(field, 0, kConfigTextLength + 1);
    std::memcpy(field, v.data(), n);
}

int coordFromText(std::string_view v) {
    // ENU is tested first, so a value naming both gives ENU. Anything else, including an empty
    // value, gives BEAM.
    if (v.find("ENU") != std::string_view::npos) return kCoordENU;
    if (v.find("XYZ") != std::string_view::npos) return kCoordXYZ;
    return kCoordBEAM;
}

// Matches a token against a key such as "NC="; gives the trimmed value on success.
bool key(std::string_view token, std::string_view k, std::string_view& value) {
    // Because each key ends in '=', "VR=" never matches a "VR5=" token, and "PLAN=" never matches
    // "PLAN1=". The order of the tests in Parse therefore does not decide between such keys.
    if (!startsWith(token, k)) return false;
    value = trim(token.substr(k.size()));
    return true;
}

// Plan index of a per-plan command: 1 when the line starts with the name followed by "1,".
int planIndex(std::string_view line, std::string_view command) {
    // This looks at what follows the command name: "GETAVG1,NC=20" gives 1 and "GETAVG,NC=20"
    // gives 0. A line that is only the name gives an empty remainder and so 0.
    return startsWith(line.substr(command.size()), "1,") ? 1 : 0;
}

void readMatrix(const std::vector<std::string_view>& tokens, double (&m)[4][4]) {
    // Tokens other than M11= to M44= are skipped. The digits become indices, so M23= sets m[1][2],
    // and elements that are not named keep their values.
    for (size_t t = 1; t < tokens.size(); ++t) {
        const std::string_view tok = tokens[t];
        // Keys M11= to M44=.
        if (tok.size() >= 4 && tok[0] == 'M' && tok[1] >= '1' && tok[1] <= '4' && tok[2] >= '1' &&
            tok[2] <= '4' && tok[3] == '=') {
            m[tok[1] - '1'][tok[2] - '1'] = toReal(trim(tok.substr(4)));
        }
    }
}

bool usesVerticalBeam(int beams, int selection) {
    // Heads with fewer than 4 beams never count a vertical beam. Selection 0 (all beams) uses it
    // only with 5 beams. Otherwise a digit 5 anywhere in the decimal selection names it: 1235
    // does, 1234 does not.
    if (beams < 4) return false;
    if (selection == 0 && beams == 5) return true;
    return std::to_string(selection).find('5') != std::string::npos;
}

int beamCount(int beams, int selection) {
    // The count comes from the beam number, not from how many digits the selection names, so 4
    // beams with selection 12 still give 4. For example, 5 beams with selection 0 gives 5 - 1 = 4,
    // and 0 or 1 beams give 1.
    int b = beams;
    if (usesVerticalBeam(beams, selection)) --b;
    if (b > 4) b = 4;
    if (b < 2) b = 1;
    return b;
}

} // namespace

bool CKelpaConfig::Parse(const std::string& text) {
    // The beam is reset only at the start of each text, so the last BEAM= of one text cannot
    // direct angles in the next.
    currentBeam_ = -1;
    const std::string_view all(text);
    size_t start = 0;
    for (;;) {
        // Lines end only at '\r'. A '\n' after it is removed by trim, and a text without any '\r'
        // is a single line.
        size_t end = all.find('\r', start);
        std::string_view line = trim(all.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));

        std::vector<std::string_view> tokens;
        size_t p = 0;
        for (;;) {
            // Every line yields at least one token, its command. Empty fields between commas
            // become empty tokens, which match no key.
            size_t comma = line.find(',', p);
            tokens.push_back(line.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p));
            if (comma == std::string_view::npos) break;
            p = comma + 1;
        }

        std::string_view v;
        // Token 0, the command itself, is skipped, so a key can never match the command name.
        auto each = [&](auto&& handle) {
            for (size_t t = 1; t < tokens.size(); ++t) handle(tokens[t]);
        };

        // The comma after fixed names stops "GETHW," from matching longer names. Per-plan names
        // have no comma, so that "GETPLAN1," is caught by the same test.
        if (startsWith(line, "ID,")) {
            each([&](std::string_view tok) {
                if (key(tok, "STR=", v)) copyText(instrumentName, v);
                else if (key(tok, "SN=", v)) serialNumber = toInt(v);
            });
        } else if (startsWith(line, "GETHW,")) {
            each([&](std::string_view tok) {
                if (key(tok, "FW=", v)) firmwareVersion = toInt(v);
                else if (key(tok, "FWMINOR=", v)) firmwareMinor = toInt(v);
                else if (key(tok, "FPGA=", v)) fpgaVersion = toInt(v);
            });
        } else if (startsWith(line, "BOARDSENSGET,")) {
            each([&](std::string_view tok) {
                if (key(tok, "AV=", v)) {
                    // For example, AV=23 (0x17) sets all four sensor flags, and AV=16 sets only
                    // the tilt sensor.
                    int bits = toInt(v);
                    tiltSensor = (bits & 0x10) != 0;
                    compass = (bits & 0x04) != 0;
                    temperatureSensor = (bits & 0x02) != 0;
                    pressureSensor = (bits & 0x01) != 0;
                } else if (key(tok, "NB=", v)) {
                    headBeams = toInt(v);
                } else if (key(tok, "HF=", v)) {
                    headFrequency = thousandsToInt(v);
                }
            });
        } else if (startsWith(line, "GETSEASON1,")) {
            each([&](std::string_view tok) {
                if (key(tok, "EN=", v)) seasonEnabled = toFlag(v);
            });
        } else if (startsWith(line, "GETALTERNATE,")) {
            each([&](std::string_view tok) {
                if (key(tok, "EN=", v)) alternateEnabled = toFlag(v);
                else if (key(tok, "PLAN=", v)) mainPlanRepetition = toInt(v);
                else if (key(tok, "IDLE=", v)) mainPlanIdle = toInt(v);
                else if (key(tok, "PLAN1=", v)) alternatePlanRepetition = toInt(v);
                else if (key(tok, "IDLE1=", v)) alternatePlanIdle = toInt(v);
            });
        } else if (startsWith(line, "GETPLAN")) {
            PlanSchedule& s = plan[planIndex(line, "GETPLAN")];
            each([&](std::string_view tok) {
                // MIAVG= and MICP= write the same field, as do AVG= and CP=; whichever comes later
                // on the line wins.
                if (key(tok, "MIAVG=", v) || key(tok, "MICP=", v)) s.measurementInterval = toInt(v);
                else if (key(tok, "AVG=", v) || key(tok, "CP=", v)) s.averagingEnabled = toFlag(v);
                else if (key(tok, "SA=", v)) s.salinity = toReal(v);
                else if (key(tok, "BURST=", v)) s.burstEnabled = toFlag(v);
                else if (key(tok, "MIBURST=", v)) s.burstInterval = toInt(v);
                else if (key(tok, "SV=", v)) s.soundSpeed = toReal(v);
                else if (key(tok, "FN=", v)) copyText(s.fileName, v);
                else if (key(tok, "SO=", v)) s.serialOutput = toFlag(v);
                else if (key(tok, "FREQ=", v)) s.frequency = thousandsToInt(v);
            });
        } else if (startsWith(line, "GETAVG")) {
            AverageSettings& a = average[planIndex(line, "GETAVG")];
            each([&](std::string_view tok) {
                if (key(tok, "NC=", v)) a.cells = toInt(v);
                else if (key(tok, "CS=", v)) a.cellSize = toReal(v);
                else if (key(tok, "BD=", v)) a.blanking = toReal(v);
                else if (key(tok, "CY=", v)) a.coordSystem = coordFromText(v);
                else if (key(tok, "PL=", v)) a.powerLevel = toInt(v);
                else if (key(tok, "AI=", v)) a.averageInterval = toInt(v);
                else if (key(tok, "VP=", v)) a.velocityPrecision = toReal(v);
                else if (key(tok, "VR=", v)) a.velocityRange = toReal(v);
                else if (key(tok, "NPING=", v)) a.pings = toInt(v);
                else if (key(tok, "NB=", v)) a.beams = toInt(v);
                else if (key(tok, "CH=", v)) a.beamSelection = toInt(v);
                else if (key(tok, "MUX=", v)) a.multiplexing = toFlag(v);
                else if (key(tok, "BW=", v)) a.broadband = v.find("BROAD") != std::string_view::npos;
                else if (key(tok, "ALTI=", v)) a.altimeter = toFlag(v);
                else if (key(tok, "BT=", v)) a.bottomTrack = toFlag(v);
                else if (key(tok, "ICE=", v)) a.ice = toFlag(v);
            });
        } else if (startsWith(line, "GETXFAVG")) {
            readMatrix(tokens, averageMatrix[planIndex(line, "GETXFAVG")]);
        } else if (startsWith(line, "GETBURSTHR")) {
            // GETBURSTHR must be tested before GETBURST, whose prefix it shares; in the other
            // order its lines would fill BurstSettings.
            BurstHrSettings& h = burstHr[planIndex(line, "GETBURSTHR")];
            each([&](std::string_view tok) {
                if (key(tok, "NC=", v)) h.cells = toInt(v);
                else if (key(tok, "CS=", v)) h.cellSize = toReal(v);
                else if (key(tok, "BD=", v)) h.blanking = toReal(v);
                else if (key(tok, "PL=", v)) h.powerLevel = toInt(v);
                else if (key(tok, "PROC=", v)) h.processing = toInt(v);
                else if (key(tok, "LAG=", v)) h.lag = static_cast<float>(toReal(v));
                else if (key(tok, "LAG5=", v)) h.lagBeam5 = static_cast<float>(toReal(v));
                else if (key(tok, "SCORR=", v)) h.correlationSetting = toInt(v);
            });
        } else if (startsWith(line, "GETBURST")) {
            BurstSettings& b = burst[planIndex(line, "GETBURST")];
            each([&](std::string_view tok) {
                if (key(tok, "NC=", v)) b.cells = toInt(v);
                else if (key(tok, "CS=", v)) b.cellSize = toReal(v);
                else if (key(tok, "BD=", v)) b.blanking = toReal(v);
                else if (key(tok, "CY=", v)) b.coordSystem = coordFromText(v);
                else if (key(tok, "PL=", v)) b.powerLevel = toInt(v);
                else if (key(tok, "SR=", v)) b.samplingRate = toInt(v);
                else if (key(tok, "NS=", v)) b.samples = toInt(v);
                else if (key(tok, "VP=", v)) b.velocityPrecision = toReal(v);
                else if (key(tok, "VR=", v)) b.velocityRange = toReal(v);
                else if (key(tok, "VR5=", v)) b.velocityRangeBeam5 = toReal(v);
                else if (key(tok, "NPING=", v)) b.pings = toInt(v);
                else if (key(tok, "NB=", v)) b.beams = toInt(v);
                else if (key(tok, "CH=", v)) b.beamSelection = toInt(v);
                else if (key(tok, "ALTI=", v)) b.altimeter = toFlag(v);
                else if (key(tok, "BT=", v)) b.bottomTrack = toFlag(v);
                else if (key(tok, "HR=", v)) b.highResolution = toFlag(v);
                else if (key(tok, "HR5=", v)) b.highResolutionBeam5 = toFlag(v);
            });
        } else if (startsWith(line, "GETXFBURST")) {
            readMatrix(tokens, burstMatrix[planIndex(line, "GETXFBURST")]);
        } else if (startsWith(line, "GETUSER,")) {
            each([&](std::string_view tok) {
                if (key(tok, "POFF=", v)) pressureOffset = toReal(v);
                else if (key(tok, "DECL=", v)) declination = toReal(v);
            });
        } else if (startsWith(line, "GETINST,") || startsWith(line, "GETCOMPASSCAL,")) {
            // Recognised; nothing is kept from these answers.
        } else if (startsWith(line, "BEAMCFGLIST,")) {
            each([&](std::string_view tok) {
                if (key(tok, "BEAM=", v)) {
                    // Beam numbers above 5 are held at index 4, so BEAM=7 writes the angles of
                    // beam 5.
                    int beam = toInt(v);
                    // A beam number below 1 names no entry; angles are ignored until the next BEAM=.
                    currentBeam_ = beam > 4 ? 4 : (beam >= 1 ? beam - 1 : -1);
                } else if (key(tok, "THETA=", v)) {
                    if (currentBeam_ >= 0) beamAngles[currentBeam_].theta = toReal(v);
                } else if (key(tok, "PHI=", v)) {
                    if (currentBeam_ >= 0) beamAngles[currentBeam_].phi = toReal(v);
                }
            });
        }

        // Parsing continues after the '\r'. A trailing '\r' leaves an empty last line, which
        // matches no command.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Unknown commands and keys are skipped without error.
    return true;
}

bool CKelpaConfig::AverageUsesVerticalBeam(int p) const {
    if (p < 0 || p > 1) return false;
    // A block count of 0 takes the head's count, so 0 with a 5-beam head and selection 0 gives
    // true.
    const int b = average[p].beams == 0 ? headBeams : average[p].beams;
    return usesVerticalBeam(b, average[p].beamSelection);
}

bool CKelpaConfig::BurstUsesVerticalBeam(int p) const {
    if (p < 0 || p > 1) return false;
    const int b = burst[p].beams == 0 ? headBeams : burst[p].beams;
    return usesVerticalBeam(b, burst[p].beamSelection);
}

int CKelpaConfig::AverageBeamCount(int p) const {
    // An out-of-range plan gives 1, the same lower bound beamCount keeps.
    if (p < 0 || p > 1) return 1;
    const int b = average[p].beams == 0 ? headBeams : average[p].beams;
    return beamCount(b, average[p].beamSelection);
}

int CKelpaConfig::BurstBeamCount(int p) const {
    if (p < 0 || p > 1) return 1;
    const int b = burst[p].beams == 0 ? headBeams : burst[p].beams;
    return beamCount(b, burst[p].beamSelection);
}

std::string CKelpaConfig::InstrumentName() const {
    // strnlen stops after 64 characters; copyText always leaves a terminator in the extra byte.
    return std::string(instrumentName, strnlen(instrumentName, kConfigTextLength));
}

std::string CKelpaConfig::FileName(int p) const {
    // An out-of-range plan gives an empty string instead of indexing past plan[1].
    if (p < 0 || p > 1) return {};
    return std::string(plan[p].fileName, strnlen(plan[p].fileName, kConfigTextLength));
}

} // namespace files

/*
 * Builds the plain-text header that goes with an export. It holds the run statistics, the hardware
 * and deployment configuration of the chosen plan, a column-by-column description of each selected
 * data file, the deployment sidecar record and the current-data QC settings. Every function
 * appends to a caller-owned string with '\n' line ends, and AppendWithCrLf turns such text into
 * "\r\n" lines. The local helpers pad labels to 38 characters and column descriptions to a
 * 33-character unit column, so the sections line up. The selection word decides which file
 * sections DataFormatText writes.
 */
#include "export/header_text.h"

#include <algorithm>
#include <cmath>

#include "deployment/deployment.h"
#include "export/text_format.h"
#include "processing/processed_record.h"

namespace exporting {

namespace {

constexpr size_t kLabelWidth = 38;   // header labels
constexpr size_t kColumnLabel = 33;  // column descriptions: label padded before the unit

void label(std::string& out, std::string_view text) {
    out.append(text);
    // A label of 38 characters or more gets no padding and runs straight into its value.
    if (text.size() < kLabelWidth) out.append(kLabelWidth - text.size(), ' ');
}

// These helpers append the unit right after the value with no space between, so each unit brings
// its own leading space (" kHz"). Each helper ends its line with '\n'.
void labelInt(std::string& out, std::string_view text, long long value, std::string_view unit = {}) {
    label(out, text);
    appendInt(out, value);
    out.append(unit);
    out.push_back('\n');
}

void labelFixed(std::string& out, std::string_view text, double value, int precision, std::string_view unit) {
    label(out, text);
    appendFixed(out, value, 0, precision);
    out.append(unit);
    out.push_back('\n');
}

void labelText(std::string& out, std::string_view text, std::string_view value) {
    label(out, text);
    out.append(value);
    out.push_back('\n');
}

const char* yesNo(bool b) { return b ? "YES" : "NO"; }
const char* onOff(bool b) { return b ? "ON" : "OFF"; }
// Any coordinate value other than 0 or 1 prints BEAM.
const char* coordinateName(int c) { return c == 0 ? "ENU" : c == 1 ? "XYZ" : "BEAM"; }

// One column description: number right-aligned in two characters, three spaces, the label and,
// when there is a unit, padding to the unit column and the unit.
void column(std::string& out, std::string_view number, std::string_view text, std::string_view unit = {},
            bool newline = true) {
    // A one-character number gets a leading space so numbers line up on the right: "9" gives " 9
    // Label".
    if (number.size() < 2) out.push_back(' ');
    out.append(number);
    out.append("   ");
    out.append(text);
    if (!unit.empty()) {
        // Text of 33 characters or more gets no padding, so the unit follows it directly.
        if (text.size() < kColumnLabel) out.append(kColumnLabel - text.size(), ' ');
        out.append(unit);
    }
    if (newline) out.push_back('\n');
}

// Builds the number text in a local buffer and passes it to the text overload: 7 gives "7", which
// that overload pads to " 7", and 14 gives "14".
void column(std::string& out, int number, std::string_view text, std::string_view unit = {}, bool newline = true) {
    char digits[4] = {' ', ' ', ' ', '\0'};
    std::string_view s;
    if (number >= 10) {
        digits[0] = static_cast<char>('0' + number / 10 % 10);
        digits[1] = static_cast<char>('0' + number % 10);
        s = std::string_view(digits, 2);
    } else {
        digits[0] = static_cast<char>('0' + number);
        s = std::string_view(digits, 1);
    }
    column(out, s, text, unit, newline);
}

// ---- Beam file descriptions ----

enum class BeamKind { Velocity, Amplitude, Correlation };

// Each entry names the beam column in BEAM, XYZ and ENU order; it is indexed by beam - 1, so beam
// must be 1..4.
constexpr std::string_view kVelocityBeams[4] = {"(Beam1|X|East)", "(Beam2|Y|North)", "(Beam3|Z|Up)",
                                                "(Beam4|Z2|Up2)"};

// Velocity, beam 2, cell "1" gives "Velocity Cell 1 (Beam2|Y|North)"; Amplitude, beam 3, cell "n"
// gives "Amplitude Cell n (Beam3)".
void beamLabel(std::string& text, BeamKind kind, int beam, std::string_view cell) {
    text.clear();
    switch (kind) {
    case BeamKind::Velocity: text = "Velocity Cell "; break;
    case BeamKind::Amplitude: text = "Amplitude Cell "; break;
    case BeamKind::Correlation: text = "Correlation Cell "; break;
    }
    text.append(cell);
    text.push_back(' ');
    if (kind == BeamKind::Velocity) {
        text.append(kVelocityBeams[beam - 1]);
    } else {
        text.append("(Beam");
        appendInt(text, beam);
        text.push_back(')');
    }
}

void beamDescription(std::string& out, BeamKind kind, int beam, bool rawPings, bool zeroCell) {
    const std::string_view unit = kind == BeamKind::Velocity ? "(m/s)" : kind == BeamKind::Amplitude ? "(counts)" : "(%)";
    // Correlations have no variant that starts with cell 0.
    if (kind == BeamKind::Correlation) zeroCell = false;
    std::string text;
    int number = 1;
    // Raw pings put the two counter columns first and always start the cells at 1. For velocity
    // beam 1 that gives " 1   Burst counter", " 2   Ensemble counter", then " 3   Velocity Cell 1
    // ...".
    if (rawPings) {
        column(out, number++, "Burst counter");
        column(out, number++, "Ensemble counter");
        zeroCell = false;
    }
    beamLabel(text, kind, beam, zeroCell ? "0" : "1");
    column(out, number++, text, unit);
    beamLabel(text, kind, beam, zeroCell ? "1" : "2");
    column(out, number++, text, unit);
    // Lists the first two cells, then dotted lines, then cell "n", which stands for every
    // remaining cell.
    out.append("     .\n     .\n");
    beamLabel(text, kind, beam, "n");
    // The last line ends without '\n' except for the fourth correlation beam without raw pings, so
    // otherwise the caller's next append continues that line.
    const bool finalNewline = kind == BeamKind::Correlation && beam == 4 && !rawPings;
    column(out, "n", text, unit, finalNewline);
}

// ---- Sensor and profile descriptions ----

void dateColumns(std::string& out, bool secondsWithMilliseconds) {
    column(out, 1, "Month", "(1-12)");
    column(out, 2, "Day", "(1-31)");
    column(out, 3, "Year");
    column(out, 4, "Hour", "(0-23)");
    column(out, 5, "Minute", "(0-59)");
    // The seconds range shows milliseconds only when asked; sensorDescription asks for it only
    // with raw pings.
    column(out, 6, "Second", secondsWithMilliseconds ? "(0-59.999)" : "(0-59)");
}

// Error code to analog input 2, numbered from `first`.
void sensorColumns(std::string& out, int first, bool lastNewline = true) {
    // Writes 11 columns; profileDescription relies on that count.
    int n = first;
    column(out, n++, "Error code");
    column(out, n++, "Status code");
    column(out, n++, "Battery voltage", "(V)");
    column(out, n++, "Soundspeed", "(m/s)");
    column(out, n++, "Heading", "(degrees)");
    column(out, n++, "Pitch", "(degrees)");
    column(out, n++, "Roll", "(degrees)");
    column(out, n++, "Pressure", "(dbar)");
    column(out, n++, "Temperature", "(degrees C)");
    column(out, n++, "Analog input 1");
    column(out, n++, "Analog input 2", {}, lastNewline);
}

void sensorDescription(std::string& out, bool rawPings) {
    dateColumns(out, rawPings);
    // Dates take columns 1 to 6, so the sensors start at 7, or at 9 when the two counter columns
    // come first.
    int next = 7;
    if (rawPings) {
        column(out, next++, "Burst counter");
        column(out, next++, "Ensemble counter");
    }
    sensorColumns(out, next);
}

void profileDescription(std::string& out, bool rawPings) {
    out.append("Header...\n");
    dateColumns(out, false);
    int next = 7;
    if (rawPings) {
        column(out, next++, "Burst counter");
        column(out, next++, "Ensemble counter");
    }
    sensorColumns(out, next);
    // Steps past the 11 sensor columns: without raw pings, "Number of beams" becomes column 18 and
    // "Number of cells" 19.
    next += 11;
    column(out, next++, "Number of beams");
    column(out, next++, "Number of cells");
    out.append("Velocity profile...\n");
    // The per-cell block is numbered from 1 again: cell number and position, then 4 velocities
    // (3-6), 4 amplitudes (7-10) and 4 correlations (11-14), then speed 15 and direction 16. All
    // four beams are always listed.
    column(out, 1, "Cell number");
    column(out, 2, "Cell position", "(m)");
    int n = 3;
    for (std::string_view beam : kVelocityBeams) {
        std::string text = "Velocity ";
        text.append(beam);
        column(out, n++, text, "(m/s)");
    }
    for (int b = 1; b <= 4; ++b) {
        std::string text = "Amplitude (Beam";
        appendInt(text, b);
        text.push_back(')');
        column(out, n++, text, "(counts)");
    }
    for (int b = 1; b <= 4; ++b) {
        std::string text = "Correlation (Beam";
        appendInt(text, b);
        text.push_back(')');
        column(out, n++, text, "(%)");
    }
    column(out, n++, "Speed", "(m/s)");
    column(out, n++, "Direction", "(degrees)");
    // Ends without '\n'; DataFormatText adds it.
    out.append(" ...repeated for all cells in profile.");
}

void csvDescription(std::string& out) {
    // Written by hand because this column has no unit; "DateTime" is 8 characters, so the 25
    // spaces bring it to the unit column.
    out.append(" 1   DateTime");
    out.append(kColumnLabel - 8, ' ');
    out.push_back('\n');
    column(out, 2, "Battery voltage", "(V)");
    column(out, 3, "Heading", "(degrees)");
    column(out, 4, "Pitch", "(degrees)");
    column(out, 5, "Roll", "(degrees)");
    column(out, 6, "Pressure", "(dbar)");
    column(out, 7, "Temperature", "(degrees C)");
    column(out, 8, "Analog input 1");
    column(out, 9, "Analog input 2");
    column(out, 10, "Speed cell 1", "(m/s)");
    column(out, 11, "Direction cell 1", "(degrees)");
    out.append("10-11 repeated for all cells in profile.");
}

// The separator, then the bracketed file name: base "out/run1", processed, ".v2" gives
// "[out/run1_p.v2]".
void title(std::string& out, std::string_view base, DataFileNaming naming, std::string_view extension) {
    out.append(kSeparator);
    out.push_back('[');
    out.append(base);
    out.append(DataFileSuffix(naming, extension));
    out.append("]\n");
}

} // namespace

ConfigurationChoice ConfigurationChoiceOf(const files::CPdConf& conf) {
    ConfigurationChoice c;
    // An alternate plan selects plan index 1. Burst and interleaved files both show burst
    // settings.
    c.plan = conf.IsAlternatePlan() ? 1 : 0;
    c.burst = conf.IsBurstFile() || conf.IsInterleavedFile();
    return c;
}

std::string DataFileSuffix(DataFileNaming naming, std::string_view extension) {
    std::string s;
    // Only the processed naming changes the name: ".dat" becomes "_p.dat"; any other naming
    // returns the extension as it is.
    if (naming == DataFileNaming::Processed) s = "_p";
    s.append(extension);
    return s;
}

void StatisticsText(std::string& out, const HeaderStatistics& stats) {
    // Only a word that holds the header bit alone prints N/A for the counts. The times print N/A
    // only when they are null.
    if (stats.selection == selection::kHeader) {
        labelText(out, "Number of measurements", "N/A");
        labelText(out, "Number of checksum errors", "N/A");
    } else {
        labelInt(out, "Number of measurements", stats.measurements);
        labelInt(out, "Number of checksum errors", stats.checksumErrors);
    }
    labelText(out, "Time of first measurement", stats.firstTime.IsNull() ? "N/A" : stats.firstTime.Format());
    labelText(out, "Time of last measurement", stats.lastTime.IsNull() ? "N/A" : stats.lastTime.Format());
}

void ConfigurationText(std::string& out, const files::CKelpaConfig& k, const ConfigurationChoice& choice) {
    // Any plan value other than 1 falls back to plan 0, so the plan, average and burst arrays are
    // only ever read at 0 or 1.
    const int p = choice.plan == 1 ? 1 : 0;
    const files::PlanSchedule& plan = k.plan[p];

    out.append("\nHardware configuration");
    out.append(kSeparator);
    labelText(out, "Instrument name", k.InstrumentName());
    labelInt(out, "Serial number", k.serialNumber);
    // Integer division by 1000 truncates: 1000000 prints "1000 kHz".
    labelInt(out, "Head frequency", k.headFrequency / 1000, " kHz");
    // Printed as fpga.firmware_minor: 4, 12 and 3 give "4.12_3".
    label(out, "Firmware version");
    appendInt(out, k.fpgaVersion);
    out.push_back('.');
    appendInt(out, k.firmwareVersion);
    out.push_back('_');
    appendInt(out, k.firmwareMinor);
    out.push_back('\n');
    labelText(out, "Pressure sensor", yesNo(k.pressureSensor));
    labelText(out, "Compass", yesNo(k.compass));
    labelText(out, "Tilt sensor", yesNo(k.tiltSensor));
    labelText(out, "Temperature sensor", yesNo(k.temperatureSensor));
    labelInt(out, "Number of head beams", k.headBeams);

    out.append("\nDeployment configuration");
    out.append(kSeparator);
    label(out, "Sound speed");
    // A stored sound speed of 0 prints MEASURED instead of a value.
    if (plan.soundSpeed == 0.0) {
        out.append("MEASURED");
    } else {
        appendWholePart(out, plan.soundSpeed);
        out.append(" m/s");
    }
    out.push_back('\n');
    labelFixed(out, "Salinity", plan.salinity, 1, " ppt");
    labelInt(out, "Frequency", plan.frequency / 1000, " kHz");

    // Count 3 with the vertical beam and selection 7 gives "3 + vertical (7)". Without the
    // vertical beam the text has two spaces before "(".
    auto beamsLine = [&out](int count, bool vertical, int beamSelection) {
        label(out, "Number of beams");
        appendInt(out, count);
        out.push_back(' ');
        if (vertical) out.append("+ vertical");
        out.append(" (");
        appendInt(out, beamSelection);
        out.append(")\n");
    };

    // Average settings unless the file is burst or interleaved. The burst block leaves out
    // multiplexing, long range mode and average interval, adds sampling rate and samples, and
    // takes its interval from the plan's burst interval.
    if (!choice.burst) {
        const files::AverageSettings& a = k.average[p];
        beamsLine(k.AverageBeamCount(p), k.AverageUsesVerticalBeam(p), a.beamSelection);
        labelFixed(out, "Blanking distance", a.blanking, 2, " m");
        labelInt(out, "Number of cells", a.cells);
        labelFixed(out, "Cell size", a.cellSize, 2, " m");
        labelText(out, "Multiplexing", onOff(a.multiplexing));
        // Long range mode is the inverse of broadband: broadband true prints OFF.
        labelText(out, "Long range mode", a.broadband ? "OFF" : "ON");
        labelInt(out, "Power level", a.powerLevel, " dB");
        labelInt(out, "Number of pings", a.pings);
        labelInt(out, "Measurement interval", plan.measurementInterval, " sec");
        labelInt(out, "Average interval", a.averageInterval, " sec");
        labelText(out, "Coordinate system", coordinateName(a.coordSystem));
        labelFixed(out, "Velocity range", a.velocityRange, 2, " m/s");
    } else {
        const files::BurstSettings& b = k.burst[p];
        beamsLine(k.BurstBeamCount(p), k.BurstUsesVerticalBeam(p), b.beamSelection);
        labelFixed(out, "Blanking distance", b.blanking, 2, " m");
        labelInt(out, "Number of cells", b.cells);
        labelFixed(out, "Cell size", b.cellSize, 2, " m");
        labelInt(out, "Power level", b.powerLevel, " dB");
        labelInt(out, "Number of pings", b.pings);
        labelInt(out, "Measurement interval", plan.burstInterval, " sec");
        labelInt(out, "Sampling rate", b.samplingRate, " Hz");
        labelInt(out, "Number of samples", b.samples);
        labelText(out, "Coordinate system", coordinateName(b.coordSystem));
        labelFixed(out, "Velocity range", b.velocityRange, 2, " m/s");
    }
}

void HeaderText(std::string& out, std::string_view titleText, const HeaderStatistics& stats,
                const files::CKelpaConfig& config, const ConfigurationChoice& choice) {
    // The parts are appended in order: bracketed title, separator, statistics, configuration, and
    // a final newline.
    out.push_back('[');
    out.append(titleText);
    out.push_back(']');
    out.append(kSeparator);
    StatisticsText(out, stats);
    ConfigurationText(out, config, choice);
    out.push_back('\n');
}

void DataFormatText(std::string& out, std::string_view base, uint32_t sel, bool rawPings, int beams, bool zeroCell,
                    DataFileNaming naming) {
    // A zero selection writes nothing at all, not even the heading.
    if (sel == 0) return;
    out.append("\nData file format");
    // Clamping keeps the beam index into kVelocityBeams inside 1..4, whatever count the caller
    // passes.
    beams = std::clamp(beams, 1, 4);
    struct BeamSection {
        uint32_t bit;
        char letter;
        BeamKind kind;
    };
    static constexpr BeamSection kBeamSections[] = {
        {selection::kVelocity, 'v', BeamKind::Velocity},
        {selection::kAmplitude, 'a', BeamKind::Amplitude},
        {selection::kCorrelation, 'c', BeamKind::Correlation},
    };
    // Sections go by kind, then by beam, then come the single files: with velocity and csv
    // selected and 3 beams, the output is .v1, .v2, .v3, then .csv.
    for (const BeamSection& s : kBeamSections) {
        if (!(sel & s.bit)) continue;
        for (int b = 1; b <= beams; ++b) {
            // A null-terminated buffer on the stack, read by title as its extension.
            const char ext[4] = {'.', s.letter, static_cast<char>('0' + b), '\0'};
            title(out, base, naming, ext);
            beamDescription(out, s.kind, b, rawPings, zeroCell);
        }
    }
    if (sel & selection::kSensors) {
        title(out, base, naming, ".sen");
        sensorDescription(out, rawPings);
    }
    if (sel & selection::kProfile) {
        title(out, base, naming, ".dat");
        profileDescription(out, rawPings);
        out.push_back('\n');
    }
    if (sel & selection::kCsv) {
        title(out, base, naming, ".csv");
        csvDescription(out);
        out.push_back('\n');
    }
    if (sel & selection::kNmea) {
        title(out, base, naming, ".nmea");
        out.append(" Refer to Interface Guide for format description.");
        out.push_back('\n');
    }
}

void DeploymentText(std::string& out, const std::string& dataFile) {
    deployment::Record record;
    const std::string error = deployment::LoadFile(deployment::SidecarPath(dataFile), record);
    // The section is skipped only when loading succeeded and the record is empty. After a load
    // error the heading and a "Not read" line appear, followed by whatever rows the record holds.
    if (error.empty() && record.Empty()) return;
    out.append("\nDeployment\n");
    out.append("---------------------------------------------------------------------\n");
    if (!error.empty()) labelText(out, "Not read", error);
    for (const auto& [name, value] : deployment::DisplayRows(record)) labelText(out, name, value);
}

void QualityControlText(std::string& out, const files::CPdConf& conf, bool kelpa) {
    // Stored words: values scaled and truncated; offsets may be negative.
    const auto word = [&conf](size_t offset) { return static_cast<int16_t>(conf.UserWord(offset)); };
    const auto uword = [&conf](size_t offset) { return conf.UserWord(offset); };
    // SNR, echo spike and variation are stored in tenths (125 gives 12.5), and the pressure offset
    // in thousandths (1500 gives 1.5 dbar).
    const double snr = uword(344) / 10.0;
    const double sideLobe = uword(346);  // fraction x 100
    const double echoSpike = uword(350) / 10.0;
    const double variation = uword(352) / 10.0;
    const double compassOffset = word(354) / 10.0;
    const double pressureOffset = word(356) / 1000.0;
    const uint16_t flags = uword(358);
    const uint16_t beamMask = uword(360);
    const uint16_t correlation = uword(362);

    out.append("\nCurrent Data QC settings\n");
    out.append("---------------------------------------------------------------------\n");

    label(out, "Low signal SNR threshold");
    if (flags & processing::procflags::kSnr) {
        appendFixed(out, snr, 0, 1);
        out.append(" dB");
    } else {
        out.append("DISABLED");
    }
    out.push_back('\n');

    label(out, "Sidelobe rejection");
    if (flags & processing::procflags::kSideLobe) {
        appendFixed(out, sideLobe, 0, 1);
        out.append("% - ");
        out.append((flags & processing::procflags::kBottomReference) ? "BOTTOM" : "SURFACE");
    } else {
        out.append("DISABLED");
    }
    out.push_back('\n');

    label(out, "Beam rejection");
    const char* beams = "Use all beams";
    // Only masks 3, 5 and 6 name a beam pair. Any other mask, or the flag being off, prints "Use
    // all beams".
    if (flags & processing::procflags::kBeamSelection) {
        if (beamMask == 3) beams = "Use beams 1 & 2";
        else if (beamMask == 5) beams = "Use beams 1 & 3";
        else if (beamMask == 6) beams = "Use beams 2 & 3";
    }
    out.append(beams);
    out.push_back('\n');

    labelText(out, "Remove tilt effects", (flags & processing::procflags::kRemoveTilt) ? "ENABLED" : "DISABLED");
    labelFixed(out, "Compass offset", compassOffset, 1, " deg");
    labelFixed(out, "Pressure Offset", pressureOffset, 1, " dbar");

    label(out, "Velocity variations rejection");
    if (flags & processing::procflags::kVelocityVariation) {
        // Variation is shown as a truncated whole number: a stored 25 gives 2.5, which prints "2
        // #Std".
        appendInt(out, static_cast<long long>(std::trunc(variation)));
        out.append(" #Std");
    } else {
        out.append("DISABLED");
    }
    out.push_back('\n');

    label(out, "Echo spikes rejection");
    if (flags & processing::procflags::kEchoSpike) {
        appendFixed(out, echoSpike, 0, 1);
        out.append(" dB");
    } else {
        out.append("DISABLED");
    }
    out.push_back('\n');

    // The correlation threshold line appears only for KELPA data.
    if (kelpa) {
        label(out, "Correlation threshold");
        if (flags & processing::procflags::kCorrelation) {
            appendInt(out, correlation);
            out.append(" %");
        } else {
            out.append("DISABLED");
        }
        out.push_back('\n');
    }
}

// Each '\n' becomes "\r\n" and the text after the last '\n' is copied as it is, so "a\nb" gives
// "a\r\nb". The reserve allows room for one line break per 16 characters.
void AppendWithCrLf(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + text.size() / 16);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        out.append(text.substr(start, i - start));
        out.append("\r\n");
        start = i + 1;
    }
    out.append(text.substr(start));
}

} // namespace exporting

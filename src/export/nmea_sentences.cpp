/*
 * Builds three proprietary NMEA-style sentences by appending text to a caller's string: an
 * instrument information sentence, a sensor sentence and one current sentence per cell. Each
 * formatter records where its sentence starts, then appends the "$" tag and the comma-led fields
 * through the local helpers. It then calls AppendChecksum with that start, so the XOR covers only
 * the new sentence even when the string already holds earlier output.
 */
#include "export/nmea_sentences.h"

#include "export/current_data.h"
#include "export/sensor_data.h"
#include "export/text_format.h"

namespace exporting {

namespace {

// Unpadded number fields.
void field(std::string& out, double value, int precision) {
    // The comma goes first, so each call adds exactly one field after whatever the sentence
    // already holds.
    out.push_back(',');
    appendFixed(out, value, 0, precision);
}

void fieldU(std::string& out, unsigned value) {
    out.push_back(',');
    appendInt(out, value);
}

} // namespace

uint8_t NmeaChecksum(std::string_view sentence) {
    uint8_t sum = 0;
    // A leading "$" is left out of the sum; empty text gives 0.
    size_t start = (!sentence.empty() && sentence.front() == '$') ? 1 : 0;
    for (size_t i = start; i < sentence.size(); ++i) sum ^= static_cast<uint8_t>(sentence[i]);
    return sum;
}

void AppendChecksum(std::string& out, size_t sentenceStart) {
    // A start past the end is clamped, so the loop sums nothing and "*00" is still appended.
    if (sentenceStart > out.size()) sentenceStart = out.size();
    uint8_t sum = 0;
    // Every byte after the sentence's first one (its "$").
    for (size_t i = sentenceStart + 1; i < out.size(); ++i) sum ^= static_cast<uint8_t>(out[i]);
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('*');
    // High nibble, then low: a sum of 0x4B writes "4B".
    out.push_back(kHex[sum >> 4]);
    out.push_back(kHex[sum & 0x0F]);
    appendLineEnd(out);
}

void FormatInfoSentence(std::string& out, const InfoSentenceFields& f) {
    const size_t start = out.size();
    out.append("$PQLMI,");
    appendInt(out, f.instrumentType);
    out.push_back(',');
    for (char ch : f.serialNumber)
        if (ch != ' ') out.push_back(ch);
    fieldU(out, f.beams);
    fieldU(out, f.cells);
    field(out, f.blanking, 2);
    field(out, f.cellSize, 2);
    out.push_back(',');
    appendInt(out, f.coordinateSystem);
    AppendChecksum(out, start);
}

void CSensorData::FormatSensorSentence(std::string& out, const processing::CAnalogInput& channel1,
                                       const processing::CAnalogInput& channel2) const {
    const size_t start = out.size();
    out.append("$PQLMS,");
    appendDateTimeText(out, time_);
    out.push_back(',');
    appendBits8(out, errorCode_);
    out.push_back(',');
    appendBits8(out, statusCode_);
    field(out, battery_, 1);
    field(out, soundSpeed_, 1);
    field(out, heading_, 1);
    field(out, pitch_, 1);
    field(out, roll_, 1);
    field(out, pressure_, 3);
    field(out, temperature_, 2);
    out.push_back(',');
    appendAnalog(out, channel1, analog1_, true);
    out.push_back(',');
    appendAnalog(out, channel2, analog2_, true);
    AppendChecksum(out, start);
}

void CCurrentData::FormatCurrentSentences(std::string& out) const {
    // Every cell's sentence carries the same time: its text is made once.
    size_t timeAt = 0, timeLength = 0;
    for (int i = 0; i < cells_; ++i) {
        const unsigned cell = static_cast<unsigned>(i);
        const CCellData& c = cellData_[i];
        double speed = 0.0, direction = 0.0;
        cellSpeedDirection(cell, speed, direction);

        const size_t start = out.size();
        out.append("$PQLMC,");
        if (i == 0) {
            timeAt = out.size();
            appendDateTimeText(out, profileTime_);
            timeLength = out.size() - timeAt;
        } else {
            // Copies the first cell's time text, which stays at timeAt in the same string while
            // later sentences are appended after it.
            out.append(out, timeAt, timeLength);
        }
        out.push_back(',');
        appendInt(out, i + 1);
        for (int k = 0; k < beams_; ++k) field(out, c.velocity[k], 2);
        // For one to three beams, five fields lie between the cell number and "C": a single beam
        // pads four empty ones, and two beams put one empty field before speed and direction.
        switch (beams_) {
        case 1: out.append(",,,,"); break;      // no speed and direction with a single beam
        case 2: out.push_back(','); [[fallthrough]];
        default:
            field(out, speed, 2);
            field(out, direction, 1);
            break;
        }
        out.append(",C");
        for (int k = 0; k < beams_; ++k) fieldU(out, c.amplitude[k]);
        // Empty amplitude slots up to four beams, and the trailing empty fields.
        static constexpr std::string_view kTail[] = {",,,,,", ",,,,", ",,,", ",,,,"};
        // beams_ must be 1 to 4 to index this table; for one to three beams it pads to six fields
        // after "C".
        out.append(kTail[beams_ - 1]);
        AppendChecksum(out, start);
    }
}

} // namespace exporting

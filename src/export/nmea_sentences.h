#pragma once
// NMEA-0183-style proprietary sentences "$PQLMI" (instrument), "$PQLMS" (sensors) and
// "$PQLMC" (one per cell). The sensor and current sentences are members of CSensorData and
// CCurrentData; this header holds the information sentence and the checksum suffix.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace exporting {

// Instrument type of KELPA data in the information sentence.
constexpr int kInstrumentTypeKelpa = 4;

// Fields of the information sentence. The caller supplies them already rounded as its export
// needs (blanking and cell size print with two decimals).
struct InfoSentenceFields {
    int instrumentType = kInstrumentTypeKelpa;
    std::string_view serialNumber;   // spaces are removed when written
    unsigned beams = 0;
    unsigned cells = 0;
    double blanking = 0.0;           // m
    double cellSize = 0.0;           // m
    int coordinateSystem = 0;        // 0 ENU, 1 XYZ, 2 BEAM
};

// XOR of every byte after the leading "$" of `sentence` (the whole text when it does not start
// with "$").
uint8_t NmeaChecksum(std::string_view sentence);

// Appends "*hh\r\n" to the sentence that starts at `sentenceStart` in `out` and runs to its end:
// hh is the XOR of the sentence's bytes after its first one, two upper-case hex digits.
void AppendChecksum(std::string& out, size_t sentenceStart = 0);

// Appends one "$PQLMI" sentence with its checksum.
void FormatInfoSentence(std::string& out, const InfoSentenceFields& fields);

} // namespace exporting

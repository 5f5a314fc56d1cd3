/*
 * Test helpers that build raw files record by record and read the plan files written by extraction
 * back without the converter's own parser. RawBuilder appends framed configuration-text and
 * measurement records made by synth, with fields() and Config supplying the measurement values and
 * the configuration text. readPlanFile splits a plan file into its 784-byte header, a copy of the
 * text record and the checksummed 0x2B records that follow. recordIso formats one record's clock
 * so tests can compare timestamps as text.
 */
#pragma once
// Raw files built record by record, and an independent reading of the plan files that
// extraction writes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/byte_io.h"
#include "files/record_checksum.h"
#include "synth/synth.h"

namespace extracttest {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
inline std::vector<uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file, so an empty vector leaves a zero-length file, which the
// empty-file test relies on.
inline void writeAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A raw file assembled from framed records and raw bytes.
struct RawBuilder {
    std::vector<uint8_t> bytes;
    RawBuilder& add(const std::vector<uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // Frames the text as a configuration-text record, with 0x10 as the default text id.
    RawBuilder& text(const std::string& t, uint8_t textId = 0x10) {
        return add(synth::frameRecord(synth::kIdConfigText, synth::encodeTextData(t, textId)));
    }
    RawBuilder& measurement(uint8_t id, const synth::MeasurementFields& f) {
        return add(synth::frameRecord(id, synth::encodeMeasurementData(f)));
    }
};

inline synth::MeasurementFields fields(int plan, int minute, unsigned beams = 4, unsigned cells = 3) {
    synth::MeasurementFields f;
    f.time = synth::Timestamp{2025, 3, 1, 10, minute, 0, 0};
    f.beams = beams;
    f.cells = cells;
    f.status = synth::statusWord(plan, 4, 0);
    f.ensemble = static_cast<uint32_t>(minute + 1);
    for (unsigned i = 0; i < beams * cells; ++i) {
        f.velocity.push_back(static_cast<int16_t>(100 * plan + i));
        f.amplitude.push_back(static_cast<uint8_t>(10 + i));
        f.correlation.push_back(static_cast<uint8_t>(50 + i));
    }
    return f;
}

// A configuration text with averaged profiles and, optionally, bursts and an alternate plan.
struct Config {
    int headBeams = 4;
    bool averaging0 = true, bursts0 = false, alternate = false, averaging1 = true, bursts1 = false;
    int avgBeams = 4, burstBeams = 4;
    // Lines end in CRLF. The flags set EN of GETALTERNATE and the AVG and BURST switches of
    // GETPLAN and GETPLAN1. avgBeams sets NB of both GETAVG blocks, burstBeams sets NB of both
    // GETBURST blocks, and headBeams sets the board's NB.
    std::string text() const {
        std::string t = "ID,STR=\"KELPA 1000\",SN=4711\r\n";
        t += "BOARDSENSGET,AV=23,NB=" + std::to_string(headBeams) + ",HF=1000\r\n";
        t += std::string("GETALTERNATE,EN=") + (alternate ? "1" : "0") + ",PLAN=3600,IDLE=0,PLAN1=3600,IDLE1=0\r\n";
        t += std::string("GETPLAN,MIAVG=60,AVG=") + (averaging0 ? "1" : "0") + ",SA=35,BURST=" + (bursts0 ? "1" : "0") +
             ",MIBURST=600,SV=0,FREQ=1000\r\n";
        t += std::string("GETPLAN1,MIAVG=120,AVG=") + (averaging1 ? "1" : "0") + ",SA=35,BURST=" +
             (bursts1 ? "1" : "0") + ",MIBURST=1200,SV=0,FREQ=1000\r\n";
        const std::string nbA = std::to_string(avgBeams), nbB = std::to_string(burstBeams);
        t += "GETAVG,NC=3,CS=1.0,BD=0.5,CY=ENU,AI=30,NB=" + nbA + ",CH=0\r\n";
        t += "GETAVG1,NC=3,CS=1.0,BD=0.5,CY=ENU,AI=30,NB=" + nbA + ",CH=0\r\n";
        t += "GETBURST,NC=3,CS=0.5,BD=0.3,CY=BEAM,SR=2,NS=16,NB=" + nbB + ",CH=0\r\n";
        t += "GETBURST1,NC=3,CS=0.5,BD=0.3,CY=BEAM,SR=2,NS=16,NB=" + nbB + ",CH=0\r\n";
        t += "BEAMCFGLIST,BEAM=1,THETA=25,PHI=0\r\nBEAMCFGLIST,BEAM=2,THETA=25,PHI=90\r\n";
        t += "BEAMCFGLIST,BEAM=3,THETA=25,PHI=180\r\nBEAMCFGLIST,BEAM=4,THETA=25,PHI=270\r\n";
        return t;
    }
};

// A plan file read back independently: header, text record copy, measurement records.
struct PlanFileContent {
    bool wellFormed = false;
    std::vector<uint8_t> header;
    std::vector<uint8_t> textRecord;
    std::vector<std::vector<uint8_t>> records;
};

// Returns wellFormed false, keeping whatever parts were already read, as soon as something does
// not fit. Otherwise wellFormed is set only when the last record ends exactly at the end of the
// file, so a header and text record with no measurement records still count as well formed.
inline PlanFileContent readPlanFile(const std::filesystem::path& p) {
    PlanFileContent c;
    const std::vector<uint8_t> b = readAll(p);
    // 794 is the 784 header bytes plus the 10 fixed bytes of a text record with no text.
    if (b.size() < 794) return c;
    c.header.assign(b.begin(), b.begin() + 784);
    // The text record's length word at its offset 4 counts bytes, not words; for example, a word
    // of 100 gives a 110-byte record.
    const size_t textBytes = 10 + files::readU16(b.data() + 784 + 4);
    if (b.size() < 784 + textBytes) return c;
    c.textRecord.assign(b.begin() + 784, b.begin() + static_cast<long>(784 + textBytes));
    size_t pos = 784 + textBytes;
    while (pos < b.size()) {
        if (b.size() - pos < 4 || b[pos] != 0xA5 || b[pos + 1] != 0x2B) return c;
        // A measurement record's length word counts 16-bit words, so a value of 40 means 80 bytes.
        const size_t n = 2 * static_cast<size_t>(files::readU16(b.data() + pos + 2));
        // Records shorter than 56 bytes or running past the end of the file end the read without
        // setting wellFormed.
        if (n < 56 || b.size() - pos < n) return c;
        // The checksum covers n/2 - 1 words, that is, every word except the trailing checksum word
        // itself.
        if (files::RecordChecksumWords(b.data() + pos, n / 2 - 1) != files::readU16(b.data() + pos + n - 2)) return c;
        c.records.emplace_back(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
        pos += n;
    }
    c.wellFormed = true;
    return c;
}

// BCD clock and milliseconds of a 0x2B record as "YYYY-MM-DDTHH:MM:SS.mmm".
inline std::string recordIso(const std::vector<uint8_t>& r) {
    // Converts one BCD byte, for example 0x59 to 59.
    auto dec = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
    const int y = dec(r[8]);
    char buf[40];
    // The fields sit out of order: minute at byte 4, second at 5, day at 6, hour at 7, year at 8
    // and month at 9. Two-digit years below 90 fall in the 2000s and others in the 1900s, so 25
    // gives 2025 and 95 gives 1995. Milliseconds come from the word at byte 10.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y < 90 ? 2000 + y : 1900 + y, dec(r[9]),
                  dec(r[6]), dec(r[7]), dec(r[4]), dec(r[5]), files::readU16(r.data() + 10));
    return buf;
}

} // namespace extracttest

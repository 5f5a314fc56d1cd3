#pragma once
// Hand-built raw and plan-file records for the file tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/system_time.h"

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// Sets sync, identifier, size (from rec.size(), which must be even) and checksum of a plan record.
void finishPlanRecord(Bytes& rec, uint8_t id);

Bytes hardwareConfig(const std::string& name = "KELPACA");
Bytes headConfig(unsigned frequencyKHz = 1000, unsigned beams = 4);
struct UserWords {
    unsigned beams = 4, cells = 10, cellLength = 5354, t1 = 83, t2 = 66, mode = 0;
    unsigned measurementInterval = 600, samples = 0, flags = 0x0004;
};
Bytes userConfig(const UserWords& w = {});
// Hardware + head + user configuration (784 bytes).
Bytes planHeader(const UserWords& w = {}, unsigned frequencyKHz = 1000);

// A 0x2B record with `beamField` beams of `cells` cells; profile bytes follow a pattern.
Bytes measurement(const files::CSystemTime& t, unsigned beamField, unsigned cells, uint32_t ensemble = 1);

// A raw record: 10-byte header with both checksums, then the data.
Bytes rawRecord(uint8_t id, const Bytes& data, uint8_t family = 0x10);
// A raw configuration text record (identifier 0xA0) with the given text identifier.
Bytes rawTextRecord(const std::string& text, uint8_t textId = 0x12);

// Fields of a raw measurement record (version 3).
struct KelpaFields {
    uint8_t version = 3;
    uint16_t dataSetConfig = 0x00E0;
    uint8_t year = 126, month = 2, day = 1, hour = 12, minute = 30, second = 45;
    uint16_t hundredMicros = 1234;
    uint16_t soundSpeed = 15001;
    int16_t temperature = -123;
    uint32_t pressure = 1234567;
    uint16_t heading = 35999;
    int16_t pitch = -250, roll = 300;
    unsigned beams = 4, cells = 3, coords = 2;
    uint16_t battery = 125;
    int8_t scaling = -3;
    uint16_t errors = 0;
    uint32_t status = 0;
    uint32_t ensemble = 7;
};
// The data part: 76 fixed bytes then velocity, amplitude, correlation blocks; velocity of beam
// b, cell c is 100*(b+1)+c, amplitude 10*(b+1)+c, correlation 50+b*10+c.
Bytes kelpaData(const KelpaFields& f);

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void append(Bytes& to, const Bytes& from);

} // namespace fixtures

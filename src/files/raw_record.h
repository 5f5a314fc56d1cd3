#pragma once
// Framing of the records of a raw instrument file: a 10-byte header, then the data.
#include <cstddef>
#include <cstdint>
#include <string>

namespace files {

constexpr uint8_t kRawHeaderSize = 10;

// Raw record identifiers acted on.
constexpr uint8_t kRawIdConfigText = 0xA0;
constexpr uint8_t kRawIdBurst = 0x15;
constexpr uint8_t kRawIdAverage = 0x16;
constexpr uint8_t kRawIdInterleaved = 0x18;

// Text identifiers (first data byte of a text record).
constexpr uint8_t kTextIdFirst = 0x10;
constexpr uint8_t kTextIdLast = 0x12;
constexpr uint8_t kTextIdAcquisition = 0x12;

#pragma pack(push, 1)
struct KelpaRecordHeader {
    uint8_t sync;            // 0xA5
    uint8_t headerSize;      // 10
    uint8_t id;              // record identifier
    uint8_t family;          // not examined
    uint16_t dataSize;       // data bytes after the header
    uint16_t dataChecksum;   // RecordChecksum over the data
    uint16_t headerChecksum; // RecordChecksum over header bytes 0..7
};
#pragma pack(pop)
static_assert(sizeof(KelpaRecordHeader) == 10, "raw record header is 10 bytes");

// Decodes the 10 header bytes at `p` (little-endian, any alignment).
KelpaRecordHeader ReadKelpaHeader(const uint8_t* p);
// Encodes a header, computing the header checksum from the other fields.
void WriteKelpaHeader(uint8_t* p, uint8_t id, uint8_t family, uint16_t dataSize, uint16_t dataChecksum);

// Sync 0xA5, header size 10 and header checksum; reads 10 bytes.
bool IsValidHeader(const uint8_t* header);
// Valid header and data checksum; reads 10 + data size bytes.
bool IsValidRecord(const uint8_t* record);
// Same, but false when the record does not fit in `available` bytes.
bool IsValidRecord(const uint8_t* record, size_t available);

// A record whose first data byte is 0x10, 0x11 or 0x12 is a text record (its identifier is not
// looked at). The text starts at the second data byte and ends at the first zero byte or the end
// of the record; it is returned trimmed of white space. `textId` receives the first data byte.
// A record without data is not a text record. Reads 10 + data size bytes.
bool ExtractRecordText(const uint8_t* record, std::string& text, uint8_t* textId = nullptr);

} // namespace files

/*
 * Encodes, decodes and validates the 10-byte header of raw instrument records, and pulls trimmed
 * text out of text records. Validation checks the sync byte, the header size and the header
 * checksum, then the data checksum; the bounded IsValidRecord also refuses a record longer than
 * the bytes at hand.
 */
#include "files/raw_record.h"

#include <cstring>

#include "files/byte_io.h"
#include "files/plan_record.h"
#include "files/record_checksum.h"

namespace files {

KelpaRecordHeader ReadKelpaHeader(const uint8_t* p) {
    KelpaRecordHeader h;
    h.sync = p[0];
    h.headerSize = p[1];
    h.id = p[2];
    h.family = p[3];
    h.dataSize = readU16(p + 4);
    h.dataChecksum = readU16(p + 6);
    h.headerChecksum = readU16(p + 8);
    return h;
}

void WriteKelpaHeader(uint8_t* p, uint8_t id, uint8_t family, uint16_t dataSize, uint16_t dataChecksum) {
    p[0] = kSyncByte;
    p[1] = kRawHeaderSize;
    p[2] = id;
    p[3] = family;
    writeU16(p + 4, dataSize);
    writeU16(p + 6, dataChecksum);
    // The header checksum covers bytes 0 to 7, so it is computed last, after every other field is
    // in place.
    writeU16(p + 8, RecordChecksum(p, 8));
}

bool IsValidHeader(const uint8_t* h) {
    return h[0] == kSyncByte && h[1] == kRawHeaderSize && RecordChecksum(h, 8) == readU16(h + 8);
}

bool IsValidRecord(const uint8_t* r) {
    if (!IsValidHeader(r)) return false;
    const uint16_t size = readU16(r + 4);
    return RecordChecksum(r + kRawHeaderSize, size) == readU16(r + 6);
}

bool IsValidRecord(const uint8_t* r, size_t available) {
    if (available < kRawHeaderSize || !IsValidHeader(r)) return false;
    const size_t size = readU16(r + 4);
    // The size word is at most 65535, so adding 10 cannot overflow and the comparison is exact.
    if (kRawHeaderSize + size > available) return false;
    return RecordChecksum(r + kRawHeaderSize, size) == readU16(r + 6);
}

bool ExtractRecordText(const uint8_t* record, std::string& text, uint8_t* textId) {
    const size_t size = readU16(record + 4);
    if (size < 1) return false;
    const uint8_t* data = record + kRawHeaderSize;
    if (data[0] < kTextIdFirst || data[0] > kTextIdLast) return false;
    const char* begin = reinterpret_cast<const char*>(data + 1);
    const size_t maxLen = size - 1;
    const void* zero = std::memchr(begin, 0, maxLen);
    // Without a zero byte, the text runs to the end of the data. For example, data bytes 0x10, a,
    // b, 0, c, d give the text "ab".
    size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : maxLen;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    size_t first = 0;
    while (first < len && isSpace(begin[first])) ++first;
    while (len > first && isSpace(begin[len - 1])) --len;
    text.assign(begin + first, len - first);
    if (textId) *textId = data[0];
    return true;
}

} // namespace files

#include "files/record_checksum.h"

namespace files {

uint16_t RecordChecksumWords(const uint8_t* data, size_t wordCount) {
    uint32_t sum = kChecksumSeed;
    for (size_t i = 0; i < wordCount; ++i)
        sum += static_cast<uint32_t>(data[2 * i]) | (static_cast<uint32_t>(data[2 * i + 1]) << 8);
    return static_cast<uint16_t>(sum);
}

uint16_t RecordChecksum(const uint8_t* data, size_t byteCount) {
    uint32_t sum = RecordChecksumWords(data, byteCount / 2);
    if (byteCount & 1) sum += static_cast<uint32_t>(data[byteCount - 1]) << 8;
    return static_cast<uint16_t>(sum);
}

} // namespace files

#include "files/record_checksum.h"

#include <gtest/gtest.h>
#include <vector>

using files::RecordChecksum;
using files::RecordChecksumWords;

TEST(RecordChecksum, RawAndPlanForms) {
    struct Case { std::vector<uint8_t> bytes; uint16_t expected; };
    const Case cases[] = {
        {{}, 0xB58C},                              // empty data: the seed
        {{0x01, 0x00}, 0xB58D},                    // one little-endian word
        {{0x34, 0x12, 0x01}, 0xB58C + 0x1234 + 0x0100}, // odd last byte is a high byte
        {{0xFF, 0xFF, 0xFF, 0xFF}, static_cast<uint16_t>(0xB58C + 0xFFFF + 0xFFFF)}, // wraps mod 65536
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordChecksum(c.bytes.data(), c.bytes.size()), c.expected);
    const uint8_t words[] = {0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(RecordChecksumWords(words, 2), static_cast<uint16_t>(0xB58C + 0x1234 + 0x5678));
    EXPECT_EQ(RecordChecksumWords(words, 2), RecordChecksum(words, 4));
}

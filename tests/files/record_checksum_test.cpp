/*
 * Checks RecordChecksum, which adds 16-bit little-endian words to the fixed starting value 0xB58C
 * modulo 65536 and adds an odd trailing byte as a high byte, and RecordChecksumWords, which takes
 * a count of whole words. The table pins each rule; the second test compares both forms with a
 * plain loop over many lengths and start offsets.
 */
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
    // Two words from four bytes: the word form equals the byte form over the same even length.
    EXPECT_EQ(RecordChecksumWords(words, 2), static_cast<uint16_t>(0xB58C + 0x1234 + 0x5678));
    EXPECT_EQ(RecordChecksumWords(words, 2), RecordChecksum(words, 4));
}

TEST(RecordChecksum, MatchesPlainSumForEveryLengthAndAlignment) {
    std::vector<uint8_t> buf(5000);
    uint32_t x = 12345;
    for (auto& b : buf) { x = x * 1103515245u + 12345u; b = static_cast<uint8_t>(x >> 16); }
    // Offsets 1 and 2 start the data at unaligned addresses.
    for (size_t offset = 0; offset < 3; ++offset) {
        // Lengths around 16 and 32, and odd lengths, exercise any block-wise summing and its tail.
        for (size_t len : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 4097u, 4990u}) {
            uint32_t sum = 0xB58C;
            // The plain sum is kept in 32 bits and only cut to 16 bits in the comparison.
            for (size_t i = 0; i + 1 < len; i += 2) sum += buf[offset + i] | (buf[offset + i + 1] << 8);
            if (len & 1) sum += buf[offset + len - 1] << 8;
            EXPECT_EQ(RecordChecksum(buf.data() + offset, len), static_cast<uint16_t>(sum)) << offset << " " << len;
            EXPECT_EQ(RecordChecksumWords(buf.data() + offset, len / 2), RecordChecksum(buf.data() + offset, len & ~size_t(1)));
        }
    }
}

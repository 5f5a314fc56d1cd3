/*
 * Computes the 16-bit additive record checksum. Both public forms add the seed to a 32-bit sum of
 * little-endian words and keep only the low 16 bits. The byte form also adds an odd trailing byte
 * as a high byte. On an SSE2 build for a little-endian machine the word sum runs in 16-byte
 * blocks, and the scalar loop takes the remaining words.
 */
#include "files/record_checksum.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace files {

namespace {

// Each word is the low byte plus the high byte shifted by 8, whatever the host byte order: bytes
// 0x34 0x12 add 0x1234.
uint32_t sumWordsScalar(const uint8_t* data, size_t wordCount) {
    uint32_t sum = 0;
    for (size_t i = 0; i < wordCount; ++i)
        sum += static_cast<uint32_t>(data[2 * i]) | (static_cast<uint32_t>(data[2 * i + 1]) << 8);
    return sum;
}

// Sum of little-endian words, 16 bytes per step. The checksum is the main cost of every walk
// over a file; only the low 16 bits matter, so 32-bit lanes may wrap freely.
uint32_t sumWords(const uint8_t* data, size_t wordCount) {
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        const size_t blocks = wordCount / 8;
        const __m128i lowWords = _mm_set1_epi32(0x0000FFFF);
        __m128i acc = _mm_setzero_si128();
        __m128i acc2 = _mm_setzero_si128();
        auto words = [&](size_t k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
            // Masking keeps the low word of each 32-bit lane and the shift brings down the high
            // word, so each lane gains the sum of two words.
            return _mm_add_epi32(_mm_and_si128(v, lowWords), _mm_srli_epi32(v, 16));
        };
        size_t k = 0;
        // Two accumulators take alternate blocks so that consecutive adds do not wait on each
        // other; an odd last block goes into acc.
        for (; k + 2 <= blocks; k += 2) {
            acc = _mm_add_epi32(acc, words(k));
            acc2 = _mm_add_epi32(acc2, words(k + 1));
        }
        if (k < blocks) acc = _mm_add_epi32(acc, words(k));
        acc = _mm_add_epi32(acc, acc2);
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        const size_t done = blocks * 8;
        // With 13 words, blocks is 1 and done is 8, so the last 5 words go through the scalar
        // loop.
        return lanes[0] + lanes[1] + lanes[2] + lanes[3] + sumWordsScalar(data + 2 * done, wordCount - done);
    }
#endif
    return sumWordsScalar(data, wordCount);
}

} // namespace

uint16_t RecordChecksumWords(const uint8_t* data, size_t wordCount) {
    return static_cast<uint16_t>(kChecksumSeed + sumWords(data, wordCount));
}

uint16_t RecordChecksum(const uint8_t* data, size_t byteCount) {
    uint32_t sum = kChecksumSeed + sumWords(data, byteCount / 2);
    // With 3 bytes: one word, then byte 2 shifted into the high half.
    if (byteCount & 1) sum += static_cast<uint32_t>(data[byteCount - 1]) << 8;
    return static_cast<uint16_t>(sum);
}

} // namespace files

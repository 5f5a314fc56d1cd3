#pragma once
// 16-bit additive checksum of raw and plan-file records (seed 0xB58C).
#include <cstddef>
#include <cstdint>

namespace files {

constexpr uint16_t kChecksumSeed = 0xB58C;

// Raw form: over a byte count; an odd last byte counts as the high byte of a word.
uint16_t RecordChecksum(const uint8_t* data, size_t byteCount);

// Plan-file form: over a count of 16-bit little-endian words.
uint16_t RecordChecksumWords(const uint8_t* data, size_t wordCount);

} // namespace files

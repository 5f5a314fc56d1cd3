/*
 * Each reader builds a value from the bytes at p, least significant byte first, and each writer
 * splits a value back in the same order, so what writeX stores reads back unchanged through readX
 * on any host. Signed and floating-point forms reuse the unsigned ones by a cast or a bit copy.
 * The caller must provide 2, 4 or 8 valid bytes at p.
 */
#pragma once
// Little-endian reads and writes on byte buffers; never depends on host padding or alignment.
#include <cstdint>
#include <cstring>

namespace files {

// The bytes are promoted to int before shifting; for example 0x34, 0x12 give 0x1234.
inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The unsigned result is reinterpreted as two's complement, so 0xFFFF gives -1.
inline int16_t readI16(const uint8_t* p) { return static_cast<int16_t>(readU16(p)); }
inline uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }
// memcpy copies the bit pattern unchanged instead of converting the integer's value.
inline float readF32(const uint8_t* p) { uint32_t u = readU32(p); float f; std::memcpy(&f, &u, 4); return f; }
inline double readF64(const uint8_t* p) {
    // The low 32 bits come from p and the high 32 bits from p + 4.
    uint64_t u = static_cast<uint64_t>(readU32(p)) | (static_cast<uint64_t>(readU32(p + 4)) << 32);
    double d; std::memcpy(&d, &u, 8); return d;
}

inline void writeU16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline void writeI16(uint8_t* p, int16_t v) { writeU16(p, static_cast<uint16_t>(v)); }
inline void writeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16); p[3] = static_cast<uint8_t>(v >> 24);
}
inline void writeI32(uint8_t* p, int32_t v) { writeU32(p, static_cast<uint32_t>(v)); }
inline void writeF32(uint8_t* p, float f) { uint32_t u; std::memcpy(&u, &f, 4); writeU32(p, u); }
inline void writeF64(uint8_t* p, double d) {
    uint64_t u; std::memcpy(&u, &d, 8);
    writeU32(p, static_cast<uint32_t>(u)); writeU32(p + 4, static_cast<uint32_t>(u >> 32));
}

} // namespace files

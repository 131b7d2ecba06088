// Byte-order conversions for the instruments' wire formats: big- and little-endian
// loads and stores of 16, 24 and 32 bits on byte buffers, the float swap `htonf`, and
// the 3-byte big-endian register value `tagU24` with `LongToWord`.
//
// The loads and stores go byte by byte, so they work at any alignment and on any host.
#pragma once

#include <bit>
#include <cstdint>

namespace drivers {

// A 3-byte unsigned integer, most significant byte first (first-generation KSN
// register values).
struct tagU24 {
  uint8_t Byte[3];
};
static_assert(sizeof(tagU24) == 3);

inline uint16_t LoadBe16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint16_t LoadLe16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
inline uint32_t LoadBe24(const uint8_t* p) noexcept {
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}
inline uint32_t LoadBe32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint32_t LoadLe32(const uint8_t* p) noexcept {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

inline void StoreBe16(uint8_t* p, uint16_t v) noexcept {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreLe16(uint8_t* p, uint16_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreBe32(uint8_t* p, uint32_t v) noexcept {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void StoreLe32(uint8_t* p, uint32_t v) noexcept {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// A 24-bit two's-complement count (bit 23 the sign) as a signed integer.
inline int32_t SignExtend24(uint32_t v) noexcept {
  return static_cast<int32_t>((v & 0xFFFFFFu) ^ 0x800000u) - 0x800000;
}

// The same four bytes in reversed order. Used both ways: applied to a big-endian float
// taken from an instrument's memory it yields the host value, and back.
inline float htonf(float x) noexcept {
  return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(x)));
}

// Stores the low 24 bits of Src big-endian: bits 16-23, 8-15, 0-7.
inline void LongToWord(tagU24* Dest, int32_t Src) noexcept {
  const auto v = static_cast<uint32_t>(Src);
  Dest->Byte[0] = static_cast<uint8_t>(v >> 16);
  Dest->Byte[1] = static_cast<uint8_t>(v >> 8);
  Dest->Byte[2] = static_cast<uint8_t>(v);
}

// A little-endian float as stored by the first-generation unit.
inline float LoadLeFloat(const uint8_t* p) noexcept { return std::bit_cast<float>(LoadLe32(p)); }
// A big-endian float as stored by the second-generation unit.
inline float LoadBeFloat(const uint8_t* p) noexcept { return std::bit_cast<float>(LoadBe32(p)); }

}  // namespace drivers

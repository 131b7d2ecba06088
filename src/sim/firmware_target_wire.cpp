/*
 * Packs and unpacks the RWX header with byte helpers of its own, protected by a ones' complement
 * checksum that Encode appends and Decode verifies.
 */
#include "sim/firmware_target_wire.h"

namespace sim::rwxwire {
namespace {

constexpr size_t kChecksumOffset = 28;

void Store(uint8_t* at, uint32_t value) {
  // Fills from the last byte back, so the lowest eight bits land at the highest address whatever
  // the machine's byte order.
  for (int i = 3; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

uint32_t Load(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | at[i];
  return value;
}

}  // namespace

// Adds big-endian 16-bit words, an odd last byte counting as the high half. Bytes 12 34 56 (hex)
// give 0x1234 + 0x5600 = 0x6834, inverted 0x97CB.
uint16_t InternetChecksum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  for (size_t i = 0; i < count; i += 2) {
    const uint32_t high = bytes[i];
    const uint32_t low = i + 1 < count ? bytes[i + 1] : 0;
    sum += (high << 8) | low;
    sum = (sum & 0xFFFF) + (sum >> 16);  // fold as we go: no overflow for any length
  }
  return static_cast<uint16_t>(~sum & 0xFFFF);
}

void Encode(const Header& header, uint8_t* out) {
  Store(out + 0, header.mark);
  Store(out + 4, header.serial);
  Store(out + 8, header.command);
  Store(out + 12, header.seq);
  Store(out + 16, header.ack);
  Store(out + 20, header.addr);
  Store(out + 24, header.len);
  const uint16_t sum = InternetChecksum(out, kChecksumOffset);
  out[kChecksumOffset] = static_cast<uint8_t>(sum >> 8);
  out[kChecksumOffset + 1] = static_cast<uint8_t>(sum & 0xFF);
}

Header Decode(const uint8_t* in, bool* intact) {
  Header header;
  header.mark = Load(in + 0);
  header.serial = Load(in + 4);
  header.command = Load(in + 8);
  header.seq = Load(in + 12);
  header.ack = Load(in + 16);
  header.addr = Load(in + 20);
  header.len = Load(in + 24);
  // Data plus its own complement folds to 0xFFFF, which inverts to 0.
  if (intact) *intact = InternetChecksum(in, kHeaderBytes) == 0;
  return header;
}

}  // namespace sim::rwxwire

// The RWX wire format as the simulated firmware target reads and writes it. Written
// from the packet layout, apart from the driver's own code, so that a mistake on one
// side of the link is not repeated on the other.
//
//   bytes 0-3 mark ("RWXQ" request, "RWXR" reply), 4-7 serial number, 8-11 command,
//   12-15 sequence, 16-19 acknowledge, 20-23 address, 24-27 data length,
//   28-29 checksum of bytes 0-27, then up to 512 data bytes. All big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::rwxwire {

inline constexpr uint32_t kRequestMark = 0x52575851;  // "RWXQ"
inline constexpr uint32_t kReplyMark = 0x52575852;    // "RWXR"
inline constexpr uint32_t kEveryone = 0xFFFFFFFF;
inline constexpr size_t kHeaderBytes = 30;
inline constexpr size_t kMaxPayload = 512;  // [bytes]

inline constexpr uint32_t kIdentify = 100;
inline constexpr uint32_t kOpen = 200;
inline constexpr uint32_t kOpenConfirm = 201;
inline constexpr uint32_t kClose = 300;
inline constexpr uint32_t kReadMemory = 430;
inline constexpr uint32_t kWriteMemory = 530;
inline constexpr uint32_t kRestart = 700;

struct Header {
  uint32_t mark = 0;
  uint32_t serial = 0;
  uint32_t command = 0;
  uint32_t seq = 0;
  uint32_t ack = 0;
  uint32_t addr = 0;
  uint32_t len = 0;
};

// Writes the header with its checksum into out[0..29].
void Encode(const Header& header, uint8_t* out);
// Reads the fields of in[0..29]; `intact` tells whether its checksum holds.
Header Decode(const uint8_t* in, bool* intact);

}  // namespace sim::rwxwire

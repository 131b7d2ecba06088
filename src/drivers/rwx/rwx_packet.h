// RWX packet: a request or reply of the RWX reliable link over UDP.
//
//   offset width field           (every field big-endian)
//      0     4   Firma           "RWXQ" 0x52575851 in requests, "RWXR" 0x52575852 in replies
//      4     4   NumeroDeSerie   addressed instrument; 0xFFFFFFFF = any (identification)
//      8     4   Comando         command code, echoed in the reply
//     12     4   Seq             the sender's sequence number
//     16     4   Ack             the other side's sequence number being acknowledged
//     20     4   Addr            memory address for read and write, else 0
//     24     4   Len             data bytes after the header; in a read request, bytes wanted
//     28     2   Chk             checksum (ChkSum) of bytes 0-27; the data is not covered
//     30  0-512  data
//
// The checks here are pure functions over a received datagram, so that malformed
// input can be fed to them directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drivers {

inline constexpr uint32_t kRwxFirmaRequest = 0x52575851;  // "RWXQ"
inline constexpr uint32_t kRwxFirmaReply = 0x52575852;    // "RWXR"
inline constexpr uint32_t kRwxAnySerial = 0xFFFFFFFF;
inline constexpr size_t kRwxHdrSize = 30;        // [bytes]
inline constexpr size_t kRwxMaxData = 512;       // [bytes] per exchange
inline constexpr size_t kRwxPacketSize = 542;    // [bytes] header + largest data

enum RwxComando : uint32_t {
  kRwxIdent = 100,
  kRwxConnectInit = 200,
  kRwxConnectAck = 201,
  kRwxDisconnect = 300,
  kRwxRead = 430,
  kRwxWrite = 530,
  kRwxReset = 700,
};

// The header in host byte order.
struct tagKsnRWXHdr {
  uint32_t Firma = 0;
  uint32_t NumeroDeSerie = 0;
  uint32_t Comando = 0;
  uint32_t Seq = 0;
  uint32_t Ack = 0;
  uint32_t Addr = 0;
  uint32_t Len = 0;
  uint16_t Chk = 0;
};

// Writes the 30 header bytes to `dst`, big-endian, with Chk computed (hdr.Chk is ignored).
void RWXPutHdr(const tagKsnRWXHdr& hdr, uint8_t* dst) noexcept;
// Reads the 30 header bytes at `src`.
tagKsnRWXHdr RWXGetHdr(const uint8_t* src) noexcept;

// What the reply to one request must carry.
struct RwxReplyExpected {
  uint32_t NumeroDeSerie = 0;
  uint32_t Comando = 0;
  uint32_t Seq = 0;        // checked unless onlyAck
  uint32_t Ack = 0;
  bool onlyAck = false;    // first handshake step: the instrument's Seq is not known yet
  uint32_t Addr = 0;
  uint32_t Len = 0;        // echoed length; for a read also the data bytes that must follow
};

// `length` is the datagram's real length [bytes], which may exceed what the buffer at
// `datagram` holds; only when it is at most kRwxPacketSize are the bytes read.
bool RWXReplyValid(const uint8_t* datagram, size_t length, const RwxReplyExpected& expected) noexcept;

// An identification answer to the request with `token`: it carries data and comes
// from `Ns` (or from anyone when Ns is kRwxAnySerial). `length` as above.
bool RWXIdentReplyValid(const uint8_t* datagram, size_t length, uint32_t token, uint32_t Ns) noexcept;

}  // namespace drivers

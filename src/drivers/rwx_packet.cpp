/*
 * Encodes and decodes the RWX header byte by byte, so the result does not depend on the host's
 * byte order, and matches received datagrams against what a request expects. A datagram passes
 * only when its length, its header fields and its header checksum all agree. The data after the
 * header is not examined here.
 */
#include "drivers/rwx_packet.h"

#include "drivers/link_helpers.h"

namespace drivers {
namespace {

void Put32(uint8_t* p, uint32_t v) noexcept {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Each byte is widened before its shift, because a byte of 0x80 or more moved up 24 places would
// not fit a signed int. Bytes 52 57 58 51 (hex) give 0x52575851.
uint32_t Get32(const uint8_t* p) noexcept {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool HeaderIntact(const uint8_t* datagram) noexcept {
  return ChkSum(datagram, static_cast<int32_t>(kRwxHdrSize)) == 0;
}

}  // namespace

void RWXPutHdr(const tagKsnRWXHdr& hdr, uint8_t* dst) noexcept {
  Put32(dst + 0, hdr.Firma);
  Put32(dst + 4, hdr.NumeroDeSerie);
  Put32(dst + 8, hdr.Comando);
  Put32(dst + 12, hdr.Seq);
  Put32(dst + 16, hdr.Ack);
  Put32(dst + 20, hdr.Addr);
  Put32(dst + 24, hdr.Len);
  // The seven fields above must already be in place, as the sum runs over their 28 stored bytes.
  const uint16_t chk = ChkSum(dst, 28);
  dst[28] = static_cast<uint8_t>(chk >> 8);
  dst[29] = static_cast<uint8_t>(chk);
}

tagKsnRWXHdr RWXGetHdr(const uint8_t* src) noexcept {
  tagKsnRWXHdr hdr;
  hdr.Firma = Get32(src + 0);
  hdr.NumeroDeSerie = Get32(src + 4);
  hdr.Comando = Get32(src + 8);
  hdr.Seq = Get32(src + 12);
  hdr.Ack = Get32(src + 16);
  hdr.Addr = Get32(src + 20);
  hdr.Len = Get32(src + 24);
  hdr.Chk = static_cast<uint16_t>(src[28] << 8 | src[29]);
  return hdr;
}

bool RWXReplyValid(const uint8_t* datagram, size_t length, const RwxReplyExpected& expected) noexcept {
  const bool dataFollows = expected.Comando == kRwxRead;
  // A read reply carries exactly the bytes asked for; every other reply is a bare header.
  const size_t wantedLength = kRwxHdrSize + (dataFollows ? expected.Len : 0);
  // The second test matters when a read expects more than 512 bytes: a matching length would then
  // exceed the packet size.
  if (length != wantedLength || length > kRwxPacketSize) return false;
  const tagKsnRWXHdr hdr = RWXGetHdr(datagram);
  // Len is compared even for replies without data, since they echo the request's value. In the
  // first handshake step Seq is skipped and Ack alone ties the reply to its request.
  return hdr.Firma == kRwxFirmaReply && hdr.NumeroDeSerie == expected.NumeroDeSerie &&
         hdr.Comando == expected.Comando && hdr.Ack == expected.Ack &&
         (expected.onlyAck || hdr.Seq == expected.Seq) && hdr.Addr == expected.Addr &&
         hdr.Len == expected.Len && HeaderIntact(datagram);
}

bool RWXIdentReplyValid(const uint8_t* datagram, size_t length, uint32_t token, uint32_t Ns) noexcept {
  if (length <= kRwxHdrSize || length > kRwxPacketSize) return false;
  const tagKsnRWXHdr hdr = RWXGetHdr(datagram);
  // An answer must name a definite serial number, even when anyone may reply; the token returns in
  // Ack, while Seq stays 0.
  return hdr.Firma == kRwxFirmaReply && hdr.NumeroDeSerie != kRwxAnySerial &&
         (Ns == kRwxAnySerial || hdr.NumeroDeSerie == Ns) && hdr.Comando == kRwxIdent &&
         hdr.Seq == 0 && hdr.Ack == token && hdr.Addr == 0 && hdr.Len == length - kRwxHdrSize &&
         HeaderIntact(datagram);
}

}  // namespace drivers

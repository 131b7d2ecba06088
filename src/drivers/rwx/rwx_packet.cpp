/*
 * Turns an RWX header into its 30 wire bytes and back, and decides whether a received datagram
 * answers a given request. Both validity checks look at the length first, then decode the header
 * and compare its fields, with the checksum last. Nothing is kept between calls: the caller brings
 * the values that a reply is measured against.
 */
#include "drivers/rwx/rwx_packet.h"

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"

namespace drivers {
namespace {

// Sums the header with its stored checksum included, which must come to 0; the decoded Chk is
// therefore not compared anywhere.
bool HeaderIntact(const uint8_t* datagram) noexcept {
  return ChkSum(datagram, static_cast<int32_t>(kRwxHdrSize)) == 0;
}

}  // namespace

void RWXPutHdr(const tagKsnRWXHdr& hdr, uint8_t* dst) noexcept {
  StoreBe32(dst + 0, hdr.Firma);
  StoreBe32(dst + 4, hdr.NumeroDeSerie);
  StoreBe32(dst + 8, hdr.Comando);
  StoreBe32(dst + 12, hdr.Seq);
  StoreBe32(dst + 16, hdr.Ack);
  StoreBe32(dst + 20, hdr.Addr);
  StoreBe32(dst + 24, hdr.Len);
  const uint16_t chk = ChkSum(dst, 28);
  StoreBe16(dst + 28, chk);
}

tagKsnRWXHdr RWXGetHdr(const uint8_t* src) noexcept {
  tagKsnRWXHdr hdr;
  hdr.Firma = LoadBe32(src + 0);
  hdr.NumeroDeSerie = LoadBe32(src + 4);
  hdr.Comando = LoadBe32(src + 8);
  hdr.Seq = LoadBe32(src + 12);
  hdr.Ack = LoadBe32(src + 16);
  hdr.Addr = LoadBe32(src + 20);
  hdr.Len = LoadBe32(src + 24);
  hdr.Chk = LoadBe16(src + 28);
  return hdr;
}

bool RWXReplyValid(const uint8_t* datagram, size_t length, const RwxReplyExpected& expected) noexcept {
  const bool dataFollows = expected.Comando == kRwxRead;
  // A read reply carries exactly the bytes asked for; every other reply is a bare header.
  const size_t wantedLength = kRwxHdrSize + (dataFollows ? expected.Len : 0);
  // Must precede the decoding, which reads 30 bytes unconditionally. A read of 4 needs 34 bytes; a
  // write of 4 is answered by 30 bytes that still echo Len 4.
  if (length != wantedLength || length > kRwxPacketSize) return false;
  const tagKsnRWXHdr hdr = RWXGetHdr(datagram);
  return hdr.Firma == kRwxFirmaReply && hdr.NumeroDeSerie == expected.NumeroDeSerie &&
         hdr.Comando == expected.Comando && hdr.Ack == expected.Ack &&
         (expected.onlyAck || hdr.Seq == expected.Seq) && hdr.Addr == expected.Addr &&
         hdr.Len == expected.Len && HeaderIntact(datagram);
}

bool RWXIdentReplyValid(const uint8_t* datagram, size_t length, uint32_t token, uint32_t Ns) noexcept {
  // With at least one data byte present, the subtraction below cannot wrap: 40 bytes received must
  // carry Len 10.
  if (length <= kRwxHdrSize || length > kRwxPacketSize) return false;
  const tagKsnRWXHdr hdr = RWXGetHdr(datagram);
  return hdr.Firma == kRwxFirmaReply && hdr.NumeroDeSerie != kRwxAnySerial &&
         (Ns == kRwxAnySerial || hdr.NumeroDeSerie == Ns) && hdr.Comando == kRwxIdent &&
         hdr.Seq == 0 && hdr.Ack == token && hdr.Addr == 0 && hdr.Len == length - kRwxHdrSize &&
         HeaderIntact(datagram);
}

}  // namespace drivers

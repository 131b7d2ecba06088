// RWX replies: a datagram of any content checked against what the reply to a request
// must carry. The first 29 bytes choose the expectation (and whether the target signs
// the datagram with a correct checksum, so that the fields behind it are reached). A
// reply is valid only when every field matches; an identification answer only when it
// carries data and comes from the asked instrument.
#include <vector>

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "drivers/rwx/rwx_packet.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Take<uint8_t>();
  drivers::RwxReplyExpected e;
  e.NumeroDeSerie = in.Take<uint32_t>();
  e.Comando = in.Take<uint32_t>();
  e.Seq = in.Take<uint32_t>();
  e.Ack = in.Take<uint32_t>();
  e.onlyAck = (mode & 1) != 0;
  e.Addr = in.Take<uint32_t>();
  e.Len = in.Take<uint32_t>() % 600;
  const uint32_t token = in.Take<uint32_t>();
  const auto rest = in.Rest();
  std::vector<uint8_t> datagram(rest.begin(), rest.end());
  if ((mode & 2) && datagram.size() >= drivers::kRwxHdrSize) {
    datagram[28] = datagram[29] = 0;
    drivers::StoreBe16(datagram.data() + 28, drivers::ChkSum(datagram.data(), 28));
  }
  // The real length may exceed what was received into the buffer (a datagram cut by the
  // receive): the checks must refuse it without reading past the buffer.
  const size_t length = datagram.size() + ((mode & 4) ? 1000 : 0);
  if (drivers::RWXReplyValid(datagram.data(), length, e)) {
    const auto h = drivers::RWXGetHdr(datagram.data());
    FUZZ_CHECK(length == datagram.size() && h.Firma == drivers::kRwxFirmaReply);
    FUZZ_CHECK(h.NumeroDeSerie == e.NumeroDeSerie && h.Comando == e.Comando && h.Ack == e.Ack);
    FUZZ_CHECK(e.onlyAck || h.Seq == e.Seq);
    FUZZ_CHECK(drivers::ChkSum(datagram.data(), static_cast<int32_t>(drivers::kRwxHdrSize)) == 0);
  }
  const uint32_t ns = (mode & 8) ? drivers::kRwxAnySerial : e.NumeroDeSerie;
  if (drivers::RWXIdentReplyValid(datagram.data(), length, token, ns)) {
    const auto h = drivers::RWXGetHdr(datagram.data());
    FUZZ_CHECK(length == datagram.size() && length > drivers::kRwxHdrSize && h.Len == length - drivers::kRwxHdrSize);
    FUZZ_CHECK(h.Ack == token && h.NumeroDeSerie != drivers::kRwxAnySerial);
    FUZZ_CHECK(ns == drivers::kRwxAnySerial || h.NumeroDeSerie == ns);
  }
  return 0;
}

// Quorra discovery replies and identification texts. The first byte chooses whether the
// target fills in the fields a valid reply carries (signature, command, token, length
// and checksum), so that the text behind the header is reached; the next four are the
// request's token. An accepted reply's text lies inside the datagram; a text of any
// content describes an analyser, or nothing, and a connected one, without reading
// outside it.
#include <vector>

#include "boundary/entity_factory.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "drivers/quorra/qra_discovery.h"
#include "drivers/quorra/qra_ident.h"
#include "fuzz_input.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Take<uint8_t>();
  const uint32_t token = in.Take<uint32_t>();
  const auto rest = in.Rest();
  // An exact copy on the heap: a read past the datagram is a read past the allocation.
  std::vector<uint8_t> datagram(rest.begin(), rest.end());
  if ((mode & 1) && datagram.size() > drivers::kQraHdrSize) {
    drivers::StoreBe32(datagram.data(), 0x52575852);
    drivers::StoreBe32(datagram.data() + 8, drivers::kQraComandoIdent);
    drivers::StoreBe32(datagram.data() + 12, 0);
    drivers::StoreBe32(datagram.data() + 16, token);
    drivers::StoreBe32(datagram.data() + 20, 0);
    drivers::StoreBe32(datagram.data() + 24, static_cast<uint32_t>(datagram.size() - drivers::kQraHdrSize));
    drivers::StoreBe32(datagram.data() + 28, 0);
    datagram[32] = datagram[33] = 0;
    drivers::StoreBe16(datagram.data() + 32, drivers::ChkSum(datagram.data(), static_cast<int32_t>(drivers::kQraHdrSize)));
  }
  const auto reply = drivers::QraAcceptReply(datagram.data(), datagram.size(), token);
  const char* begin = reinterpret_cast<const char*>(datagram.data());
  if (reply) {
    FUZZ_CHECK(reply->Texto == begin + drivers::kQraHdrSize && reply->Len > 0);
    FUZZ_CHECK(static_cast<size_t>(reply->Len) == datagram.size() - drivers::kQraHdrSize);
    (void)drivers::QraFromBuffer(reply->NumeroDeSerie, reply->Texto, reply->Len);
  }
  // The text as the connection reads it from its register: any bytes at all.
  const std::string_view text(begin, datagram.size());
  (void)drivers::QraFromBuffer(static_cast<int32_t>(token), begin, static_cast<int32_t>(datagram.size()));
  drivers::QraEqpFromBuffer(*Entitys::NewEquipo(), text);
  return 0;
}

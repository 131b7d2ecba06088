#include "drivers/quorra/qra_discovery.h"

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "drivers/rwx/rwx_packet.h"

namespace drivers {

QraRequest QraSearchRequest(uint32_t token) noexcept {
  QraRequest r{};
  StoreBe32(r.data(), kRwxFirmaRequest);
  StoreBe32(r.data() + 4, kRwxAnySerial);
  StoreBe32(r.data() + 8, kQraComandoIdent);
  StoreBe32(r.data() + 12, token);
  StoreBe16(r.data() + 32, ChkSum(r.data(), 32));
  return r;
}

std::optional<QraReply> QraAcceptReply(const uint8_t* d, size_t len, uint32_t token) noexcept {
  // A reply of the header alone carries no text: dropped.
  if (len <= kQraHdrSize || len > kQraPacketSize) return std::nullopt;
  const bool valid = LoadBe32(d) == kRwxFirmaReply && LoadBe32(d + 4) != kRwxAnySerial &&
                     LoadBe32(d + 8) == kQraComandoIdent && LoadBe32(d + 12) == 0 && LoadBe32(d + 16) == token &&
                     LoadBe32(d + 20) == 0 && LoadBe32(d + 24) == len - kQraHdrSize && LoadBe32(d + 28) == 0 &&
                     ChkSum(d, kQraHdrSize) == 0;
  if (!valid) return std::nullopt;
  return QraReply{static_cast<int32_t>(LoadBe32(d + 4)), reinterpret_cast<const char*>(d + kQraHdrSize),
                  static_cast<int32_t>(len - kQraHdrSize)};
}

}  // namespace drivers

// KSN identification texts and discovery replies. The first byte chooses a reply kind
// and whether the target fixes the datagram's checksum (so that the text behind it is
// reached). An accepted reply's text lies inside the datagram; a text of any content
// fills a unit, a connected unit's description and both serial-number rules without
// reading outside it (the first generation's rule may refuse with its documented
// errors).
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/link/byte_order.h"
#include "drivers/ksn/ksn_discovery.h"
#include "drivers/ksn/ksn_ident.h"
#include "drivers/link/ident_text.h"
#include "drivers/link/link_helpers.h"
#include "fuzz_input.h"
#include "boundary/entity_factory.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Take<uint8_t>();
  const uint16_t kind = (mode & 1) ? drivers::kKindReplayInfo : drivers::kKindReplayCfg;
  const auto rest = in.Rest();
  // An exact copy on the heap: a read past the datagram is a read past the allocation.
  std::vector<uint8_t> datagram(rest.begin(), rest.end());
  if ((mode & 2) && datagram.size() >= 4) {
    datagram[2] = datagram[3] = 0;
    drivers::StoreBe16(datagram.data() + 2, drivers::ChkSum(datagram.data(), static_cast<int32_t>(datagram.size())));
  }
  const auto text = drivers::AcceptReplay(datagram.data(), datagram.size(), kind);
  if (text) {
    FUZZ_CHECK(text->data() >= reinterpret_cast<const char*>(datagram.data()) + 4);
    FUZZ_CHECK(text->data() + text->size() <= reinterpret_cast<const char*>(datagram.data() + datagram.size()));
    FUZZ_CHECK(drivers::KsnHasPrefix(*text));
  }
  const std::string_view any = text ? *text : drivers::IdentText(datagram.data(), datagram.size());
  const auto ksn = Entitys::NewKsnEty();
  drivers::KsnFromBuffer(*ksn, any);
  drivers::Ksn1EqpFromBuffer(*Entitys::NewEquipo(), any);
  drivers::Ksn2EqpFromBuffer(*Entitys::NewEquipo(), any);
  (void)drivers::Ksn2SerialNumber(ksn->SerialNumber());
  try {
    (void)drivers::Ksn1SerialNumber(ksn->SerialNumber());
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  return 0;
}

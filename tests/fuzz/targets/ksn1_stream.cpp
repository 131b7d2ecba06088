// The first-generation stream decoder. The first byte chooses built datagrams (a test
// of one point; numbers from the input, contents that tell each datagram apart) or raw
// ones (a test, calibration and datagrams of any length and content from the input).
// Frames come in order and never outrun the highest number received; a datagram is
// read only within its length; only the very first datagram or a jump beyond 4096
// datagrams ends the run with Secuencia (a late duplicate is dropped).
#include <vector>

#include "stream_check.h"

namespace {

// Frames never stand for a datagram beyond the highest number received.
void CheckSpan(const drivers::KsnTabla& t, const fuzz::CheckingSink& sink, uint32_t highest) {
  FUZZ_CHECK(sink.Frames() <= static_cast<uint64_t>(t.P) * highest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool built = in.Flag();
  drivers::KsnTabla t = fuzz::OnePointTable(1);
  if (!built && !fuzz::TableFromInput(in, 1, t)) return 0;
  fuzz::CheckingSink sink(t, 1, built);
  drivers::Ksn1Decoder decoder(t);
  fuzz::Numbers numbers(in);
  uint32_t expected = 1, highest = 0;
  std::vector<uint8_t> datagram;
  for (int i = 0; i < 512 && in.Left() > 0; ++i) {
    if (built) {
      fuzz::BuildDatagram(t, numbers.Next(expected), datagram);
    } else {
      const auto bytes = in.Bytes(in.Take<uint8_t>() == 0 ? in.Take<uint16_t>() : static_cast<size_t>(t.L));
      datagram.assign(bytes.begin(), bytes.end());  // exactly as long as received
    }
    const uint32_t q = datagram.size() >= 4 ? drivers::LoadBe32(datagram.data()) : 0;
    const drivers::KsnFin fin = decoder.Datagrama(datagram.data(), datagram.size(), sink);
    if (fin == drivers::KsnFin::Secuencia)
      FUZZ_CHECK(highest == 0 ? q != 1 : static_cast<int32_t>(q - highest) > drivers::Ksn1Decoder::kMaxSalto + 1);
    // A datagram of the right length that was not refused counts, also when the ring
    // then had no room for it.
    const bool counted = fin == drivers::KsnFin::Seguir || fin == drivers::KsnFin::OverRun;
    if (counted && datagram.size() == static_cast<size_t>(t.L) && static_cast<int32_t>(q - highest) > 0) highest = q;
    CheckSpan(t, sink, highest);  // also what a run that just ended wrote
    if (fin != drivers::KsnFin::Seguir) break;
    expected = q + 1;
  }
  return 0;
}

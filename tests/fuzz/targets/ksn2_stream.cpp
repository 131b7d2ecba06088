// The KSN unit's second-generation stream decoder, with the properties of
// reordered_check.h. The first byte chooses built datagrams (a test of one point) or raw
// ones (a test, settings block and datagrams of any content from the input).
#include "reordered_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool built = in.Flag();
  drivers::KsnTabla t = fuzz::OnePointTable(2);
  if (!built && !fuzz::TableFromInput(in, 2, t)) return 0;
  fuzz::FuzzReorderedStream(in, t, built);
  return 0;
}

// The Halden byte-stream decoder, fed as its motor feeds it: bytes arrive in chunks of
// the sizes the input gives, and the decoder is asked how much to take. The first byte
// chooses built frames (one point, counters from the input: in order, skipped,
// repeated, or any) or raw bytes; then the buffer's size (at least 32 frames). The
// decoder never asks for more than has arrived nor writes past its buffer (exactly its
// size on the heap), and every frame it writes is one it read or one of at most 255
// zero frames per gap mark.
#include <vector>

#include "drivers/halden/hdn_program.h"
#include "drivers/halden/hdn_stream.h"
#include "fuzz_input.h"

namespace {

struct Sink {
  uint8_t frame[4 * (halden::kHdnMaxPuntos + halden::kHdnMaxTriggers)];
  uint64_t frames = 0, marks = 0, completados = 0;
  uint32_t gapLeft = 0;
  bool HayLugar(uint32_t n) const { return frames + n <= (1u << 16); }
  uint8_t* Frame() { return frame; }
  void Commit() {
    if (gapLeft > 0) --gapLeft;
    ++frames;
  }
  // A gap's announced zero frames come whole before another gap is announced.
  void MarcarHueco(uint32_t n) {
    FUZZ_CHECK(gapLeft == 0);
    FUZZ_CHECK(n <= 255);
    gapLeft = n;
    ++marks;
  }
  void SumarRetransmision(uint32_t n) { completados += n; }
};

bool TableFromInput(fuzz::Input& in, halden::HdnTabla& t) {
  halden::HdnEntradas e;
  e.Fs = 24000.0f / static_cast<float>(1u << in.Below(4));
  for (uint32_t i = 0, n = in.Below(4); i < n; ++i) e.Puntos.push_back({static_cast<int32_t>(in.Below(3)), false});
  for (uint32_t i = 0, n = in.Below(3); i < n; ++i)
    e.Triggers.push_back({in.Flag(), static_cast<int32_t>(in.Below(2)), static_cast<int32_t>(in.Below(3))});
  if (halden::HdnCheckProblem(e, 2, 1) || halden::HdnSlotCount(halden::HdnSlotMask(e)) == 0) return false;
  halden::strSettingsFct fct;
  const auto bytes = in.Bytes(sizeof fct.Bytes);
  std::memcpy(fct.Bytes, bytes.data(), bytes.size());
  t = halden::HdnTablaDe(e, fct);
  return true;
}

// Frames of table t with the counters the input names: a byte k gives the next counter
// plus (signed k) / 16.
std::vector<uint8_t> BuiltStream(fuzz::Input& in, const halden::HdnTabla& t) {
  std::vector<uint8_t> s;
  uint8_t next = 0;
  for (int i = 0; i < 2048 && in.Left() > 0; ++i) {
    const auto counter = static_cast<uint8_t>(next + static_cast<int8_t>(in.Take<uint8_t>()) / 16);
    s.push_back(counter);
    for (int b = 1; b < t.F; ++b) s.push_back(static_cast<uint8_t>(2 * i + b));
    next = static_cast<uint8_t>(counter + 1);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool built = in.Flag();
  halden::HdnEntradas one;
  one.Fs = 24000;
  one.Puntos.push_back({0, false});
  halden::HdnTabla t = halden::HdnTablaDe(one, halden::strSettingsFct{});
  if (!built && !TableFromInput(in, t)) return 0;
  const size_t capacity = static_cast<size_t>(t.F) * (halden::HdnDecoder::kVistaPrevia + in.Below(64)) + in.Below(4);
  std::vector<uint8_t> chunks;  // the sizes bytes arrive in
  for (int i = 0; i < 8; ++i) chunks.push_back(static_cast<uint8_t>(in.Take<uint8_t>() | 1));
  std::vector<uint8_t> stream;
  if (built) {
    stream = BuiltStream(in, t);
  } else {
    const auto rest = in.Rest();
    stream.assign(rest.begin(), rest.end());
  }

  std::vector<uint8_t> buffer(capacity);
  halden::HdnDecoder decoder(t, buffer.data(), buffer.size());
  Sink sink;
  size_t arrived = 0, taken = 0, c = 0;
  for (halden::HdnFin fin = halden::HdnFin::Seguir; fin == halden::HdnFin::Seguir;) {
    const uint32_t k = decoder.Pedir(static_cast<uint32_t>(arrived - taken));
    FUZZ_CHECK(k <= arrived - taken);
    if (k == 0) {
      if (arrived == stream.size()) break;
      arrived = std::min(stream.size(), arrived + chunks[c++ % chunks.size()] * size_t{4});
      continue;
    }
    FUZZ_CHECK(decoder.Destino() >= buffer.data() && decoder.Destino() + k <= buffer.data() + buffer.size());
    std::memcpy(decoder.Destino(), stream.data() + taken, k);
    taken += k;
    fin = decoder.Recibidos(k, sink);
    FUZZ_CHECK(sink.frames <= taken / static_cast<size_t>(t.F) + 255 * sink.marks);
  }
  return 0;
}

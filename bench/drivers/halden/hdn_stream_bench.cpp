// The Halden stream decoder's rate: frames per second decoded into the engine's frame
// ring from an in-memory byte source, read in parts of 4096 bytes as the USB transfers
// deliver them; two channels and the trigger input (F = 10), aligned and with one byte
// inserted every 10,000 frames (one shift and one resynchronisation each). A live
// instrument needs 24000 frames per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "drivers/halden/hdn_ring_sink.h"
#include "drivers/halden/hdn_stream.h"

namespace {

using namespace halden;

HdnTabla Tabla() {
  const HdnEntradas in{{{0, false}, {1, false}}, {{false, 0, 0}}, 24000};
  strSettingsFct fct;
  return HdnTablaDe(in, fct);
}

// 256 × 1000 frames (a whole number of counter cycles, so the source repeats seamlessly).
std::vector<uint8_t> Source(const HdnTabla& t, bool shifted) {
  std::vector<uint8_t> s;
  for (uint32_t f = 0; f < 256000; ++f) {
    if (shifted && f % 10000 == 9999) s.push_back(0xEE);
    s.push_back(static_cast<uint8_t>(f));
    for (int i = 0; i < 3 * t.n; ++i) s.push_back(static_cast<uint8_t>(f * 7 + static_cast<uint32_t>(i) * 2));
  }
  return s;
}

void ResetRing() {
  for (auto* i : {&engine::m_FrameInIdx, &engine::m_FrameOutIdx, &engine::m_FrameErrInIdx, &engine::m_FrameErrOutIdx})
    i->store(0);
}

void Drain() { engine::m_FrameOutIdx.store(engine::m_FrameInIdx.load(std::memory_order_relaxed), std::memory_order_release); }

void Decode(benchmark::State& state, bool shifted) {
  ResetRing();
  const HdnTabla t = Tabla();
  const std::vector<uint8_t> source = Source(t, shifted);
  static uint8_t buffer[256 * 1024];
  HdnDecoder decoder(t, buffer, sizeof buffer);
  HdnRingSink sink(t);
  size_t at = 0;
  uint32_t waiting = 0;
  const uint32_t before = engine::m_FrameInIdx.load();
  for (auto _ : state) {
    waiting += 4096;  // one USB transfer arrived
    for (uint32_t k; (k = decoder.Pedir(waiting)) > 0;) {
      for (uint32_t done = 0; done < k;) {  // the source repeats
        const size_t n = std::min<size_t>(k - done, source.size() - at);
        std::memcpy(decoder.Destino() + done, source.data() + at, n);
        done += static_cast<uint32_t>(n);
        at = (at + n) % source.size();
      }
      waiting -= k;
      if (decoder.Recibidos(k, sink) != HdnFin::Seguir) state.SkipWithError("the decoder ended the run");
    }
    Drain();
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(engine::m_FrameInIdx.load() - before), benchmark::Counter::kIsRate);
  state.counters["resyncs"] = static_cast<double>(engine::m_FrameErrCtr.exchange(0));
}

void BM_HdnDecoderAligned(benchmark::State& state) { Decode(state, false); }
void BM_HdnDecoderShiftEvery10000(benchmark::State& state) { Decode(state, true); }

BENCHMARK(BM_HdnDecoderAligned);
BENCHMARK(BM_HdnDecoderShiftEvery10000);

}  // namespace

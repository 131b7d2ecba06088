// The stream decoders' rate: frames per second decoded into the engine's frame ring
// from an in-memory datagram source, in order and with reordered datagrams: the KSN
// unit's for 16 channels (a unit's full sample set), the Quorra analyser's for 8
// channels and its trigger input (a QRA800's). A live instrument needs 24000 frames
// per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "drivers/ksn/ksn_ring_sink.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/link/byte_order.h"
#include "drivers/quorra/qra_program.h"

namespace {

using namespace drivers;

KsnEntradas SixteenChannels() {
  KsnEntradas in;
  for (int c = 0; c < 16; ++c) in.Puntos.push_back({c, false});
  in.Fs = 24000;
  return in;
}

KsnEntradas EightChannelsAndTheTriggerInput() {
  KsnEntradas in;
  for (int c = 0; c < 8; ++c) in.Puntos.push_back({c, false});
  in.Triggers.push_back({false, 0, 0});
  in.Fs = 24000;
  return in;
}

// The ring as the stream motor writes it; the retransmission requests only counted, so
// that no system call enters the measurement.
struct BenchSink {
  KsnRingSink ring;
  uint64_t requests = 0;
  bool HayLugar(uint32_t frames) noexcept { return ring.HayLugar(frames); }
  uint8_t* Frame() noexcept { return ring.Frame(); }
  void Commit() noexcept { ring.Commit(); }
  void MarcarHueco(uint32_t frames) noexcept { ring.MarcarHueco(frames); }
  void Retransmitir(uint32_t) noexcept { ++requests; }
  void Descartar() noexcept { ring.Descartar(); }
};

void ResetRing() {
  for (auto* i : {&engine::m_FrameInIdx, &engine::m_FrameOutIdx, &engine::m_FrameErrInIdx, &engine::m_FrameErrOutIdx})
    i->store(0);
}

// Keeps the ring from filling: a reader that takes everything at once.
void Drain() { engine::m_FrameOutIdx.store(engine::m_FrameInIdx.load(std::memory_order_relaxed), std::memory_order_release); }

std::vector<uint8_t> Datagram(const KsnTabla& t) {
  std::vector<uint8_t> d(static_cast<size_t>(t.L));
  for (size_t i = 4; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 37);
  return d;
}

void BM_Ksn1Decoder(benchmark::State& state) {
  ResetRing();
  const KsnTabla t = Ksn1Tabla(SixteenChannels(), tagStrCal{});
  BenchSink sink{KsnRingSink(t, -1)};
  Ksn1Decoder decoder(t);
  auto d = Datagram(t);
  uint32_t id = 0;
  for (auto _ : state) {
    StoreBe32(d.data(), ++id);
    benchmark::DoNotOptimize(decoder.Datagrama(d.data(), d.size(), sink));
    Drain();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * t.P);
  state.counters["frames_per_datagram"] = t.P;
}
BENCHMARK(BM_Ksn1Decoder);

// The reordered decoder over table t; with `swapEvery` > 0, every swapEvery-th pair of
// datagrams arrives in swapped order (the later one parked, a request sent, then both
// consumed).
void RunReordered(benchmark::State& state, const KsnTabla& t) {
  ResetRing();
  const int swapEvery = static_cast<int>(state.range(0));
  BenchSink sink{KsnRingSink(t, -1)};
  Ksn2Decoder decoder(t);
  decoder.Iniciar();
  const auto d = Datagram(t);
  uint32_t next = 0;
  int pair = 0;
  for (auto _ : state) {
    // Two datagrams per iteration: next, next + 1, or swapped.
    const bool swap = swapEvery > 0 && ++pair % swapEvery == 0;
    for (int k = 0; k < 2; ++k) {
      const uint32_t id = swap ? next + 1 - static_cast<uint32_t>(k) : next + static_cast<uint32_t>(k);
      std::memcpy(decoder.Buffer(), d.data(), d.size());  // the receive's copy
      StoreBe32(decoder.Buffer(), id);
      benchmark::DoNotOptimize(decoder.Recibido(d.size(), sink));
    }
    next += 2;
    Drain();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * t.P);
  state.counters["frames_per_datagram"] = t.P;
  state.counters["requests"] = static_cast<double>(sink.requests);
}
void BM_Ksn2Decoder(benchmark::State& state) { RunReordered(state, Ksn2Tabla(SixteenChannels(), strKsnSettings{})); }
BENCHMARK(BM_Ksn2Decoder)->Arg(0)->Arg(10)->Arg(1)->ArgName("swap_every");

void BM_QraDecoder(benchmark::State& state) {
  RunReordered(state, QraTabla(EightChannelsAndTheTriggerInput(), StrQraSettings{}));
}
BENCHMARK(BM_QraDecoder)->Arg(0)->Arg(10)->Arg(1)->ArgName("swap_every");

}  // namespace

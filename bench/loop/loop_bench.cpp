// Throughput of the processing loop on the real engine threads: the in-process frame
// source places frames of the largest test (16 points, 4 triggers, 16 waveforms, 32
// variables) in the ring as fast as the loop takes them, and the loop processes them,
// with the recording on (raw file and every derived file) or off.
//
// The time is that of the processing thread between the update interval at which the
// recording opens (frame 48,000) and the last one, so the frames counted are all
// recorded ones. items_per_second is frames per second of wall time; frames_per_cpu_s
// is frames per second of the processing thread's own processor time (one core). The
// goal is 20 × 24,000 = 480,000 frames per second with the recording on.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "../../tests/measurement/ensayo_mayor.h"
#include "engine/engine.h"
#include "engine/test_frame_source.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "service/ksn_service.h"

namespace {

using Corvel::Brantel::Analyzer::Service::KSNService;
using engine::testsource::Fuente;
using engine::testsource::SenalDePunto;
using engine::testsource::SenalDeTrigger;
using engine::testsource::Tono;

constexpr uint32_t kFramesPerInterval = 12000;  // the largest test updates every 500 ms
constexpr uint32_t kOpenedAt = 48000;           // Save at the first ready (36,000), open at the next
constexpr uint32_t kFrames = kOpenedAt + 20 * 24000;

Fuente LargestTestSource() {
  Fuente fuente;
  fuente.Frames = kFrames;
  for (int p = 0; p < 16; ++p) {
    const bool probe = p >= 8;
    fuente.Puntos.push_back(SenalDePunto{probe ? -10000.0 : 12000.0,
                                         {Tono{probe ? 315.0 : 100.0, 50, 10.0 * p}, Tono{probe ? 63.0 : 20.0, 100, 0}}});
  }
  fuente.Triggers.assign(4, SenalDeTrigger{50});
  return fuente;
}

struct Window {
  std::atomic<uint64_t> startNs{0}, endNs{0};
  std::atomic<uint64_t> startCpu{0}, endCpu{0};  // [100 ns]
};

void RunLoop(benchmark::State& state, bool recording) {
  KSNService::EnsureStarted();
  engine::testsource::Registrar();
  const auto esy = ensayo_mayor::Construir();
  esy->GrabarSensores(true);  // the raw frames too
  KSNService::Config(esy);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("brt-bench-loop-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  Window window;
  const auto ready = KSNService::AddOnVariableReady([&] {
    const uint32_t frame = engine::m_FrameOutIdx.load();
    if (frame == kOpenedAt - kFramesPerInterval && recording) KSNService::Save((folder / "bench.ksn").string());
    const auto now = platform::MonotonicNs();
    const auto cpu = platform::ThreadCpuTime100ns(engine::m_PrcsThrdHnd);
    if (frame == kOpenedAt) {
      window.startNs = now;
      window.startCpu = cpu;
    }
    if (frame == kFrames) {
      window.endNs = now;
      window.endCpu = cpu;
    }
  });
  const auto saveInit = KSNService::AddOnSaveInit([](platform::DateTime) { KSNService::SaveFechaDeGrabacion(true); });
  engine::testsource::Configurar(LargestTestSource());

  double cpuSeconds = 0;
  std::string error;
  for (auto _ : state) {
    window.endNs = 0;
    if (!engine::KSNConnect(engine::testsource::kInstrumento, 0x7F000001)) {
      state.SkipWithError("the engine is busy");
      break;
    }
    platform::WaitAll({&engine::m_ProcessRdyEvt, &engine::m_InstRwpRdyEvt, &engine::m_InstFdoRdyEvt}, platform::kInfinite);
    if (window.endNs == 0 || engine::m_TdF != 0) {
      error = "the run ended early (failure " + std::to_string(engine::m_TdF.load()) + ", " +
              std::to_string(engine::m_FrameOutIdx.load()) + " frames processed)";
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(static_cast<double>(window.endNs - window.startNs) * 1e-9);
    cpuSeconds += static_cast<double>(window.endCpu - window.startCpu) * 1e-7;
  }
  constexpr double kCounted = kFrames - kOpenedAt;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCounted));
  if (cpuSeconds > 0) {
    state.counters["frames_per_cpu_s"] = static_cast<double>(state.iterations()) * kCounted / cpuSeconds;
  }
  std::error_code ignored;
  state.counters["recorded_MB"] =
      recording ? static_cast<double>(std::filesystem::file_size(folder / "bench.ksn", ignored)) / 1e6 : 0;
  KSNService::RemoveOnVariableReady(ready);
  KSNService::RemoveOnSaveInit(saveInit);
  std::filesystem::remove_all(folder);
}

void BM_LoopRecording(benchmark::State& state) { RunLoop(state, true); }
void BM_LoopNotRecording(benchmark::State& state) { RunLoop(state, false); }

BENCHMARK(BM_LoopRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoopNotRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

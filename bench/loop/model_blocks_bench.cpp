// The measurement model's share of the live loop: the largest test's frames in memory
// through ProcesoPorBloques in the blocks the loop takes from a full ring (up to a
// block, ending at every update interval of 12,000 frames), with the variables
// computed at each interval; no ring, clocks, recording or callbacks. Set beside
// BM_LoopRecording, what the loop adds is the difference of the two.
// items_per_second: frames per second of this thread's processor time (the
// benchmark's CPU clock), comparable with BM_LoopRecording's frames_per_cpu_s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../../tests/measurement/ensayo_mayor.h"
#include "processing/configuracion.h"
#include "processing/modelo.h"
#include "processing/proceso_por_bloques.h"

namespace {

constexpr int32_t kFramesDePatron = 2 * 24000;      // two seconds of frames, replayed
constexpr int32_t kFramesPorActualizacion = 12000;  // update interval of 500 ms
constexpr int32_t kFramesPorIteracion = 20 * 24000;

void BM_ModelInLiveBlocks(benchmark::State& state) {
  processing::Modelo modelo = processing::ConstruirModelo(*ensayo_mayor::Construir(), processing::Destino::EnVivo);
  const size_t bytes = processing::TamanoDeTrama(modelo);
  std::vector<uint8_t> tramas(bytes * kFramesDePatron);
  for (int32_t k = 0; k < kFramesDePatron; ++k) {
    ensayo_mayor::Trama(k, modelo.Trg.size(), ensayo_mayor::Sondas(), tramas.data() + bytes * static_cast<size_t>(k));
  }
  std::vector<int32_t> campoTrg, campoPnt;
  int32_t campo = 0;
  for (size_t i = 0; i < modelo.Trg.size(); ++i, campo += 2) campoTrg.push_back(campo);  // edge words
  for (size_t i = 0; i < modelo.Pnt.size(); ++i, campo += 4) campoPnt.push_back(campo);
  processing::ProcesoPorBloques bloques;
  bloques.Preparar(modelo);

  uint64_t tick = 0;
  int32_t frame = 0, enIntervalo = 0;
  for (auto _ : state) {
    for (int32_t hechos = 0; hechos < kFramesPorIteracion;) {
      const int32_t n = std::min({processing::kMaxBloque, kFramesDePatron - frame, kFramesPorActualizacion - enIntervalo,
                                  kFramesPorIteracion - hechos});
      bloques.Procesar(modelo, tramas.data() + bytes * static_cast<size_t>(frame), bytes, campoTrg.data(),
                       campoPnt.data(), n, false, tick, 1, [](int32_t) noexcept {});
      tick += static_cast<uint64_t>(n);
      hechos += n;
      frame = (frame + n) % kFramesDePatron;
      enIntervalo += n;
      if (enIntervalo == kFramesPorActualizacion) {
        processing::CalcularVariables(modelo);
        enIntervalo = 0;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kFramesPorIteracion);
  benchmark::DoNotOptimize(modelo.Var[0].Valor.Load());
}

BENCHMARK(BM_ModelInLiveBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Cost per sample of the per-sample entry points: every primitive, a point, a digital
// and an analog trigger, and a waveform in each mode at decimation factors 1, 8 and 256.
// Each iteration runs one block of kBloque samples; "per_sample" is the time per sample.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/dec2.h"
#include "processing/decimador.h"
#include "processing/delay.h"
#include "processing/delay_trg.h"
#include "processing/demodulador.h"
#include "processing/filtro_o2.h"
#include "processing/filtro_o4.h"
#include "processing/integrador.h"
#include "processing/p_fdo.h"
#include "processing/p_punto.h"
#include "processing/p_trigger.h"
#include "processing/rpm.h"

namespace {

using namespace processing;

// Each benchmark sets up one processing object before its timed loop, replays a fixed block
// through it and hands the results to DoNotOptimize so that the work is not removed. The object is
// never reset between iterations, so its state carries over from one replay to the next.
// Primitives taking a double share one template, while those taking trigger words or needing
// several calls per sample write out their own loop. All finish by registering the same per-sample
// counter, which makes their figures comparable.
constexpr int kBloque = 4096;
// The tone's phase step and the 480-sample edge spacing below are literals worked out for this
// rate, so they must change with it.
constexpr float kFs = 24000;

// A 50 Hz tone in mV plus some noise-like content, and a tachometer edge per period.
const std::vector<float>& Senal() {
  static const std::vector<float> senal = [] {
    std::vector<float> s(kBloque);
    for (int n = 0; n < kBloque; ++n) {
      // The phase step is 2π × 50 / 24000, which gives 480 samples per period. The block holds
      // 4096 / 480 ≈ 8.53 periods, so the tone jumps in phase wherever a replay starts over.
      s[static_cast<size_t>(n)] =
          static_cast<float>(1000 * std::sin(n * 0.01308996939) + 37 * std::sin(n * 1.7));
    }
    return s;
  }();
  return senal;
}

const std::vector<uint16_t>& Palabras() {
  static const std::vector<uint16_t> palabras = [] {
    std::vector<uint16_t> p(kBloque);
    // Edges fall at 0, 480, ... 3840, nine per block. The next replay's first edge comes only 256
    // samples after the last one, so one interval per block is short.
    for (int n = 0; n < kBloque; ++n) p[static_cast<size_t>(n)] = n % 480 == 0 ? 1 : 0;
    return p;
  }();
  return palabras;
}

void PorMuestra(benchmark::State& state) {
  // The library multiplies kBloque by the iteration count, divides by the time and inverts the
  // result. For example, 1000 iterations in 8.192 ms are 4,096,000 samples, or 2 ns each.
  state.counters["per_sample"] = benchmark::Counter(
      kBloque, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `procesar(x)` over the block, x as f64.
template <typename Procesar>
void Bloque(benchmark::State& state, Procesar procesar) {
  const std::vector<float>& senal = Senal();
  for (auto _ : state) {
    for (float x : senal) benchmark::DoNotOptimize(procesar(static_cast<double>(x)));
  }
  PorMuestra(state);
}

void BM_FiltroO2(benchmark::State& state) {
  FiltroO2 f;
  f.Config(0, 1000, kFs);
  Bloque(state, [&](double x) { return f.Procesar(x); });
}
BENCHMARK(BM_FiltroO2);

void BM_FiltroO4(benchmark::State& state) {
  FiltroO4 f;
  f.Config(1, 10, kFs);
  Bloque(state, [&](double x) { return f.Procesar(x); });
}
BENCHMARK(BM_FiltroO4);

void BM_Integrador(benchmark::State& state) {
  Integrador i;
  i.Init(9810, 5, kFs);
  Bloque(state, [&](double x) { return i.Procesar(x); });
}
BENCHMARK(BM_Integrador);

void BM_Demodulador(benchmark::State& state) {
  Demodulador d;
  d.Config(500, kFs);
  Bloque(state, [&](double x) { return d.Procesar(x); });
}
BENCHMARK(BM_Demodulador);

void BM_Delay(benchmark::State& state) {
  Delay d;
  d.Config(3825);
  Bloque(state, [&](double x) { return d.Procesar(x); });
}
BENCHMARK(BM_Delay);

void BM_DelayTrg(benchmark::State& state) {
  DelayTrg d;
  // The same setting as in BM_Delay, so the two delays can be compared.
  d.Config(3825);
  const std::vector<uint16_t>& palabras = Palabras();
  for (auto _ : state) {
    for (uint16_t w : palabras) benchmark::DoNotOptimize(d.Procesar(w));
  }
  PorMuestra(state);
}
BENCHMARK(BM_DelayTrg);

void BM_Dec2(benchmark::State& state) {
  Dec2 d;
  // Salida is read only when Procesar returns true; the cost of those reads is spread over all
  // input samples.
  Bloque(state, [&](double x) { return d.Procesar(x) ? d.Salida() : 0.0; });
}
BENCHMARK(BM_Dec2);

void BM_Decimador(benchmark::State& state) {
  Decimador d;
  // The argument is a divisor of the input rate: 1, 8 and 256 ask for 24000, 3000 and 93.75.
  d.Config(kFs, kFs / static_cast<float>(state.range(0)));
  Bloque(state, [&](double x) { return d.Procesar(x) ? d.Salida() : 0.0; });
}
BENCHMARK(BM_Decimador)->Arg(1)->Arg(8)->Arg(256);

void BM_Rpm(benchmark::State& state) {
  Rpm r;
  r.Init(kFs, 60);
  const std::vector<uint16_t>& palabras = Palabras();
  for (auto _ : state) {
    for (uint16_t w : palabras) r.Procesar(w);
    // Valor is read once per block, unlike the per-sample reads elsewhere, so the figure holds
    // almost nothing but Procesar.
    benchmark::DoNotOptimize(r.Valor);
  }
  PorMuestra(state);
}
BENCHMARK(BM_Rpm);

void BM_PPunto(benchmark::State& state) {
  PPunto p;
  p.Init(kFs);
  const std::vector<float>& senal = Senal();
  for (auto _ : state) {
    for (float x : senal) {
      // The offset moves the signal from about ±1037 to between 10963 and 13037, so it stays
      // positive.
      p.ProcesarMuestra(x + 12000);
      p.ProcesarPunto();
      benchmark::DoNotOptimize(p.ValorRetardado);
    }
  }
  PorMuestra(state);
}
BENCHMARK(BM_PPunto);

void BM_PTriggerDigital(benchmark::State& state) {
  PTrigger t;
  t.Init(kFs);
  const std::vector<uint16_t>& palabras = Palabras();
  for (auto _ : state) {
    for (uint16_t w : palabras) {
      t.ProcesarDig(w);
      benchmark::DoNotOptimize(t.TrgRetardado);
    }
  }
  PorMuestra(state);
}
BENCHMARK(BM_PTriggerDigital);

void BM_PTriggerAnalogico(benchmark::State& state) {
  PTrigger t;
  // The mode fields are set before Init, the order PrepararTrigger keeps too.
  t.Analogico = true;
  t.Ascendente = true;
  t.Init(kFs);
  const std::vector<float>& senal = Senal();
  for (auto _ : state) {
    for (float x : senal) {
      t.ProcesarAnl(x);
      benchmark::DoNotOptimize(t.TrgRetardado);
    }
  }
  PorMuestra(state);
}
BENCHMARK(BM_PTriggerAnalogico);

// A block of frames through a trigger, one frame at a time (the fields copied into
// arrays, as the block stage did) or in one ProcesarBloque. Args: analog, repair.
void PrepararTrigger(PTrigger& t, const benchmark::State& state) {
  t.Analogico = state.range(0) != 0;
  t.Ascendente = true;
  t.ToleranciaDeReparacion = state.range(1) != 0 ? 0.3f : 0.0f;
  // On in all four argument combinations, so only the input kind and the repair tolerance differ
  // between runs.
  t.TratarHuecos = true;
  t.Init(kFs);
}

void BM_PTriggerPorFrame(benchmark::State& state) {
  PTrigger t;
  PrepararTrigger(t, state);
  std::vector<uint16_t> retardado(kBloque), hueco(kBloque);
  std::vector<float> senal(kBloque);
  for (auto _ : state) {
    for (size_t f = 0; f < kBloque; ++f) {
      if (t.Analogico) {
        t.ProcesarAnl(Senal()[f]);
      } else {
        t.ProcesarDig(Palabras()[f]);
      }
      // The trigger holds only the current frame's results, so the three fields are copied out
      // before the next call replaces them.
      retardado[f] = t.TrgRetardado;
      hueco[f] = t.HuecoRetardado;
      senal[f] = t.SenalRetardada;
    }
    benchmark::DoNotOptimize(retardado.data());
  }
  PorMuestra(state);
}
BENCHMARK(BM_PTriggerPorFrame)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"analog", "repair"});

void BM_PTriggerBloque(benchmark::State& state) {
  PTrigger t;
  PrepararTrigger(t, state);
  std::vector<uint16_t> retardado(kBloque), hueco(kBloque);
  std::vector<float> senal(kBloque);
  // Both inputs are passed as bytes. The pointer stays valid throughout because the vectors are
  // function statics that are never modified.
  const auto* frames = t.Analogico ? reinterpret_cast<const uint8_t*>(Senal().data())
                                   : reinterpret_cast<const uint8_t*>(Palabras().data());
  // Frames here hold a single field and lie back to back, so the step is the element size: 4 bytes
  // analog, 2 digital.
  const size_t paso = t.Analogico ? sizeof(float) : sizeof(uint16_t);
  for (auto _ : state) {
    t.ProcesarBloque(frames, paso, 0, kBloque, retardado.data(), hueco.data(), senal.data());
    benchmark::DoNotOptimize(retardado.data());
  }
  PorMuestra(state);
}
BENCHMARK(BM_PTriggerBloque)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"analog", "repair"});

// A waveform of mode range(0) at factor range(1), fed through its point's `Valor`.
void BM_PFdo(benchmark::State& state) {
  PPunto punto;
  PFdo f;
  f.Modo = static_cast<int32_t>(state.range(0));
  f.Fs = kFs / static_cast<float>(state.range(1));
  // Modo must already be set here, since it selects the band: 500 to 5000 for kEnvolvente, 5 to
  // 2000 for the other modes.
  f.Fmin = f.Modo == PFdo::kEnvolvente ? 500 : 5;
  f.Fmax = f.Modo == PFdo::kEnvolvente ? 5000 : 2000;
  f.DemFmin = 10;
  f.DemFmax = 200;
  // f reaches its input through this pointer, so punto is declared first and outlives it.
  f.Punto = &punto;
  f.Init(kFs);
  const std::vector<float>& senal = Senal();
  for (auto _ : state) {
    for (float x : senal) {
      // Procesar takes no argument, so the sample has to be in the point before the call.
      punto.Valor = x;
      f.Procesar();
      benchmark::DoNotOptimize(f.Valor);
    }
  }
  PorMuestra(state);
}
BENCHMARK(BM_PFdo)->ArgsProduct({{0, 1, 2, 3}, {1, 8, 256}})->ArgNames({"mode", "factor"});

}  // namespace

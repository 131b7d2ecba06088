// Spectrum throughput: averaged spectra per second at 4096 points (Hann and flat-top,
// 8 blocks at 50 % overlap, and one block), and the order map of a 20 s run-up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/angulo_de_eje.h"
#include "analysis/espectro.h"
#include "analysis/mapa_de_ordenes.h"

namespace {

using namespace analysis;

std::vector<float> Senal(size_t n) {
  std::vector<float> x(n);
  for (size_t j = 0; j < n; ++j) {
    x[j] = static_cast<float>(std::sin(0.05 * static_cast<double>(j)) + 0.3 * std::cos(0.71 * static_cast<double>(j)));
  }
  return x;
}

// range(0): blocks averaged; range(1): 0 Hann, 1 flat-top.
void BM_Espectro4096(benchmark::State& state) {
  ConfigDeEspectro c;
  c.puntos = 4096;
  c.promedios = static_cast<int>(state.range(0));
  c.solape = 0.5;
  c.ventana = state.range(1) == 0 ? TipoDeVentana::Hann : TipoDeVentana::FlatTop;
  AnalizadorDeEspectro a(c);
  const auto x = Senal(a.MuestrasNecesarias());
  std::vector<double> amplitud(a.Bins());
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.Calcular(std::span<const float>(x), std::span<double>(amplitud)));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());  // averaged spectra
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * c.promedios, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Espectro4096)->ArgsProduct({{1, 8}, {0, 1}})->ArgNames({"averages", "flattop"});

// The order map of a run-up from 600 to 3000 rpm in 20 s, at 3000 samples/s, 16
// revolutions per row, one row per 100 rpm (24 rows).
void BM_MapaDeOrdenesDeArranque(benchmark::State& state) {
  constexpr double kFs = 3000, kSegundos = 20;
  auto vueltas = [](double t) { return (600 * t + 2400 * t * t / (2 * kSegundos)) / 60; };
  std::vector<double> marcas;
  for (int v = 1; vueltas(kSegundos) > v; ++v) {
    double lo = 0, hi = kSegundos;
    for (int i = 0; i < 60; ++i) (vueltas((lo + hi) / 2) < v ? lo : hi) = (lo + hi) / 2;
    marcas.push_back(lo);
  }
  const AnguloDeEje eje(marcas);
  std::vector<float> x(static_cast<size_t>(kSegundos * kFs));
  for (size_t i = 0; i < x.size(); ++i) {
    const double th = vueltas(static_cast<double>(i) / kFs);
    x[i] = static_cast<float>(40 * std::cos(2 * std::numbers::pi * th) + 12 * std::cos(4 * std::numbers::pi * th));
  }
  std::vector<double> pasos;
  for (double r = 700; r <= 3000; r += 100) pasos.push_back(r);
  for (auto _ : state) benchmark::DoNotOptimize(CalcularMapaDeOrdenes(SenalEnMemoria(x, kFs, 0), eje, pasos, {}));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pasos.size()));  // rows
}
BENCHMARK(BM_MapaDeOrdenesDeArranque)->Unit(benchmark::kMillisecond);

}  // namespace

// Time to draw a one-hour trend: at a 1 s update interval (3600 values, drawn as they
// are) and at 100 ms (36000 values, drawn as the 2000-bin min/max envelope and the
// 2000 means the offline reader reduces them to), into PNG, SVG and PDF; and the whole
// of `plot trend` for the 100 ms hour: the offline reader's envelope and means of the
// variable's file, then the PNG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <fstream>
#include <memory>

#include "entities/ensayo.h"
#include "offline/plb_service.h"
#include "output/graficos.h"

namespace {

using namespace output;

const std::filesystem::path kCarpeta =
    std::filesystem::temp_directory_path() / ("brt-bench-output-" + std::to_string(::getpid()));
const struct Limpieza {
  Limpieza() { std::filesystem::create_directories(kCarpeta); }
  ~Limpieza() {
    std::error_code ignorado;
    std::filesystem::remove_all(kCarpeta, ignorado);
  }
} limpieza;

double Valor(double t) { return 3 + std::sin(t / 600) + 0.2 * std::sin(t * 1.3); }

Tendencia UnaHora(bool envolvente) {
  Tendencia t{"RMS 1", "mm/s", {}, {}, {}, {}, {}};
  if (!envolvente) {
    for (int s = 0; s < 3600; ++s) {
      t.t.push_back(s);
      t.valores.push_back(Valor(s));
    }
    return t;
  }
  for (int b = 0; b < 2000; ++b) {  // 18 values of 100 ms per bin
    const double t0 = b * 1.8;
    double lo = 1e300, hi = -1e300, suma = 0;
    for (int k = 0; k < 18; ++k) {
      const double v = Valor(t0 + 0.1 * k);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      suma += v;
    }
    t.tEnvolvente.push_back(t0);
    t.minimo.push_back(lo);
    t.maximo.push_back(hi);
    t.t.push_back(t0);
    t.valores.push_back(suma / 18);
  }
  return t;
}

// range(0): 0 values at 1 s, 1 envelope at 100 ms; range(1): 0 PNG, 1 SVG, 2 PDF.
void BM_TendenciaDeUnaHora(benchmark::State& state) {
  const Tendencia t = UnaHora(state.range(0) == 1);
  const char* ext[] = {".png", ".svg", ".pdf"};
  const auto archivo = kCarpeta / (std::string("trend") + ext[state.range(1)]);
  const Rotulo rotulo{"Trend of variable 1: RMS, waveform 3", "rotor.ksn", "2024-03-18T09:30:00+01:00 to 10:30:00"};
  for (auto _ : state) GraficarTendencia(archivo, rotulo, t);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(archivo));
}
BENCHMARK(BM_TendenciaDeUnaHora)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"envelope", "format"})->Unit(benchmark::kMillisecond);

// A recording folder with one variable's value file: an hour at 100 ms.
void BM_TendenciaDeUnaHoraDesdeLaGrabacion(benchmark::State& state) {
  namespace E = Corvel::Brantel::Analyzer::Entitys;
  using Corvel::Brantel::Analyzer::Service::PLBService;
  const auto carpeta = kCarpeta / "hour";
  std::filesystem::create_directories(carpeta);
  {
    std::ofstream vr(carpeta / "1.vr", std::ios::binary);
    for (int k = 0; k < 36000; ++k) {
      const auto v = static_cast<float>(Valor(0.1 * k));
      vr.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  auto esy = std::make_shared<E::Ensayo>();
  esy->Fs(24000);
  esy->TiempoDeActualizacion(100);
  esy->Variables({std::make_shared<E::Variable>()});
  PLBService::Init(esy, carpeta.string());
  const auto desde = esy->FechaInicial(), hasta = desde.AddSeconds(3600);
  const auto evento = std::make_shared<E::ProcessEvent>();
  const Rotulo rotulo{"Trend of variable 1", "hour.ksn", "one hour"};
  for (auto _ : state) {
    const auto curva = PLBService::GetVariable(0, desde, hasta, evento);
    const auto medias = PLBService::GetVariable(0, desde, hasta, 2000);
    Tendencia t{"variable 1", "mm/s", {}, {}, {}, {}, {}};
    for (size_t b = 0; b < curva->Maximo()->size(); ++b) {
      t.tEnvolvente.push_back(1.8 * static_cast<double>(b));
      t.minimo.push_back((*curva->Minimo())[b]);
      t.maximo.push_back((*curva->Maximo())[b]);
      t.t.push_back(1.8 * static_cast<double>(b));
      t.valores.push_back((*medias)[b]);
    }
    GraficarTendencia(kCarpeta / "hour.png", rotulo, t);
  }
}
BENCHMARK(BM_TendenciaDeUnaHoraDesdeLaGrabacion)->Unit(benchmark::kMillisecond);

}  // namespace

// Offline reader throughput on a one-minute recording of the largest test (16 points, 4
// triggers, 16 waveforms, 32 variables of which 8 tracked orders): Procesar in frames
// per second of recording read, processed and written back as derived files, and the
// min/max envelope of a long waveform file in samples per second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/measurement/ensayo_mayor_grabacion.h"
#include "offline/plb_service.h"

namespace {

using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;

constexpr int64_t kFrames = 60 * 24000;            // one minute at 24000 samples/s
constexpr int64_t kMuestrasDeEnvolvente = 600 * 24000;  // ten minutes of a 24000 samples/s waveform

const std::filesystem::path kCarpeta =
    std::filesystem::temp_directory_path() / ("brt-bench-offline-" + std::to_string(::getpid()));

// The temporary files go with the program (defined after kCarpeta, so destroyed before it).
const struct Limpieza {
  ~Limpieza() {
    std::error_code ignorado;
    std::filesystem::remove_all(kCarpeta, ignorado);
  }
} limpieza;

const std::filesystem::path& Carpeta() { return kCarpeta; }

// High-water mark of the process's resident memory [KiB]: reads in fixed blocks must not
// raise it, however long the file.
double MemoriaMaxima() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return static_cast<double>(uso.ru_maxrss);
}

// The recording, written once: header, input words, then the frames of the largest test.
std::filesystem::path Grabacion() {
  static const std::filesystem::path archivo = [] {
    std::filesystem::create_directories(Carpeta());
    const auto nombre = Carpeta() / "mayor.ksn";
    if (!ensayo_mayor::EscribirGrabacion(nombre, kFrames)) std::fprintf(stderr, "%s: cannot be written\n", nombre.c_str());
    return nombre;
  }();
  return archivo;
}

void BM_ProcesarEnsayoMayor(benchmark::State& state) {
  auto esy = ensayo_mayor::Construir();
  esy->TiempoDeEstablecimiento(2);
  esy->ProcesarTodo(true);
  PLBService::Init(esy, (Carpeta() / "mayor").string());
  if (!PLBService::Open(Grabacion().string())) {
    state.SkipWithError(PLBService::UltimoError().c_str());
    return;
  }
  // Two runs first: the file cache, and a model configured while the previous one still
  // exists (the configuration builds the new model before releasing the old).
  PLBService::Procesar(nullptr);
  PLBService::Procesar(nullptr);
  const double memoria = MemoriaMaxima();
  for (auto _ : state) {
    const RProcces r = PLBService::Procesar(nullptr);
    if (r != RProcces::Bien) state.SkipWithError(PLBService::UltimoError().c_str());
  }
  PLBService::Close();
  state.counters["peak_rss_growth_kib"] = MemoriaMaxima() - memoria;
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(kFrames) / 24000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EnvolventeDeFormaDeOnda(benchmark::State& state) {
  const auto carpeta = Carpeta() / "envolvente";
  std::filesystem::create_directories(carpeta);
  {
    std::ofstream out(carpeta / "4.wf", std::ios::binary | std::ios::trunc);  // waveform 3, at 24000 samples/s
    std::vector<float> bloque(24000);
    for (int64_t k = 0; k < kMuestrasDeEnvolvente; k += 24000) {
      for (size_t i = 0; i < bloque.size(); ++i) bloque[i] = static_cast<float>((k + static_cast<int64_t>(i)) % 977);
      out.write(reinterpret_cast<const char*>(bloque.data()), static_cast<std::streamsize>(4 * bloque.size()));
    }
  }
  auto esy = ensayo_mayor::Construir();
  PLBService::Init(esy, carpeta.string());
  const auto desde = esy->FechaInicial();
  const auto hasta = desde.AddSeconds(kMuestrasDeEnvolvente / 24000);
  auto pe = std::make_shared<Corvel::Brantel::Analyzer::Entitys::ProcessEvent>();
  const double memoria = MemoriaMaxima();
  for (auto _ : state) {
    const auto curva = PLBService::GetFormaDeOnda(3, desde, hasta, pe);
    if (!curva || !curva->Maximo()) state.SkipWithError("no envelope");
    benchmark::DoNotOptimize(curva);
  }
  state.counters["peak_rss_growth_kib"] = MemoriaMaxima() - memoria;
  state.counters["samples_per_second"] = benchmark::Counter(
      static_cast<double>(kMuestrasDeEnvolvente - 1) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ProcesarEnsayoMayor)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_EnvolventeDeFormaDeOnda)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

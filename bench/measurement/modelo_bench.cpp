// Cost of one acquisition frame through the whole configured measurement model, as the
// processing loop runs it after the settling time: triggers, points, waveforms,
// tracking filters, variables and the three capture requests, with the variables
// computed every update interval. One benchmark iteration is one frame, so the time
// reported is ns per frame; at 24000 frames/s the budget is 41667 ns.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "../../tests/measurement/ensayo_mayor.h"
#include "entities/ensayo_json.h"
#include "processing/configuracion.h"
#include "processing/modelo.h"

namespace {

constexpr int64_t kFramesDePatron = 2 * 24000;  // two seconds of frames, replayed
constexpr int64_t kFramesPorActualizacion = 12000;  // update interval of 500 ms

void ProcesarModelo(benchmark::State& state, const std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::Ensayo>& esy,
                    const std::vector<bool>& esSonda) {
  processing::Modelo modelo = processing::ConstruirModelo(*esy, processing::Destino::EnVivo);
  const size_t bytes = processing::TamanoDeTrama(modelo);
  std::vector<uint8_t> tramas(bytes * kFramesDePatron);
  for (int64_t k = 0; k < kFramesDePatron; ++k) {
    ensayo_mayor::Trama(k, modelo.Trg.size(), esSonda, tramas.data() + bytes * static_cast<size_t>(k));
  }
  // Captures running: an edge capture, a level capture and a revolution capture.
  auto& pedidos = processing::m_PFdo;
  pedidos[0].FdoConfig(&modelo.Fdo[0], &modelo.Fdo[1], &modelo.Trg[0]);
  pedidos[1].FdoConfig(&modelo.Fdo[2], nullptr, nullptr);
  pedidos[2].FdoConfig(&modelo.Fdo[3], nullptr, &modelo.Trg[0]);
  const auto reiniciar = [&] {
    pedidos[0].Iniciar(processing::PPedidoFdo::kExterno, 30000, 1000, 0, nullptr, 0, 0, 1);
    pedidos[1].Iniciar(processing::PPedidoFdo::kNivel, 20000, 100, 0, &modelo.Fdo[2], 0.1f, 0.05f, 3);
    pedidos[2].Iniciar(processing::PPedidoFdo::kCiclos, 0, 0, 10, nullptr, 0, 0, 1);
  };
  reiniciar();

  int64_t k = 0;
  for (auto _ : state) {
    const int64_t frame = k % kFramesDePatron;
    processing::ProcesarTrama(modelo, tramas.data() + bytes * static_cast<size_t>(frame), static_cast<uint64_t>(k));
    processing::ProcesarPedidos();
    if (++k % kFramesPorActualizacion == 0) {
      processing::CalcularVariables(modelo);
      if (k % (10 * kFramesPorActualizacion) == 0) reiniciar();  // keep the captures busy
    }
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(modelo.Var[0].Valor.Load());
  for (processing::PPedidoFdo& pedido : pedidos) pedido.Config(24000);
}

void BM_RotorKit(benchmark::State& state) {
  const char* raiz = std::getenv("BRT_SOURCE_DIR");
  const std::filesystem::path ejemplo = std::filesystem::path(raiz != nullptr ? raiz : ".") / "examples" / "rotor-kit.json";
  ProcesarModelo(state, Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(ejemplo), {true, true, false, false});
}

// The same with every option beyond the front end's description: gaps treated, the
// tachometer repaired at 30 %, every order tracked exactly.
void BM_RotorKitConOpciones(benchmark::State& state) {
  const char* raiz = std::getenv("BRT_SOURCE_DIR");
  const std::filesystem::path ejemplo = std::filesystem::path(raiz != nullptr ? raiz : ".") / "examples" / "rotor-kit.json";
  auto esy = Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(ejemplo);
  esy->TratarHuecos(true);
  esy->Triggers()[0]->ToleranciaDeReparacion(30);
  for (const auto& v : esy->Variables()) v->SeguimientoExacto(true);
  ProcesarModelo(state, esy, {true, true, false, false});
}

void BM_EnsayoMayor(benchmark::State& state) {
  ProcesarModelo(state, ensayo_mayor::Construir(), ensayo_mayor::Sondas());
}

BENCHMARK(BM_RotorKit)->MinTime(3.0);
BENCHMARK(BM_RotorKitConOpciones)->MinTime(3.0);
BENCHMARK(BM_EnsayoMayor)->MinTime(3.0);

}  // namespace

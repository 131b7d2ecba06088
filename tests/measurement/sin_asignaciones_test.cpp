// Nothing is allocated per frame: the whole configured model (triggers, points,
// waveforms, tracking filters, variables, the three capture requests, and the record
// buffers of a recording in progress) runs under a counting allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../support/counting_allocator.h"
#include "banco.h"
#include "ensayo_mayor.h"
#include "entities/ensayo_json.h"
#include "processing/proceso_por_bloques.h"

namespace {

using banco::Modelo;

// Byte offsets of the triggers' and then the points' fields in a frame of `modelo`.
std::vector<int32_t> Campos(const Modelo& modelo) {
  std::vector<int32_t> campos;
  int32_t campo = 0;
  for (const processing::PTrigger& trg : modelo.Trg) {
    campos.push_back(campo);
    campo += trg.Analogico ? 4 : 2;
  }
  for (size_t i = 0; i < modelo.Pnt.size(); ++i, campo += 4) campos.push_back(campo);
  return campos;
}

// Runs `segundos` of frames through `modelo` as the processing loop does, with the
// capture requests bound to it and every record file open, and returns the number of
// allocations made meanwhile. hilos > 0: in blocks, stage by stage on a pool of that
// many threads, the captures per frame; a gap's frames one at a time. sinCapturas: the
// blocks as offline processing runs them, an update interval long, with nothing read
// per frame (the stages then run as a pipeline of parts).
int64_t AsignacionesAlProcesar(Modelo& modelo, const std::vector<bool>& esSonda, double segundos,
                               bool conHuecos = false, int32_t hilos = 0, bool sinCapturas = false) {
  banco::CarpetaTemporal carpeta;
  EXPECT_TRUE(processing::AbrirArchivos(modelo, carpeta.Ruta()));
  processing::PPedidoFdo* pedidos = processing::m_PFdo.data();
  pedidos[0].FdoConfig(&modelo.Fdo[0], &modelo.Fdo[1], &modelo.Trg[0]);
  pedidos[0].Iniciar(processing::PPedidoFdo::kExterno, 30000, 1000, 0, nullptr, 0, 0, 1);
  pedidos[1].FdoConfig(&modelo.Fdo[2], nullptr, nullptr);
  pedidos[1].Iniciar(processing::PPedidoFdo::kNivel, 20000, 100, 0, &modelo.Fdo[2], 0.1f, 0.05f, 3);
  pedidos[2].FdoConfig(nullptr, nullptr, &modelo.Trg[0]);
  pedidos[2].Iniciar(processing::PPedidoFdo::kCiclos, 0, 0, 10, nullptr, 0, 0, 1);

  const size_t bytes = processing::TamanoDeTrama(modelo);
  const int64_t kBloque = sinCapturas ? 12000 : 3000;  // long enough for the pool to take part
  std::vector<uint8_t> tramas(bytes * static_cast<size_t>(kBloque));
  const std::vector<int32_t> campos = Campos(modelo);
  processing::GrupoDeHilos grupo(std::max(hilos, 1));
  processing::ProcesoPorBloques bloques;
  bloques.Preparar(modelo, &grupo);
  const auto frames = static_cast<int64_t>(segundos * 24000);
  const auto procesar = [&](int64_t desde, int64_t hasta) {
    for (int64_t k = desde; k < hasta;) {
      // A gap of 51 frames (a first-generation datagram) every 0.4 s, when asked.
      const bool hueco = conHuecos && k % 9600 < 51;
      int64_t n = 1;
      if (hilos > 0 && !hueco) {
        n = std::min({kBloque, hasta - k, 12000 - k % 12000});
        if (conHuecos) n = std::min(n, 9600 - k % 9600);
        for (int64_t f = 0; f < n; ++f) {
          ensayo_mayor::Trama(k + f, modelo.Trg.size(), esSonda, tramas.data() + f * static_cast<int64_t>(bytes));
        }
        if (sinCapturas) {
          bloques.Procesar(modelo, tramas.data(), bytes, campos.data(), campos.data() + modelo.Trg.size(),
                           static_cast<int32_t>(n), false, static_cast<uint64_t>(k), 1);
        } else {
          bloques.Procesar(modelo, tramas.data(), bytes, campos.data(), campos.data() + modelo.Trg.size(),
                           static_cast<int32_t>(n), false, static_cast<uint64_t>(k), 1,
                           [](int32_t) { processing::ProcesarPedidos(); });
        }
      } else {
        ensayo_mayor::Trama(k, modelo.Trg.size(), esSonda, tramas.data());
        processing::ProcesarTrama(modelo, tramas.data(), static_cast<uint64_t>(k), hueco);
        processing::ProcesarPedidos();
      }
      k += n;
      if (k % 12000 == 0) {  // update interval of 500 ms, recording
        processing::CalcularVariables(modelo);
        for (auto& trg : modelo.Trg) EXPECT_TRUE(trg.FileWrite());
        for (auto& fdo : modelo.Fdo) EXPECT_TRUE(fdo.FileWrite());
        for (auto& var : modelo.Var) EXPECT_TRUE(var.FileWrite());
        for (auto& trk : modelo.Trk) EXPECT_TRUE(trk.FileWrite());
      }
    }
  };
  procesar(0, 24000);  // warm up: the first second fills levels and delays
  test_support::StartCountingAllocations();
  procesar(24000, 24000 + frames);
  const uint64_t asignaciones = test_support::StopCountingAllocations();

  for (processing::PPedidoFdo& pedido : processing::m_PFdo) pedido.Config(24000);
  processing::CerrarArchivos(modelo);
  return static_cast<int64_t>(asignaciones);
}

int* volatile g_Visto = nullptr;

TEST(SinAsignaciones, TheCounterSeesAnAllocation) {
  test_support::StartCountingAllocations();
  g_Visto = new int(5);
  const uint64_t asignaciones = test_support::StopCountingAllocations();
  delete g_Visto;
  EXPECT_EQ(asignaciones, 1u);
}

TEST(SinAsignaciones, RotorKitExample) {
  Modelo modelo = processing::ConstruirModelo(*Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(banco::RotorKit()),
                                              processing::Destino::EnVivo);
  EXPECT_EQ(AsignacionesAlProcesar(modelo, {true, true, false, false}, 3.0), 0);
  // The tracking filters published (the signal really went through them).
  for (const auto& trk : modelo.Trk) EXPECT_NE(trk.Rpm, 0.0f);
}

TEST(SinAsignaciones, RotorKitExampleWithGapsTreatedRepairAndExactTracking) {
  auto esy = Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(banco::RotorKit());
  esy->TratarHuecos(true);
  esy->Triggers()[0]->ToleranciaDeReparacion(30);
  for (const auto& v : esy->Variables()) v->SeguimientoExacto(true);
  Modelo modelo = processing::ConstruirModelo(*esy, processing::Destino::EnVivo);
  EXPECT_EQ(AsignacionesAlProcesar(modelo, {true, true, false, false}, 3.0, true), 0);
  for (const auto& trk : modelo.Trk) EXPECT_NE(trk.Rpm, 0.0f);
}

// In blocks on a pool of four: the pool's hand-outs, the stages' arrays and the
// captures read per frame allocate nothing either.
TEST(SinAsignaciones, RotorKitExampleInBlocksOnAPool) {
  auto esy = Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(banco::RotorKit());
  esy->TratarHuecos(true);
  esy->Triggers()[0]->ToleranciaDeReparacion(30);
  for (const auto& v : esy->Variables()) v->SeguimientoExacto(true);
  Modelo modelo = processing::ConstruirModelo(*esy, processing::Destino::EnVivo);
  EXPECT_EQ(AsignacionesAlProcesar(modelo, {true, true, false, false}, 3.0, true, 4), 0);
  for (const auto& trk : modelo.Trk) EXPECT_NE(trk.Rpm, 0.0f);
}

TEST(SinAsignaciones, LargestTestInBlocksOnAPool) {
  for (const bool sinCapturas : {false, true}) {
    SCOPED_TRACE(sinCapturas ? "offline blocks, pipelined" : "blocks with captures");
    Modelo modelo = processing::ConstruirModelo(*ensayo_mayor::Construir(), processing::Destino::EnVivo);
    EXPECT_EQ(AsignacionesAlProcesar(modelo, ensayo_mayor::Sondas(), 3.0, false, 4, sinCapturas), 0);
    for (const auto& trk : modelo.Trk) EXPECT_NE(trk.Rpm, 0.0f);
  }
}

TEST(SinAsignaciones, LargestTest) {
  Modelo modelo = processing::ConstruirModelo(*ensayo_mayor::Construir(), processing::Destino::EnVivo);
  ASSERT_EQ(modelo.Pnt.size(), 16u);
  ASSERT_EQ(modelo.Trg.size(), 4u);
  ASSERT_EQ(modelo.Fdo.size(), 16u);
  ASSERT_EQ(modelo.Var.size(), 32u);
  ASSERT_EQ(modelo.Trk.size(), 8u);
  EXPECT_EQ(AsignacionesAlProcesar(modelo, ensayo_mayor::Sondas(), 3.0), 0);
  for (const auto& trk : modelo.Trk) EXPECT_NE(trk.Rpm, 0.0f);
}

}  // namespace

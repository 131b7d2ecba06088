// Triggered captures: each trigger kind and the capture geometry, as one table run
// through one runner that feeds a request frame by frame like the processing loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "banco.h"
#include "processing/p_pedido_fdo.h"

namespace {

using processing::PPedidoFdo;

struct Captura {
  int32_t estado;
  std::vector<float> fdo1, fdo2, trg;  // what the facade returns
  float xmin;
  std::vector<int64_t> frameDeMuestra;  // acquisition frame of each stored sample
  std::vector<int64_t> framesDeFlanco;  // acquisition frames with an edge
  int64_t primerFrame;                  // frame of the capture's first sample
};

struct CasoDeCaptura {
  std::string nombre;
  int32_t tipo, len, preTrgLen, ciclos, flanco;
  float nivelTrg, nivelArm;
  int32_t factor;  // acquisition frames per waveform sample
  std::function<double(int64_t)> senal;    // waveform sample n [units]
  std::function<bool(int64_t)> flancoEn;   // edge at acquisition frame f
  bool sinFdo;     // capture the trigger's analog signal instead
  std::function<void(const Captura&)> comprobar;
};

Captura Capturar(const CasoDeCaptura& caso) {
  processing::PFdo fdo, fdo2;
  fdo.Fs = 24000.0f / static_cast<float>(caso.factor);
  processing::PTrigger trg;
  trg.Fs = 24000;
  auto pedido = std::make_unique<PPedidoFdo>();
  pedido->Config(24000);
  pedido->FdoConfig(caso.sinFdo ? nullptr : &fdo, caso.sinFdo ? nullptr : &fdo2, &trg);
  EXPECT_TRUE(pedido->Iniciar(caso.tipo, caso.len, caso.preTrgLen, caso.ciclos, &fdo, caso.nivelTrg,
                              caso.nivelArm, caso.flanco));
  Captura c{};
  int64_t n = 0;
  for (int64_t f = 0; f < 400000 && pedido->Estado() != PPedidoFdo::Listo; ++f) {
    trg.TrgRetardado = caso.flancoEn(f) ? 1 : 0;
    if (trg.TrgRetardado != 0) c.framesDeFlanco.push_back(f);
    trg.SenalRetardada = static_cast<float>(1000 * f);  // [mV]
    fdo.NuevaMuestra = fdo2.NuevaMuestra = caso.sinFdo || f % caso.factor == 0;
    if (fdo.NuevaMuestra) {
      fdo.Valor = caso.senal(n);
      fdo2.Valor = -fdo.Valor;
      ++n;
      c.frameDeMuestra.push_back(f);
    }
    pedido->Procesar();
  }
  c.estado = pedido->Estado();
  c.fdo1 = pedido->MuestrasFdo1();
  c.fdo2 = pedido->MuestrasFdo2();
  c.trg = pedido->MuestrasTrg();
  c.xmin = pedido->Xmin();
  // Stored sample i has the ring index i + 1; the capture starts at IdxInicio.
  c.primerFrame = c.frameDeMuestra.at(static_cast<uint16_t>(pedido->IdxInicio - 1));
  return c;
}

// Waveform sample n of a sine of amplitude 1 and 100 samples per period.
double Seno(int64_t n) { return std::sin(2 * banco::kPi * static_cast<double>(n) / 100 + 0.3); }

TEST(PPedidoFdo, CapturesEveryTriggerKind) {
  constexpr int32_t kNinguno = PPedidoFdo::kInmediato, kNivel = PPedidoFdo::kNivel,
                    kExterno = PPedidoFdo::kExterno, kCiclos = PPedidoFdo::kCiclos;
  const auto sinFlancos = [](int64_t) { return false; };
  const auto cadaMil = [](int64_t f) { return f % 1000 == 737; };
  const auto indice = [](int64_t n) { return static_cast<double>(n + 1); };  // sample n holds n + 1
  const CasoDeCaptura casos[] = {
      {"immediate, Len 1000, PreTrgLen 99", kNinguno, 1000, 99, 0, 1, 0, 0, 1, indice, sinFlancos, false,
       [](const Captura& c) {
         ASSERT_EQ(c.fdo1.size(), 1003u);  // Len + 3
         EXPECT_EQ(c.fdo1.front(), 1.0f);  // from the first stored sample
         EXPECT_EQ(c.fdo1[100], 101.0f);   // fired on the 101st, with 100 before it
         EXPECT_EQ(c.fdo1.back(), 1003.0f);
         EXPECT_EQ(c.frameDeMuestra.size(), 1004u);  // Listo on the 1004th
         EXPECT_EQ(c.fdo2[100], -101.0f);
         EXPECT_FLOAT_EQ(c.xmin, -2.0f / 24000);  // no edge: −(TicksPorMuestra + 1) ticks
       }},
      {"level rising", kNivel, 200, 20, 0, PPedidoFdo::kAscendente, 0.5f, 0.2f, 1, Seno, sinFlancos, false,
       [](const Captura& c) {
         ASSERT_EQ(c.fdo1.size(), 203u);
         EXPECT_GE(c.fdo1[21], 0.5f);
         EXPECT_LT(c.fdo1[20], 0.5f);
         EXPECT_LE(*std::min_element(c.fdo1.begin(), c.fdo1.begin() + 21), 0.2f);  // armed first
       }},
      {"level falling", kNivel, 200, 20, 0, PPedidoFdo::kDescendente, 0.5f, 0.2f, 1, Seno, sinFlancos, false,
       [](const Captura& c) {
         EXPECT_LE(c.fdo1[21], -0.5f);
         EXPECT_GT(c.fdo1[20], -0.5f);
       }},
      {"level both", kNivel, 200, 20, 0, 3, 0.5f, 0.2f, 1, Seno, sinFlancos, false,
       [](const Captura& c) {
         EXPECT_GE(std::fabs(c.fdo1[21]), 0.5f);
         EXPECT_LT(std::fabs(c.fdo1[20]), 0.5f);
       }},
      {"external edges, waveform at 3000 of 24000", kExterno, 4000, 500, 0, 1, 0, 0, 8, indice, cadaMil, false,
       [](const Captura& c) {
         // Each edge's time from the first sample is that of its frame: every mark
         // lies 1 to 8 ticks after its edge, and the time puts the edge back in place.
         std::vector<float> esperado;
         for (int64_t f : c.framesDeFlanco) {
           // Marked on the first stored sample at or after it: inside the capture's span.
           if (f > c.primerFrame - 8 && f <= c.primerFrame + 8 * 4002) {
             esperado.push_back(static_cast<float>(f - c.primerFrame) / 24000.0f);
           }
         }
         ASSERT_GE(esperado.size(), 30u);
         ASSERT_EQ(c.trg.size(), esperado.size());
         for (size_t i = 0; i < esperado.size(); ++i) EXPECT_FLOAT_EQ(c.trg[i], esperado[i]);
         // (mark − 8 − 1) ticks, with the triggering sample's mark between 1 and 8.
         EXPECT_GE(c.xmin * 24000, -8.01f);
         EXPECT_LE(c.xmin * 24000, -0.99f);
       }},
      {"two revolutions", kCiclos, 0, 0, 2, 1, 0, 0, 1, indice, [](int64_t f) { return f % 100 == 40; }, false,
       [](const Captura& c) {
         // From the sample before the triggering edge to the sample after the second
         // edge that follows it.
         ASSERT_EQ(c.fdo1.size(), 203u);
         ASSERT_EQ(c.trg.size(), 3u);
         EXPECT_FLOAT_EQ(c.trg[0], 1.0f / 24000);
         EXPECT_FLOAT_EQ(c.trg[2], 201.0f / 24000);
       }},
      {"trigger only, in volts", kNinguno, 50, 9, 0, 1, 0, 0, 1, indice, sinFlancos, true,
       [](const Captura& c) {
         ASSERT_EQ(c.fdo1.size(), 53u);
         for (size_t k = 0; k < c.fdo1.size(); ++k) {
           EXPECT_FLOAT_EQ(c.fdo1[k], static_cast<float>(c.primerFrame + static_cast<int64_t>(k)));
         }
       }},
  };
  for (const CasoDeCaptura& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const Captura c = Capturar(caso);
    ASSERT_EQ(c.estado, PPedidoFdo::Listo);
    caso.comprobar(c);
  }
}

TEST(PPedidoFdo, StopWhileArmedStopsWriting) {
  processing::PFdo fdo;
  processing::PTrigger trg;
  auto pedido = std::make_unique<PPedidoFdo>();
  pedido->Config(24000);
  pedido->FdoConfig(&fdo, nullptr, &trg);
  ASSERT_TRUE(pedido->Iniciar(PPedidoFdo::kExterno, 100, 10, 0, nullptr, 0, 0, 1));
  fdo.NuevaMuestra = true;
  for (int i = 0; i < 50; ++i) pedido->Procesar();  // no edge: armed, waiting
  ASSERT_EQ(pedido->Estado(), PPedidoFdo::Armado);
  pedido->Detener();
  EXPECT_EQ(pedido->Estado(), PPedidoFdo::Inactivo);
  const uint16_t idx = pedido->IdxEscritura;
  trg.TrgRetardado = 1;
  for (int i = 0; i < 50; ++i) pedido->Procesar();
  EXPECT_EQ(pedido->IdxEscritura, idx);
  EXPECT_EQ(pedido->Estado(), PPedidoFdo::Inactivo);
}

TEST(PPedidoFdo, RefusesWhatDoesNotFitTheRings) {
  processing::PFdo fdo;
  auto pedido = std::make_unique<PPedidoFdo>();
  pedido->Config(24000);
  pedido->FdoConfig(&fdo, nullptr, nullptr);
  struct Caso {
    int32_t tipo, len, preTrgLen;
    const processing::PFdo* fdoTrg;
    bool aceptado;
  };
  const Caso casos[] = {
      {PPedidoFdo::kInmediato, 65532, 65533, nullptr, true},   // the largest that fits
      {PPedidoFdo::kInmediato, 65533, 0, nullptr, false},      // Len + 3 > 65535
      {PPedidoFdo::kInmediato, 100, 102, nullptr, false},      // PreTrgLen > Len + 1
      {PPedidoFdo::kInmediato, -1, 0, nullptr, false},
      {PPedidoFdo::kInmediato, 100, -1, nullptr, false},
      {PPedidoFdo::kCiclos, -1, 900000, nullptr, true},        // fixed span, lengths unused
      {PPedidoFdo::kNivel, 100, 10, nullptr, false},           // no level source
      {PPedidoFdo::kNivel, 100, 10, &fdo, true},
      {7, 100, 10, nullptr, false},                            // no such kind
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE("kind " + std::to_string(c.tipo) + ", Len " + std::to_string(c.len) + ", PreTrgLen " +
                 std::to_string(c.preTrgLen));
    pedido->Iniciar(PPedidoFdo::kInmediato, 10, 0, 0, nullptr, 0, 0, 1);  // running before
    EXPECT_EQ(pedido->Iniciar(c.tipo, c.len, c.preTrgLen, 0, c.fdoTrg, 0.5f, 0.2f, 1), c.aceptado);
    EXPECT_EQ(pedido->Estado(), c.aceptado ? PPedidoFdo::Cargando : PPedidoFdo::Inactivo);
  }
}

TEST(PPedidoFdo, ANewTestStopsTheRequestAndUnbindsItsWaveforms) {
  processing::PFdo fdo;
  processing::PTrigger trg;
  auto pedido = std::make_unique<PPedidoFdo>();
  pedido->FdoConfig(&fdo, &fdo, &trg);
  ASSERT_TRUE(pedido->Iniciar(PPedidoFdo::kInmediato, 10, 0, 0, nullptr, 0, 0, 1));
  pedido->Config(12000);
  EXPECT_EQ(pedido->Estado(), PPedidoFdo::Inactivo);
  EXPECT_EQ(pedido->Fdo1, nullptr);
  EXPECT_EQ(pedido->Fdo2, nullptr);
  EXPECT_EQ(pedido->Trg, nullptr);
  EXPECT_EQ(pedido->TicksPorMuestraEntrada, 2);
  // Restarted without binding anew, it captures nothing from the objects of the old test.
  ASSERT_TRUE(pedido->Iniciar(PPedidoFdo::kInmediato, 10, 0, 0, nullptr, 0, 0, 1));
  for (int i = 0; i < 20; ++i) pedido->Procesar();
  EXPECT_EQ(pedido->Estado(), PPedidoFdo::Listo);
}

TEST(PPedidoFdo, BeforeTheFirstCaptureReturnsTwentyFourThousandEntries) {
  auto pedido = std::make_unique<PPedidoFdo>();
  EXPECT_EQ(pedido->MuestrasFdo1().size(), 24000u);
  EXPECT_EQ(pedido->Estado(), PPedidoFdo::Inactivo);
}

}  // namespace

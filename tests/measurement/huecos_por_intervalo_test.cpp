// The gap status of derived intervals from a gap record gives what the live model said
// of each interval, at either update interval and rate.
#include <gtest/gtest.h>

#include "banco.h"
#include "processing/huecos_por_intervalo.h"

namespace {

using namespace banco;

struct Caso {
  float fs;
  int32_t tactMs;
};

TEST(HuecosPorIntervalo, TheRecordGivesEachIntervalTheModelsGapStatus) {
  for (const Caso c : {Caso{24000, 1000}, Caso{24000, 100}, Caso{6000, 250}}) {
    SCOPED_TRACE(std::to_string(c.fs) + " S/s, " + std::to_string(c.tactMs) + " ms");
    auto esy = NuevoEnsayo(c.fs, c.tactMs, c.tactMs);
    auto p = NuevoPunto(1);
    esy->Puntos({p});
    esy->FormasDeOnda({NuevaFdo(p, c.fs / 8)});
    esy->Variables({NuevaVariable(E::TipoDeVariable::Rms)});
    esy->Variables()[0]->Fdo(esy->FormasDeOnda()[0]);
    Modelo modelo = processing::ConstruirModelo(*esy, processing::Destino::EnVivo);
    const auto porIntervalo = static_cast<int64_t>(c.fs) * c.tactMs / 1000;
    // Gaps at an interval's start, at its end (their results reach the next ones),
    // across a boundary, and one longer than an interval.
    const std::vector<processing::HuecosPorIntervalo::Hueco> huecos = {
        {3 * porIntervalo, 51},
        {6 * porIntervalo - 60, 51},
        {10 * porIntervalo - 20, 40},
        {15 * porIntervalo + 7, porIntervalo + 300},
    };
    std::vector<bool> vivo;
    Trama trama(modelo);
    size_t h = 0;
    for (int64_t f = 0; f < 22 * porIntervalo; ++f) {
      while (h < huecos.size() && f >= huecos[h].Frame + huecos[h].Frames) ++h;
      const bool enHueco = h < huecos.size() && f >= huecos[h].Frame;
      trama.Procesar({}, {enHueco ? 0.0 : 1.0}, static_cast<uint64_t>(f), enHueco);
      if ((f + 1) % porIntervalo == 0) {
        processing::CalcularVariables(modelo);
        vivo.push_back(modelo.Hueco.Load());
      }
    }
    const processing::HuecosPorIntervalo registro(c.fs, c.tactMs, 0, huecos);
    int marcados = 0;
    for (size_t k = 0; k < vivo.size(); ++k) {
      EXPECT_EQ(registro.EnIntervalo(static_cast<int64_t>(k)), vivo[k]) << "interval " << k;
      marcados += vivo[k] ? 1 : 0;
    }
    EXPECT_GE(marcados, 5);
    EXPECT_LT(marcados, 15);
  }
}

}  // namespace

// Waveforms run in lanes: a group must leave every waveform exactly as its own scalar
// block run does, to the bit, over blocks of awkward sizes, in every Modo.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "processing/grupo_de_fdo.h"
#include "processing/p_fdo.h"

namespace {

using processing::BorradorDeFdo;
using processing::PFdo;

struct Banda {
  int32_t Modo;
  int Factor;  // acquisition rate / waveform rate
  float Fmin, Fmax, DemFmin, DemFmax;
};

void Configurar(PFdo& fdo, const Banda& b) {
  fdo.Modo = b.Modo;
  fdo.Fs = 24000.0f / static_cast<float>(b.Factor);
  fdo.Fmin = b.Fmin;
  fdo.Fmax = b.Fmax;
  fdo.DemFmin = b.DemFmin;
  fdo.DemFmax = b.DemFmax;
  fdo.Init(24000);
}

// A modulated carrier with noise, different per lane: wide enough in amplitude that any
// other order of the additions changes the last bits.
std::vector<double> Senal(int32_t frames, unsigned semilla) {
  std::mt19937 gen(semilla);
  std::uniform_real_distribution<double> ruido(-1.0, 1.0);
  std::vector<double> x(static_cast<size_t>(frames));
  for (int32_t f = 0; f < frames; ++f) {
    const double t = f / 24000.0;
    x[static_cast<size_t>(f)] = 300.0 * std::sin(2 * std::numbers::pi * 2900.0 * t) *
                                    (1.0 + 0.7 * std::sin(2 * std::numbers::pi * 37.0 * t)) +
                                ruido(gen) * 1e-3;
  }
  return x;
}

bool Iguales(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(GrupoDeFdo, EveryLaneIsBitIdenticalToItsScalarChain) {
  constexpr int32_t P = PFdo::kPasaBanda, I1 = PFdo::kUnaIntegracion, I2 = PFdo::kDosIntegraciones,
                    E = PFdo::kEnvolvente;
  // Every Modo and lane count, with idle lanes (3 of 4), pass-through sections, envelope
  // waveforms of different rates in one group, and decimators that yield different
  // counts in a block (factors 4 and 8: the sections then run one waveform at a time).
  const std::vector<std::vector<Banda>> grupos = {
      {{E, 1, 500, 10000, 0, 1e9f}, {E, 4, 2000, 6000, 20, 1500}},
      {{E, 8, 1000, 5000, 10, 1000}, {E, 2, 3000, 9000, 50, 3000}, {E, 1, 0, 1e9f, 0, 1e9f}},
      {{E, 16, 800, 4000, 5, 500}, {E, 16, 1200, 7000, 5, 500}, {E, 64, 2500, 8000, 2, 150}, {E, 4, 400, 11000, 30, 2500}},
      {{P, 1, 5, 10000, 0, 0}, {P, 1, 200, 3000, 0, 0}, {P, 1, 0, 1e9f, 0, 0}},
      {{P, 8, 10, 1000, 0, 0}, {P, 8, 2, 1200, 0, 0}},
      {{I1, 2, 10, 5000, 0, 0}, {I1, 2, 3, 4000, 0, 0}, {I1, 2, 0, 1e9f, 0, 0}, {I1, 2, 20, 9000, 0, 0}},
      {{I1, 4, 10, 2000, 0, 0}, {I1, 8, 10, 1000, 0, 0}},
      {{I2, 1, 10, 5000, 0, 0}, {I2, 1, 5, 8000, 0, 0}},
      {{I2, 16, 2, 500, 0, 0}, {I2, 16, 4, 600, 0, 0}, {I2, 16, 1, 700, 0, 0}},
  };
  const std::vector<int32_t> bloques = {0, 1, 7, 4096, 333, processing::kMaxBloque, 2, 5000};
  int32_t frames = 0;
  for (const int32_t n : bloques) frames += n;

  auto b = std::make_unique<BorradorDeFdo>();
  for (const auto& bandas : grupos) {
    const auto cant = static_cast<int32_t>(bandas.size());
    std::vector<PFdo> solos(bandas.size()), carriles(bandas.size());
    // Per lane, every block's new samples and their frames, the unused room left as filled.
    std::vector<std::vector<double>> x, valorSolo, valorCarril;
    std::vector<std::vector<int32_t>> posicionSolo, posicionCarril, cantSolo, cantCarril;
    for (size_t l = 0; l < bandas.size(); ++l) {
      Configurar(solos[l], bandas[l]);
      Configurar(carriles[l], bandas[l]);
      x.push_back(Senal(frames, static_cast<unsigned>(l + 1)));
      valorSolo.emplace_back(static_cast<size_t>(frames), -1.0);
      valorCarril.emplace_back(static_cast<size_t>(frames), -1.0);
      posicionSolo.emplace_back(static_cast<size_t>(frames), -1);
      posicionCarril.emplace_back(static_cast<size_t>(frames), -1);
      cantSolo.emplace_back();
      cantCarril.emplace_back(bloques.size(), -1);
    }
    int32_t f = 0;
    for (size_t bloque = 0; bloque < bloques.size(); ++bloque) {
      const int32_t n = bloques[bloque];
      PFdo* fdo[processing::kMaxCarriles];
      const double* entrada[processing::kMaxCarriles];
      double* valor[processing::kMaxCarriles];
      int32_t* posicion[processing::kMaxCarriles];
      const auto k = static_cast<size_t>(f);
      for (size_t l = 0; l < bandas.size(); ++l) {
        cantSolo[l].push_back(
            solos[l].ProcesarBloque(x[l].data() + k, n, valorSolo[l].data() + k, posicionSolo[l].data() + k, *b));
        fdo[l] = &carriles[l];
        entrada[l] = x[l].data() + k;
        valor[l] = valorCarril[l].data() + k;
        posicion[l] = posicionCarril[l].data() + k;
      }
      int32_t cantidades[processing::kMaxCarriles];
      processing::ProcesarGrupoDeFdo(fdo, entrada, cant, n, valor, posicion, cantidades, *b);
      for (size_t l = 0; l < bandas.size(); ++l) cantCarril[l][bloque] = cantidades[l];
      f += n;
    }
    for (size_t l = 0; l < bandas.size(); ++l) {
      SCOPED_TRACE(testing::Message() << "Modo " << bandas[0].Modo << ", " << cant << " lanes, lane " << l);
      EXPECT_TRUE(Iguales(valorCarril[l], valorSolo[l]));
      EXPECT_EQ(posicionCarril[l], posicionSolo[l]);
      EXPECT_EQ(cantCarril[l], cantSolo[l]);
      // The memory carried to the next block, and the last outputs.
      EXPECT_EQ(std::bit_cast<uint64_t>(carriles[l].Demodulador.Envolvente),
                std::bit_cast<uint64_t>(solos[l].Demodulador.Envolvente));
      for (const auto seccion : {&PFdo::PasaAlto1, &PFdo::PasaBajo1, &PFdo::PasaAlto2, &PFdo::PasaAlto3, &PFdo::PasaBajo2}) {
        const processing::FiltroO2& c = carriles[l].*seccion;
        const processing::FiltroO2& s = solos[l].*seccion;
        EXPECT_TRUE(Iguales({c.Y, c.Y1, c.Y2, c.X1, c.X2}, {s.Y, s.Y1, s.Y2, s.X1, s.X2}));
      }
      EXPECT_TRUE(Iguales({carriles[l].Integrador1.Y, carriles[l].Integrador2.Y}, {solos[l].Integrador1.Y, solos[l].Integrador2.Y}));
      EXPECT_EQ(carriles[l].NuevaMuestra, solos[l].NuevaMuestra);
      EXPECT_EQ(std::bit_cast<uint64_t>(carriles[l].Valor), std::bit_cast<uint64_t>(solos[l].Valor));
    }
  }
}

}  // namespace

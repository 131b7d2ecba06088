// Decimation: one Dec2 stage and the Decimador cascade, measured by feeding settled tones
// through the real objects (see medicion::Ganancia), and the factor rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "medicion.h"
#include "processing/dec2.h"
#include "processing/decimador.h"

namespace {

using medicion::Db;
using processing::Dec2;
using processing::Decimador;

constexpr double kGananciaDc = 0.999095571920491;

double GananciaEtapa(double f) {
  // 31 taps settle within 31 inputs; every output after that is exact.
  return std::abs(medicion::Ganancia(Dec2{}, f, 64, 100));
}

TEST(Dec2, ConstantInputSettlesAtTheDcGain) {
  Dec2 etapa;
  double salida = 0;
  for (int n = 0; n < 100; ++n) {
    if (etapa.Procesar(1.0)) salida = etapa.Salida();
  }
  EXPECT_NEAR(salida, kGananciaDc, 1e-15);
}

TEST(Dec2, FirstInputYieldsThenEverySecond) {
  Dec2 etapa;
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(etapa.Procesar(1.0), n % 2 == 0) << "input " << n;
  }
}

TEST(Dec2, PassbandRippleWithin0_0079dBUpToATenth) {
  double peor = 0;
  for (int i = 0; i <= 200; ++i) {
    const double f = 0.1 * i / 200;
    const double db = Db(GananciaEtapa(f));
    peor = std::max(peor, std::fabs(db));
    EXPECT_LE(std::fabs(db), 0.0079) << "at " << f << " of the input rate";
  }
  std::printf("Dec2 passband: largest deviation %.6f dB (0..0.1)\n", peor);
}

TEST(Dec2, StopbandAtLeast96dBFromAQuarterToAHalf) {
  // The margin is about 0.05 dB at the worst lobe (near 0.2543), so the sweep is fine:
  // steps of 1/40000 of the input rate, ends included.
  double peor = 1e9, donde = 0;
  for (int i = 0; i <= 10000; ++i) {
    const double f = 0.25 + 0.25 * i / 10000;
    const double atenuacion = -Db(GananciaEtapa(f));
    if (atenuacion < peor) peor = atenuacion, donde = f;
    EXPECT_GE(atenuacion, 96.0) << "at " << f << " of the input rate";
  }
  std::printf("Dec2 stopband: least attenuation %.4f dB at %.5f of the input rate\n", peor, donde);
}

TEST(Dec2, ThreeDbPointNear0_1486) {
  EXPECT_NEAR(Db(GananciaEtapa(0.1486) / kGananciaDc), -3.0, 0.01);
}

// The cascade at factor fd, at r [fraction of the output rate].
double GananciaCascada(int fd, double r) {
  Decimador d;
  d.Config(24000.0f, 24000.0f / static_cast<float>(fd));
  // The cascade's impulse response spans 30·(fd − 1) + 1 inputs.
  return std::abs(medicion::Ganancia(d, r / fd, 32 * fd, 24));
}

TEST(Decimador, CascadeIsFlatAndHasItsCornerAt0_297ForEveryFactor) {
  for (int etapas = 1; etapas <= 8; ++etapas) {
    const int fd = 1 << etapas;
    const double dc = GananciaCascada(fd, 0.0);
    EXPECT_NEAR(dc, std::pow(kGananciaDc, etapas), 1e-13) << "factor " << fd;

    double maximo = -1e9, minimo = 1e9;
    for (int i = 0; i <= 40; ++i) {
      const double db = Db(GananciaCascada(fd, 0.2 * i / 40));
      maximo = std::max(maximo, db);
      minimo = std::min(minimo, db);
    }
    EXPECT_LE(maximo - minimo, 0.045) << "factor " << fd << ": ripple 0..0.2 of the output rate";

    // The gain falls monotonically through the transition band: bisect for −3 dB.
    double bajo = 0.25, alto = 0.35;
    while (alto - bajo > 1e-5) {
      const double medio = (bajo + alto) / 2;
      (Db(GananciaCascada(fd, medio) / dc) > -3.0 ? bajo : alto) = medio;
    }
    EXPECT_NEAR(bajo, 0.297, 0.005) << "factor " << fd << ": -3 dB point";
    const double a04 = -Db(GananciaCascada(fd, 0.4) / dc);
    EXPECT_NEAR(a04, 20.8, 0.1) << "factor " << fd << ": attenuation at 0.4 of the output rate";
    std::printf("factor %3d: ripple %.4f dB p-p (0..0.2), -3 dB at %.5f, %.3f dB down at 0.4\n",
                fd, maximo - minimo, bajo, a04);
  }
}

struct Factor {
  float Fin, Fout;
  int32_t Fd;
  bool Produce;
};

TEST(Decimador, FactorIsTheTruncatedRatioAndOnlyPowersOfTwoYield) {
  const Factor casos[] = {
      {24000, 24000, 1, true},  {24000, 3000, 8, true},    {24000, 9000, 2, true},
      {24000, 5000, 4, true},   {24000, 7000, 3, false},   {24000, 93.75f, 256, true},
      {8000, 125, 64, true},    {24000, 46.875f, 512, false}, {24000, 2400, 10, false},
      {24000, 48000, 0, false}, {24000, 0, INT32_MAX, false},
  };
  for (const Factor& c : casos) {
    Decimador d;
    d.Config(c.Fin, c.Fout);
    EXPECT_EQ(d.GetFd(), c.Fd) << c.Fin << " -> " << c.Fout;
    // When it yields: on the first input, then once per Fd inputs.
    for (int n = 0; n < 4096; ++n) {
      const bool listo = d.Procesar(1.0);
      const bool esperado = c.Produce && n % c.Fd == 0;
      if (listo != esperado) {
        ADD_FAILURE() << c.Fin << " -> " << c.Fout << ": input " << n << " yielded " << listo;
        break;
      }
    }
    if (!c.Produce) {
      EXPECT_EQ(d.Salida(), 0.0) << c.Fin << " -> " << c.Fout;
    }
  }
}

}  // namespace

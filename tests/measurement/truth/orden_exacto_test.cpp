// Exact order tracking against the truth of the simulated rotor rig, beside today's
// tracker on the same runs: steady speeds from 600 to 6000 rpm in steps of 50, and a
// run-up of 500 rpm/s. The figures of both go to the test's properties and its output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "banco_rotor.h"

namespace {

using namespace banco_rotor;

// 1X, 2X and 3X of each waveform, by today's tracker and exactly, in that order.
std::vector<Seguido> Seguidos() {
  std::vector<Seguido> s;
  for (int fdo = 0; fdo < 3; ++fdo) {
    for (int32_t orden = 1; orden <= 3; ++orden) {
      for (bool exacto : {false, true}) s.push_back({fdo, orden, exacto});
    }
  }
  return s;
}

// Appended, not "W" + ...: g++ 12 at -O3 flags that prepend with a false -Wrestrict.
std::string Nombre(const Seguido& s) {
  std::string nombre("W");
  nombre += std::to_string(s.fdo) + " " + std::to_string(s.orden) + "X " + (s.exacto ? "exact" : "today");
  return nombre;
}

// The worst error of each tracked order over a set of results, and where it was.
struct Peor {
  double amplitud = 0, fase = 0;  // [fraction], [degrees]
  double rpmAmplitud = 0, rpmFase = 0;
};

class Peores {
 public:
  explicit Peores(size_t n) : peores_(n) {}

  // Takes the current result of every tracked order; false when one has none.
  bool Tomar(Banco& banco, const std::vector<Seguido>& seguidos, double rpm) {
    for (size_t i = 0; i < seguidos.size(); ++i) {
      const Vector verdad = banco.Verdad(i, seguidos[i]);
      if (std::isnan(verdad.amplitud)) return false;
      const Error e = ErrorDe(banco.Resultado(i), verdad);
      Peor& p = peores_[i];
      if (std::fabs(e.amplitud) > p.amplitud) {
        p.amplitud = std::fabs(e.amplitud);
        p.rpmAmplitud = rpm;
      }
      if (std::fabs(e.fase) > p.fase) {
        p.fase = std::fabs(e.fase);
        p.rpmFase = rpm;
      }
    }
    return true;
  }

  const Peor& operator[](size_t i) const { return peores_[i]; }

  void Informar(const std::vector<Seguido>& seguidos, const std::string& que) const {
    for (size_t i = 0; i < seguidos.size(); ++i) {
      const Peor& p = peores_[i];
      std::printf("%s %-12s worst amplitude %7.4f %% (%4.0f rpm)  phase %6.3f deg (%4.0f rpm)\n", que.c_str(),
                  Nombre(seguidos[i]).c_str(), 100 * p.amplitud, p.rpmAmplitud, p.fase, p.rpmFase);
      testing::Test::RecordProperty(que + " " + Nombre(seguidos[i]),
                                    std::to_string(100 * p.amplitud) + " %, " + std::to_string(p.fase) + " deg");
    }
  }

 private:
  std::vector<Peor> peores_;
};

// Every speed from 600 to 6000 rpm in steps of 50, each run from rest: two seconds to
// settle, then the results of three update intervals.
Peores Barrido(bool conRuido, const std::vector<Seguido>& seguidos, int32_t ciclos = kCiclos,
               double desde = 600, double hasta = 6000) {
  const auto esy = Descripcion(seguidos, ciclos);
  Peores peores(seguidos.size());
  for (double rpm = desde; rpm <= hasta; rpm += 50) {
    sim::RotorRig rig = RigConTresX();
    rig.rpm = rpm;
    if (!conRuido) rig.probeNoise = rig.accelNoise = 0;
    Banco banco(rig, *esy);
    banco.Correr(2, {});
    int intervalos = 0;
    banco.Correr(3, [&] { intervalos += peores.Tomar(banco, seguidos, rpm) ? 1 : 0; });
    EXPECT_EQ(intervalos, 3) << rpm << " rpm: an interval without a result";
  }
  return peores;
}

bool Exacto(const Seguido& s) { return s.exacto; }

TEST(OrdenExacto, WithoutNoiseEveryOrderIsWithinATenthOfAPercentAndDegreeAtEverySpeed) {
  const auto seguidos = Seguidos();
  const Peores peores = Barrido(false, seguidos);
  peores.Informar(seguidos, "steady, no noise:");
  for (size_t i = 0; i < seguidos.size(); ++i) {
    SCOPED_TRACE(Nombre(seguidos[i]));
    if (!Exacto(seguidos[i])) continue;
    EXPECT_LT(peores[i].amplitud, 0.001);
    EXPECT_LT(peores[i].fase, 0.1);
  }
  // Today's tracker leaks between the orders where a revolution is not a whole number
  // of samples: well beyond those bounds for every 2X and 3X.
  for (size_t i = 0; i < seguidos.size(); ++i) {
    if (!Exacto(seguidos[i]) && seguidos[i].orden > 1) {
      EXPECT_GT(peores[i].amplitud, 0.01) << Nombre(seguidos[i]);
    }
  }
}

TEST(OrdenExacto, WithTheRigsNoiseOneXIsWithinTheBoundsAndTheHigherOrdersWithinTheirNoise) {
  const auto seguidos = Seguidos();
  const Peores peores = Barrido(true, seguidos);
  peores.Informar(seguidos, "steady, rig's noise:");
  for (size_t i = 0; i < seguidos.size(); ++i) {
    SCOPED_TRACE(Nombre(seguidos[i]));
    if (!Exacto(seguidos[i])) continue;
    // Without noise every order is within 0.03 % (previous test); what the noise of the
    // rig adds to a 4-revolution result grows as the order's share of the signal falls:
    // the 3X (3 to 4 µm beside a 30 µm 1X, 0.05 g beside 0.3 g) reaches 0.25 %.
    const double amplitud = seguidos[i].orden == 1 ? 0.001 : 0.003;
    const double fase = seguidos[i].orden == 1 ? 0.1 : 0.2;
    EXPECT_LT(peores[i].amplitud, amplitud);
    EXPECT_LT(peores[i].fase, fase);
  }
}

// RMS of the amplitude errors of tracked order `s` over every update interval of the
// speeds from 5500 to 6000 rpm.
double ErrorCuadratico(const Seguido& s, int32_t ciclos) {
  const auto esy = Descripcion({s}, ciclos);
  double suma = 0;
  int n = 0;
  for (double rpm = 5500; rpm <= 6000; rpm += 50) {
    sim::RotorRig rig = RigConTresX();
    rig.rpm = rpm;
    Banco banco(rig, *esy);
    banco.Correr(2, {});
    banco.Correr(4, [&] {
      const Error e = ErrorDe(banco.Resultado(0), banco.Verdad(0, s));
      suma += e.amplitud * e.amplitud;
      ++n;
    });
  }
  return std::sqrt(suma / n);
}

TEST(OrdenExacto, WhatRemainsWithNoiseIsNoiseAndShrinksWithTheRevolutionsAveraged) {
  // At the highest speeds (30 samples per revolution of the probes' waveforms) the
  // spread of the 3X over 16 revolutions is about half of that over 4, as that of
  // independent noise is.
  for (int fdo : {0, 1}) {
    const Seguido s{fdo, 3, true};
    const double cuatro = ErrorCuadratico(s, 4), dieciseis = ErrorCuadratico(s, 16);
    std::printf("%s: RMS error %.4f %% over 4 revolutions, %.4f %% over 16\n", Nombre(s).c_str(), 100 * cuatro,
                100 * dieciseis);
    EXPECT_LT(dieciseis, 0.65 * cuatro) << Nombre(s);
    EXPECT_GT(dieciseis, 0.35 * cuatro) << Nombre(s);
  }
}

TEST(OrdenExacto, ARunUpOf500RpmPerSecondIsFollowedWithinHalfAPercentAndDegree) {
  const auto seguidos = Seguidos();
  const auto esy = Descripcion(seguidos);
  sim::RotorRig rig = RigConTresX();
  rig.rpm = 600;
  rig.rampToRpm = 6000;
  rig.rampSeconds = 10.8;
  Banco banco(rig, *esy);
  // Every 0.1 s, the results of revolutions above 1200 rpm.
  Peores peores(seguidos.size());
  int resultados = 0;
  banco.Correr(
      rig.rampSeconds,
      [&] {
        const Vector unoX = banco.Verdad(1, seguidos[1]);
        if (unoX.rpm >= 1200) resultados += peores.Tomar(banco, seguidos, unoX.rpm) ? 1 : 0;
      },
      Entrada{}, 0.1);
  EXPECT_GT(resultados, 80);
  peores.Informar(seguidos, "run-up:");
  for (size_t i = 0; i < seguidos.size(); ++i) {
    SCOPED_TRACE(Nombre(seguidos[i]));
    if (!Exacto(seguidos[i])) continue;
    // The truth takes the chain's response at each revolution's centre as if the speed
    // stood still; the chain's own memory makes the velocity's 1X lag it by 0.8 % at
    // 1250 rpm, 10 Hz above the waveform's 10 Hz band edge, falling as 1/f² (0.5 % at
    // 1470 rpm, 0.2 % at 2000). Its bound starts at 1500 rpm, checked apart below.
    if (seguidos[i].fdo == 2 && seguidos[i].orden == 1) continue;
    EXPECT_LT(peores[i].amplitud, 0.005);
    EXPECT_LT(peores[i].fase, 0.5);
  }
}

TEST(OrdenExacto, ARunUpsVelocityOneXIsWithinHalfAPercentAbove1500Rpm) {
  const std::vector<Seguido> seguidos = {{2, 1, true}};
  const auto esy = Descripcion(seguidos);
  sim::RotorRig rig = RigConTresX();
  rig.rpm = 600;
  rig.rampToRpm = 6000;
  rig.rampSeconds = 10.8;
  Banco banco(rig, *esy);
  Peores peores(1);
  banco.Correr(
      rig.rampSeconds,
      [&] {
        const Vector verdad = banco.Verdad(0, seguidos[0]);
        if (verdad.rpm >= 1500) peores.Tomar(banco, seguidos, verdad.rpm);
      },
      Entrada{}, 0.1);
  EXPECT_LT(peores[0].amplitud, 0.005);
  EXPECT_LT(peores[0].fase, 0.5);
}

TEST(OrdenExacto, NoOneXAppearsOnAChannelThatHasNone) {
  // The accelerometer with its 2X and 3X only, at 2750 rpm: 130.9 samples of the
  // velocity waveform per revolution.
  const std::vector<Seguido> seguidos = {{2, 1, false}, {2, 1, true}, {2, 2, true}};
  const auto esy = Descripcion(seguidos);
  sim::RotorRig rig = RigConTresX();
  rig.rpm = 2750;
  rig.accel[0] = {{2, 0.15, 100}, {3, 0.05, 250}};
  rig.accelNoise = 0;  // the leak, not the noise around 1X
  Banco banco(rig, *esy);
  banco.Correr(2, {});
  double hoy = 0, exacto = 0;
  banco.Correr(3, [&] {
    hoy = std::max(hoy, banco.Resultado(0).amplitud);
    exacto = std::max(exacto, banco.Resultado(1).amplitud);
  });
  const double dosX = banco.Resultado(2).amplitud;
  std::printf("1X of a channel without one: today %.5f mm/s, exact %.7f mm/s, beside a 2X of %.3f mm/s\n", hoy,
              exacto, dosX);
  EXPECT_LT(exacto, 1e-5 * dosX);
  EXPECT_GT(hoy, 3e-4 * dosX);
}

}  // namespace

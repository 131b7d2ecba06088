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

// The noise floor of a tracked result: the Cramér–Rao bound of a sinusoid of amplitude A
// in white noise of standard deviation σ, from the N acquisition samples of the
// revolutions it averages. No unbiased estimator from those samples does better than
// std(Â)/A = std(φ̂) = √(2/N)·σ/A [fraction, radians]. The waveform's chain passes the
// order and the noise around it alike and only takes noise away outside the band, so
// the floor is that of the rig's own samples. It is the standard deviation of both the
// relative amplitude error and the phase error [rad].
double Suelo(const sim::RotorRig& rig, const Seguido& s, double rpm, int32_t ciclos) {
  const double sigma = s.fdo == 2 ? rig.accelNoise : rig.probeNoise;
  const double N = ciclos * kFs * 60 / rpm;
  return std::sqrt(2 / N) * sigma / Componente(rig, s.fdo, s.orden).amplitude;
}

// The worst error of each tracked order over a set of results, and where it was; with
// a noise floor, the errors in its units too (z, amplitude and phase apart).
struct Peor {
  double amplitud = 0, fase = 0;  // [fraction], [degrees]
  double rpmAmplitud = 0, rpmFase = 0;
  double zAmplitud = 0, zFase = 0;    // worst |error| / floor
  double z2Amplitud = 0, z2Fase = 0;  // Σ (error / floor)²
  int resultados = 0;

  double RmsZAmplitud() const { return std::sqrt(z2Amplitud / resultados); }
  double RmsZFase() const { return std::sqrt(z2Fase / resultados); }
};

class Peores {
 public:
  explicit Peores(size_t n) : peores_(n) {}

  // Takes the current result of every tracked order; false when one has none. With
  // `ruido`, the rig whose noise the results carry, also in units of their floor.
  bool Tomar(Banco& banco, const std::vector<Seguido>& seguidos, double rpm, const sim::RotorRig* ruido = nullptr,
             int32_t ciclos = kCiclos) {
    for (size_t i = 0; i < seguidos.size(); ++i) {
      const Vector verdad = banco.Verdad(i, seguidos[i]);
      if (std::isnan(verdad.amplitud)) return false;
      Tomar(i, ErrorDe(banco.Resultado(i), verdad), rpm, ruido != nullptr ? Suelo(*ruido, seguidos[i], rpm, ciclos) : 0);
    }
    return true;
  }

  // The current result of every tracked order whose revolutions ran at `desde` rpm or
  // faster (the exact ones lag the correlation by half a second); false when none.
  bool TomarDesde(Banco& banco, const std::vector<Seguido>& seguidos, double desde) {
    bool alguno = false;
    for (size_t i = 0; i < seguidos.size(); ++i) {
      const Vector verdad = banco.Verdad(i, seguidos[i]);
      const double rpm = verdad.rpm / seguidos[i].orden;
      if (std::isnan(verdad.amplitud) || rpm < desde) continue;
      Tomar(i, ErrorDe(banco.Resultado(i), verdad), rpm, 0);
      alguno = true;
    }
    return alguno;
  }

  const Peor& operator[](size_t i) const { return peores_[i]; }

  void Informar(const std::vector<Seguido>& seguidos, const std::string& que) const {
    for (size_t i = 0; i < seguidos.size(); ++i) {
      const Peor& p = peores_[i];
      std::printf("%s %-12s worst amplitude %7.4f %% (%4.0f rpm)  phase %6.3f deg (%4.0f rpm)", que.c_str(),
                  Nombre(seguidos[i]).c_str(), 100 * p.amplitud, p.rpmAmplitud, p.fase, p.rpmFase);
      if (p.resultados > 0) {
        std::printf("  in floors: worst %.2f / %.2f, RMS %.2f / %.2f", p.zAmplitud, p.zFase, p.RmsZAmplitud(),
                    p.RmsZFase());
      }
      std::printf("\n");
      testing::Test::RecordProperty(que + " " + Nombre(seguidos[i]),
                                    std::to_string(100 * p.amplitud) + " %, " + std::to_string(p.fase) + " deg");
    }
  }

 private:
  // One result's error e at `rpm`; suelo: its noise floor, 0 for none.
  void Tomar(size_t i, const Error& e, double rpm, double suelo) {
    Peor& p = peores_[i];
    if (suelo > 0) {
      const double za = e.amplitud / suelo, zf = e.fase * banco::kPi / 180 / suelo;
      p.zAmplitud = std::max(p.zAmplitud, std::fabs(za));
      p.zFase = std::max(p.zFase, std::fabs(zf));
      p.z2Amplitud += za * za;
      p.z2Fase += zf * zf;
      ++p.resultados;
    }
    if (std::fabs(e.amplitud) > p.amplitud) {
      p.amplitud = std::fabs(e.amplitud);
      p.rpmAmplitud = rpm;
    }
    if (std::fabs(e.fase) > p.fase) {
      p.fase = std::fabs(e.fase);
      p.rpmFase = rpm;
    }
  }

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
    banco.Correr(3, [&] {
      intervalos += peores.Tomar(banco, seguidos, rpm, conRuido ? &rig : nullptr, ciclos) ? 1 : 0;
    });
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

TEST(OrdenExacto, WithTheRigsNoiseOneXIsWithinTheBoundsAndEveryOrderAtItsNoiseFloor) {
  const auto seguidos = Seguidos();
  const Peores peores = Barrido(true, seguidos);
  peores.Informar(seguidos, "steady, rig's noise:");
  for (size_t i = 0; i < seguidos.size(); ++i) {
    SCOPED_TRACE(Nombre(seguidos[i]));
    if (!Exacto(seguidos[i])) continue;
    if (seguidos[i].orden == 1) {
      EXPECT_LT(peores[i].amplitud, 0.001);
      EXPECT_LT(peores[i].fase, 0.1);
    }
    // The 2X and 3X (8 and 3 to 4 µm beside a 30 µm 1X, 0.15 and 0.05 g beside 0.3 g)
    // have floors of up to 0.07 % and 0.09 % at 6000 rpm over 4 revolutions: no
    // estimator holds them within 0.1 % there. Over the 327 results of the sweep the
    // worst is within 4 floors, and the spread is that of the floor (an estimator
    // wasting samples, or leaking another order, would show a larger one).
    EXPECT_LT(peores[i].zAmplitud, 4);
    EXPECT_LT(peores[i].zFase, 4);
    EXPECT_LT(peores[i].RmsZAmplitud(), 1.25);
    EXPECT_LT(peores[i].RmsZFase(), 1.25);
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

// Every 0.1 s of a run-up of 500 rpm/s from 600 to 6000 rpm, the worst errors of the
// results of revolutions above 1200 rpm.
Peores RunUp(const sim::RotorRig& rig, const std::vector<Seguido>& seguidos) {
  const auto esy = Descripcion(seguidos);
  Banco banco(rig, *esy);
  Peores peores(seguidos.size());
  int resultados = 0;
  banco.Correr(
      rig.rampSeconds, [&] { resultados += peores.TomarDesde(banco, seguidos, 1200) ? 1 : 0; }, Entrada{}, 0.1);
  EXPECT_GT(resultados, 80);
  return peores;
}

TEST(OrdenExacto, ARunUpOf500RpmPerSecondIsFollowedWithinHalfAPercentAndDegreeAbove1200Rpm) {
  const auto seguidos = Seguidos();
  const Peores peores = RunUp(RigEnRunUp(), seguidos);
  peores.Informar(seguidos, "run-up:");
  for (size_t i = 0; i < seguidos.size(); ++i) {
    SCOPED_TRACE(Nombre(seguidos[i]));
    if (!Exacto(seguidos[i])) continue;
    EXPECT_LT(peores[i].amplitud, 0.005);
    EXPECT_LT(peores[i].fase, 0.5);
  }
}

TEST(OrdenExacto, WithoutNoiseARunUpLeavesNoTraceOfTheChainsMemory) {
  // While the speed rises, the chain's output at an instant is its input over its
  // memory, when the frequency was lower: near the velocity's 10 Hz band edge its 1X
  // comes out 0.8 % above the steady response at 1250 rpm. The exact fit takes that
  // out: what is left is within the bounds of a steady run.
  std::vector<Seguido> seguidos;
  for (int fdo = 0; fdo < 3; ++fdo) {
    for (int32_t orden = 1; orden <= 3; ++orden) seguidos.push_back({fdo, orden, true});
  }
  sim::RotorRig rig = RigEnRunUp();
  rig.probeNoise = rig.accelNoise = 0;
  const Peores peores = RunUp(rig, seguidos);
  peores.Informar(seguidos, "run-up, no noise:");
  for (size_t i = 0; i < seguidos.size(); ++i) {
    SCOPED_TRACE(Nombre(seguidos[i]));
    EXPECT_LT(peores[i].amplitud, 0.001);
    EXPECT_LT(peores[i].fase, 0.1);
  }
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

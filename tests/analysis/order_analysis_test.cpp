// The shaft angle from its marks, the order map and the waterfall of a run-up, and
// orbits, against the simulated machine's truth: its speed profile, and the orders
// it puts on the waveform.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "analysis/angulo_de_eje.h"
#include "analysis/cascada.h"
#include "analysis/mapa_de_ordenes.h"
#include "analysis/orbita.h"
#include "sim/machine/machine_model.h"

namespace analysis {
namespace {

constexpr double kFsAdq = 24000;  // [samples/s] of the marks' edge words
constexpr double kFs = 3000;      // [samples/s] of the waveform
// Order, amplitude and phase lag in degrees: 1X is 40 at 30° and 2X is 12 at 100°. The waterfall
// test needs 1X to stay the larger, since it takes each row's highest bin for the shaft speed.
const sim::OrderComponent k1X{1, 40, 30}, k2X{2, 12, 100};

sim::MachineModel Maquina(sim::SpeedProfile perfil, double ruido = 0.5) {
  std::vector<sim::TachModel> tacos(1);
  tacos[0].present = true;
  return sim::MachineModel(perfil, {sim::ChannelModel{1, 0, {k1X, k2X}, ruido}}, tacos, 3);
}

// The marks as the derived edge-word file gives them: sample instant minus the ticks.
std::vector<double> Marcas(const sim::MachineModel& m, double segundos) {
  std::vector<double> t;
  for (uint64_t i = 0; i < static_cast<uint64_t>(segundos * kFsAdq); ++i) {
    // A zero word means no edge at this sample. Otherwise the word is one more than the ticks the
    // edge came before the sample: 1 is the sample instant itself, 3 is 2/24000 s = 83 µs earlier.
    if (const uint16_t e = m.EdgeWord(0, i, kFsAdq)) t.push_back(static_cast<double>(i) / kFsAdq - (e - 1) / 24000.0);
  }
  return t;
}

std::vector<float> Forma(const sim::MachineModel& m, double segundos) {
  std::vector<float> x(static_cast<size_t>(segundos * kFs));
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(m.ChannelMv(0, i, kFs));
  return x;
}

TEST(AnguloDeEje, FollowsARunUpBetweenItsMarks) {
  const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Ramp, 600, 3000, 20}, 0);
  const AnguloDeEje eje(Marcas(m, 20));
  double peorTiempo = 0, peorRpm = 0;
  for (double t = eje.Inicio(); t < eje.Fin(); t += 0.01) {
    // The shaft angle counts from zero at its first mark, the machine from its own origin. Taking
    // off the machine's count at that mark gives both the same zero, and rounding it to whole
    // revolutions keeps the mark's timing error in the comparison instead of cancelling it.
    const double vueltas = m.RevolutionsAt(t) - std::round(m.RevolutionsAt(eje.Inicio()));
    peorTiempo = std::max(peorTiempo, std::fabs(eje.Tiempo(vueltas) - t));
    peorRpm = std::max(peorRpm, std::fabs(eje.Rpm(t) - m.RpmAt(t)) / m.RpmAt(t));
    EXPECT_NEAR(eje.VueltasEn(eje.Tiempo(vueltas)), vueltas, 1e-9);
  }
  EXPECT_LT(peorTiempo, 1.5 / kFsAdq);  // the marks' own resolution is one tick
  EXPECT_LT(peorRpm, 0.01);
  // The speed passed 1500 rpm at 7.5 s of the ramp.
  const auto cruce = eje.VueltasDeCruce(1500);
  ASSERT_TRUE(cruce);
  // The ramp climbs 2400 rpm in 20 s, 120 rpm/s, so 1500 rpm comes 900/120 = 7.5 s in. 3500 is
  // above its top speed and must give no crossing.
  EXPECT_NEAR(eje.Tiempo(*cruce), 7.5, 0.05);
  EXPECT_FALSE(eje.VueltasDeCruce(3500));
}

TEST(AnguloDeEje, CrossingsUseEachRevolutionsMeanSpeed) {
  // Revolutions at 100, 200 and 300 rpm: 150 is crossed half-way between the middles
  // of the first two, at the second mark.
  const AnguloDeEje eje({0.0, 0.6, 0.9, 1.1});
  // Intervals of 0.6, 0.3 and 0.2 s give 60/0.6 = 100, 200 and 300 rpm, each placed at the middle
  // of its revolution: 0.5, 1.5 and 2.5. So 250 falls at 2.0, 100 is met exactly at the first
  // middle, and 99 is below them all.
  EXPECT_DOUBLE_EQ(eje.RpmDeVuelta(0), 100);
  EXPECT_NEAR(*eje.VueltasDeCruce(150), 1.0, 1e-12);
  EXPECT_NEAR(*eje.VueltasDeCruce(250), 2.0, 1e-12);
  EXPECT_NEAR(*eje.VueltasDeCruce(100), 0.5, 1e-12);
  EXPECT_FALSE(eje.VueltasDeCruce(99));
}

TEST(AnguloDeEje, RefusesTooFewOrDisorderedMarks) {
  // Marks must increase strictly, so an equal pair is refused like a reversed one. `nombra` is the
  // part of the message that gives the number of marks or the one out of order.
  struct Caso {
    std::vector<double> marcas;
    const char* nombra;
  } casos[] = {{{}, "0 once-per-revolution marks"}, {{1.0}, "1 once-per-revolution"},
               {{0.0, 0.5, 0.5}, "mark 2 is not after mark 1"}, {{0.0, 0.5, 0.2}, "mark 2"}};
  for (const auto& c : casos) {
    try {
      AnguloDeEje eje(c.marcas);
      ADD_FAILURE() << "accepted " << c.nombra;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.nombra), std::string::npos) << e.what();
    }
  }
}

TEST(MapaDeOrdenes, RunUpAndCoastDownPut1XAnd2XInTheirBinsAtEverySpeed) {
  for (const auto& [desde, hasta] : {std::pair{600.0, 3000.0}, std::pair{3000.0, 600.0}}) {
    const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Ramp, desde, hasta, 20});
    const AnguloDeEje eje(Marcas(m, 20));
    const auto x = Forma(m, 20);
    std::vector<double> pasos;
    // The coast-down list is mirrored, 2900 down to 700, so the steps come in the order the shaft
    // passes them. They stay 100 rpm inside the ramp's ends because a step without room for its
    // block gives no row.
    for (double r = 700; r <= 2900; r += 100) pasos.push_back(desde < hasta ? r : 3600 - r);
    ConfigDeMapaDeOrdenes c;
    c.revoluciones = 16;
    c.ordenMaximo = 5;
    const MapaDeOrdenes mapa = CalcularMapaDeOrdenes(SenalEnMemoria(x, kFs, 0), eje, pasos, c);
    ASSERT_EQ(mapa.Filas(), pasos.size());
    // Bins are 1/16 order apart and run from 0 to 5 inclusive, 81 of them, which puts 1X in bin 16
    // and 2X in bin 32.
    EXPECT_DOUBLE_EQ(mapa.dOrden, 1.0 / 16);
    EXPECT_EQ(mapa.bins, 5u * 16 + 1);
    for (size_t f = 0; f < mapa.Filas(); ++f) {
      // The largest bin between 0.5 and 1.5 orders, and between 1.5 and 2.5.
      auto mayor = [&](double lo, double hi) {
        // Bin 0 lies outside both ranges, so if nothing in the range beats it the result is 0,
        // which fails the one-bin checks below.
        size_t mejor = 0;
        for (size_t k = static_cast<size_t>(lo * 16); k <= static_cast<size_t>(hi * 16); ++k) {
          if (mapa.Amplitud(f, k) > mapa.Amplitud(f, mejor)) mejor = k;
        }
        return mejor;
      };
      const size_t b1 = mayor(0.5, 1.5), b2 = mayor(1.5, 2.5);
      EXPECT_LE(std::abs(static_cast<int>(b1) - 16), 1) << mapa.rpm[f] << " rpm";
      EXPECT_LE(std::abs(static_cast<int>(b2) - 32), 1) << mapa.rpm[f] << " rpm";
      EXPECT_NEAR(mapa.Amplitud(f, 16), k1X.amplitude, 0.02 * k1X.amplitude) << mapa.rpm[f] << " rpm";
      EXPECT_NEAR(mapa.Amplitud(f, 32), k2X.amplitude, 0.02 * k2X.amplitude) << mapa.rpm[f] << " rpm";
      EXPECT_NEAR(mapa.rpmMedida[f], pasos[f], 0.03 * pasos[f]);
      EXPECT_NEAR(m.RpmAt(mapa.t[f]), mapa.rpmMedida[f], 0.01 * pasos[f]);
    }
  }
}

TEST(MapaDeOrdenes, StepsNeverReachedOrWithoutRoomGiveNoRow) {
  const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Ramp, 600, 1200, 6});
  const AnguloDeEje eje(Marcas(m, 6));
  const auto x = Forma(m, 6);
  ConfigDeMapaDeOrdenes c;
  // 500 is below the ramp's 600 and 1300 above its 1200, so only 900 is passed.
  const std::vector<double> pasos{500, 900, 1300};
  EXPECT_EQ(CalcularMapaDeOrdenes(SenalEnMemoria(x, kFs, 0), eje, pasos, c).rpm, std::vector<double>{900});
  // A block longer than the revolutions recorded fits nowhere.
  c.revoluciones = 4096;
  // 6 s at a mean of 900 rpm is 90 revolutions, far short of 4096. That gives an empty map,
  // whereas zero revolutions is a setting refused with an exception.
  EXPECT_EQ(CalcularMapaDeOrdenes(SenalEnMemoria(x, kFs, 0), eje, pasos, c).Filas(), 0u);
  c.revoluciones = 0;
  EXPECT_THROW(CalcularMapaDeOrdenes(SenalEnMemoria(x, kFs, 0), eje, pasos, c), std::invalid_argument);
}

TEST(Cascada, EachRowsPeakFollowsTheSpeed) {
  const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Ramp, 1200, 3000, 20});
  const AnguloDeEje eje(Marcas(m, 20));
  const auto x = Forma(m, 20);
  ConfigDeEspectro c;
  c.puntos = 2048;
  c.ventana = TipoDeVentana::FlatTop;
  // 2048 points at 3000 samples/s last 0.68 s, more than the 0.1 s left after 19.9. An instant
  // without a whole block is dropped, not filled, so six rows remain.
  std::vector<double> instantes{-1, 2, 5, 8, 11, 14, 17, 19.9};  // the first and last do not fit
  const Cascada cascada = CalcularCascada(SenalEnMemoria(x, kFs, 0), instantes, c, &eje);
  ASSERT_EQ(cascada.Filas(), 6u);
  for (size_t f = 0; f < cascada.Filas(); ++f) {
    const double t = cascada.t[f];
    EXPECT_NEAR(cascada.rpm[f], m.RpmAt(t), 0.01 * m.RpmAt(t));
    size_t mejor = 1;
    for (size_t k = 1; k < cascada.bins; ++k) {
      if (cascada.Amplitud(f, k) > cascada.Amplitud(f, mejor)) mejor = k;
    }
    EXPECT_NEAR(static_cast<double>(mejor) * cascada.df, m.RpmAt(t) / 60, 1.5 * cascada.df) << t << " s";
  }
  // Without a shaft angle the rows are still made, but their speed is NaN.
  EXPECT_TRUE(std::isnan(CalcularCascada(SenalEnMemoria(x, kFs, 0), instantes, c, nullptr).rpm[0]));
}

TEST(Orbita, TwoProbesGiveTheShaftsXAndYBack) {
  // A shaft orbit seen by probes at 45° and 135° (as the rotor kit mounts them).
  const sim::OrbitOrder orbita{1, 30, 0, 20, 90};
  const auto p1 = sim::ProbeView(orbita, 45), p2 = sim::ProbeView(orbita, 135);
  std::vector<float> d1(200), d2(200);
  std::vector<double> x(200), y(200);
  for (size_t i = 0; i < 200; ++i) {
    const double th = 2 * std::numbers::pi * static_cast<double>(i) / 200;
    d1[i] = static_cast<float>(p1.amplitude * std::cos(th - p1.phaseDeg * std::numbers::pi / 180));
    d2[i] = static_cast<float>(p2.amplitude * std::cos(th - p2.phaseDeg * std::numbers::pi / 180));
    x[i] = 30 * std::cos(th);
    y[i] = 20 * std::cos(th - std::numbers::pi / 2);
  }
  const auto o = OrbitaDeSondas(d1, d2, 45, 135);
  ASSERT_TRUE(o);
  for (size_t i = 0; i < 200; ++i) {
    EXPECT_NEAR(o->x[i], x[i], 1e-4);
    EXPECT_NEAR(o->y[i], y[i], 1e-4);
  }
  EXPECT_FALSE(OrbitaDeSondas(d1, d2, 45, 225));  // opposite probes see one direction
  EXPECT_FALSE(OrbitaDeSondas(d1, std::vector<float>(199), 45, 135));
}

TEST(Orbita, OrderComponentMatchesTheMachinesOwn) {
  const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Ramp, 1500, 1800, 10}, 2.0);
  const AnguloDeEje eje(Marcas(m, 10));
  const auto x = Forma(m, 10);
  for (const auto& o : {k1X, k2X}) {
    // A late mark shifts every order by the same time, so the phase error grows with the order:
    // one tick at 1800 rpm is 360·30/24000 = 0.45° of 1X and 0.9° of 2X. The phase tolerance below
    // is scaled to match.
    const auto c = ComponenteDeOrden(x, kFs, 0, eje, o.order);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->amplitud, o.amplitude, 0.01 * o.amplitude);
    // The marks are up to one tick late: at most 0.5° of 1X at 1800 rpm.
    EXPECT_NEAR(c->faseGrados, o.phaseDeg, 1.0 * o.order);
    const auto senal = SenalDeOrden(*c, o.order, x.size(), kFs, 0, eje);
    const size_t i = static_cast<size_t>(5 * kFs);
    // The machine's revolutions may differ from the shaft angle's by a whole number, which drops
    // out of the cosine because the orders are whole.
    EXPECT_NEAR(senal[i], o.amplitude * std::cos(2 * std::numbers::pi * o.order * (m.RevolutionsAt(5.0) - 0) -
                                                  o.phaseDeg * std::numbers::pi / 180),
                0.05 * o.amplitude);
  }
  // Four samples are 1.3 ms, while a revolution at 1500 rpm takes 40 ms, so no component is given.
  EXPECT_FALSE(ComponenteDeOrden(std::span<const float>(x).first(4), kFs, 0, eje, 1));
}

}  // namespace
}  // namespace analysis

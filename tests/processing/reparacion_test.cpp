// Tachometer repair inside a trigger: what reaches the delayed edges of a pulse train
// with a lost, an extra or a misplaced pulse, a steady acceleration, two pulses lost in
// a row, a gap, and a window out of the delay line's reach. And a trigger's gap frames.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "processing/p_trigger.h"

namespace {

using processing::PTrigger;

constexpr int32_t kRetardo = 3825;  // the triggers' delay at 24000 samples/s [samples]

// The edge of a train at instant t [ticks]: in the sample whose period holds t, as the
// word that puts the edge at its tick.
struct Tren {
  std::vector<double> instantes;  // [ticks], ascending
  uint16_t Palabra(int64_t muestra) const {
    for (double t : instantes) {
      if (t > static_cast<double>(muestra - 1) && t <= static_cast<double>(muestra)) {
        return static_cast<uint16_t>(std::floor(static_cast<double>(muestra) - t) + 1);
      }
    }
    return 0;
  }
};

// Runs the train through a trigger with repair at `tolerancia` (a fraction); the
// samples the delayed edges left the delay at, moved back by the delay.
std::vector<int64_t> Repasar(PTrigger& t, const Tren& tren, int64_t muestras,
                             const std::function<bool(int64_t)>& hueco = {}) {
  std::vector<int64_t> salida;
  for (int64_t n = 0; n < muestras + kRetardo; ++n) {
    if (hueco && hueco(n)) {
      t.ProcesarHueco();
    } else {
      t.ProcesarDig(n < muestras ? tren.Palabra(n) : 0);
    }
    if (t.TrgRetardado != 0) salida.push_back(n - kRetardo);
  }
  return salida;
}

PTrigger ConReparacion(float tolerancia, bool tratarHuecos = false) {
  PTrigger t;
  t.ToleranciaDeReparacion = tolerancia;
  t.TratarHuecos = tratarHuecos;
  t.Init(24000);
  return t;
}

// Edges every `periodo` ticks from 100.25 on, `cant` of them.
Tren Regular(double periodo, int cant) {
  Tren tren;
  for (int i = 0; i < cant; ++i) tren.instantes.push_back(100.25 + i * periodo);
  return tren;
}

std::vector<int64_t> Muestras(const Tren& tren) {
  std::vector<int64_t> m;
  for (double t : tren.instantes) m.push_back(static_cast<int64_t>(std::ceil(t)));
  return m;
}

TEST(Reparacion, ALostPulseIsPutBackAndAnExtraOneTakenOut) {
  struct Caso {
    const char* que;
    std::function<void(Tren&)> falla;
    uint32_t insertados, quitados;
  };
  const Caso casos[] = {
      {"lost", [](Tren& t) { t.instantes.erase(t.instantes.begin() + 10); }, 1, 0},
      {"extra early", [](Tren& t) { t.instantes.insert(t.instantes.begin() + 11, t.instantes[10] + 150); }, 0, 1},
      {"extra late in the window",
       [](Tren& t) { t.instantes.insert(t.instantes.begin() + 11, t.instantes[10] + 480 - 100); }, 0, 1},
      {"extra just after the pulse",
       [](Tren& t) { t.instantes.insert(t.instantes.begin() + 11, t.instantes[10] + 60); }, 0, 1},
  };
  const Tren limpio = Regular(480, 20);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Tren tren = limpio;
    c.falla(tren);
    PTrigger t = ConReparacion(0.3f);
    EXPECT_EQ(Repasar(t, tren, 12000), Muestras(limpio));
    EXPECT_EQ(t.Reparador.Insertados.Load(), c.insertados);
    EXPECT_EQ(t.Reparador.Quitados.Load(), c.quitados);
  }
}

TEST(Reparacion, OfTwoPulsesInTheWindowTheNearestTheExpectedInstantStays) {
  // The real pulse 30 ticks late, an extra one 120 ticks early, both inside ±30 %.
  Tren tren = Regular(480, 20);
  const double real = tren.instantes[10] + 30;
  tren.instantes[10] = real;
  tren.instantes.insert(tren.instantes.begin() + 10, real - 150);
  PTrigger t = ConReparacion(0.3f);
  const auto salida = Repasar(t, tren, 12000);
  EXPECT_NE(std::find(salida.begin(), salida.end(), static_cast<int64_t>(std::ceil(real))), salida.end());
  EXPECT_EQ(salida.size(), 20u);
  EXPECT_EQ(t.Reparador.Quitados.Load(), 1u);
}

TEST(Reparacion, ASteadyAccelerationIsNeverRepaired) {
  // Each period 3 % shorter than the one before: far beyond the periods' own spread,
  // within what the extrapolation expects.
  Tren tren;
  double t = 100.25, periodo = 2400;
  while (tren.instantes.size() < 40) {
    tren.instantes.push_back(t);
    t += periodo;
    periodo *= 0.97;
  }
  PTrigger r = ConReparacion(0.1f);
  EXPECT_EQ(Repasar(r, tren, static_cast<int64_t>(t)), Muestras(tren));
  EXPECT_EQ(r.Reparador.Insertados.Load() + r.Reparador.Quitados.Load(), 0u);
}

TEST(Reparacion, NoPulseIsMadeUpWhereTheTrainMayHaveStopped) {
  // Two lost in a row end the repair until three steady pulses come again; the end of
  // a train gets nothing after its last pulse.
  Tren tren = Regular(480, 30);
  tren.instantes.erase(tren.instantes.begin() + 10, tren.instantes.begin() + 12);
  PTrigger t = ConReparacion(0.3f);
  EXPECT_EQ(Repasar(t, tren, 16000).size(), 28u);
  EXPECT_EQ(t.Reparador.Insertados.Load(), 0u);
  tren.instantes.erase(tren.instantes.begin() + 20);  // steady again: repaired
  PTrigger u = ConReparacion(0.3f);
  EXPECT_EQ(Repasar(u, tren, 16000).size(), 28u);
  EXPECT_EQ(u.Reparador.Insertados.Load(), 1u);
}

TEST(Reparacion, NothingIsRepairedAcrossAGapOrBeyondTheDelayLine) {
  {
    Tren tren = Regular(480, 20);
    tren.instantes.erase(tren.instantes.begin() + 10);
    PTrigger t = ConReparacion(0.3f, true);
    const int64_t perdido = static_cast<int64_t>(tren.instantes[9]) + 300;
    Repasar(t, tren, 12000, [&](int64_t n) { return n >= perdido && n < perdido + 51; });
    EXPECT_EQ(t.Reparador.Insertados.Load(), 0u) << "the gap may have taken the pulse: nothing is known";
  }
  {
    // 0.25 s revolutions: the next one confirms the lost pulse too late to put it back.
    Tren tren = Regular(6000, 14);
    tren.instantes.erase(tren.instantes.begin() + 6);
    PTrigger t = ConReparacion(0.3f);
    EXPECT_EQ(Repasar(t, tren, 90000).size(), 13u);
    EXPECT_EQ(t.Reparador.Insertados.Load(), 0u);
  }
}

TEST(PTrigger, AGapHoldsTheAnalogSignalAndItsMarkFollowsTheEdges) {
  PTrigger t;
  t.Analogico = true;
  t.TratarHuecos = true;
  t.Init(24000);
  for (int n = 0; n < 100; ++n) t.ProcesarAnl(static_cast<float>(n));
  for (int n = 0; n < 5; ++n) t.ProcesarHueco();
  EXPECT_EQ(t.Muestra, 99.0f) << "the last real sample, held";
  int marcas = 0, primera = -1;
  for (int n = 0; n < kRetardo; ++n) {
    t.ProcesarAnl(0);
    if (t.HuecoRetardado != 0) {
      if (primera < 0) primera = n;
      ++marcas;
    }
  }
  EXPECT_EQ(marcas, 5);
  // The gap took inputs 100 to 104; the loop's sample n is input 105 + n.
  EXPECT_EQ(primera + 105, 100 + kRetardo) << "the marks leave the delay with the gap's frames";
}

}  // namespace

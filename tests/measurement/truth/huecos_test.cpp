// Lost datagrams of a first-generation KSN unit (51 frames each: four channels and the
// trigger slot), the example test on the simulated rotor rig, against the loss-free run:
// with gaps treated, the intervals whose results draw on no gap are those of the
// loss-free run and those that do are close to them and marked; without, today's
// values, marked just the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "banco_rotor.h"

namespace {

using namespace banco_rotor;

constexpr int64_t kDatagrama = 51;  // frames
constexpr int kSegundos = 60;
constexpr size_t kDesde = 3;        // the intervals before settle from rest

// Every variable's value (and a tracked order's phase after it) at each update
// interval, and whether the interval drew on a gap.
struct Corrida {
  std::vector<std::vector<double>> valores;
  std::vector<bool> huecos;
};

Corrida Medir(bool tratar, const std::set<int64_t>& perdidos, bool marcar = true, bool exacto = false) {
  auto esy = E::LoadEnsayo(banco::RotorKit());
  esy->TratarHuecos(tratar);
  for (const auto& v : esy->Variables()) v->SeguimientoExacto(exacto);
  Banco banco(sim::DefaultRotorRig(), *esy);
  Corrida c;
  Entrada entrada;
  entrada.perdido = [&](int64_t f) { return perdidos.count(f / kDatagrama) != 0; };
  entrada.marcar = marcar;
  banco.Correr(kSegundos, [&] {
    std::vector<double> v;
    for (const auto& var : banco.Model().Var) {
      v.push_back(var.Valor.Load());
      if (var.Tipo == processing::PVar::kSeguimiento) v.push_back(var.Fase.Load());
    }
    c.valores.push_back(v);
    c.huecos.push_back(banco.Model().Hueco.Load());
  }, entrada);
  return c;
}

// What each column of Medir is, for the comparison: a level (compared by ratio), a
// mean of a waveform whose mean is near 0 (compared against that waveform's RMS,
// column `rms`), a phase (by difference), or the peak of an envelope of noise.
enum class Clase { Nivel, Media, Fase, PicoDeRuido };
struct Columna {
  const char* nombre;
  Clase clase;
  size_t rms = 0;
};
// The example's variables: V0..V8, then V9..V12 as amplitude and phase.
const Columna kColumnas[] = {
    {"V0 RMS W2", Clase::Nivel},       {"V1 RMS W4", Clase::Nivel},
    {"V2 peak W3", Clase::PicoDeRuido}, {"V3 peak W5", Clase::PicoDeRuido},
    {"V4 p-p W0", Clase::Nivel},       {"V5 p-p W1", Clase::Nivel},
    {"V6 mean W2", Clase::Media, 0},   {"V7 mean P0", Clase::Nivel},
    {"V8 speed", Clase::Nivel},        {"V9 1X W0", Clase::Nivel},
    {"V9 phase", Clase::Fase},         {"V10 1X W1", Clase::Nivel},
    {"V10 phase", Clase::Fase},        {"V11 2X W0", Clase::Nivel},
    {"V11 phase", Clase::Fase},        {"V12 2X W1", Clase::Nivel},
    {"V12 phase", Clase::Fase},
};

// Departure of column j at interval k from the loss-free run: a fraction, or degrees.
// The peak of an envelope of noise, over the part of an interval a gap leaves, is
// lower as the peak of fewer samples of noise is (by 20 % where its largest sample
// fell in the part left out): only how far it rises above counts.
double Desvio(const Corrida& c, const Corrida& base, size_t k, size_t j) {
  const Columna& col = kColumnas[j];
  const double v = c.valores[k][j], b = base.valores[k][j];
  switch (col.clase) {
    case Clase::Fase: return std::fabs(std::remainder(v - b, 360.0));
    case Clase::Media: return std::fabs(v - b) / base.valores[k][col.rms];
    case Clase::PicoDeRuido: return std::max(v / b - 1, 0.0);
    default: return std::fabs(v / b - 1);
  }
}

// The datagrams lost at random at `probabilidad`, from datagram 1000 on.
std::set<int64_t> Perdidos(double probabilidad, uint32_t semilla) {
  std::mt19937 azar(semilla);
  std::bernoulli_distribution pierde(probabilidad);
  std::set<int64_t> s;
  for (int64_t d = 1000; d < kSegundos * 24000 / kDatagrama; ++d) {
    if (pierde(azar)) s.insert(d);
  }
  return s;
}

// One datagram in interval 5, one 30 datagrams before the end of interval 7 (its
// results reach interval 8 after the 160 ms latency), two in a row in interval 10.
std::set<int64_t> Elegidos() {
  const int64_t porSegundo = 24000 / kDatagrama;
  return {5 * porSegundo + 200, 8 * porSegundo - 30, 10 * porSegundo + 100, 10 * porSegundo + 101};
}

void CompararTratados(const std::set<int64_t>& perdidos, const std::string& que, bool exacto = false) {
  const Corrida base = Medir(false, {}, true, exacto);
  const Corrida con = Medir(true, perdidos, true, exacto);
  std::vector<double> peorSin(std::size(kColumnas)), peorCon(std::size(kColumnas));
  int marcados = 0;
  for (size_t k = kDesde; k < base.valores.size(); ++k) {
    EXPECT_FALSE(base.huecos[k]);
    marcados += con.huecos[k] ? 1 : 0;
    for (size_t j = 0; j < std::size(kColumnas); ++j) {
      double& peor = con.huecos[k] ? peorCon[j] : peorSin[j];
      peor = std::max(peor, Desvio(con, base, k, j));
    }
  }
  EXPECT_GT(marcados, 0);
  for (size_t j = 0; j < std::size(kColumnas); ++j) {
    const Columna& col = kColumnas[j];
    const bool fase = col.clase == Clase::Fase;
    std::printf("%s %-11s intervals without a gap %8.4f%s, with one %8.4f%s%s\n", que.c_str(), col.nombre,
                fase ? peorSin[j] : 100 * peorSin[j], fase ? " deg" : " %", fase ? peorCon[j] : 100 * peorCon[j],
                fase ? " deg" : " %", col.clase == Clase::PicoDeRuido ? " above" : "");
    testing::Test::RecordProperty(que + " " + col.nombre, std::to_string(peorSin[j]) + " / " + std::to_string(peorCon[j]));
    EXPECT_LT(peorSin[j], fase ? 0.1 : 0.001) << col.nombre;
    EXPECT_LT(peorCon[j], fase ? 2.0 : 0.02) << col.nombre;
  }
}

TEST(Huecos, ChosenDatagramsForgottenWithGapsTreated) {
  CompararTratados(Elegidos(), "chosen:");
}

TEST(Huecos, RandomLossOfFiveInTenThousandWithGapsTreated) {
  CompararTratados(Perdidos(0.0005, 17), "0.05 %:");
}

TEST(Huecos, RandomLossWithGapsTreatedAndOrdersTrackedExactly) {
  // The exact fit numbers the revolutions across a gap that took an edge.
  CompararTratados(Perdidos(0.0005, 17), "0.05 %, exact:", true);
}

TEST(Huecos, UntreatedGapsGiveTodaysValuesAndAreMarkedAlike) {
  const std::set<int64_t> perdidos = Elegidos();
  const Corrida hoy = Medir(false, perdidos, false);   // zero frames, nothing told
  const Corrida marcada = Medir(false, perdidos);       // zero frames, marked as gaps
  const Corrida tratada = Medir(true, perdidos);
  EXPECT_EQ(marcada.valores, hoy.valores);
  EXPECT_EQ(marcada.huecos, tratada.huecos);
  const std::vector<size_t> esperados = {5, 8, 10};
  std::vector<size_t> marcados;
  for (size_t k = 0; k < marcada.huecos.size(); ++k) {
    if (marcada.huecos[k]) marcados.push_back(k);
  }
  EXPECT_EQ(marcados, esperados);
  // Today's zero frames step the inputs from their bias to 0 and back.
  EXPECT_GT(hoy.valores[5][0], 10 * hoy.valores[4][0]) << "RMS of W2";
}

}  // namespace

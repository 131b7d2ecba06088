// Tachometer repair against the truth of the simulated rotor rig: a pulse train with 1 %
// of its pulses removed (never two in a row) and 1 % extra pulses, on a steady run and
// on a run-up of 500 rpm/s; a clean run-up, repaired, is left as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "banco_rotor.h"

namespace {

using namespace banco_rotor;

constexpr float kTolerancia = 30;  // [% of the expected period]

// 1X, 2X and 3X of each waveform, exactly and (for the figures beside them, unbounded)
// by today's tracker.
std::vector<Seguido> Seguidos() {
  std::vector<Seguido> s;
  for (int fdo = 0; fdo < 3; ++fdo) {
    for (int32_t orden = 1; orden <= 3; ++orden) {
      for (bool exacto : {true, false}) s.push_back({fdo, orden, exacto});
    }
  }
  return s;
}

std::shared_ptr<E::Ensayo> ConVelocidad(const std::vector<Seguido>& seguidos, float tolerancia) {
  auto esy = Descripcion(seguidos);
  auto velocidad = banco::NuevaVariable(E::TipoDeVariable::Velocidad);
  velocidad->Trigger(esy->Triggers()[0]);
  auto variables = esy->Variables();
  variables.push_back(velocidad);
  esy->Variables(variables);
  esy->Triggers()[0]->ToleranciaDeReparacion(tolerancia);
  return esy;
}

// The rig's edges with faults: after a kept edge, the next one is removed with
// probability 1 % (never right after a removed one); after any edge, an extra one
// comes with probability 1 %, 10 % to 90 % of a period later.
class TrenDefectuoso {
 public:
  explicit TrenDefectuoso(uint32_t semilla) : azar_(semilla) {}

  uint16_t operator()(int64_t frame, uint16_t palabra, double rpm) {
    if (frame == extra_) {
      ++extras;
      return palabra != 0 ? palabra : 1;
    }
    if (palabra == 0) return 0;
    if (std::uniform_real_distribution<>(0, 1)(azar_) < 0.01) {
      extra_ = frame + static_cast<int64_t>(std::uniform_real_distribution<>(0.1, 0.9)(azar_) * 1440000 / rpm);
    }
    if (!quitadoAntes_ && std::uniform_real_distribution<>(0, 1)(azar_) < 0.01) {
      quitadoAntes_ = true;
      ++quitados;
      return 0;
    }
    quitadoAntes_ = false;
    return palabra;
  }

  int quitados = 0, extras = 0;

 private:
  std::mt19937 azar_;
  int64_t extra_ = -1;
  bool quitadoAntes_ = false;
};


struct Peor {
  double velocidad = 0, amplitud = 0, fase = 0;
  int resultados = 0;
};

void Informar(const std::string& que, const std::vector<Seguido>& seguidos, const std::vector<Peor>& porOrden) {
  for (size_t i = 0; i < seguidos.size(); ++i) {
    std::printf("%s W%d %dX %s: worst amplitude %.4f %%, phase %.3f deg\n", que.c_str(), seguidos[i].fdo,
                seguidos[i].orden, seguidos[i].exacto ? "exact" : "today", 100 * porOrden[i].amplitud, porOrden[i].fase);
  }
}

// The worst errors at each `intervalo`: the speed variable (the last) against the mean
// speed of its window, each tracked order against its truth, while `cuenta(rpm)`.
Peor Medir(Banco& banco, const std::vector<Seguido>& seguidos, double segundos, double intervalo,
           const std::function<bool(double)>& cuenta, const Entrada& entrada, std::vector<Peor>* porOrden = nullptr) {
  Peor peor;
  if (porOrden != nullptr) porOrden->assign(seguidos.size(), Peor{});
  banco.Correr(
      segundos,
      [&] {
        const double verdad = banco.VerdadDeVelocidad();
        if (std::isnan(verdad) || !cuenta(verdad)) return;
        const double rpm = banco.Model().Var.back().Valor.Load();
        peor.velocidad = std::max(peor.velocidad, std::fabs(rpm / verdad - 1));
        for (size_t i = 0; i < seguidos.size(); ++i) {
          const Vector v = banco.Verdad(i, seguidos[i]);
          if (std::isnan(v.amplitud)) continue;
          const Error e = ErrorDe(banco.Resultado(i), v);
          if (porOrden != nullptr) {
            Peor& p = (*porOrden)[i];
            p.amplitud = std::max(p.amplitud, std::fabs(e.amplitud));
            p.fase = std::max(p.fase, std::fabs(e.fase));
            ++p.resultados;
          }
        }
        ++peor.resultados;
      },
      entrada, intervalo);
  return peor;
}

TEST(Reparacion, ASteadyRunWithLostAndExtraPulsesKeepsItsSpeedAndOrders) {
  const auto seguidos = Seguidos();
  for (const double rpm : {3000.0, 2750.0}) {
    SCOPED_TRACE(std::to_string(rpm) + " rpm");
    sim::RotorRig rig = RigConTresX();
    rig.rpm = rpm;
    Banco banco(rig, *ConVelocidad(seguidos, kTolerancia));
    TrenDefectuoso tren(5);
    Entrada entrada;
    entrada.palabra = [&](int64_t frame, uint16_t w) { return tren(frame, w, rpm); };
    std::vector<Peor> porOrden;
    banco.Correr(2, {}, entrada);  // the chains settle from rest
    const Peor peor = Medir(banco, seguidos, 58, 1, [](double) { return true; }, entrada, &porOrden);
    EXPECT_GT(peor.resultados, 55);
    EXPECT_LT(peor.velocidad, 0.0005);
    for (size_t i = 0; i < seguidos.size(); ++i) {
      std::string traza("W");  // appended: g++ 12 -O3 flags "W" + ... with a false -Wrestrict
      traza += std::to_string(seguidos[i].fdo) + " " + std::to_string(seguidos[i].orden) + "X";
      SCOPED_TRACE(traza);
      EXPECT_GT(porOrden[i].resultados, 55);
      if (!seguidos[i].exacto) continue;
      // The bounds of the exact tracking with the rig's noise (orden_exacto_test).
      EXPECT_LT(porOrden[i].amplitud, seguidos[i].orden == 1 ? 0.001 : 0.003);
      EXPECT_LT(porOrden[i].fase, seguidos[i].orden == 1 ? 0.1 : 0.2);
    }
    Informar("repaired, " + std::to_string(static_cast<int>(rpm)) + " rpm:", seguidos, porOrden);
    const processing::ReparadorDeFlancos& r = banco.Model().Trg[0].Reparador;
    std::printf("%.0f rpm: %d pulses removed, %u inserted; %d extra, %u dropped; worst speed %.4f %%\n", rpm,
                tren.quitados, r.Insertados.Load(), tren.extras, r.Quitados.Load(), 100 * peor.velocidad);
    // Those of the last latency (160 ms) are still in the delay line, repaired or not.
    EXPECT_NEAR(static_cast<double>(r.Insertados.Load()), tren.quitados, 1);
    EXPECT_NEAR(static_cast<double>(r.Quitados.Load()), tren.extras, 1);
    EXPECT_GT(tren.quitados, 20);
  }
}

TEST(Reparacion, ARunUpWithLostAndExtraPulsesKeepsItsSpeedAndOrders) {
  const auto seguidos = Seguidos();
  const sim::RotorRig rig = RigEnRunUp();
  Banco banco(rig, *ConVelocidad(seguidos, kTolerancia));
  TrenDefectuoso tren(9);
  Entrada entrada;
  entrada.palabra = [&](int64_t frame, uint16_t w) {
    return tren(frame, w, banco.Maquina().RpmAt(static_cast<double>(frame) / kFs));
  };
  std::vector<Peor> porOrden;
  const Peor peor = Medir(banco, seguidos, rig.rampSeconds, 0.1, [](double rpm) { return rpm >= 1200; }, entrada, &porOrden);
  EXPECT_GT(peor.resultados, 80);
  EXPECT_LT(peor.velocidad, 0.0005);
  for (size_t i = 0; i < seguidos.size(); ++i) {
    if (!seguidos[i].exacto) continue;
    EXPECT_LT(porOrden[i].amplitud, 0.005) << seguidos[i].fdo << " " << seguidos[i].orden;
    EXPECT_LT(porOrden[i].fase, 0.5) << seguidos[i].fdo << " " << seguidos[i].orden;
  }
  Informar("repaired, run-up:", seguidos, porOrden);
  const processing::ReparadorDeFlancos& r = banco.Model().Trg[0].Reparador;
  std::printf("run-up: %d pulses removed, %u inserted; %d extra, %u dropped; worst speed %.4f %%\n", tren.quitados,
              r.Insertados.Load(), tren.extras, r.Quitados.Load(), 100 * peor.velocidad);
  EXPECT_NEAR(static_cast<double>(r.Insertados.Load()), tren.quitados, 1);
  EXPECT_NEAR(static_cast<double>(r.Quitados.Load()), tren.extras, 1);
}

TEST(Reparacion, ACleanRunUpIsLeftAsItIs) {
  const auto seguidos = Seguidos();
  const sim::RotorRig rig = RigEnRunUp();
  Banco reparado(rig, *ConVelocidad(seguidos, kTolerancia));
  Banco sinReparar(rig, *ConVelocidad(seguidos, 0));
  std::vector<std::vector<float>> a, b;
  const auto valores = [](Banco& banco, std::vector<std::vector<float>>& v) {
    return [&banco, &v] {
      std::vector<float> fila;
      for (const auto& var : banco.Model().Var) fila.push_back(var.Valor.Load());
      v.push_back(fila);
    };
  };
  reparado.Correr(rig.rampSeconds, valores(reparado, a), {}, 0.1);
  sinReparar.Correr(rig.rampSeconds, valores(sinReparar, b), {}, 0.1);
  EXPECT_EQ(reparado.Model().Trg[0].Reparador.Insertados.Load(), 0u);
  EXPECT_EQ(reparado.Model().Trg[0].Reparador.Quitados.Load(), 0u);
  EXPECT_EQ(a, b);
}

TEST(Reparacion, WithoutRepairTheFaultyTrainGivesTodaysWrongSpeeds) {
  const std::vector<Seguido> seguidos = {{0, 1, false}};
  sim::RotorRig rig = RigConTresX();
  Banco banco(rig, *ConVelocidad(seguidos, 0));
  TrenDefectuoso tren(5);
  Entrada entrada;
  entrada.palabra = [&](int64_t frame, uint16_t w) { return tren(frame, w, rig.rpm); };
  const Peor peor = Medir(banco, seguidos, 30, 1, [](double) { return true; }, entrada);
  std::printf("without repair: worst speed %.3f %%\n", 100 * peor.velocidad);
  // A lost pulse in a window of 25 revolutions takes 4 % off its speed.
  EXPECT_GT(peor.velocidad, 0.03);
}

}  // namespace

// The simulated rotor rig (the machine of the simulated instruments) measured by the
// example test description, frame by frame through a configured model, with the truth
// of every tracked order.
//
// Truth of a tracked order: the machine model's order component times the response, at
// the order's frequency (from the speed at each revolution's centre), of the
// waveform's filters, integrators and decimation cascade, computed from the configured
// sections; its phase in the trackers' convention (the lag from the trigger edge, plus
// the point's angle, plus 90° per integration). The edge a phase refers to is the edge
// as the edge words deliver it: one tick (1/24000 s) of resolution, read at the middle
// of its tick. The model's mark lies up to half a tick away, which at order k and a
// revolution of P ticks turns the phase by up to k·180°/P (2.25° for 3X at 6000 rpm);
// that is the tachometer's resolution, not the tracker's error, and is reported apart.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../banco.h"
#include "entities/ensayo_json.h"
#include "sim/machine/machine_model_rotor.h"

namespace banco_rotor {

namespace E = Corvel::Brantel::Analyzer::Entitys;
using banco::Modelo;
using Complejo = std::complex<double>;

inline constexpr double kFs = 24000;
inline constexpr int64_t kLatencia = 3825;  // frames of every waveform and edge at 24000 S/s
inline constexpr int32_t kCiclos = 4;  // the example's revolutions per tracked result

// One tracked order of the description: its waveform (0 X probe, 1 Y probe turned to 90°,
// 2 accelerometer velocity), the order, and whether it is tracked exactly.
struct Seguido {
  int fdo;
  int32_t orden;
  bool exacto;
};

// The rig with a 3X in its orbit too, so that every waveform carries 1X, 2X and 3X.
inline sim::RotorRig RigConTresX() {
  sim::RotorRig rig = sim::DefaultRotorRig();
  rig.orbit.push_back({3, 4, 200, 3, 280});
  return rig;
}

// That rig running up at 500 rpm/s from 600 to 6000 rpm.
inline sim::RotorRig RigEnRunUp() {
  sim::RotorRig rig = RigConTresX();
  rig.rpm = 600;
  rig.rampToRpm = 6000;
  rig.rampSeconds = 10.8;
  return rig;
}

// The example description reduced to what the rig's probes and first accelerometer show:
// points P0..P2 (P2 on the tachometer too), waveforms W0 (X displacement), W1 (Y,
// turned to 90°) and W2 (velocity), and the tracked orders `seguidos` (`ciclos`
// revolutions, peak-to-peak), one variable each in that order.
inline std::shared_ptr<E::Ensayo> Descripcion(const std::vector<Seguido>& seguidos, int32_t ciclos = kCiclos) {
  auto esy = E::LoadEnsayo(banco::RotorKit());
  esy->Puntos({esy->Puntos()[0], esy->Puntos()[1], esy->Puntos()[2]});
  esy->Puntos()[2]->Trigger(esy->Triggers()[0]);
  esy->FormasDeOnda({esy->FormasDeOnda()[0], esy->FormasDeOnda()[1], esy->FormasDeOnda()[2]});
  E::Ensayo::ListaDeVariables variables;
  for (const Seguido& s : seguidos) {
    auto v = banco::NuevoSeguimiento(esy->FormasDeOnda()[static_cast<size_t>(s.fdo)], s.orden, ciclos);
    v->SeguimientoExacto(s.exacto);
    variables.push_back(v);
  }
  esy->Variables(variables);
  return esy;
}

// What waveform `fdo` sees of order `orden` of the rig [µm or g], before its chain.
inline sim::OrderComponent Componente(const sim::RotorRig& rig, int fdo, int32_t orden) {
  if (fdo == 2) {
    for (const auto& o : rig.accel[0]) {
      if (o.order == orden) return o;
    }
    return {static_cast<double>(orden), 0, 0};
  }
  for (const auto& o : rig.orbit) {
    if (o.order == orden) return sim::ProbeView(o, fdo == 0 ? 45 : 90);
  }
  return {static_cast<double>(orden), 0, 0};
}

// A tracked result: peak-to-peak amplitude, phase [degrees], frequency [cycles/min].
struct Vector {
  double amplitud, fase, rpm;
};

// Error of a result against its truth: amplitude [fraction], phase [degrees, folded].
struct Error {
  double amplitud, fase;
};

inline double Plegar(double grados) { return std::remainder(grados, 360.0); }

inline Error ErrorDe(const Vector& medido, const Vector& verdad) {
  return {medido.amplitud / verdad.amplitud - 1, Plegar(medido.fase - verdad.fase)};
}

// What a run changes in the rig's stream.
struct Entrada {
  std::function<uint16_t(int64_t, uint16_t)> palabra;  // the edge word of a frame, from the rig's
  std::function<bool(int64_t)> perdido;                // the frame was lost: a zero frame stands in
  bool marcar = true;                                  // the model is told the zero frame is a gap
};

// The model of `esy` fed with the rig's signals frame by frame: trigger input 0 as edge
// words, each point's channel in mV. It keeps every delivered edge as it leaves the
// alignment delay, in the rig's time, so that the revolutions each result averaged are
// known. A lost frame is a zero frame, processed as a gap when the test treats gaps.
class Banco {
 public:
  Banco(const sim::RotorRig& rig, const E::Ensayo& esy)
      : rig_(rig),
        maquina_(sim::RotorMachine(rig)),
        modelo_(processing::ConstruirModelo(esy, processing::Destino::EnVivo)),
        trama_(modelo_) {}

  // Runs `segundos` more; after each `intervalo` seconds of frames computes the
  // variables and calls `porIntervalo`.
  void Correr(double segundos, const std::function<void()>& porIntervalo, const Entrada& entrada = {},
              double intervalo = 1) {
    const int64_t fin = frame_ + static_cast<int64_t>(segundos * kFs);
    std::vector<double> canales(modelo_.Pnt.size());
    for (; frame_ < fin; ++frame_) {
      const auto i = static_cast<uint64_t>(frame_);
      if (entrada.perdido && entrada.perdido(frame_)) {
        trama_.Procesar({0.0}, std::vector<double>(modelo_.Pnt.size(), 0.0), i, entrada.marcar);
      } else {
        uint16_t w = maquina_.EdgeWord(0, i, kFs);
        if (entrada.palabra) w = entrada.palabra(frame_, w);
        for (size_t p = 0; p < canales.size(); ++p) canales[p] = maquina_.ChannelMv(modelo_.Pnt[p].Canal, i, kFs);
        trama_.Procesar({static_cast<double>(w)}, canales, i);
      }
      const uint16_t retardada = modelo_.Trg[0].TrgRetardado;
      if (retardada != 0) {
        // The delivered instant, at the middle of the edge word's tick [s of the rig].
        flancos_.push_back((static_cast<double>(frame_ - kLatencia) - retardada + 0.5) / kFs);
        framesDeFlancos_.push_back(frame_);
        // The speed counter's window closes (and the next opens) at this edge.
        if (modelo_.Trg[0].Flancos == 1) ventanas_.push_back(flancos_.back());
      }
      if ((frame_ + 1) % static_cast<int64_t>(intervalo * kFs) == 0) {
        processing::CalcularVariables(modelo_);
        if (porIntervalo) porIntervalo();
      }
    }
  }

  Vector Resultado(size_t variable) const {
    const processing::PVar& v = modelo_.Var.at(variable);
    return {v.Valor.Load(), v.Fase.Load(), v.Rpm.Load()};
  }

  // The truth of the result of variable `variable`, tracked order `s`: the mean of the
  // truths of the revolutions its filter averaged, those that end at the edge it last
  // published at. referidoAlFlanco: phase from the delivered edge (else from the
  // model's mark).
  Vector Verdad(size_t variable, const Seguido& s, bool referidoAlFlanco = true) const {
    const processing::PFdo& fdo = modelo_.Fdo.at(static_cast<size_t>(s.fdo));
    const sim::OrderComponent c = Componente(rig_, s.fdo, s.orden);
    const double desfase = s.fdo == 0 ? 45 : s.fdo == 1 ? 90 : 0;
    const double integraciones = fdo.Modo == processing::PFdo::kUnaIntegracion ? 1 : 0;
    Complejo suma = 0;
    double rpm = 0;
    const processing::TrkFilter& trk = *modelo_.Var.at(variable).Trk;
    const auto ciclos = static_cast<size_t>(trk.Ciclos);
    const auto tick = static_cast<int64_t>(trk.TickPublicado);
    const size_t ultimo = static_cast<size_t>(
        std::lower_bound(framesDeFlancos_.begin(), framesDeFlancos_.end(), tick) - framesDeFlancos_.begin());
    if (trk.Rpm == 0 || ultimo < ciclos || ultimo >= flancos_.size()) return {NAN, NAN, NAN};  // no result yet
    for (size_t j = ultimo - ciclos; j < ultimo; ++j) {
      const double inicio = flancos_[j], centro = (flancos_[j] + flancos_[j + 1]) / 2;
      const double vueltas = maquina_.RevolutionsAt(inicio);
      const double delta = referidoAlFlanco ? vueltas - std::round(vueltas) : 0.0;  // [rev]
      const double f = s.orden * maquina_.RpmAt(centro) / 60;                       // [Hz]
      const double fase = c.phaseDeg + desfase + 90 * integraciones - 360 * s.orden * delta;
      suma += std::polar(2 * c.amplitude * Ganancia(fdo, f), fase * banco::kPi / 180);
      rpm += s.orden * maquina_.RpmAt(centro);
    }
    const auto n = static_cast<double>(ciclos);
    return {std::abs(suma) / n, std::arg(suma) * 180 / banco::kPi, rpm / n};
  }

  // The truth of the trigger's speed: the mean speed [rpm] over the last closed window
  // of its counter, from the model's marks nearest the window's edges. NaN before one.
  double VerdadDeVelocidad() const {
    if (ventanas_.size() < 2) return NAN;
    const double a = std::round(maquina_.RevolutionsAt(ventanas_[ventanas_.size() - 2]));
    const double b = std::round(maquina_.RevolutionsAt(ventanas_.back()));
    return 60 * (b - a) / (Marca(b) - Marca(a));
  }

  Modelo& Model() { return modelo_; }
  const sim::MachineModel& Maquina() const { return maquina_; }
  const std::vector<double>& Flancos() const { return flancos_; }

 private:
  // The instant of the model's mark of revolution `vuelta` [s].
  double Marca(double vuelta) const {
    double lo = 0, hi = 1e4;
    for (int i = 0; i < 80; ++i) {
      const double mitad = (lo + hi) / 2;
      (maquina_.RevolutionsAt(mitad) < vuelta ? lo : hi) = mitad;
    }
    return (lo + hi) / 2;
  }

  // |response| of the waveform's chain and decimation cascade at f [Hz].
  double Ganancia(const processing::PFdo& fdo, double f) const {
    auto [it, nuevo] = decimador_.try_emplace({fdo.Fs, f}, 0.0);
    if (nuevo) it->second = std::abs(medicion::Ganancia(fdo.Decimador, f / kFs, 4000, 64));
    return std::abs(medicion::RespuestaDelModo(fdo, 2 * banco::kPi * f / fdo.Fs)) * it->second;
  }

  sim::RotorRig rig_;
  sim::MachineModel maquina_;
  Modelo modelo_;
  banco::Trama trama_;
  int64_t frame_ = 0;
  std::vector<double> flancos_;  // delivered edges [s of the rig]
  std::vector<int64_t> framesDeFlancos_;  // the frames they left the alignment delay at
  std::vector<double> ventanas_;          // the edges the speed counter's windows close at [s]
  mutable std::map<std::pair<float, double>, double> decimador_;  // |decimator response| by rate, frequency
};

}  // namespace banco_rotor

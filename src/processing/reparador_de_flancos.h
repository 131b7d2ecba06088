// ReparadorDeFlancos: repairs a tachometer's pulse train (the `ToleranciaDeReparacion`
// of a trigger). A worn tape or electrical noise loses a pulse, which doubles one
// period, or adds one, which splits one; either turns the speed and every tracked
// order of the next revolutions wrong. The repair expects each edge one period after
// the last, the period extrapolated from the last two (so that a steady acceleration
// is expected, never repaired), and accepts the edge nearest that instant within a
// window of ± the tolerance; an edge before the window, or a second one in it, is
// dropped. A window that closes empty gets an edge at the expected instant once the
// next window has an edge: the train went on, so one pulse was lost. A second empty
// window in a row inserts nothing and ends the repair until the pulses are steady
// again: the machine may be stopping, and nothing is made up.
//
// It works on the trigger's edge words before their alignment delay and changes them
// inside the delay line, where they still wait: the consumers of the delayed edges (the
// speed, the tracking filters, the record file) see the repaired train. What would
// have to change a word that has left the line is not repaired: a lost edge once a
// revolution (plus the tolerance) is longer than the latency (159 ms: below 490 rpm at
// 30 %), an extra one once twice the tolerance of a revolution is.
#pragma once

#include <array>
#include <cstdint>

#include "processing/delay_trg.h"
#include "processing/relaxed.h"

namespace processing {

class ReparadorDeFlancos {
 public:
  // tolerancia: [fraction of the expected period], 0 for none; ticksPorMuestra: of the
  // edge words. Forgets the pulse train and the counts.
  void Config(float tolerancia, int32_t ticksPorMuestra) noexcept;

  bool Activo() const noexcept { return tolerancia_ > 0; }

  // After each edge word `trg` (0: none) has entered `linea`: repairs in the line.
  // hueco: the word stood in for lost data, where nothing is known of the pulses.
  // Lock- and allocation-free.
  void Procesar(uint16_t trg, bool hueco, DelayTrg& linea) noexcept;

  // Procesar of n words without an edge, none of them a gap: the clock runs on and
  // windows close, and nothing in the line changes. Lock- and allocation-free.
  void ProcesarSinFlancos(int32_t n) noexcept {
    for (int32_t f = 0; f < n; ++f) {
      reloj_ += ticksPorMuestra_;
      if (VentanaPasada()) CerrarVentana();
    }
  }

  // Repairs since Config; read by the facade from other threads.
  Relaxed<uint32_t> Insertados;  // missing edges inserted
  Relaxed<uint32_t> Quitados;    // extra edges dropped

 private:
  void Olvidar() noexcept {
    cantHistoria_ = 0;
    candidato_ = false;
    perdido_ = false;
  }
  bool Sincronizado() const noexcept { return cantHistoria_ == 3; }
  // The window closes once this sample's period lies past its end.
  bool VentanaPasada() const noexcept {
    return Sincronizado() && static_cast<double>(reloj_) - ticksPorMuestra_ > esperado_ + ventana_;
  }
  void Aceptar(double instante) noexcept;
  void CerrarVentana() noexcept;
  void Quitar(int64_t relojDeMuestra, DelayTrg& linea) noexcept;
  void Insertar(double instante, DelayTrg& linea) noexcept;

  double tolerancia_ = 0;
  int32_t ticksPorMuestra_ = 1;
  int64_t reloj_ = 0;  // [ticks] at the current sample
  // The last three accepted edges [ticks], oldest first; the expected one and its window.
  std::array<double, 3> historia_{};
  int32_t cantHistoria_ = 0;
  double esperado_ = 0, ventana_ = 0;
  // The best edge in the window so far: its instant and its sample.
  bool candidato_ = false;
  double instanteCandidato_ = 0;
  int64_t muestraCandidato_ = 0;
  // The expected instant of a window that closed empty, while the next one decides.
  bool perdido_ = false;
  double instantePerdido_ = 0;
};

}  // namespace processing

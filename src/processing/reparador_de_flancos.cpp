#include "processing/reparador_de_flancos.h"

#include <cmath>

namespace processing {

void ReparadorDeFlancos::Config(float tolerancia, int32_t ticksPorMuestra) noexcept {
  tolerancia_ = tolerancia > 0 ? tolerancia : 0;
  ticksPorMuestra_ = ticksPorMuestra > 0 ? ticksPorMuestra : 1;
  reloj_ = 0;
  Olvidar();
  Insertados = 0;
  Quitados = 0;
}

void ReparadorDeFlancos::Procesar(uint16_t trg, bool hueco, DelayTrg& linea) noexcept {
  reloj_ += ticksPorMuestra_;
  if (hueco) {
    Olvidar();
    return;
  }
  if (VentanaPasada()) CerrarVentana();
  if (trg == 0) return;
  // The edge word: the edge lies trg − 1 to trg ticks before this sample.
  const double instante = static_cast<double>(reloj_) - trg + 0.5;
  if (Sincronizado() && instante > esperado_ + ventana_) CerrarVentana();  // it lies past the window
  if (!Sincronizado()) {
    Aceptar(instante);
    return;
  }
  if (instante < esperado_ - ventana_) {  // before the window: an extra edge
    Quitar(reloj_, linea);
    return;
  }
  // In the window: the edge nearest the expected instant stays.
  if (candidato_ && std::fabs(instanteCandidato_ - esperado_) <= std::fabs(instante - esperado_)) {
    Quitar(reloj_, linea);
    return;
  }
  if (candidato_) {
    Quitar(muestraCandidato_, linea);
  } else if (perdido_) {
    // An edge after an empty window: the train goes on, one pulse was lost.
    perdido_ = false;
    Insertar(instantePerdido_, linea);
  }
  candidato_ = true;
  instanteCandidato_ = instante;
  muestraCandidato_ = reloj_;
}

void ReparadorDeFlancos::Aceptar(double instante) noexcept {
  if (cantHistoria_ == 3) {
    historia_[0] = historia_[1];
    historia_[1] = historia_[2];
    cantHistoria_ = 2;
  }
  historia_[static_cast<size_t>(cantHistoria_++)] = instante;
  if (cantHistoria_ < 3) return;
  const double p1 = historia_[2] - historia_[1], p2 = historia_[1] - historia_[0];
  if (std::fabs(p1 - p2) > tolerancia_ * p1) {
    // Not steady yet (the train starts, or is itself faulty): wait for steady edges.
    historia_[0] = historia_[1];
    historia_[1] = historia_[2];
    cantHistoria_ = 2;
    return;
  }
  const double periodo = p1 + (p1 - p2);  // the period, extrapolated
  esperado_ = historia_[2] + periodo;
  ventana_ = tolerancia_ * periodo;
}

void ReparadorDeFlancos::CerrarVentana() noexcept {
  if (candidato_) {
    candidato_ = false;
    Aceptar(instanteCandidato_);
    return;
  }
  if (perdido_) {  // two empty windows in a row
    Olvidar();
    return;
  }
  perdido_ = true;
  instantePerdido_ = esperado_;
  Aceptar(esperado_);
}

void ReparadorDeFlancos::Quitar(int64_t relojDeMuestra, DelayTrg& linea) noexcept {
  uint16_t* palabra = linea.Atras(static_cast<int32_t>((reloj_ - relojDeMuestra) / ticksPorMuestra_));
  if (palabra == nullptr) return;  // already out of the line
  *palabra = 0;
  Quitados = Quitados + 1;
}

void ReparadorDeFlancos::Insertar(double instante, DelayTrg& linea) noexcept {
  // The sample whose period holds the instant, and the word that places the edge at
  // the middle of its tick.
  const double antes = static_cast<double>(reloj_) - instante;  // [ticks] before this sample
  const auto atras = static_cast<int32_t>(std::floor(antes / ticksPorMuestra_));
  const double dentro = antes - static_cast<double>(atras) * ticksPorMuestra_;  // [0, T)
  uint16_t* palabra = linea.Atras(atras);
  if (palabra == nullptr || *palabra != 0) return;
  *palabra = static_cast<uint16_t>(std::floor(dentro) + 1);
  Insertados = Insertados + 1;
}

}  // namespace processing

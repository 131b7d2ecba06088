// Variable: one scalar result of a test (an overall level, a speed or a tracked order),
// as the front end describes it, with the object it is computed from.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "entities/forma_de_onda.h"
#include "entities/punto.h"
#include "entities/trigger.h"

namespace Corvel::Brantel::Analyzer::Entitys {

// What the variable computes. 3 and values above 6 have no meaning.
enum class TipoDeVariable : int32_t {
  Rms = 0,
  Pico = 1,
  PicoAPico = 2,
  Orden = 4,      // amplitude and phase of an order of the shaft speed
  Velocidad = 5,  // speed of a trigger [rpm]
  Media = 6,
};

// How an order's amplitude is expressed.
enum class TipoDePresentacion : int32_t {
  PicoAPico = 0,
  Pico = 1,
  Rms = 2,
};

class Variable {
 public:
  TipoDeVariable Tipo() const { return tipo_; }
  void Tipo(TipoDeVariable value) { tipo_ = value; }

  // Source waveform; an object of the same test's FormasDeOnda list, or none. Of Fdo,
  // Punto and Trigger only the first present one is used.
  const std::shared_ptr<FormaDeOnda>& Fdo() const { return fdo_; }
  void Fdo(std::shared_ptr<FormaDeOnda> value) { fdo_ = std::move(value); }

  // Source point; an object of the same test's Puntos list, or none.
  const std::shared_ptr<Entitys::Punto>& Punto() const { return punto_; }
  void Punto(std::shared_ptr<Entitys::Punto> value) { punto_ = std::move(value); }

  // Source trigger; an object of the same test's Triggers list, or none.
  const std::shared_ptr<Entitys::Trigger>& Trigger() const { return trigger_; }
  void Trigger(std::shared_ptr<Entitys::Trigger> value) { trigger_ = std::move(value); }

  // Order of the shaft speed to track (1 = once per revolution).
  int32_t Orden() const { return orden_; }
  void Orden(int32_t value) { orden_ = value; }

  // Revolutions averaged by the tracking filter (1 or more).
  int32_t Ciclos() const { return ciclos_; }
  void Ciclos(int32_t value) { ciclos_ = value; }

  TipoDePresentacion Presentacion() const { return presentacion_; }
  void Presentacion(TipoDePresentacion value) { presentacion_ = value; }

  // Reference vector subtracted from the order [waveform units, peak-to-peak].
  float RefAmp() const { return ref_amp_; }
  void RefAmp(float value) { ref_amp_ = value; }

  // Phase of the reference vector [degrees].
  float RefFase() const { return ref_fase_; }
  void RefFase(float value) { ref_fase_ = value; }

  // Beyond the front end's description: track the order exactly, by a least-squares fit
  // of DC and the orders of the shaft speed over each revolution in shaft angle, free of
  // leakage from the other orders and from a revolution that is not a whole number of
  // samples. Off: the correlation with a synthesised cosine and sine, as always.
  bool SeguimientoExacto() const { return seguimiento_exacto_; }
  void SeguimientoExacto(bool value) { seguimiento_exacto_ = value; }

 private:
  TipoDeVariable tipo_ = TipoDeVariable::Rms;
  std::shared_ptr<FormaDeOnda> fdo_;
  std::shared_ptr<Entitys::Punto> punto_;
  std::shared_ptr<Entitys::Trigger> trigger_;
  int32_t orden_ = 0;
  int32_t ciclos_ = 0;
  TipoDePresentacion presentacion_ = TipoDePresentacion::PicoAPico;
  float ref_amp_ = 0;
  float ref_fase_ = 0;
  bool seguimiento_exacto_ = false;
};

}  // namespace Corvel::Brantel::Analyzer::Entitys

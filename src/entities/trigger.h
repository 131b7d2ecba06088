// Trigger: one tachometer (keyphasor) input of a test, as the front end describes it.
// Enumerations are held as plain integers: only the listed values have a meaning, any
// other value read from a description is kept as it is.
#pragma once

#include <cstdint>

namespace Corvel::Brantel::Analyzer::Entitys {

// Where the tachometer signal comes from.
enum class TipoDeEntrada : int32_t {
  EntradaDeTrigger = 0,  // a dedicated trigger input (any value other than 1)
  CanalDeMedida = 1,     // an analog measurement channel
};

// Which crossing of the signal counts as the trigger edge.
enum class TipoDeFlanco : int32_t {
  Ascendente = 0,
  Descendente = 1,  // any value other than 0 is falling
};

// How the trigger was recorded (read by the offline reader only).
enum class TipoDeTrigger : int32_t {
  Flancos = 0,    // edge words (any value other than 1)
  Analogico = 1,  // analog samples
};

class Trigger {
 public:
  TipoDeEntrada TipoDeEnt() const { return tipo_de_ent_; }
  void TipoDeEnt(TipoDeEntrada value) { tipo_de_ent_ = value; }

  // Trigger input number, 1-based (used when the input is a dedicated trigger input).
  int32_t TriggerIndex() const { return trigger_index_; }
  void TriggerIndex(int32_t value) { trigger_index_ = value; }

  // Measurement channel number, 1-based (used when the input is a measurement channel).
  int32_t Canal() const { return canal_; }
  void Canal(int32_t value) { canal_ = value; }

  TipoDeFlanco Flanco() const { return flanco_; }
  void Flanco(TipoDeFlanco value) { flanco_ = value; }

  // Trigger level [% of the signal's peak-to-peak swing].
  float NivelDeDisparo() const { return nivel_de_disparo_; }
  void NivelDeDisparo(float value) { nivel_de_disparo_ = value; }

  // Hysteresis [% of the signal's peak-to-peak swing].
  float NivelDeHisteresis() const { return nivel_de_histeresis_; }
  void NivelDeHisteresis(float value) { nivel_de_histeresis_ = value; }

  // Smallest swing that defines a level [V peak-to-peak].
  float TensionMinima() const { return tension_minima_; }
  void TensionMinima(float value) { tension_minima_ = value; }

  // Angular position of the trigger sensor [degrees].
  float Angulo() const { return angulo_; }
  void Angulo(float value) { angulo_ = value; }

  TipoDeTrigger TipoDeTrg() const { return tipo_de_trg_; }
  void TipoDeTrg(TipoDeTrigger value) { tipo_de_trg_ = value; }

  // Beyond the front end's description: repair the tachometer's pulse train [% of the
  // period expected from the recent ones]. An edge that makes a period deviate from the
  // expected one by more than this is repaired: a missing edge is inserted at the
  // expected instant, an extra one dropped. 0: no repair.
  float ToleranciaDeReparacion() const { return tolerancia_de_reparacion_; }
  void ToleranciaDeReparacion(float value) { tolerancia_de_reparacion_ = value; }

 private:
  TipoDeEntrada tipo_de_ent_ = TipoDeEntrada::EntradaDeTrigger;
  int32_t trigger_index_ = 0;
  int32_t canal_ = 0;
  TipoDeFlanco flanco_ = TipoDeFlanco::Ascendente;
  float nivel_de_disparo_ = 0;
  float nivel_de_histeresis_ = 0;
  float tension_minima_ = 0;
  float angulo_ = 0;
  TipoDeTrigger tipo_de_trg_ = TipoDeTrigger::Flancos;
  float tolerancia_de_reparacion_ = 0;
};

}  // namespace Corvel::Brantel::Analyzer::Entitys

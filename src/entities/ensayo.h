// Ensayo: a test (measurement campaign) as the front end describes it: the timing and
// the ordered lists of points, triggers, waveforms and variables. An object's position
// in its list is its index everywhere else (getters, record file numbers); references
// between objects name the very objects that stand in these lists.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "entities/forma_de_onda.h"
#include "entities/punto.h"
#include "entities/trigger.h"
#include "entities/variable.h"
#include "platform/datetime.h"

namespace Corvel::Brantel::Analyzer::Entitys {

class Ensayo {
 public:
  using ListaDePuntos = std::vector<std::shared_ptr<Punto>>;
  using ListaDeTriggers = std::vector<std::shared_ptr<Trigger>>;
  using ListaDeFormasDeOnda = std::vector<std::shared_ptr<FormaDeOnda>>;
  using ListaDeVariables = std::vector<std::shared_ptr<Variable>>;

  // Acquisition rate [samples/s]; divides 24000.
  float Fs() const { return fs_; }
  void Fs(float value) { fs_ = value; }

  // Averaging window of the variables [ms].
  int32_t TiempoDeMedicion() const { return tiempo_de_medicion_; }
  void TiempoDeMedicion(int32_t value) { tiempo_de_medicion_ = value; }

  // Update interval of the variables [ms]; above 0 when there are variables.
  int32_t TiempoDeActualizacion() const { return tiempo_de_actualizacion_; }
  void TiempoDeActualizacion(int32_t value) { tiempo_de_actualizacion_ = value; }

  // Settling time before results count [s].
  int32_t TiempoDeEstablecimiento() const { return tiempo_de_establecimiento_; }
  void TiempoDeEstablecimiento(int32_t value) { tiempo_de_establecimiento_ = value; }

  // Record the raw frames as well as the derived results.
  bool GrabarSensores() const { return grabar_sensores_; }
  void GrabarSensores(bool value) { grabar_sensores_ = value; }

  const ListaDePuntos& Puntos() const { return puntos_; }
  void Puntos(ListaDePuntos value) { puntos_ = std::move(value); }

  const ListaDeTriggers& Triggers() const { return triggers_; }
  void Triggers(ListaDeTriggers value) { triggers_ = std::move(value); }

  const ListaDeFormasDeOnda& FormasDeOnda() const { return formas_de_onda_; }
  void FormasDeOnda(ListaDeFormasDeOnda value) { formas_de_onda_ = std::move(value); }

  const ListaDeVariables& Variables() const { return variables_; }
  void Variables(ListaDeVariables value) { variables_ = std::move(value); }

  // Beyond the front end's description: treat the gaps of a stream (lost data stood in
  // for by zero frames) as gaps: analog inputs hold their last real sample across one,
  // edge words are 0 there, and speed windows and tracked orders start their averaging
  // again after it. Off: zero frames are processed as samples, as they always were.
  bool TratarHuecos() const { return tratar_huecos_; }
  void TratarHuecos(bool value) { tratar_huecos_ = value; }

  // Offline reader: start of the recording (local time).
  platform::DateTime FechaInicial() const { return fecha_inicial_; }
  void FechaInicial(platform::DateTime value) { fecha_inicial_ = value; }

  // Offline reader: process the whole recording, else ProcesarDesde .. ProcesarHasta.
  bool ProcesarTodo() const { return procesar_todo_; }
  void ProcesarTodo(bool value) { procesar_todo_ = value; }

  platform::DateTime ProcesarDesde() const { return procesar_desde_; }
  void ProcesarDesde(platform::DateTime value) { procesar_desde_ = value; }

  platform::DateTime ProcesarHasta() const { return procesar_hasta_; }
  void ProcesarHasta(platform::DateTime value) { procesar_hasta_ = value; }

  // Offline reader: length of the recording [ms]; written by the reader.
  int64_t Duracion() const { return duracion_; }
  void Duracion(int64_t value) { duracion_ = value; }

 private:
  float fs_ = 0;
  int32_t tiempo_de_medicion_ = 0;
  int32_t tiempo_de_actualizacion_ = 0;
  int32_t tiempo_de_establecimiento_ = 0;
  bool grabar_sensores_ = false;
  bool tratar_huecos_ = false;
  ListaDePuntos puntos_;
  ListaDeTriggers triggers_;
  ListaDeFormasDeOnda formas_de_onda_;
  ListaDeVariables variables_;
  platform::DateTime fecha_inicial_;
  bool procesar_todo_ = false;
  platform::DateTime procesar_desde_;
  platform::DateTime procesar_hasta_;
  int64_t duracion_ = 0;
};

}  // namespace Corvel::Brantel::Analyzer::Entitys

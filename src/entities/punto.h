// Punto: one measurement point of a test (a sensor on an input channel), as the front
// end describes it. Voltages are in volts here; the measurement model converts them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "entities/trigger.h"

namespace Corvel::Brantel::Analyzer::Entitys {

// Sensor kind; decides the scaling of the point's samples.
enum class TipoDeSensor : int32_t {
  Generico = 0,  // plain sensor: value = voltage / sensitivity (any value not listed)
  Acelerometro = 1,
  Velocimetro = 2,
  Proximetro = 3,
  ProximetroInvertido = 4,
  LinealDosPuntos = 10,  // linear transducer given by two (voltage, value) points
};

class Punto {
 public:
  // Acquisition channel number, 1-based.
  int32_t Canal() const { return canal_; }
  void Canal(int32_t value) { canal_ = value; }

  // The sensor needs constant-current (IEPE) supply.
  bool Iepe() const { return iepe_; }
  void Iepe(bool value) { iepe_ = value; }

  // Supervise the sensor's DC (bias) level against the window VdcLow .. VdcHigh.
  bool VdcCheck() const { return vdc_check_; }
  void VdcCheck(bool value) { vdc_check_ = value; }

  // Upper end of the DC window [V].
  float VdcHigh() const { return vdc_high_; }
  void VdcHigh(float value) { vdc_high_ = value; }

  // Lower end of the DC window [V].
  float VdcLow() const { return vdc_low_; }
  void VdcLow(float value) { vdc_low_ = value; }

  TipoDeSensor Sensor() const { return sensor_; }
  void Sensor(TipoDeSensor value) { sensor_ = value; }

  // Sensitivity [mV per engineering unit] (g, mm/s, um, ...).
  float Sensibilidad() const { return sensibilidad_; }
  void Sensibilidad(float value) { sensibilidad_ = value; }

  // Proximity probe's gap voltage, the zero of its displacement [V].
  float Gap() const { return gap_; }
  void Gap(float value) { gap_ = value; }

  // The engineering unit of a plain sensor's or two-point transducer's value ("bar",
  // "°C"); the other kinds have theirs (entities/quantities.h). Nothing: "unit".
  const std::optional<std::string>& Unidad() const { return unidad_; }
  void Unidad(std::optional<std::string> value) { unidad_ = std::move(value); }

  // Two-point transducer: voltages [V] of the two calibration points.
  float Tension1() const { return tension1_; }
  void Tension1(float value) { tension1_ = value; }
  float Tension2() const { return tension2_; }
  void Tension2(float value) { tension2_ = value; }

  // Two-point transducer: values [engineering units] at Tension1 and Tension2.
  float Valor1() const { return valor1_; }
  void Valor1(float value) { valor1_ = value; }
  float Valor2() const { return valor2_; }
  void Valor2(float value) { valor2_ = value; }

  // Combine this probe with PuntoAsociado into a virtual probe at AnguloVirtual.
  bool RotacionVirtualHabilitada() const { return rotacion_virtual_habilitada_; }
  void RotacionVirtualHabilitada(bool value) { rotacion_virtual_habilitada_ = value; }

  // The other probe of the pair; an object of the same test's Puntos list, or none.
  // Held weakly: the list owns its points, and a point that named itself, or two that
  // named each other, would otherwise keep each other alive for ever.
  std::shared_ptr<Punto> PuntoAsociado() const { return punto_asociado_.lock(); }
  void PuntoAsociado(const std::shared_ptr<Punto>& value) { punto_asociado_ = value; }

  // Mounting angle of the sensor [degrees].
  float AnguloDelSensor() const { return angulo_del_sensor_; }
  void AnguloDelSensor(float value) { angulo_del_sensor_ = value; }

  // Direction of the virtual probe [degrees].
  float AnguloVirtual() const { return angulo_virtual_; }
  void AnguloVirtual(float value) { angulo_virtual_ = value; }

  // Angle used as the phase reference of this point's orders [degrees].
  float Angulo() const { return angulo_; }
  void Angulo(float value) { angulo_ = value; }

  // The point's tachometer; an object of the same test's Triggers list, or none.
  const std::shared_ptr<Entitys::Trigger>& Trigger() const { return trigger_; }
  void Trigger(std::shared_ptr<Entitys::Trigger> value) { trigger_ = std::move(value); }

 private:
  int32_t canal_ = 0;
  bool iepe_ = false;
  bool vdc_check_ = false;
  float vdc_high_ = 0;
  float vdc_low_ = 0;
  TipoDeSensor sensor_ = TipoDeSensor::Generico;
  float sensibilidad_ = 0;
  float gap_ = 0;
  std::optional<std::string> unidad_;
  float tension1_ = 0;
  float tension2_ = 0;
  float valor1_ = 0;
  float valor2_ = 0;
  bool rotacion_virtual_habilitada_ = false;
  std::weak_ptr<Punto> punto_asociado_;
  float angulo_del_sensor_ = 0;
  float angulo_virtual_ = 0;
  float angulo_ = 0;
  std::shared_ptr<Entitys::Trigger> trigger_;
};

}  // namespace Corvel::Brantel::Analyzer::Entitys

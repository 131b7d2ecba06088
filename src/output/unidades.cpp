/*
 * Chooses unit labels by falling back from the specific to the general. A variable asks its
 * waveform, or else its point; a waveform asks its point's sensor when no conversion applies;
 * whatever has no known source is "unit".
 */
#include "output/unidades.h"

namespace output {

namespace E = Corvel::Brantel::Analyzer::Entitys;

std::string UnidadDePunto(const E::Punto& punto) {
  switch (punto.Sensor()) {
    case E::TipoDeSensor::Acelerometro: return "g";
    case E::TipoDeSensor::Velocimetro: return "mm/s";
    case E::TipoDeSensor::Proximetro:
    case E::TipoDeSensor::ProximetroInvertido: return "µm";
    default: return "unit";
  }
}

std::string UnidadDeFormaDeOnda(const E::FormaDeOnda& forma) {
  // The null test comes first because the rest of the function dereferences the point.
  if (!forma.Punto()) return "unit";
  const auto sensor = forma.Punto()->Sensor();
  const auto magnitud = forma.Magnitud();
  // The conversions the measurement model makes (integration, demodulation); any
  // other combination keeps the point's own quantity.
  if (sensor == E::TipoDeSensor::Acelerometro) {
    if (magnitud == E::TipoDeMagnitud::Velocidad) return "mm/s";
    if (magnitud == E::TipoDeMagnitud::Desplazamiento) return "µm";
    return "g";
  }
  if (sensor == E::TipoDeSensor::Velocimetro && magnitud == E::TipoDeMagnitud::Desplazamiento) return "µm";
  return UnidadDePunto(*forma.Punto());
}

std::string UnidadDeVariable(const E::Variable& v) {
  if (v.Tipo() == E::TipoDeVariable::Velocidad) return "rpm";
  std::string base = "unit";
  // The waveform wins over the point, since it may show an integrated quantity: an accelerometer's
  // displacement waveform gives "µm", its point "g".
  if (v.Fdo()) {
    base = UnidadDeFormaDeOnda(*v.Fdo());
  } else if (v.Punto()) {
    base = UnidadDePunto(*v.Punto());
  }
  if (v.Tipo() != E::TipoDeVariable::Orden) return base;
  switch (v.Presentacion()) {
    case E::TipoDePresentacion::Pico: return base;
    case E::TipoDePresentacion::Rms: return base + " rms";
    // Any presentation other than peak or rms is labelled peak to peak.
    default: return base + " pp";
  }
}

}  // namespace output

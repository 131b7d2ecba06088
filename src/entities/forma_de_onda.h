// FormaDeOnda: one conditioned waveform derived from a measurement point, as the front
// end describes it: its sample rate, its band and the quantity it should show.
#pragma once

#include <memory>
#include <utility>

#include "entities/punto.h"

namespace Corvel::Brantel::Analyzer::Entitys {

// Quantity asked for. Integration and envelope exist only for some sensor kinds; any
// other combination gives the point's own quantity, band-passed.
enum class TipoDeMagnitud : int32_t {
  Propia = 0,  // the point's own quantity (any value not listed)
  Velocidad = 2,
  Desplazamiento = 3,
  Envolvente = 4,
};

class FormaDeOnda {
 public:
  // The source point; an object of the same test's Puntos list.
  const std::shared_ptr<Entitys::Punto>& Punto() const { return punto_; }
  void Punto(std::shared_ptr<Entitys::Punto> value) { punto_ = std::move(value); }

  // Waveform sample rate [samples/s]; the acquisition rate divided by 1, 2, 4 ... 256.
  float Fs() const { return fs_; }
  void Fs(float value) { fs_ = value; }

  // Lower band edge [Hz]; in envelope mode the carrier band's lower edge.
  float Fmin() const { return fmin_; }
  void Fmin(float value) { fmin_ = value; }

  // Upper band edge [Hz]; in envelope mode the carrier band's upper edge.
  float Fmax() const { return fmax_; }
  void Fmax(float value) { fmax_ = value; }

  // Band of the envelope signal [Hz] (envelope mode only).
  float DemFmin() const { return dem_fmin_; }
  void DemFmin(float value) { dem_fmin_ = value; }
  float DemFmax() const { return dem_fmax_; }
  void DemFmax(float value) { dem_fmax_ = value; }

  TipoDeMagnitud Magnitud() const { return magnitud_; }
  void Magnitud(TipoDeMagnitud value) { magnitud_ = value; }

 private:
  std::shared_ptr<Entitys::Punto> punto_;
  float fs_ = 0;
  float fmin_ = 0;
  float fmax_ = 0;
  float dem_fmin_ = 0;
  float dem_fmax_ = 0;
  TipoDeMagnitud magnitud_ = TipoDeMagnitud::Propia;
};

}  // namespace Corvel::Brantel::Analyzer::Entitys

// ReferenciasDeCiclo: the reference cosines and sines of a tracking filter's recent
// revolutions. A revolution's reference depends only on its period and on where its
// first sample lies after the edge (the filter's order and sample period being fixed),
// and a steady shaft repeats a few periods and offsets over and over: those revolutions
// take their reference from here instead of two libm calls per sample. What is found
// is what would be computed, bit for bit: the same calls on the same phases.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace processing {

class ReferenciasDeCiclo {
 public:
  static constexpr int32_t kGuardadas = 16;       // revolutions kept
  static constexpr int32_t kMuestrasMaximas = 1024;  // longest revolution kept [samples]

  // Allocates the store and forgets what it held. Call again whenever the filter's
  // order or sample period changes.
  void Config();

  // The reference of a revolution of n samples with period P [ticks] whose first sample
  // lies ticksPrimera after the edge, which phi and delta give (ReferenciaDeCorrelacion);
  // computed into the store when absent. Null for a revolution too long to keep.
  // Lock- and allocation-free.
  const double* Buscar(uint32_t ticksPrimera, int32_t P, int32_t n, double phi, double delta) noexcept;

 private:
  struct Clave {
    uint32_t ticksPrimera = 0;
    int32_t periodo = -1;  // none
    int32_t muestras = 0;  // samples computed
  };
  std::array<Clave, kGuardadas> claves_{};
  std::vector<double> valores_;  // kGuardadas × 2·kMuestrasMaximas
  int32_t siguiente_ = 0;        // the slot the next new revolution takes
};

}  // namespace processing

/*
 * Wraps samples in memory as a Senal whose reader captures the span, not a copy of the samples.
 */
#include "analysis/senal.h"

#include <algorithm>

namespace analysis {

Senal SenalEnMemoria(std::span<const float> x, double fs, double t0) {
  Senal s;
  s.fs = fs;
  s.t0 = t0;
  s.muestras = static_cast<int64_t>(x.size());
  s.leer = [x](int64_t primera, std::span<float> destino) {
    // A block that runs past the end is refused whole, never partly filled.
    if (primera < 0 || static_cast<size_t>(primera) + destino.size() > x.size()) return false;
    std::copy_n(x.begin() + primera, destino.size(), destino.begin());
    return true;
  };
  return s;
}

}  // namespace analysis

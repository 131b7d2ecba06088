// A waveform read piece by piece, so that a long recording never has to sit in memory:
// sample k at t0 + k / fs, read in blocks on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace analysis {

struct Senal {
  double fs = 0;        // [samples/s]
  double t0 = 0;        // [s] of sample 0
  int64_t muestras = 0;
  // Samples primera … primera + destino.size() − 1 into destino; false when any of
  // them cannot be read.
  std::function<bool(int64_t primera, std::span<float> destino)> leer;
};

// Samples already in memory (x must outlive the result).
Senal SenalEnMemoria(std::span<const float> x, double fs, double t0);

}  // namespace analysis

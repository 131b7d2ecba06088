// Correlacionar: the correlation of one revolution's samples with a reference cosine and
// sine of the tracked order, each passed through its own copy of the waveform's
// conditioning chain. The two copies have the same structure and differ only in their
// memory, so they run side by side in the two f64 lanes of one SSE2 register: each lane
// does exactly the scalar chain's operations in the same order, and the sums add in the
// order of the samples, so the result is bit for bit that of running the chains one
// sample at a time through Cadena::Procesar.
#pragma once

#include <cstdint>

#include "processing/cadena.h"

namespace processing {

struct SumasDeCorrelacion {
  double Sc = 0;   // Σ x·c, c the conditioned cosine
  double Ss = 0;   // Σ x·s, s the conditioned sine
  double Scc = 0;  // Σ c·c
};

// x: the revolution's waveform samples [waveform units], [n]; phi: phase of the first
// sample [rad]; delta: phase step per sample [rad], added once per sample;
// integraciones: the chains' mode as Cadena::Procesar takes it. Both chains carry their
// memory on, as n calls of Cadena::Procesar would leave it. Allocation- and lock-free.
SumasDeCorrelacion Correlacionar(Cadena cadenaC, Cadena cadenaS, int32_t integraciones, const double* x,
                                 int32_t n, double phi, double delta) noexcept;

// The reference of n samples that Correlacionar computes from phi and delta: cos(φ) and
// sin(φ) of each sample, interleaved, into referencia[0 .. 2n−1], φ stepping from phi
// by delta with one addition per sample. The same libm calls of the same phases.
void ReferenciaDeCorrelacion(double phi, double delta, int32_t n, double* referencia) noexcept;

// Correlacionar with the reference given, as ReferenciaDeCorrelacion computed it: the
// same result to the bit as computing it here.
SumasDeCorrelacion Correlacionar(Cadena cadenaC, Cadena cadenaS, int32_t integraciones, const double* x,
                                 int32_t n, const double* referencia) noexcept;

}  // namespace processing

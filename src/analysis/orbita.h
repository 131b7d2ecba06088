// A shaft orbit from the two probes of a pair, and one order of a waveform over whole
// revolutions (to draw the orbit filtered to 1X).
//
// A probe at angle a [degrees] reads the shaft's displacement along its own direction,
// d = x·cos a + y·sin a, with x at 0° and y at 90°; two probes that are not parallel
// give x and y back. An order component is A·cos(2π·k·θ − φ), θ the shaft angle in
// revolutions from the once-per-revolution mark and φ [degrees] its lag.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "analysis/angulo_de_eje.h"

namespace analysis {

struct Orbita {
  std::vector<double> x, y;  // [the probes' unit]
};

// Nothing when the probes are parallel or anti-parallel (within 0.1°) or the two
// series differ in length.
std::optional<Orbita> OrbitaDeSondas(std::span<const float> d1, std::span<const float> d2, double angulo1,
                                     double angulo2);

struct Componente {
  double amplitud = 0;    // A, peak [unit]
  double faseGrados = 0;  // φ, lag [degrees], 0 … 360
};

// The least-squares fit of mean + A·cos(2π·k·θ − φ) to the samples of x that lie
// between the first and the last mark (x at fs [samples/s], sample 0 at t0 [s]).
// Nothing when fewer than 8 samples lie there.
std::optional<Componente> ComponenteDeOrden(std::span<const float> x, double fs, double t0, const AnguloDeEje& eje,
                                            double orden);

// The component's value at each of n samples at fs from t0 (the angle held at the
// marks' ends outside them).
std::vector<float> SenalDeOrden(const Componente& c, double orden, size_t n, double fs, double t0,
                                const AnguloDeEje& eje);

}  // namespace analysis

// Integrador: leaky integrator y[n] = G·x[n] + p·y[n-1], whose pole p sits just inside
// the unit circle so that the −3 dB corner (against its zero-frequency gain) lies at
// Fmin/5: it integrates faithfully above about Fmin/5 and stops accumulating offsets
// below. With Fmin = 0 it is a plain gain.
#pragma once

#include <complex>

namespace processing {

class Integrador {
 public:
  // A: gain [output units·s per input unit, or plain factor when Fmin = 0]; Fmin: lowest
  // frequency to integrate [Hz], 0 for a pure gain; Fs: [samples/s]. Keeps `Y`.
  void Init(float A, float Fmin, float Fs) noexcept;

  // One sample [input units] → [output units]. Lock- and allocation-free.
  double Procesar(double X) noexcept {
    Y = Ganancia * X - Realim * Y;
    return Y;
  }

  // Frequency response at w [rad per sample].
  std::complex<double> Respuesta(double w) const noexcept {
    return Ganancia / (1.0 + Realim * std::polar(1.0, -w));
  }

  double Y = 0;         // previous output
  double Realim = 0;    // feedback coefficient, −p
  double Ganancia = 0;  // input gain
};

}  // namespace processing

// FiltroO2: second-order Butterworth section (low- or high-pass) by the bilinear
// transform with frequency prewarping, run in direct form I in f64. Configuration may
// be repeated at any time; it changes the coefficients and keeps the filter memory.
#pragma once

#include <complex>
#include <cstdint>

namespace processing {

class FiltroO2 {
 public:
  // Designs the section. Tipo: 0 low-pass, 1 high-pass, -1 pass-through (any other
  // value outputs only what the feedback makes of the memory); Fc: cut-off [Hz];
  // Fs: sample rate [samples/s].
  void Config(int8_t Tipo, float Fc, float Fs) noexcept;

  // One sample in, one out [input units]. Lock- and allocation-free.
  double Procesar(double X) noexcept {
    const double y = B1 * X1 + B0 * X + B2 * X2 - Y1 * A1 - A2 * Y2;
    Y = y;
    Y2 = Y1;
    Y1 = y;
    X2 = X1;
    X1 = X;
    return y;
  }

  // Frequency response at w [rad per sample]; the memory plays no part.
  std::complex<double> Respuesta(double w) const noexcept {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
    return (B0 + B1 * z1 + B2 * z2) / (1.0 + A1 * z1 + A2 * z2);
  }

  // Coefficients, y[n] = B0·x[n] + B1·x[n-1] + B2·x[n-2] − A1·y[n-1] − A2·y[n-2].
  double A1 = 0, A2 = 0;
  double B0 = 0, B1 = 0, B2 = 0;
  double Y = 0;         // last output
  double Y1 = 0, Y2 = 0;  // outputs one and two steps back
  double X1 = 0, X2 = 0;  // inputs one and two steps back
};

}  // namespace processing

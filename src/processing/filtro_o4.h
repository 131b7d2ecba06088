// FiltroO4: fourth-order Butterworth section (low- or high-pass) by the bilinear
// transform with frequency prewarping, direct form I in f64; the same design rules as
// FiltroO2. It completes the toolbox; no processing chain uses it.
#pragma once

#include <cstdint>

namespace processing {

class FiltroO4 {
 public:
  // Tipo: 0 low-pass, 1 high-pass, -1 pass-through; Fc: cut-off [Hz]; Fs: [samples/s].
  void Config(int8_t Tipo, float Fc, float Fs) noexcept;

  // One sample in, one out [input units]. Lock- and allocation-free.
  double Procesar(double X) noexcept {
    const double y = B1 * X1 + B0 * X + B2 * X2 + B3 * X3 + B4 * X4 - Y1 * A1 - A2 * Y2 -
                     A3 * Y3 - A4 * Y4;
    Y4 = Y3;
    Y3 = Y2;
    Y2 = Y1;
    Y1 = y;
    X4 = X3;
    X3 = X2;
    X2 = X1;
    X1 = X;
    Y = y;
    return y;
  }

  double A1 = 0, A2 = 0, A3 = 0, A4 = 0;  // feedback, subtracted
  double B0 = 0, B1 = 0, B2 = 0, B3 = 0, B4 = 0;
  double Y = 0;
  double Y1 = 0, Y2 = 0, Y3 = 0, Y4 = 0;
  double X1 = 0, X2 = 0, X3 = 0, X4 = 0;
};

}  // namespace processing

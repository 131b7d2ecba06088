// What the Butterworth sections FiltroO2 and FiltroO4 share in their design: the filter
// kinds, the pass-through rule, and the prewarped bilinear-transform constants.
#pragma once

#include <cstdint>

namespace processing {

// Filter kinds (`Tipo`).
inline constexpr int8_t kPasante = -1;
inline constexpr int8_t kPasaBajo = 0;
inline constexpr int8_t kPasaAlto = 1;

// True when a section of kind `Tipo` at cut-off `Fc` [Hz] and rate `Fs` [samples/s]
// passes its input unchanged: no filter asked for, or nothing to cut. 0.4166666567325592
// and 4.1666667129902635e-06 are the single-precision values of 5/12 and 1/240000.
// Beyond the plain rule, invalid numbers (NaN, a rate ≤ 0) and a high-pass at or above
// the Nyquist rate also pass: there tan(π·Fc/Fs) changes sign and the bilinear design
// puts its poles outside the unit circle, so the section would diverge.
bool EsPasante(int8_t Tipo, double Fc, double Fs) noexcept;

// Prewarped bilinear transform: the analog cut-off w = 2π·Fc [rad/s] and the transform
// constant K = w / tan(π·Fc/Fs), which maps the analog cut-off exactly onto Fc.
struct Bilineal {
  double w;
  double K;
};
Bilineal Prewarp(double Fc, double Fs) noexcept;

}  // namespace processing

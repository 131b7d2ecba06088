/*
 * Screens a section's cut-off and rate, then derives its design constants; Prewarp checks nothing
 * itself, so EsPasante must be false first.
 */
#include "processing/butterworth.h"

#include <cmath>

namespace processing {

bool EsPasante(int8_t Tipo, double Fc, double Fs) noexcept {
  // Negated comparisons, so that NaN also returns true.
  if (Tipo == kPasante || !(Fc > 0.0) || !(Fs > 0.0)) return true;
  if (Tipo == kPasaBajo) return Fc > Fs * 0.4166666567325592;
  if (Tipo == kPasaAlto) return Fc < Fs * 4.1666667129902635e-06 || Fc >= Fs * 0.5;
  return false;
}

Bilineal Prewarp(double Fc, double Fs) noexcept {
  const double w = 6.283185307179586 * Fc;
  // At Fc = Fs/4 the tangent is 1, so K equals w.
  return {w, w / std::tan(3.141592653589793 * Fc / Fs)};
}

}  // namespace processing

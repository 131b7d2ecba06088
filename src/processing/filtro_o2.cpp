/*
 * Computes the bilinear coefficients over a common denominator, which gives unit gain at DC
 * (low-pass) or at half the sample rate (high-pass).
 */
#include "processing/filtro_o2.h"

#include "processing/butterworth.h"

namespace processing {

void FiltroO2::Config(int8_t Tipo, float Fc, float Fs) noexcept {
  const double fc = Fc;
  const double fs = Fs;
  if (EsPasante(Tipo, fc, fs)) {
    B0 = 1;
    B1 = B2 = A1 = A2 = 0;
    return;
  }
  const auto [w, K] = Prewarp(fc, fs);
  const double den = (K * K + w * w) + (K * 1.4142135623730951) * w;
  if (Tipo == kPasaBajo) {
    B0 = w * w / den;
    B1 = 2 * B0;
  } else if (Tipo == kPasaAlto) {
    B0 = K * K / den;
    B1 = -2 * B0;
  } else {
    B0 = B1 = 0;
  }
  B2 = B0;
  // With w = K, den is 3.414·K²: a low-pass gets B0 = 0.2929, A1 = 0, A2 = 0.1716.
  A1 = 2 * (w * w - K * K) / den;
  A2 = ((K * K + w * w) - 1.4142135623730951 * K * w) / den;
}

}  // namespace processing

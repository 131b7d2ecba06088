/*
 * Expands the fourth-order design into one set of coefficients over the common denominator D,
 * leaving the filter memory as it was.
 */
#include "processing/filtro_o4.h"

#include "processing/butterworth.h"

namespace processing {

void FiltroO4::Config(int8_t Tipo, float Fc, float Fs) noexcept {
  const double fc = Fc;
  const double fs = Fs;
  if (EsPasante(Tipo, fc, fs)) {
    B0 = 1;
    B1 = B2 = B3 = B4 = 0;
    A1 = A2 = A3 = A4 = 0;
    return;
  }
  const auto [w, K] = Prewarp(fc, fs);
  const double K2 = K * K, K3 = K2 * K, K4 = K3 * K;
  const double w2 = w * w, w3 = w2 * w, w4 = w3 * w;
  const double D = K4 + 2.613125929752753 * w * K3 + 3.414213562373095 * w2 * K2 +
                   2.613125929752753 * w3 * K + w4;
  if (Tipo == kPasaBajo) {
    B0 = w4 / D;
    B1 = 4 * B0;
  } else if (Tipo == kPasaAlto) {
    B0 = K4 / D;
    B1 = -4 * B0;
  } else {
    // The lines below copy these zeros to B2, B3 and B4, so the input no longer counts and only
    // the feedback acts.
    B0 = B1 = 0;
  }
  // The numerator follows the binomial pattern 1, 4, 6, 4, 1; the sign of B1 carries over to B3.
  B2 = 6 * B0;
  B3 = B1;
  B4 = B0;
  A1 = (-4 * K4 - 5.226251859505506 * w * K3 + 5.226251859505506 * w3 * K + 4 * w4) / D;
  A2 = (6 * K4 - 6.82842712474619 * w2 * K2 + 6 * w4) / D;
  A3 = (-4 * K4 + 5.226251859505506 * w * K3 - 5.226251859505506 * w3 * K + 4 * w4) / D;
  A4 = (K4 - 2.613125929752753 * w * K3 + 3.414213562373095 * w2 * K2 -
        2.613125929752753 * w3 * K + w4) /
       D;
}

}  // namespace processing

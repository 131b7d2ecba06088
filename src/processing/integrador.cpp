#include "processing/integrador.h"

#include <cmath>

namespace processing {

void Integrador::Init(float A, float Fmin, float Fs) noexcept {
  if (Fmin == 0.0f) {
    Realim = 0;
    Ganancia = A;
    return;
  }
  // p is the root inside the unit circle of p² − L·p + 1 = 0.
  const double theta = (static_cast<double>(Fmin) * 6.283185307179586 / 5.0) / Fs;
  const double L = 4 - 2 * std::cos(theta);
  Realim = (std::sqrt(L * L - 4) - L) * 0.5;
  Ganancia = static_cast<double>(A) / Fs;
}

}  // namespace processing

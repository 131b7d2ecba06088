/*
 * Derives the per-sample decay exp(−Fa/Fs) in f64 and restarts the envelope.
 */
#include "processing/demodulador.h"

namespace processing {

void Demodulador::Config(float Fa, float Fs) noexcept {
  Envolvente = 0;
  Decaimiento = std::pow(2.718281828459045, -static_cast<double>(Fa) / Fs);
}

}  // namespace processing

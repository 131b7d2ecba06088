// Demodulador: peak-hold envelope detector with instant attack and exponential release
// (time constant 1/Fa), the classic rectify-and-hold demodulator of envelope analysis.
#pragma once

#include <cmath>

namespace processing {

class Demodulador {
 public:
  // Fa: release rate [1/s]; Fs: [samples/s]. Clears the envelope.
  void Config(float Fa, float Fs) noexcept;

  // One sample [input units] → the envelope [same units]. Lock- and allocation-free.
  double Procesar(double X) noexcept {
    const double a = std::fabs(X);
    Envolvente = a > Envolvente ? a : Decaimiento * Envolvente;
    return Envolvente;
  }

  double Envolvente = 0;   // current envelope
  double Decaimiento = 0;  // per-sample decay factor
};

}  // namespace processing

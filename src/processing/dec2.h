// Dec2: one half-rate decimation stage, a symmetric (linear-phase) 31-tap low-pass FIR
// evaluated only on the samples kept. Group delay 15 input samples; gain at 0 Hz
// 0.999095571920491, ripple within ±0.0079 dB up to 0.1 of the input rate, −3 dB at
// 0.1486, at least 96 dB attenuation from 0.25 (the output's Nyquist rate) to 0.5.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace processing {

// The stage's taps, newest input first; symmetric, Coef[30 − k] = Coef[k].
inline constexpr std::array<double, 31> Coef = {
    0.000194891688422,  0.000653481846527,  0.000647634278396,  -0.001171375892302,
    -0.004458049816361, -0.004961466566335, 0.002430548845052,  0.014953251845319,
    0.017737557209649,  -0.003904689387877, -0.041016176560667, -0.052852684461396,
    0.005001777668791,  0.133093728710804,  0.269239637591469,  0.327919437921509,
    0.269239637591469,  0.133093728710804,  0.005001777668791,  -0.052852684461396,
    -0.041016176560667, -0.003904689387877, 0.017737557209649,  0.014953251845319,
    0.002430548845052,  -0.004961466566335, -0.004458049816361, -0.001171375892302,
    0.000647634278396,  0.000653481846527,  0.000194891688422,
};

class Dec2 {
 public:
  // Stores one input [input units]; true when this input is one the stage keeps (the
  // first input, then every second one). Lock- and allocation-free.
  bool Procesar(double X) noexcept {
    Pos = (Pos + 1) & 31;
    Hist[static_cast<size_t>(Pos)] = X;
    return (Pos & 1) == 0;
  }

  // The filtered value at the newest input [input units]; the newest meets Coef[0].
  double Salida() const noexcept {
    double suma = 0;
    for (int32_t k = 0; k < 31; ++k) {
      suma += Hist[static_cast<size_t>((Pos - k) & 31)] * Coef[static_cast<size_t>(k)];
    }
    return suma;
  }

  int32_t Pos = 1;                  // ring position; 1 so that the first input yields
  std::array<double, 32> Hist{};    // the last 32 inputs
};

}  // namespace processing

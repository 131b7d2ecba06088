// Decimador: decimation by a power of two up to 256, as a cascade of eight Dec2 stages
// of which the first log2(Fd) run. Delay 15·(Fd − 1) input samples; for Fd ≥ 2 flat
// within about 0.04 dB to 0.2 of the output rate, −3 dB at 0.297, aliasing ≥ 96 dB down.
// A factor that is not a power of two from 1 to 256 never yields an output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "processing/dec2.h"

namespace processing {

class Decimador {
 public:
  // Fin: input rate, Fout: wanted output rate [samples/s]; Fd = (int)(Fin / Fout).
  // Touches no other state.
  void Config(float Fin, float Fout) noexcept;

  // One input [input units]; true when a new decimated value is in `Valor`.
  // Lock- and allocation-free.
  bool Procesar(double X) noexcept {
    if (Fd == 1) {
      Valor = X;
      return true;
    }
    double y = X;
    for (size_t etapa = 0; etapa < Etapas.size(); ++etapa) {
      if (!Etapas[etapa].Procesar(y)) return false;
      y = Etapas[etapa].Salida();
      if (Fd == (2 << etapa)) {
        Valor = y;
        return true;
      }
    }
    return false;
  }

  double Salida() const noexcept { return Valor; }
  int32_t GetFd() const noexcept { return Fd; }

  std::array<Dec2, 8> Etapas;  // in cascade order
  double Valor = 0;            // latest decimated output
  int32_t Fd = 0;              // decimation factor
};

}  // namespace processing

// Cadena: the conditioning chain that follows a waveform's decimator, and that a
// tracking filter runs its reference cosine and sine through, so that the chain's gain
// and phase at the order cancel out of the phase: a band-pass alone, or high-pass
// sections around one or two leaky integrations (acceleration to velocity to
// displacement). One piece serves both owners so that the two chains cannot drift apart.
// The sections belong to the owner, under its own names; a Cadena only refers to them.
#pragma once

#include <complex>
#include <cstdint>

#include "processing/filtro_o2.h"
#include "processing/integrador.h"

namespace processing {

struct Cadena {
  // Designs the sections for `integraciones` (1 or 2; any other value: the band-pass
  // alone, `PasaAlto1` and `PasaBajo`). Fmin, Fmax: band edges [Hz]; Ganancia1,
  // Ganancia2: gains of the first and second integration [output per input unit·s];
  // Fs: the chain's rate [samples/s]. Sections the chain does not use are left as they
  // are; every section keeps its memory.
  void Config(int32_t integraciones, float Fmin, float Fmax, float Ganancia1, float Ganancia2,
              float Fs) noexcept;

  // One sample through the chain, innermost first. Lock- and allocation-free.
  double Procesar(int32_t integraciones, double x) noexcept {
    switch (integraciones) {
      case 1:
        return PasaAlto2.Procesar(Integrador1.Procesar(PasaAlto1.Procesar(PasaBajo.Procesar(x))));
      case 2:
        return PasaAlto3.Procesar(Integrador2.Procesar(
            PasaAlto2.Procesar(Integrador1.Procesar(PasaAlto1.Procesar(PasaBajo.Procesar(x))))));
      default:
        return PasaBajo.Procesar(PasaAlto1.Procesar(x));
    }
  }

  // The chain's frequency response at w [rad per sample], for the same `integraciones`.
  std::complex<double> Respuesta(int32_t integraciones, double w) const noexcept {
    const std::complex<double> banda = PasaBajo.Respuesta(w) * PasaAlto1.Respuesta(w);
    switch (integraciones) {
      case 1:
        return banda * Integrador1.Respuesta(w) * PasaAlto2.Respuesta(w);
      case 2:
        return banda * Integrador1.Respuesta(w) * PasaAlto2.Respuesta(w) * Integrador2.Respuesta(w) *
               PasaAlto3.Respuesta(w);
      default:
        return banda;
    }
  }

  FiltroO2& PasaBajo;
  FiltroO2& PasaAlto1;
  FiltroO2& PasaAlto2;
  FiltroO2& PasaAlto3;
  Integrador& Integrador1;
  Integrador& Integrador2;
};

}  // namespace processing

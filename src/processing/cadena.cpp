#include "processing/cadena.h"

#include "processing/butterworth.h"

namespace processing {
namespace {

// Per-section cut-off factors that put the −3 dB point of two or three identical
// high-pass sections at the wanted frequency: (2^(1/n) − 1)^(1/4), single precision.
constexpr double kCascadaDos = 0.8022432923316956;
constexpr double kCascadaTres = 0.7140199542045593;

float Escalar(float Fc, double factor) { return static_cast<float>(Fc * factor); }

}  // namespace

void Cadena::Config(int32_t integraciones, float Fmin, float Fmax, float Ganancia1, float Ganancia2,
                    float Fs) noexcept {
  switch (integraciones) {
    case 1:
      PasaAlto1.Config(kPasaAlto, Escalar(Fmin, kCascadaDos), Fs);
      PasaAlto2.Config(kPasaAlto, Escalar(Fmin, kCascadaDos), Fs);
      PasaBajo.Config(kPasaBajo, Fmax, Fs);
      Integrador1.Init(Ganancia1, Fmin, Fs);
      break;
    case 2:
      PasaAlto1.Config(kPasaAlto, Escalar(Fmin, kCascadaTres), Fs);
      PasaAlto2.Config(kPasaAlto, Escalar(Fmin, kCascadaTres), Fs);
      PasaAlto3.Config(kPasaAlto, Escalar(Fmin, kCascadaTres), Fs);
      PasaBajo.Config(kPasaBajo, Fmax, Fs);
      Integrador1.Init(Ganancia1, Fmin, Fs);
      Integrador2.Init(Ganancia2, Fmin, Fs);
      break;
    default:
      PasaAlto1.Config(kPasaAlto, Fmin, Fs);
      PasaBajo.Config(kPasaBajo, Fmax, Fs);
      break;
  }
}

}  // namespace processing

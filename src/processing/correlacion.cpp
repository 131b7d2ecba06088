#include "processing/correlacion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "processing/carriles.h"

namespace processing {
namespace {

// Two f64 lanes: lane 0 the cosine's chain, lane 1 the sine's.
using Par = Carriles<2>;

Par Juntar(double c, double s) noexcept { return Par{c, s}; }

// A section or an integrator of both chains, lane 0 from the cosine's, lane 1 from the
// sine's; Procesar returns the output.
template <typename EnCarriles, typename Escalar>
struct EnPar : EnCarriles {
  EnPar(const Escalar& c, const Escalar& s) noexcept : EnCarriles{} {
    this->Cargar(0, c);
    this->Cargar(1, s);
  }
  [[gnu::always_inline]] Par Procesar(Par x) noexcept {
    EnCarriles::Procesar(x);
    return x;
  }
};
using FiltroPar = EnPar<SeccionEnCarriles<2>, FiltroO2>;
using IntegradorPar = EnPar<IntegradorEnCarriles<2>, Integrador>;

struct CadenaPar {
  FiltroPar PasaBajo, PasaAlto1, PasaAlto2, PasaAlto3;
  IntegradorPar Integrador1, Integrador2;

  CadenaPar(const Cadena& c, const Cadena& s) noexcept
      : PasaBajo(c.PasaBajo, s.PasaBajo),
        PasaAlto1(c.PasaAlto1, s.PasaAlto1),
        PasaAlto2(c.PasaAlto2, s.PasaAlto2),
        PasaAlto3(c.PasaAlto3, s.PasaAlto3),
        Integrador1(c.Integrador1, s.Integrador1),
        Integrador2(c.Integrador2, s.Integrador2) {}

  // Cadena::Procesar with its mode fixed at compile time, so the loop carries no switch.
  template <int32_t Integraciones>
  [[gnu::always_inline]] Par Procesar(Par x) noexcept {
    if constexpr (Integraciones == 1) {
      return PasaAlto2.Procesar(Integrador1.Procesar(PasaAlto1.Procesar(PasaBajo.Procesar(x))));
    } else if constexpr (Integraciones == 2) {
      return PasaAlto3.Procesar(Integrador2.Procesar(
          PasaAlto2.Procesar(Integrador1.Procesar(PasaAlto1.Procesar(PasaBajo.Procesar(x))))));
    } else {
      return PasaBajo.Procesar(PasaAlto1.Procesar(x));
    }
  }

  // The memory back into the sections the mode ran (called after at least one
  // sample); the others were not touched.
  template <int32_t Integraciones>
  void Guardar(Cadena& c, Cadena& s) const noexcept {
    const auto filtro = [](const FiltroPar& par, FiltroO2& fc, FiltroO2& fs) {
      par.Guardar(0, fc, true);
      par.Guardar(1, fs, true);
    };
    const auto integrador = [](const IntegradorPar& par, Integrador& ic, Integrador& is) {
      par.Guardar(0, ic);
      par.Guardar(1, is);
    };
    filtro(PasaBajo, c.PasaBajo, s.PasaBajo);
    filtro(PasaAlto1, c.PasaAlto1, s.PasaAlto1);
    if constexpr (Integraciones == 1 || Integraciones == 2) {
      integrador(Integrador1, c.Integrador1, s.Integrador1);
      filtro(PasaAlto2, c.PasaAlto2, s.PasaAlto2);
    }
    if constexpr (Integraciones == 2) {
      integrador(Integrador2, c.Integrador2, s.Integrador2);
      filtro(PasaAlto3, c.PasaAlto3, s.PasaAlto3);
    }
  }
};

// Samples whose cosine and sine are computed ahead of the chains: the libm calls stay
// out of the chains' loop, which then keeps its lanes' memory in registers.
constexpr int32_t kTramo = 256;

// The libm cosine and sine of the same phase as the scalar loop, phi stepping by one
// addition per sample; returns the phase after the last.
double Referencias(double phi, double delta, int32_t n, double* referencia) noexcept {
  for (int32_t i = 0; i < n; ++i) {
    referencia[2 * i] = std::cos(phi);
    referencia[2 * i + 1] = std::sin(phi);
    phi += delta;
  }
  return phi;
}

// The chains over m samples of x with their reference, the sums carried on.
template <int32_t Integraciones>
[[gnu::always_inline]] inline void Cadenas(CadenaPar& cadena, const double* x, const double* referencia, int32_t m,
                                           Par& sumas, double& Scc) noexcept {
  for (int32_t i = 0; i < m; ++i) {
    Par r;
    std::memcpy(&r, referencia + 2 * i, sizeof r);
    const Par y = cadena.Procesar<Integraciones>(r);
    const double xi = x[i];
    sumas += Juntar(xi, xi) * y;
    Scc += y[0] * y[0];
  }
}

// referencia: the whole revolution's, or null to compute it a stretch at a time.
template <int32_t Integraciones>
SumasDeCorrelacion Correr(Cadena& cadenaC, Cadena& cadenaS, const double* x, int32_t n, double phi, double delta,
                          const double* referencia) noexcept {
  CadenaPar cadena(cadenaC, cadenaS);
  Par sumas = {0, 0};  // lane 0 Sc, lane 1 Ss
  double Scc = 0;
  if (referencia != nullptr) {
    Cadenas<Integraciones>(cadena, x, referencia, n, sumas, Scc);
  } else {
    alignas(16) double tramo[2 * kTramo];
    for (int32_t i0 = 0; i0 < n; i0 += kTramo) {
      const int32_t m = std::min(kTramo, n - i0);
      phi = Referencias(phi, delta, m, tramo);
      Cadenas<Integraciones>(cadena, x + i0, tramo, m, sumas, Scc);
    }
  }
  if (n > 0) cadena.Guardar<Integraciones>(cadenaC, cadenaS);
  return {sumas[0], sumas[1], Scc};
}

SumasDeCorrelacion Elegir(Cadena& cadenaC, Cadena& cadenaS, int32_t integraciones, const double* x, int32_t n,
                          double phi, double delta, const double* referencia) noexcept {
  switch (integraciones) {
    case 1:
      return Correr<1>(cadenaC, cadenaS, x, n, phi, delta, referencia);
    case 2:
      return Correr<2>(cadenaC, cadenaS, x, n, phi, delta, referencia);
    default:
      return Correr<0>(cadenaC, cadenaS, x, n, phi, delta, referencia);
  }
}

}  // namespace

void ReferenciaDeCorrelacion(double phi, double delta, int32_t n, double* referencia) noexcept {
  Referencias(phi, delta, n, referencia);
}

SumasDeCorrelacion Correlacionar(Cadena cadenaC, Cadena cadenaS, int32_t integraciones, const double* x,
                                 int32_t n, double phi, double delta) noexcept {
  return Elegir(cadenaC, cadenaS, integraciones, x, n, phi, delta, nullptr);
}

SumasDeCorrelacion Correlacionar(Cadena cadenaC, Cadena cadenaS, int32_t integraciones, const double* x,
                                 int32_t n, const double* referencia) noexcept {
  return Elegir(cadenaC, cadenaS, integraciones, x, n, 0.0, 0.0, referencia);
}

}  // namespace processing

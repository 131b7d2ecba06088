#include "processing/correlacion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace processing {
namespace {

// Two f64 lanes: lane 0 the cosine's chain, lane 1 the sine's. Each operation acts on
// every lane alone, as the scalar one would (compiled without fused multiply-adds).
using Par = double __attribute__((vector_size(16)));

Par Juntar(double c, double s) noexcept { return Par{c, s}; }

// FiltroO2::Procesar in both lanes, the same expression in the same order.
struct FiltroPar {
  Par A1, A2, B0, B1, B2, Y1, Y2, X1, X2;

  FiltroPar(const FiltroO2& c, const FiltroO2& s) noexcept
      : A1(Juntar(c.A1, s.A1)),
        A2(Juntar(c.A2, s.A2)),
        B0(Juntar(c.B0, s.B0)),
        B1(Juntar(c.B1, s.B1)),
        B2(Juntar(c.B2, s.B2)),
        Y1(Juntar(c.Y1, s.Y1)),
        Y2(Juntar(c.Y2, s.Y2)),
        X1(Juntar(c.X1, s.X1)),
        X2(Juntar(c.X2, s.X2)) {}

  [[gnu::always_inline]] Par Procesar(Par X) noexcept {
    const Par y = B1 * X1 + B0 * X + B2 * X2 - Y1 * A1 - A2 * Y2;
    Y2 = Y1;
    Y1 = y;
    X2 = X1;
    X1 = X;
    return y;
  }

  // The memory back into the scalar sections; Y is the last output, as Procesar leaves it.
  void Guardar(FiltroO2& c, FiltroO2& s) const noexcept {
    c.Y = c.Y1 = Y1[0];
    s.Y = s.Y1 = Y1[1];
    c.Y2 = Y2[0];
    s.Y2 = Y2[1];
    c.X1 = X1[0];
    s.X1 = X1[1];
    c.X2 = X2[0];
    s.X2 = X2[1];
  }
};

// Integrador::Procesar in both lanes.
struct IntegradorPar {
  Par Y, Realim, Ganancia;

  IntegradorPar(const Integrador& c, const Integrador& s) noexcept
      : Y(Juntar(c.Y, s.Y)), Realim(Juntar(c.Realim, s.Realim)), Ganancia(Juntar(c.Ganancia, s.Ganancia)) {}

  [[gnu::always_inline]] Par Procesar(Par X) noexcept {
    Y = Ganancia * X - Realim * Y;
    return Y;
  }

  void Guardar(Integrador& c, Integrador& s) const noexcept {
    c.Y = Y[0];
    s.Y = Y[1];
  }
};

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

  // The memory back into the sections the mode ran; the others were not touched.
  template <int32_t Integraciones>
  void Guardar(Cadena& c, Cadena& s) const noexcept {
    PasaBajo.Guardar(c.PasaBajo, s.PasaBajo);
    PasaAlto1.Guardar(c.PasaAlto1, s.PasaAlto1);
    if constexpr (Integraciones == 1 || Integraciones == 2) {
      Integrador1.Guardar(c.Integrador1, s.Integrador1);
      PasaAlto2.Guardar(c.PasaAlto2, s.PasaAlto2);
    }
    if constexpr (Integraciones == 2) {
      Integrador2.Guardar(c.Integrador2, s.Integrador2);
      PasaAlto3.Guardar(c.PasaAlto3, s.PasaAlto3);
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

#include "processing/trk_exacto.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "processing/ticks.h"

namespace processing {
namespace {

constexpr int32_t kMuestrasPorCicloMax = 24000;  // the longest revolution a tracker keeps

constexpr double kDosPi = 6.283185307179586;

// Orders fitted besides the tracked one, so that none leaks into it: up to 8, and no
// more than a quarter of a revolution's samples, which keeps at least four samples per
// cycle of the highest.
int32_t OrdenesDelAjuste(int32_t orden, int32_t muestrasPorVuelta) {
  constexpr int32_t kOrdenesDelAjuste = 8;
  return std::min(std::max(orden, std::min(kOrdenesDelAjuste, (muestrasPorVuelta - 1) / 4)),
                  AjusteDeOrdenes::kOrdenesMax);
}

// The chain's response at w [rad per sample] relative to its value there, per relative
// change of frequency: (dH/dw)·w / H.
std::complex<double> PendienteRelativa(const Cadena& cadena, int32_t modo, double w) {
  constexpr double kPaso = 1e-4;
  const std::complex<double> h = cadena.Respuesta(modo, w);
  if (std::abs(h) == 0) return 0;
  return (cadena.Respuesta(modo, w * (1 + kPaso)) - cadena.Respuesta(modo, w * (1 - kPaso))) / (2 * kPaso * h);
}

// What the chain makes of an order whose frequency sweeps at a [rad per sample²], relative
// to its steady response at w [rad per sample]: 1 − j·(a/2)·H''(w)/H(w). Each sample
// of the output is the input over the chain's memory, during which the frequency was
// lower (a run-up); to first order in a that is the steady response plus this term.
// Near a band edge it is far from 1 (0.8 % at 1250 rpm for the velocity's 1X, 10 Hz
// above its 10 Hz edge, at 500 rpm/s); about half of it is the amplitude's slope over
// one group delay, the rest the change of the group delay with frequency.
std::complex<double> RespuestaEnRampa(const Cadena& cadena, int32_t modo, double w, double a) {
  constexpr double kPaso = 1e-3;
  const std::complex<double> h = cadena.Respuesta(modo, w);
  if (std::abs(h) == 0 || a == 0) return 1;
  const double dw = kPaso * w;
  const std::complex<double> h2 =
      (cadena.Respuesta(modo, w + dw) - 2.0 * h + cadena.Respuesta(modo, w - dw)) / (dw * dw);
  return 1.0 - std::complex<double>(0, a / 2) * h2 / h;
}

// The shaft angle θ [revolutions] as a quadratic of the time x = t/Pn since the
// revolution's start edge (constant acceleration): θ = c1·x + c2·x², Pn [ticks] the
// revolution's mean period.
struct Angulo {
  double c1 = 1, c2 = 0;
  double Pn = 1;

  double En(double tau) const noexcept {
    const double x = tau / Pn;
    return (c1 + c2 * x) * x;
  }
  // [revolutions per tick] tau [ticks] after the start edge.
  double Velocidad(double tau) const noexcept { return (c1 + 2 * c2 * tau / Pn) / Pn; }
  // [revolutions per tick²].
  double Aceleracion() const noexcept { return 2 * c2 / (Pn * Pn); }
};

// Least squares of θ = c0 + c1·x + c2·x² over the edges (x, θ): the revolution numbers
// are exact, the instants carry the edges' resolution, far below their spread.
class AjusteCuadratico {
 public:
  void Agregar(double x, double theta) noexcept {
    double xp = 1;
    for (int p = 0; p < 5; ++p) {
      s_[p] += xp;
      if (p < 3) sy_[p] += theta * xp;
      xp *= x;
    }
  }
  int32_t Puntos() const noexcept { return static_cast<int32_t>(s_[0]); }

  // c1 and c2 of the solution (Cramer's rule on the 3×3 normal equations).
  void Resolver(double& c1, double& c2) const noexcept {
    const double d = Det(-1);
    c1 = Det(1) / d;
    c2 = Det(2) / d;
  }

 private:
  // The determinant of the normal matrix with column `col` replaced by the right-hand
  // side (none: -1).
  double Det(int col) const noexcept {
    double x[3][3];
    for (int f = 0; f < 3; ++f) {
      for (int c = 0; c < 3; ++c) x[f][c] = c == col ? sy_[f] : s_[f + c];
    }
    return x[0][0] * (x[1][1] * x[2][2] - x[1][2] * x[2][1]) - x[0][1] * (x[1][0] * x[2][2] - x[1][2] * x[2][0]) +
           x[0][2] * (x[1][0] * x[2][1] - x[1][1] * x[2][0]);
  }

  double s_[5] = {}, sy_[3] = {};
};

}  // namespace

void TrkExacto::Config(int32_t orden, int32_t ticksPorMuestraFdo) {
  orden_ = std::clamp(orden, 1, AjusteDeOrdenes::kOrdenesMax);
  ticksPorMuestraFdo_ = std::max(ticksPorMuestraFdo, 1);
  muestras_.assign(kMuestrasMax, 0.0);
  instantes_.assign(kFlancosMax, 0.0);
  vueltas_.assign(kFlancosMax, 0);
  pendientes_.assign(kPendientesMax, Pendiente{});
  escritas_ = 0;
  flancos_ = 0;
  primeraPendiente_ = cantPendientes_ = 0;
  empezarSiguiente_ = true;
  hayRetenido_ = hayPrevio_ = cortado_ = false;
}

double TrkExacto::Instante(int64_t numero) const noexcept {
  return instantes_[static_cast<size_t>(numero % kFlancosMax)];
}

void TrkExacto::AnotarFlanco(double instante, bool trasHueco) noexcept {
  int64_t vuelta = 0;
  if (flancos_ > 0) {
    const int64_t ultimo = flancos_ - 1;
    int64_t periodos = 1;
    if (trasHueco && flancos_ > 1) {
      // Whole periods across the gap, after the period before it: two where the gap
      // took an edge.
      const int64_t previo = ultimo - 1;
      const double periodo = (Instante(ultimo) - Instante(previo)) /
                             static_cast<double>(vueltas_[static_cast<size_t>(ultimo % kFlancosMax)] -
                                                 vueltas_[static_cast<size_t>(previo % kFlancosMax)]);
      periodos = std::max<int64_t>(std::llround((instante - Instante(ultimo)) / periodo), 1);
    }
    vuelta = vueltas_[static_cast<size_t>(ultimo % kFlancosMax)] + periodos;
  }
  instantes_[static_cast<size_t>(flancos_ % kFlancosMax)] = instante;
  vueltas_[static_cast<size_t>(flancos_ % kFlancosMax)] = vuelta;
  ++flancos_;
}

void TrkExacto::Cerrar(double instante, int32_t n, double primera, int32_t P, uint64_t Tick,
                       uint32_t grabacion) noexcept {
  AnotarFlanco(instante, false);
  if (flancos_ < 2) return;
  Pendiente& p = pendientes_[static_cast<size_t>((primeraPendiente_ + cantPendientes_) % kPendientesMax)];
  p = {escritas_ - static_cast<uint64_t>(n), n, primera, P, flancos_ - 2, Tick, grabacion, empezarSiguiente_};
  ++cantPendientes_;
  empezarSiguiente_ = false;
}

void TrkExacto::Descartar(double instante) noexcept {
  AnotarFlanco(instante, true);
  empezarSiguiente_ = true;
}

void TrkExacto::Reiniciar(double instante) noexcept {
  flancos_ = 0;
  cantPendientes_ = 0;
  hayRetenido_ = hayPrevio_ = cortado_ = false;
  AnotarFlanco(instante, false);
  empezarSiguiente_ = true;
}

bool TrkExacto::Siguiente(Ciclo& ciclo, const Cadena& cadena, int32_t modo, float fsFdo) noexcept {
  while (cantPendientes_ > 0) {
    const Pendiente& p = pendientes_[static_cast<size_t>(primeraPendiente_)];
    const double fin = Instante(p.inicio + 1);
    // Due once the edges of the half second after it are in, or before the next
    // revolution could overwrite its samples or find the queue full (faster than
    // 15000 rpm): then with the edges there are.
    const bool completo = Instante(flancos_ - 1) - fin >= kVentana;
    const bool apremia = escritas_ - p.primera + kMuestrasPorCicloMax > kMuestrasMax ||
                         cantPendientes_ == kPendientesMax;
    if (!completo && !apremia) return false;
    Ajustado nuevo;
    const bool ajustado = Ajustar(p, nuevo, cadena, modo, fsFdo);
    primeraPendiente_ = (primeraPendiente_ + 1) % kPendientesMax;
    --cantPendientes_;
    if (!ajustado) {
      empezarSiguiente_ = true;  // a revolution that cannot be fitted breaks the average
      cortado_ = true;
      continue;
    }
    const bool vecino = hayRetenido_ && !cortado_ && !nuevo.ciclo.empezar;
    cortado_ = false;
    const bool entregar = hayRetenido_;
    if (entregar) {
      ciclo = Entregar(vecino ? &nuevo : nullptr);
      previo_ = retenido_;
    }
    hayPrevio_ = vecino;
    retenido_ = nuevo;
    hayRetenido_ = true;
    if (entregar) return true;
  }
  return false;
}

TrkExacto::Ciclo TrkExacto::Entregar(const Ajustado* siguiente) const noexcept {
  // The baseline across the held revolution: the parabola through the DC of it and its
  // neighbours, a line with one neighbour, nothing without. A revolution's DC is the
  // baseline's mean over it and carries none of its orders; the second difference of
  // such means is the parabola's curvature, their central difference its slope. With
  // white noise this adds about 1/(4π²m²) to the variance of order m (2.5 % for 1X).
  const Ajustado& r = retenido_;
  const Ajustado& a = hayPrevio_ ? previo_ : r;
  const Ajustado& b = siguiente != nullptr ? *siguiente : r;
  double tendencia = 0, curvatura = 0;
  if (b.centro > a.centro) tendencia = (b.dc - a.dc) / (b.centro - a.centro);
  if (b.centro > r.centro && r.centro > a.centro) {
    const double ha = r.centro - a.centro, hb = b.centro - r.centro;
    curvatura = 2 * ((b.dc - r.dc) / hb - (r.dc - a.dc) / ha) / (ha + hb);
    // The slope at the held revolution's centre, not at the middle of its neighbours.
    tendencia += curvatura * (ha - hb) / 2;
  }
  Ciclo ciclo = r.ciclo;
  ciclo.orden = (ciclo.orden - tendencia * r.porTendencia - curvatura / 2 * r.porCurvatura) / r.enRampa;
  return ciclo;
}

bool TrkExacto::Ajustar(const Pendiente& p, Ajustado& ajustado, const Cadena& cadena, int32_t modo,
                        float fsFdo) noexcept {
  const auto vuelta = [&](int64_t numero) { return vueltas_[static_cast<size_t>(numero % kFlancosMax)]; };
  const int64_t fin = p.inicio + 1;
  if (p.inicio < flancos_ - kFlancosMax) return false;  // its edges are gone
  const double t0 = Instante(p.inicio);
  const double vueltas = static_cast<double>(vuelta(fin) - vuelta(p.inicio));
  Angulo angulo;
  angulo.Pn = (Instante(fin) - t0) / vueltas;
  AjusteCuadratico cuadratico;
  const int64_t primero = std::max<int64_t>(0, flancos_ - kFlancosMax);
  for (int64_t e = primero; e < flancos_; ++e) {
    const double t = Instante(e);
    if (t < t0 - kVentana || t > Instante(fin) + kVentana) continue;
    cuadratico.Agregar((t - t0) / angulo.Pn, static_cast<double>(vuelta(e) - vuelta(p.inicio)));
  }
  if (cuadratico.Puntos() >= 3) cuadratico.Resolver(angulo.c1, angulo.c2);

  const int32_t K = OrdenesDelAjuste(orden_, static_cast<int32_t>(p.n / vueltas));
  if (orden_ > K || p.n <= AjusteDeOrdenes::Incognitas(K)) return false;
  // The speed at the revolution's centre in time, its mean at constant acceleration.
  const double velocidad = angulo.Velocidad((Instante(fin) - t0) / 2);
  std::array<std::complex<double>, AjusteDeOrdenes::kOrdenesMax + 1> g{};
  for (int32_t m = 1; m <= K; ++m) {
    g[static_cast<size_t>(m)] = PendienteRelativa(cadena, modo, kDosPi * m * velocidad * kTicksPorSegundo / fsFdo);
  }
  ajuste_.Empezar(K, vueltas / 2, g.data());
  for (int32_t i = 0; i < p.n; ++i) {
    const double tau = p.tPrimera + static_cast<double>(i) * ticksPorMuestraFdo_;
    const double x = muestras_[static_cast<size_t>((p.primera + static_cast<uint64_t>(i)) & (kMuestrasMax - 1))];
    ajuste_.Agregar(angulo.En(tau), angulo.Velocidad(tau) / velocidad - 1, x);
  }
  if (!ajuste_.Resolver()) return false;
  // The fit holds the order as the chain passed it while the speed changed; the
  // chain's steady response at the centre is what the phase and amplitude refer to.
  // The coefficient is conjugate to the order's complex amplitude.
  const double tps = kTicksPorSegundo / fsFdo;  // [ticks per sample]
  const double w = kDosPi * orden_ * velocidad * tps, a = kDosPi * orden_ * angulo.Aceleracion() * tps * tps;
  ajustado.ciclo = {ajuste_.Orden(orden_), velocidad, p.periodo, p.tick, p.grabacion, p.empezar};
  ajustado.porTendencia = ajuste_.OrdenPorTendencia(orden_);
  ajustado.porCurvatura = ajuste_.OrdenPorCurvatura(orden_);
  ajustado.enRampa = std::conj(RespuestaEnRampa(cadena, modo, w, a));
  ajustado.dc = ajuste_.Dc();
  ajustado.centro = static_cast<double>(vuelta(p.inicio)) + vueltas / 2;
  return true;
}

}  // namespace processing

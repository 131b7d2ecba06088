#include "processing/ajuste_de_ordenes.h"

#include <algorithm>
#include <cmath>

namespace processing {
namespace {

constexpr double kDosPi = 6.283185307179586;

}  // namespace

void AjusteDeOrdenes::Empezar(int32_t K, double thetaCentro, const std::complex<double>* g) noexcept {
  K_ = std::clamp(K, 1, kOrdenesMax);
  centro_ = thetaCentro;
  g_.fill(0.0);
  if (g != nullptr) std::copy(g + 1, g + K_ + 1, g_.begin() + 1);
  gram_.fill(0.0);
  rhs_.fill(0.0);
  rhsTendencia_.fill(0.0);
  rhsCurvatura_.fill(0.0);
  coef_.fill(0.0);
  porTendencia_.fill(0.0);
  porCurvatura_.fill(0.0);
}

void AjusteDeOrdenes::Agregar(double theta, double r, double x) noexcept {
  // The basis at θ by powers of e^(j2πθ), one sine and cosine per sample instead of
  // one per order.
  std::array<double, kBaseMax> b;
  b[0] = 1;
  const std::complex<double> paso = std::polar(1.0, kDosPi * (theta - std::floor(theta)));
  std::complex<double> z = paso;
  for (size_t m = 1; m <= static_cast<size_t>(K_); ++m) {
    const std::complex<double> modulada = z * (1.0 + g_[m] * r);
    b[2 * m - 1] = modulada.real();
    b[2 * m] = modulada.imag();
    z *= paso;
  }
  const size_t base = Base();
  const double tendencia = theta - centro_;
  for (size_t i = 0; i < base; ++i) {
    rhs_[i] += x * b[i];
    rhsTendencia_[i] += tendencia * b[i];
    rhsCurvatura_[i] += tendencia * tendencia * b[i];
    for (size_t j = i; j < base; ++j) G(i, j) += b[i] * b[j];
  }
}

bool AjusteDeOrdenes::Resolver() noexcept {
  // Cholesky G = L·Lᵀ, L stored in the lower triangle (the diagonal is shared).
  const size_t base = Base();
  for (size_t i = 0; i < base; ++i) {
    for (size_t j = 0; j <= i; ++j) {
      double suma = G(j, i);  // the upper triangle holds the sums
      for (size_t k = 0; k < j; ++k) suma -= G(i, k) * G(j, k);
      if (i == j) {
        // A pivot lost to rounding against its sum means a dependent basis: more
        // orders than the samples can tell apart.
        if (!(suma > 1e-9 * G(i, i))) return false;
        G(i, i) = std::sqrt(suma);
      } else {
        G(i, j) = suma / G(j, j);
      }
    }
  }
  Sustituir(rhs_, coef_);
  Sustituir(rhsTendencia_, porTendencia_);
  Sustituir(rhsCurvatura_, porCurvatura_);
  return true;
}

void AjusteDeOrdenes::Sustituir(const std::array<double, kBaseMax>& rhs, std::array<double, kBaseMax>& c) noexcept {
  // L·y = rhs, then Lᵀ·c = y.
  const size_t base = Base();
  for (size_t i = 0; i < base; ++i) {
    double suma = rhs[i];
    for (size_t k = 0; k < i; ++k) suma -= G(i, k) * c[k];
    c[i] = suma / G(i, i);
  }
  for (size_t i = base; i-- > 0;) {
    double suma = c[i];
    for (size_t k = i + 1; k < base; ++k) suma -= G(k, i) * c[k];
    c[i] = suma / G(i, i);
  }
}

}  // namespace processing

// The joint fit of the orders over a revolution: exact on any number of samples, whole
// or not, once the baseline's trend and curvature are taken out as the fit tells;
// following what a chain does to an order while the speed changes; refusing what the
// samples cannot tell apart. (Against today's correlation: tests/truth.)
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "processing/ajuste_de_ordenes.h"

namespace {

using processing::AjusteDeOrdenes;
using Complejo = std::complex<double>;

constexpr double kDosPi = 2 * std::numbers::pi;

// 4 + 0.3·(θ − ½) − 0.2·(θ − ½)² + 2·cos(2πθ − 0.3) + cos(4πθ − 1.1) + 0.5·cos(6πθ + 0.7).
constexpr double kTendencia = 0.3, kCurvatura = -0.2;
double Senal(double theta) {
  const double t = theta - 0.5;
  return 4 + kTendencia * t + kCurvatura * t * t + 2 * std::cos(kDosPi * theta - 0.3) +
         std::cos(2 * kDosPi * theta - 1.1) + 0.5 * std::cos(3 * kDosPi * theta + 0.7);
}
const Complejo kOrdenes[] = {0, std::polar(2.0, 0.3), std::polar(1.0, 1.1), std::polar(0.5, -0.7)};

TEST(AjusteDeOrdenes, RecoversEveryOrderOnWholeAndFractionalRevolutions) {
  for (const double muestras : {11.5, 30.0, 60.0, 65.45, 523.64, 2400.0}) {
    for (const int32_t K : {3, 8}) {
      if (AjusteDeOrdenes::Incognitas(K) >= static_cast<int32_t>(muestras)) continue;
      SCOPED_TRACE(std::to_string(muestras) + " samples per revolution, K " + std::to_string(K));
      AjusteDeOrdenes ajuste;
      ajuste.Empezar(K, 0.5);
      const int n = static_cast<int>(std::ceil(muestras));
      for (int i = 0; i < n; ++i) ajuste.Agregar(i / muestras, 0, Senal(i / muestras));
      ASSERT_TRUE(ajuste.Resolver());
      const auto orden = [&](int m) {
        return ajuste.Orden(m) - kTendencia * ajuste.OrdenPorTendencia(m) - kCurvatura * ajuste.OrdenPorCurvatura(m);
      };
      for (int m = 1; m <= 3; ++m) EXPECT_LT(std::abs(orden(m) - kOrdenes[m]), 1e-9) << "order " << m;
      for (int m = 4; m <= K; ++m) EXPECT_LT(std::abs(orden(m)), 1e-9) << "order " << m;
      // Left in, the ramp is a sawtooth's harmonics: about 0.3/(πm) in order m.
      EXPECT_GT(std::abs(ajuste.OrdenPorTendencia(1)), 0.25);
    }
  }
}

TEST(AjusteDeOrdenes, FollowsWhatAChainDoesToAnOrderWhileTheSpeedChanges) {
  // Order 1 as a chain passes it while the speed rises 4 % over the revolution: its
  // amplitude falls and its phase turns with the speed, by g = −1 + 0.2j per relative
  // change. Order 2 stays as it is.
  const Complejo g[] = {0, Complejo(-1, 0.2), 0, 0, 0};  // orders 1 to 4
  const double muestras = 200;
  const auto r = [](double theta) { return 0.04 * (theta - 0.5); };
  const auto senal = [&](double theta) {
    const Complejo uno = std::conj(kOrdenes[1]) * (1.0 + g[1] * r(theta)) * std::polar(1.0, kDosPi * theta);
    return uno.real() + std::cos(2 * kDosPi * theta - 1.1);
  };
  for (const bool conPendientes : {false, true}) {
    AjusteDeOrdenes ajuste;
    ajuste.Empezar(4, 0.5, conPendientes ? g : nullptr);
    for (int i = 0; i < 200; ++i) ajuste.Agregar(i / muestras, r(i / muestras), senal(i / muestras));
    ASSERT_TRUE(ajuste.Resolver());
    const double error = std::abs(ajuste.Orden(2) - kOrdenes[2]);
    if (conPendientes) {
      EXPECT_LT(std::abs(ajuste.Orden(1) - kOrdenes[1]), 1e-9);
      EXPECT_LT(error, 1e-9);
    } else {
      EXPECT_GT(error, 1e-3) << "as plain sines the change leaks into order 2";
    }
  }
}

TEST(AjusteDeOrdenes, RefusesMoreUnknownsThanTheSamplesTellApart) {
  AjusteDeOrdenes ajuste;
  ajuste.Empezar(8, 0.5);
  for (int i = 0; i < 12; ++i) ajuste.Agregar(i / 12.0, 0, Senal(i / 12.0));  // 17 unknowns
  EXPECT_FALSE(ajuste.Resolver());
}

}  // namespace

/*
 * Fits a smooth, strictly rising curve of time against revolutions through the marks, then answers
 * questions about angle and speed from it. The constructor checks the marks and fixes a slope at
 * each; evaluating time or speed at an angle is then a closed formula on one interval, while going
 * from time to angle searches that same curve. Two queries bypass the curve and work from the
 * plain differences between marks: the longest revolution and the speed crossing.
 */
#include "analysis/angulo_de_eje.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace analysis {

AnguloDeEje::AnguloDeEje(std::vector<double> marcas) : marcas_(std::move(marcas)) {
  if (marcas_.size() < 2) {
    throw std::invalid_argument("shaft angle: " + std::to_string(marcas_.size()) +
                                " once-per-revolution marks; at least 2 are needed");
  }
  for (size_t i = 1; i < marcas_.size(); ++i) {
    // Written as a negation so that a NaN mark is refused too.
    if (!(marcas_[i] > marcas_[i - 1])) {
      throw std::invalid_argument("shaft angle: mark " + std::to_string(i) + " is not after mark " +
                                  std::to_string(i - 1));
    }
  }
  // Fritsch–Carlson slopes on unit steps: the harmonic mean of the neighbouring secants
  // inside; at the ends the three-point formula, kept between a third of the secant and
  // three secants. All secants are positive, so t(θ) is monotone.
  const size_t n = marcas_.size();
  pendientes_.resize(n);
  // With secants 0.02 near and 0.08 far the formula gives -0.01, which would make time run
  // backwards at the end; the clamp lifts it to 0.02 / 3.
  auto extremo = [](double cerca, double lejos) { return std::clamp((3 * cerca - lejos) / 2, cerca / 3, 3 * cerca); };
  if (n == 2) {
    pendientes_[0] = pendientes_[1] = marcas_[1] - marcas_[0];
  } else {
    pendientes_.front() = extremo(marcas_[1] - marcas_[0], marcas_[2] - marcas_[1]);
    pendientes_.back() = extremo(marcas_[n - 1] - marcas_[n - 2], marcas_[n - 2] - marcas_[n - 3]);
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    const double a = marcas_[i] - marcas_[i - 1], b = marcas_[i + 1] - marcas_[i];
    // The harmonic mean leans to the shorter revolution and stays under twice its length: 0.02 and
    // 0.03 give 0.024.
    pendientes_[i] = 2 * a * b / (a + b);
  }
}

double AnguloDeEje::Tiempo(double vueltas) const {
  const double v = std::clamp(vueltas, 0.0, static_cast<double>(Vueltas()));
  // The last mark has no interval of its own, so θ = Vueltas() is evaluated at s = 1 of the
  // interval before it.
  const size_t i = std::min(static_cast<size_t>(v), Vueltas() - 1);
  const double s = v - static_cast<double>(i);
  // Cubic Hermite on [i, i + 1].
  const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
  const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
  return h00 * marcas_[i] + h10 * pendientes_[i] + h01 * marcas_[i + 1] + h11 * pendientes_[i + 1];
}

double AnguloDeEje::RpmEnVueltas(double vueltas) const {
  const double v = std::clamp(vueltas, 0.0, static_cast<double>(Vueltas()));
  const size_t i = std::min(static_cast<size_t>(v), Vueltas() - 1);
  const double s = v - static_cast<double>(i);
  const double d00 = 6 * s * s - 6 * s, d10 = 3 * s * s - 4 * s + 1;
  const double d01 = -d00, d11 = 3 * s * s - 2 * s;
  // s advances one per revolution, so the derivative is in seconds per revolution: 0.02 gives 3000
  // rev/min.
  const double derivada = d00 * marcas_[i] + d10 * pendientes_[i] + d01 * marcas_[i + 1] + d11 * pendientes_[i + 1];
  return 60 / derivada;
}

double AnguloDeEje::VueltasEn(double t) const {
  if (t <= marcas_.front()) return 0;
  if (t >= marcas_.back()) return static_cast<double>(Vueltas());
  const auto it = std::upper_bound(marcas_.begin(), marcas_.end(), t);
  // upper_bound finds the first mark after t, so the one before it starts the interval; a t equal
  // to a mark belongs to the revolution that begins there. The two returns above keep i and i + 1
  // inside the marks.
  const auto i = static_cast<size_t>(it - marcas_.begin()) - 1;
  // t(θ) is monotone on [i, i + 1]: bisect to far below a sample period.
  double lo = static_cast<double>(i), hi = lo + 1;
  for (int k = 0; k < 48; ++k) {
    const double mid = (lo + hi) / 2;
    (Tiempo(mid) < t ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

double AnguloDeEje::VueltaMasLarga(double vueltas0, double vueltas1) const {
  const auto last = static_cast<double>(Vueltas() - 1);
  const auto i0 = static_cast<size_t>(std::clamp(std::floor(vueltas0), 0.0, last));
  // Taking ceil - 1 leaves out a revolution that is merely touched at its start: 2.5 to 5 covers
  // revolutions 2 to 4, and 2.5 to 5.2 adds revolution 5.
  const auto i1 = static_cast<size_t>(std::clamp(std::ceil(vueltas1) - 1, 0.0, last));
  double mayor = 0;
  for (size_t i = i0; i <= i1; ++i) mayor = std::max(mayor, marcas_[i + 1] - marcas_[i]);
  return mayor;
}

std::optional<double> AnguloDeEje::VueltasDeCruce(double rpm) const {
  if (Vueltas() == 1) {
    return RpmDeVuelta(0) == rpm ? std::optional<double>(0.5) : std::nullopt;
  }
  for (size_t i = 0; i + 1 < Vueltas(); ++i) {
    const double a = RpmDeVuelta(i), b = RpmDeVuelta(i + 1);
    if (rpm < std::min(a, b) || rpm > std::max(a, b)) continue;
    const double f = a == b ? 0 : (rpm - a) / (b - a);
    // Mean speeds sit at i + 0.5, so with 1000 and 1200 rev/min in revolutions 0 and 1, a step of
    // 1050 gives 0.75. Equal neighbours take f = 0, avoiding 0 / 0.
    return static_cast<double>(i) + 0.5 + f;
  }
  return std::nullopt;
}

}  // namespace analysis

/*
 * Turns two probe waveforms into shaft x and y by solving a 2×2 system at each sample, and fits
 * one order of a waveform by least squares through a 3×3 system. The amplitude and lag that
 * ComponenteDeOrden finds go to SenalDeOrden, which evaluates the cosine on a sample grid. Both
 * must be given the same order and shaft angle, because the lag counts from that angle's marks.
 */
#include "analysis/orbita.h"

#include <array>
#include <cmath>
#include <numbers>

namespace analysis {
namespace {

constexpr double kRad = std::numbers::pi / 180;

// Solves the symmetric 3×3 system m·s = b by Cramer's rule; false when singular.
bool Resolver(const std::array<std::array<double, 3>, 3>& m, const std::array<double, 3>& b,
              std::array<double, 3>& s) {
  auto det = [](const std::array<std::array<double, 3>, 3>& a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  // Written as a negated comparison so that a NaN determinant is refused as well as a zero one.
  if (!(std::fabs(d) > 0)) return false;
  for (int c = 0; c < 3; ++c) {
    auto mc = m;
    for (int r = 0; r < 3; ++r) mc[r][c] = b[r];
    s[c] = det(mc) / d;
  }
  return true;
}

}  // namespace

std::optional<Orbita> OrbitaDeSondas(std::span<const float> d1, std::span<const float> d2, double angulo1,
                                     double angulo2) {
  const double c1 = std::cos(angulo1 * kRad), s1 = std::sin(angulo1 * kRad);
  const double c2 = std::cos(angulo2 * kRad), s2 = std::sin(angulo2 * kRad);
  const double det = c1 * s2 - s1 * c2;  // sin(a2 − a1)
  // Near-parallel probes would divide by almost nothing and magnify noise. Probes at 45° and 135°
  // give det = 1, the best case; 0° and 180° give 0.
  if (d1.size() != d2.size() || std::fabs(det) < std::sin(0.1 * kRad)) return std::nullopt;
  Orbita o;
  o.x.resize(d1.size());
  o.y.resize(d1.size());
  for (size_t i = 0; i < d1.size(); ++i) {
    o.x[i] = (s2 * d1[i] - s1 * d2[i]) / det;
    o.y[i] = (c1 * d2[i] - c2 * d1[i]) / det;
  }
  return o;
}

std::optional<Componente> ComponenteDeOrden(std::span<const float> x, double fs, double t0, const AnguloDeEje& eje,
                                            double orden) {
  std::array<std::array<double, 3>, 3> m{};
  std::array<double, 3> b{};
  size_t usadas = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = t0 + static_cast<double>(i) / fs;
    // Outside the marks the angle is held constant, so samples there would bias the fit.
    if (t < eje.Inicio() || t > eje.Fin()) continue;
    const double fase = 2 * std::numbers::pi * orden * eje.VueltasEn(t);
    const std::array<double, 3> base{1.0, std::cos(fase), std::sin(fase)};
    // Accumulates the normal equations, so memory does not grow with the length of x.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += base[r] * base[c];
      b[r] += base[r] * x[i];
    }
    ++usadas;
  }
  std::array<double, 3> s{};
  if (usadas < 8 || !Resolver(m, b, s)) return std::nullopt;
  Componente c;
  c.amplitud = std::hypot(s[1], s[2]);
  // s[1] is A·cos φ and s[2] is A·sin φ. Adding 360 before fmod brings atan2's negative angles
  // into range: −90° becomes 270°.
  c.faseGrados = std::fmod(std::atan2(s[2], s[1]) / kRad + 360, 360);
  return c;
}

std::vector<float> SenalDeOrden(const Componente& c, double orden, size_t n, double fs, double t0,
                                const AnguloDeEje& eje) {
  std::vector<float> y(n);
  for (size_t i = 0; i < n; ++i) {
    const double theta = eje.VueltasEn(t0 + static_cast<double>(i) / fs);
    y[i] = static_cast<float>(c.amplitud * std::cos(2 * std::numbers::pi * orden * theta - c.faseGrados * kRad));
  }
  return y;
}

}  // namespace analysis

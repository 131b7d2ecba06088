// The value of a uniformly sampled signal between its samples: the cubic convolution
// kernel of Keys (a = -1/2, Catmull–Rom), exact for quadratics and flat to well below
// 1e-4 for tones under a tenth of the rate. At the ends the outermost sample repeats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace analysis {

// x sampled at fs [samples/s] with sample 0 at t0 [s]; the value at t [s].
inline double ValorEn(std::span<const float> x, double fs, double t0, double t) {
  const double pos = (t - t0) * fs;
  const auto last = static_cast<std::ptrdiff_t>(x.size()) - 1;
  const double base = std::floor(pos);
  const auto i = static_cast<std::ptrdiff_t>(base);
  const double s = pos - base;
  auto at = [&](std::ptrdiff_t k) { return static_cast<double>(x[static_cast<size_t>(std::clamp<std::ptrdiff_t>(k, 0, last))]); };
  const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
  return p1 + 0.5 * s * (p2 - p0 + s * (2 * p0 - 5 * p1 + 4 * p2 - p3 + s * (3 * (p1 - p2) + p3 - p0)));
}

}  // namespace analysis

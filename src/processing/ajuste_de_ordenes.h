// AjusteDeOrdenes: joint least-squares fit of DC and the orders 1..K of the shaft speed
// to the waveform samples of one revolution, in shaft angle θ [revolutions]:
//   x(θ) = c0 + c1·(θ − θc) + c2·(θ − θc)² + Σ_m [αm·Re(Mm(θ)·e^(j2πmθ)) + βm·Im(Mm(θ)·e^(j2πmθ))],
// θc the revolution's centre. Fitting every order present at once leaves each
// coefficient free of the others, however many samples (whole or not) the revolution
// holds; a correlation with one order alone leaks the others into it unless the
// revolution is a whole number of samples.
//
// The trend c1 and curvature c2 are a baseline that drifts within the revolution (what
// an integration makes of low-frequency noise, a filter settling); it would leak into
// every order as the harmonics of a sawtooth and a parabola do. They are not fitted:
// within one revolution a ramp is the sum of those harmonics, and fitting it would
// multiply the noise of the orders' sine parts (by 3 for 1X with 8 orders). The fit
// gives instead what a unit trend and a unit curvature add to each order and to the
// DC, for the caller to take out the baseline it knows from the neighbouring
// revolutions' DC.
//
// Mm(θ) = 1 + gm·r(θ) is what the waveform's chain makes of a steady order while the
// speed changes within the revolution: r is the speed's relative departure from the
// revolution's centre, gm the chain's response at order m relative to its value there
// per relative change of frequency. During a run-up an integrated quantity's amplitude
// falls with the speed and a filter's phase turns; as plain sines those changes would
// leak between the orders. At a steady speed Mm is 1. The coefficients are the orders
// as the chain passes them at the revolution's centre.
//
// The normal equations are accumulated sample by sample and solved by Cholesky in
// fixed storage: nothing is allocated.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

namespace processing {

class AjusteDeOrdenes {
 public:
  static constexpr int32_t kOrdenesMax = 16;
  static constexpr int32_t kBaseMax = 2 * kOrdenesMax + 1;  // cos and sin per order, DC

  // The unknowns of a fit of K orders: a fit needs more samples than that.
  static constexpr int32_t Incognitas(int32_t K) { return 2 * K + 1; }

  // Starts a fit of orders 1..K (K within 1 .. kOrdenesMax) around the centre
  // thetaCentro [revolutions]; g[m] (m = 1..K) the chain's relative response slopes gm,
  // or none for plain sines.
  void Empezar(int32_t K, double thetaCentro, const std::complex<double>* g = nullptr) noexcept;

  // One sample x [waveform units] at shaft angle theta [revolutions], where the speed
  // departs by r (relative) from the revolution's centre. Lock- and allocation-free.
  void Agregar(double theta, double r, double x) noexcept;

  // Solves the normal equations; false when they are singular (fewer independent
  // samples than unknowns).
  bool Resolver() noexcept;

  // Order m (1..K) of the solved fit as αm + jβm: a component A·cos(2πmθ − φ) as the
  // chain passes it gives A·e^(jφ), φ being its lag from θ = 0.
  std::complex<double> Orden(int32_t m) const noexcept {
    return {coef_[static_cast<size_t>(2 * m - 1)], coef_[static_cast<size_t>(2 * m)]};
  }
  // What a trend c1 = 1 [waveform units per revolution] adds to Orden(m).
  std::complex<double> OrdenPorTendencia(int32_t m) const noexcept {
    return {porTendencia_[static_cast<size_t>(2 * m - 1)], porTendencia_[static_cast<size_t>(2 * m)]};
  }
  // What a curvature c2 = 1 [waveform units per revolution²] adds to Orden(m).
  std::complex<double> OrdenPorCurvatura(int32_t m) const noexcept {
    return {porCurvatura_[static_cast<size_t>(2 * m - 1)], porCurvatura_[static_cast<size_t>(2 * m)]};
  }
  // The DC [waveform units]: the baseline's mean over the revolution (a trend adds
  // nothing to it, a curvature about c2/12).
  double Dc() const noexcept { return coef_[0]; }

 private:
  size_t Base() const noexcept { return static_cast<size_t>(Incognitas(K_)); }
  double& G(size_t fila, size_t columna) noexcept { return gram_[fila * kBaseMax + columna]; }

  int32_t K_ = 1;
  double centro_ = 0;
  std::array<std::complex<double>, kOrdenesMax + 1> g_{};
  std::array<double, kBaseMax * kBaseMax> gram_{};  // Σ b·bᵀ, upper triangle used
  std::array<double, kBaseMax> rhs_{};              // Σ x·b
  std::array<double, kBaseMax> rhsTendencia_{};     // Σ (θ − θc)·b
  std::array<double, kBaseMax> rhsCurvatura_{};     // Σ (θ − θc)²·b
  std::array<double, kBaseMax> coef_{};             // the solution
  std::array<double, kBaseMax> porTendencia_{};     // the solution for x = θ − θc
  std::array<double, kBaseMax> porCurvatura_{};     // the solution for x = (θ − θc)²

  // Solves L·Lᵀ·c = rhs with the factor in gram_.
  void Sustituir(const std::array<double, kBaseMax>& rhs, std::array<double, kBaseMax>& c) noexcept;
};

}  // namespace processing

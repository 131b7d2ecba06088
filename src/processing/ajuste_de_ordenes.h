// AjusteDeOrdenes: joint least-squares fit of DC, its trend and the orders 1..K of the
// shaft speed to the waveform samples of one revolution, in shaft angle θ [revolutions]:
//   x(θ) = c0 + c1·(θ − θc) + Σ_m [αm·Re(Mm(θ)·e^(j2πmθ)) + βm·Im(Mm(θ)·e^(j2πmθ))],
// θc the revolution's centre. Fitting every order present at once leaves each
// coefficient free of the others, however many samples (whole or not) the revolution
// holds; a correlation with one order alone leaks the others into it unless the
// revolution is a whole number of samples. The trend takes up a baseline that drifts
// within the revolution (what an integration makes of low-frequency noise, a filter
// settling after a gap), which would otherwise leak into every order as the harmonics
// of a sawtooth do.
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
  static constexpr int32_t kBaseMax = 2 * kOrdenesMax + 2;  // cos and sin per order, DC, trend

  // The unknowns of a fit of K orders: a fit needs more samples than that.
  static constexpr int32_t Incognitas(int32_t K) { return 2 * K + 2; }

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

 private:
  size_t Base() const noexcept { return static_cast<size_t>(Incognitas(K_)); }
  double& G(size_t fila, size_t columna) noexcept { return gram_[fila * kBaseMax + columna]; }

  int32_t K_ = 1;
  double centro_ = 0;
  std::array<std::complex<double>, kOrdenesMax + 1> g_{};
  std::array<double, kBaseMax * kBaseMax> gram_{};  // Σ b·bᵀ, upper triangle used
  std::array<double, kBaseMax> rhs_{};              // Σ x·b
  std::array<double, kBaseMax> coef_{};             // the solution
};

}  // namespace processing

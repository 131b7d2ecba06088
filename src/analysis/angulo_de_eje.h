// The shaft's angle between its once-per-revolution marks. Mark i (an edge time [s])
// is revolution i; between marks, the time t(θ) is a monotone cubic (Fritsch–Carlson
// PCHIP) through the marks, so a speed that changes smoothly, as in a run-up, gives a
// smooth angle and speed, and a glitch in the marks cannot make the angle run back.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace analysis {

class AnguloDeEje {
 public:
  // At least two marks, strictly increasing; throws std::invalid_argument otherwise,
  // naming the first mark out of order.
  explicit AnguloDeEje(std::vector<double> marcas);

  size_t Vueltas() const { return marcas_.size() - 1; }  // whole revolutions covered
  double Inicio() const { return marcas_.front(); }        // [s]
  double Fin() const { return marcas_.back(); }            // [s]

  // t(θ) [s] for θ [revolutions from the first mark], 0 ≤ θ ≤ Vueltas() (clamped).
  double Tiempo(double vueltas) const;
  // θ(t) [revolutions], Inicio() ≤ t ≤ Fin() (clamped).
  double VueltasEn(double t) const;
  // The speed [rev/min] at θ: 60 / t'(θ).
  double RpmEnVueltas(double vueltas) const;
  double Rpm(double t) const { return RpmEnVueltas(VueltasEn(t)); }
  // The mean speed [rev/min] of revolution i (from mark i to mark i + 1).
  double RpmDeVuelta(size_t i) const { return 60 / (marcas_[i + 1] - marcas_[i]); }
  // The longest revolution [s] touching θ0 … θ1.
  double VueltaMasLarga(double vueltas0, double vueltas1) const;

  // The angle at which the speed first reached rpm, taking each revolution's mean speed
  // at its middle and interpolating between them; nothing when it never did.
  std::optional<double> VueltasDeCruce(double rpm) const;

 private:
  std::vector<double> marcas_;
  std::vector<double> pendientes_;  // t'(θ) at each mark [s per revolution]
};

}  // namespace analysis

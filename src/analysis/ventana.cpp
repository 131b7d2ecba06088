/*
 * Computes the window coefficients and converts window types to and from their option names.
 */
#include "analysis/ventana.h"

#include <cmath>
#include <numbers>

namespace analysis {

std::vector<double> Ventana(TipoDeVentana tipo, size_t n) {
  std::vector<double> w(n);
  for (size_t j = 0; j < n; ++j) {
    // Dividing by n rather than n − 1 makes the window periodic: Hann with n = 4 gives 0, 0.5, 1,
    // 0.5.
    const double z = 2 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
    if (tipo == TipoDeVentana::Hann) {
      w[j] = 0.5 - 0.5 * std::cos(z);
    } else {
      double suma = 0;
      for (size_t k = 0; k < std::size(kHft95); ++k) suma += kHft95[k] * std::cos(static_cast<double>(k) * z);
      w[j] = suma;
    }
  }
  return w;
}

std::string_view NombreDeVentana(TipoDeVentana tipo) { return tipo == TipoDeVentana::Hann ? "hann" : "flattop"; }

// Matching is exact and case-sensitive; callers must handle an unknown name.
std::optional<TipoDeVentana> VentanaPorNombre(std::string_view nombre) {
  if (nombre == "hann") return TipoDeVentana::Hann;
  if (nombre == "flattop") return TipoDeVentana::FlatTop;
  return std::nullopt;
}

}  // namespace analysis

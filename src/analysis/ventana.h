// Spectral windows: Hann, and the HFT95 flat-top of Heinzel, Rüdiger and Schilling
// ("Spectrum and spectral density estimation by the DFT", 2002), whose amplitude
// flatness of 0.0044 dB keeps a tone anywhere between two bins within 0.05 % of its
// amplitude. Both are periodic (DFT-even): w[j] for z = 2πj/n, j = 0 … n-1.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace analysis {

enum class TipoDeVentana { Hann, FlatTop };

// HFT95: w(z) = Σ c_k cos(k z), with these c_k.
inline constexpr double kHft95[] = {1.0, -1.9383379, 1.3045202, -0.4028270, 0.0350665};

// The n coefficients of the window.
std::vector<double> Ventana(TipoDeVentana tipo, size_t n);

// "hann" or "flattop".
std::string_view NombreDeVentana(TipoDeVentana tipo);
std::optional<TipoDeVentana> VentanaPorNombre(std::string_view nombre);

}  // namespace analysis

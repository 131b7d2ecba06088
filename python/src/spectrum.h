// Spectra of sample arrays through the analysis library: the settings as Python gives
// them, and the result as the brt package takes it.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "analysis/espectro.h"

namespace brtpy {

namespace py = pybind11;

// The bins from 0 up to `maximum` [Hz] (all of them without one), as the command
// line's --max-frequency keeps them.
size_t BinsUpTo(double maximum, double df, size_t bins);

// A computation whose settings may not fit: the analysis library's
// std::invalid_argument becomes a ValueError that starts with `what`.
template <typename F>
auto Configured(const char* what, F compute) {
  try {
    return compute();
  } catch (const std::invalid_argument& e) {
    throw py::value_error(std::string(what) + ": " + e.what());
  }
}

// Raises ValueError naming the setting that does not fit.
analysis::ConfigDeEspectro SpectrumConfig(int points, const std::string& window, const std::string& scale, bool db,
                                          double reference, int averages, double overlap);

// A spectrum of `x` [unit] at `fs` [samples/s]: amplitude (float64, one value per bin
// k·df, the library's buffer), df, enbw [bins], blocks; nothing when x is shorter than
// the spectrum needs (ValueError saying how many it needs). The bins above
// maxFrequency [Hz] are left out (0: none).
py::dict Spectrum(analysis::AnalizadorDeEspectro& analyzer, const float* x, size_t n, double fs, double maxFrequency);

}  // namespace brtpy

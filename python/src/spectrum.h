// Spectra of sample arrays through the analysis library: the settings as Python gives
// them, and the result as the brt package takes it.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "analysis/espectro.h"

namespace brtpy {

namespace py = pybind11;

// Raises ValueError naming the setting that does not fit.
analysis::ConfigDeEspectro SpectrumConfig(int points, const std::string& window, const std::string& scale, bool db,
                                          double reference, int averages, double overlap);

// A spectrum of `x` [unit] at `fs` [samples/s]: amplitude (float64, one value per bin
// k·df, the library's buffer), df, enbw [bins], blocks; nothing when x is shorter than
// the spectrum needs (ValueError saying how many it needs). The bins above
// maxFrequency [Hz] are left out (0: none).
py::dict Spectrum(analysis::AnalizadorDeEspectro& analyzer, const float* x, size_t n, double fs, double maxFrequency);

}  // namespace brtpy

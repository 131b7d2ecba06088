/*
 * Turns plain Python arguments into an analyzer configuration, runs the analysis library on a
 * float buffer and returns the result as a dict. Settings that do not fit and input that is too
 * short surface as ValueError before a transform runs. Spectrum takes the analyzer by reference,
 * so a caller can set one up once and use it for several buffers.
 */
#include "spectrum.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <algorithm>
#include <span>

#include "bindings.h"
#include "conversion.h"

namespace brtpy {

using namespace pybind11::literals;

// The quotient is nudged by 1e-9 so that a maximum lying on a bin survives rounding, and 1 is
// added for bin 0: 1000 Hz at df 2.5 keeps 401 bins. A zero, negative or NaN maximum keeps them
// all.
size_t BinsUpTo(double maximum, double df, size_t bins) {
  if (!(maximum > 0) || !(df > 0)) return bins;
  return std::min(bins, static_cast<size_t>(std::floor(maximum / df + 1e-9)) + 1);
}

analysis::ConfigDeEspectro SpectrumConfig(int points, const std::string& window, const std::string& scale, bool db,
                                          double reference, int averages, double overlap) {
  analysis::ConfigDeEspectro c;
  // Tested before the cast, which would wrap a negative count to a huge size_t; 0 passes here and
  // is refused by the analyzer's constructor.
  if (points < 0) throw py::value_error("points " + std::to_string(points) + ": a positive number");
  c.puntos = static_cast<size_t>(points);
  const auto w = analysis::VentanaPorNombre(window);
  if (!w) throw py::value_error("window '" + window + "': expected 'hann' or 'flattop'");
  const auto e = analysis::EscalaPorNombre(scale);
  if (!e) throw py::value_error("scale '" + scale + "': expected 'peak' or 'rms'");
  c.ventana = *w;
  c.escala = *e;
  c.db = db;
  c.referencia = reference;
  c.promedios = averages;
  c.solape = overlap;
  return c;
}

py::dict Spectrum(analysis::AnalizadorDeEspectro& analyzer, const float* x, size_t n, double fs, double maxFrequency) {
  if (n < analyzer.MuestrasNecesarias()) {
    throw py::value_error("spectrum: " + std::to_string(analyzer.MuestrasNecesarias()) + " samples needed, " +
                          std::to_string(n) + " given");
  }
  std::optional<analysis::Espectro> e;
  {
    // Other Python threads can run during the transform, so the analyzer and the samples must stay
    // alive and unchanged until it ends.
    py::gil_scoped_release release;
    e = analyzer.Calcular(std::span<const float>(x, n), fs);
  }
  e->amplitud.resize(BinsUpTo(maxFrequency, e->df, e->amplitud.size()));
  return py::dict("df"_a = e->df, "enbw"_a = e->enbw, "blocks"_a = e->bloques,
                  "amplitude"_a = TakeOver(std::move(e->amplitud)));
}

void BindAnalysis(py::module_& m) {
  m.def(
      "spectrum",
      [](py::array_t<float, py::array::c_style | py::array::forcecast> x, double fs, int points,
         const std::string& window, const std::string& scale, bool db, double reference, int averages,
         double overlap) {
        analysis::AnalizadorDeEspectro analyzer = Configured("spectrum", [&] {
          return analysis::AnalizadorDeEspectro(SpectrumConfig(points, window, scale, db, reference, averages, overlap));
        });
        if (x.ndim() != 1) throw py::value_error("spectrum: a one-dimensional array of samples");
        return Spectrum(analyzer, x.data(), static_cast<size_t>(x.size()), fs, 0);
      },
      py::arg("x"), py::arg("fs"), py::arg("points"), py::arg("window"), py::arg("scale"), py::arg("db"),
      py::arg("reference"), py::arg("averages"), py::arg("overlap"));
}

}  // namespace brtpy

// A waterfall: spectra of one waveform at a series of instants (time steps, or the
// instants a run-up passed speed steps), each row's blocks centred on its instant.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/angulo_de_eje.h"
#include "analysis/espectro.h"
#include "analysis/senal.h"

namespace analysis {

struct Cascada {
  double df = 0;                 // bin spacing [Hz]
  size_t bins = 0;               // per row
  std::vector<double> t;         // per row: the instant [s]
  std::vector<double> rpm;       // per row: the shaft speed there [rev/min]; NaN without marks
  std::vector<double> amplitud;  // rows × bins, row after row
  Escala escala = Escala::Pico;
  bool db = false;
  double referencia = 1;

  size_t Filas() const { return t.size(); }
  double Amplitud(size_t fila, size_t bin) const { return amplitud[fila * bins + bin]; }
};

// x: the waveform [unit]; instantes [s] on its clock. An instant whose blocks do not
// fit in x, or whose samples cannot be read, gives no row. eje (may be absent) gives
// each row's speed. Throws std::invalid_argument for a configuration that does not fit.
Cascada CalcularCascada(const Senal& x, std::span<const double> instantes, const ConfigDeEspectro& config,
                        const AnguloDeEje* eje);

}  // namespace analysis

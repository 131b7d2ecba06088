// The order map of a run-up or coast-down: amplitude against order and speed.
//
// Method (computed order tracking): for each speed step, a block of whole revolutions
// centred where the speed crossed the step is resampled to equal steps of shaft angle
// (angle from the once-per-revolution marks, AnguloDeEje; values between samples by
// cubic convolution) and its spectrum is taken over angle, so an order stays in one bin
// however the speed changes inside the block: order 1 is bin `revoluciones`. The block
// gets at least as many samples per revolution as the waveform has during its slowest
// revolution (a power of two), so resampling never decimates and nothing aliases; the
// orders above ordenMaximo are then left out.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/angulo_de_eje.h"
#include "analysis/espectro.h"
#include "analysis/senal.h"

namespace analysis {

struct ConfigDeMapaDeOrdenes {
  int revoluciones = 16;     // block length [revolutions]; bins are 1/revoluciones orders apart
  double ordenMaximo = 10;   // highest order kept
  TipoDeVentana ventana = TipoDeVentana::Hann;
  Escala escala = Escala::Pico;
  bool db = false;
  double referencia = 1;     // 0 dB [the samples' unit]
};

struct MapaDeOrdenes {
  double dOrden = 0;              // bin spacing [orders]
  size_t bins = 0;                // per row: orders 0, dOrden, … up to ordenMaximo
  std::vector<double> rpm;        // per row: the speed step [rev/min]
  std::vector<double> rpmMedida;  // per row: the block's mean speed [rev/min]
  std::vector<double> t;          // per row: the block's middle [s]
  std::vector<double> amplitud;   // rows × bins, row after row
  Escala escala = Escala::Pico;
  bool db = false;
  double referencia = 1;

  size_t Filas() const { return rpm.size(); }
  double Amplitud(size_t fila, size_t bin) const { return amplitud[fila * bins + bin]; }
};

// Throws std::invalid_argument for a setting that does not fit.
void ValidarMapaDeOrdenes(const ConfigDeMapaDeOrdenes& config);

// x: the waveform [unit] on the marks' clock. One row per speed step in rpms the shaft
// passed, in the order given; a step never reached, or whose block does not fit in the
// waveform and the marks (or cannot be read), gives no row. Throws
// std::invalid_argument for a configuration that does not fit.
MapaDeOrdenes CalcularMapaDeOrdenes(const Senal& x, const AnguloDeEje& eje, std::span<const double> rpms,
                                    const ConfigDeMapaDeOrdenes& config);

}  // namespace analysis

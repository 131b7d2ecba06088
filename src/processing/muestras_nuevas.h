// MuestrasNuevas: a waveform over a run of n frames, given as the list of its new
// samples rather than as its value at every frame. Sample k, Valor[k] [output units],
// comes at frame Posicion[k] (strictly ascending, within 0 .. n−1) and is held until the
// next; before the first the waveform holds Previo, its value before the run. A waveform
// at 1500 samples/s lists one sample per 16 frames where the per-frame arrays held 16
// copies of it.
#pragma once

#include <cstdint>

namespace processing {

struct MuestrasNuevas {
  const double* Valor = nullptr;
  const int32_t* Posicion = nullptr;
  int32_t Cant = 0;
  double Previo = 0;

  // tramo(valor, desde, hasta) for each stretch [desde, hasta) of the n frames that
  // holds one value, in frame order; a value held over no frame (a sample at frame 0
  // replaces Previo at once) makes no stretch.
  template <typename Tramo>
  void PorTramo(int32_t n, Tramo&& tramo) const noexcept {
    double valor = Previo;
    int32_t desde = 0;
    for (int32_t k = 0; k < Cant; ++k) {
      if (Posicion[k] > desde) tramo(valor, desde, Posicion[k]);
      valor = Valor[k];
      desde = Posicion[k];
    }
    if (n > desde) tramo(valor, desde, n);
  }
};

}  // namespace processing

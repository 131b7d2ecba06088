// ProcesoPorBloques: the measurement model over a block of frames, stage by stage:
// every trigger over the block, the points frame by frame (a rotated point reads its
// partner's sample of the same frame), each waveform chain over the block, then the
// tracking filters and variables frame by frame, reading what they read of the others
// from the block's arrays. Each object sees the same inputs in the same order as when
// ProcesarTrama takes one frame at a time, so the results are the same to the bit.
//
// A block must not straddle anything outside the per-sample arithmetic (an update
// interval, a flush of the record buffers, a second of the settling count, a gap mark,
// the recording opening or closing): the caller ends blocks there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "processing/grupo_de_hilos.h"
#include "processing/modelo.h"

namespace processing {

class ProcesoPorBloques {
 public:
  // Sizes the block arrays for `modelo` (allocates; once per run, never per block). With
  // a pool, the waveform chains of each block run as its tasks.
  void Preparar(const Modelo& modelo, GrupoDeHilos* grupo = nullptr);

  // n frames (n ≤ kMaxBloque), frame f at frames + f·paso bytes, trigger i's field at
  // byte offsets campoTrg[i] and point i's at campoPnt[i]. hueco: every frame of the
  // block is marked as standing in for lost data, none else; a test that treats gaps
  // takes such frames one at a time (ProcesarTrama), not here. The tracking filters get
  // Tick = tick0 + f·pasoTick at frame f. porFrame(f) runs after frame f's variables.
  // Lock- and allocation-free.
  template <typename PorFrame>
  void Procesar(Modelo& modelo, const uint8_t* frames, size_t paso, const int32_t* campoTrg, const int32_t* campoPnt,
                int32_t n, bool hueco, uint64_t tick0, uint64_t pasoTick, PorFrame&& porFrame) noexcept {
    Entradas(modelo, frames, paso, campoTrg, campoPnt, n);
    Formas(modelo, n);
    for (int32_t f = 0; f < n; ++f) {
      Publicar(modelo, f);
      for (TrkFilter& trk : modelo.Trk) trk.Procesar(tick0 + static_cast<uint64_t>(f) * pasoTick);
      ProcesarVariables(modelo, hueco);
      porFrame(f);
    }
  }

 private:
  void Entradas(Modelo& modelo, const uint8_t* frames, size_t paso, const int32_t* campoTrg, const int32_t* campoPnt,
                int32_t n) noexcept;
  void Formas(Modelo& modelo, int32_t n) noexcept;
  // Puts frame f's per-frame state of the triggers, points and waveforms back in their
  // fields, where the tracking filters, variables and captures read it.
  void Publicar(Modelo& modelo, int32_t f) noexcept;

  // An object's arrays lie a block and one cache line apart: a whole block apart, the
  // same frame of every object would fall in the same cache set, and the objects would
  // evict each other at every frame.
  static constexpr size_t kPaso = kMaxBloque + 8;
  static size_t En(size_t objeto, int32_t f) { return objeto * kPaso + static_cast<size_t>(f); }
  // What only the per-frame stage reads lies frame by frame, the objects of a frame
  // side by side.
  static size_t DeFrame(int32_t f, size_t objeto, size_t objetos) { return static_cast<size_t>(f) * objetos + objeto; }

  std::vector<uint16_t> trgRetardado_;  // [frame][trigger]
  std::vector<uint16_t> huecoRetardado_;
  std::vector<float> senalRetardada_;
  std::vector<double> valorRetardado_;  // [frame][point]
  std::vector<double> valor_;           // [point][frame]: Valor
  std::vector<double> fdoValor_;        // [waveform][frame]
  std::vector<uint8_t> fdoNueva_;
  GrupoDeHilos* grupo_ = nullptr;
  std::vector<std::unique_ptr<BorradorDeFdo>> borradores_;  // one per thread
};

}  // namespace processing

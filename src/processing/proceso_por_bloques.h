// ProcesoPorBloques: the measurement model over a block of frames, stage by stage, each
// object over the whole block, the objects of a stage as parallel tasks on the pool:
//   A  every trigger, and every point's first pass (its scaled sample per frame), four
//      points to a task;
//   B  every point's second pass (a rotated point reads its partner's scaled sample of
//      the same frame from A's arrays; without rotated points it ends each point's
//      task of A instead);
//   C  every waveform chain; on one thread or a small pool, waveforms of identical
//      structure in groups of up to four, whose recurrences run side by side in SIMD
//      lanes; each leaves the list of its new samples (MuestrasNuevas), not its value
//      at every frame;
//   D  every tracking filter (its trigger's per-frame state from A's arrays, its
//      waveform's list from C) and every variable (its waveform's list, or its point's
//      delayed value of every frame), after the gap follower has marked, frame by
//      frame, the frames the level variables take.
// Each object sees the same inputs in the same order as when ProcesarTrama takes one
// frame at a time, so the results are the same to the bit, whatever the thread count.
// After a block every object's fields hold its state after the block's last frame.
//
// On a pool, a long block runs as a pipeline of parts: at each step stage A takes
// part s while B takes part s − 1, C the part before and D the one before that, all as
// tasks of one hand-out. An object still takes its parts in order, one step apart, and
// the parts of a stage read only what earlier steps wrote, so nothing changes but the
// waiting: a block costs about its longest object's time instead of the sum of the
// stages' longest.
//
// A block must not straddle anything outside the per-sample arithmetic (an update
// interval, a flush of the record buffers, a second of the settling count, a gap mark,
// the recording opening or closing): the caller ends blocks there.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "processing/grupo_de_hilos.h"
#include "processing/modelo.h"
#include "processing/muestras_nuevas.h"

namespace processing {

class ProcesoPorBloques {
 public:
  // Sizes the block arrays for `modelo` (allocates; once per run, never per block). With
  // a pool, the objects of each stage run as its tasks. The objects' references to each
  // other (partner point, sources, a filter's trigger and waveform) must lie within
  // `modelo`, as the configuration binds them.
  void Preparar(const Modelo& modelo, GrupoDeHilos* grupo = nullptr);

  // The most tasks a stage of `modelo` has: threads beyond it would only wait.
  static int32_t TareasPorEtapa(const Modelo& modelo);

  // n frames (n ≤ kMaxBloque), frame f at frames + f·paso bytes, trigger i's field at
  // byte offsets campoTrg[i] and point i's at campoPnt[i]. hueco: every frame of the
  // block is marked as standing in for lost data, none else; a test that treats gaps
  // takes such frames one at a time (ProcesarTrama), not here. The tracking filters get
  // Tick = tick0 + f·pasoTick at frame f. Lock- and allocation-free.
  void Procesar(Modelo& modelo, const uint8_t* frames, size_t paso, const int32_t* campoTrg, const int32_t* campoPnt,
                int32_t n, bool hueco, uint64_t tick0, uint64_t pasoTick) noexcept;

  // The same, calling porFrame(f) for every frame f with the triggers' and waveforms'
  // fields holding their state after frame f (what the captures and the sound tap read;
  // they read nothing of the tracking filters and variables).
  template <typename PorFrame>
  void Procesar(Modelo& modelo, const uint8_t* frames, size_t paso, const int32_t* campoTrg, const int32_t* campoPnt,
                int32_t n, bool hueco, uint64_t tick0, uint64_t pasoTick, PorFrame&& porFrame) noexcept {
    const Bloque bloque{frames, paso, campoTrg, campoPnt, n, hueco, tick0, pasoTick};
    Entradas(modelo, bloque);
    Puntos(modelo, n);
    Formas(modelo, n);
    std::fill(cursor_.begin(), cursor_.end(), 0);
    for (int32_t f = 0; f < n; ++f) {
      Publicar(modelo, f);
      porFrame(f);
    }
    Derivados(modelo, bloque);
  }

 private:
  // A task of stage C: the waveforms it runs, one alone or a group in lanes.
  struct GrupoDeFdo {
    std::array<int32_t, kMaxCarriles> Miembros;
    int32_t Cant;
  };
  static std::vector<GrupoDeFdo> GruposDeFdo(const Modelo& modelo, bool enCarriles);

  // What Procesar was given.
  struct Bloque {
    const uint8_t* frames;
    size_t paso;
    const int32_t* campoTrg;
    const int32_t* campoPnt;
    int32_t n;
    bool hueco;
    uint64_t tick0, pasoTick;
  };
  // Frames [desde, desde + cant) of the block: a part of the pipeline, or all of it.
  struct Parte {
    int32_t indice;  // in the block, 0 for the whole block
    int32_t desde, cant;
  };
  // The parts of an n-frame block, 1 without a pool or for a short block.
  int32_t Partes(int32_t n) const noexcept;
  static Parte LaParte(int32_t n, int32_t partes, int32_t indice) noexcept;

  // The stages over the whole block, each stage's objects as the tasks of one hand-out.
  void Entradas(Modelo& modelo, const Bloque& bloque) noexcept;
  void Puntos(Modelo& modelo, int32_t n) noexcept;
  void Formas(Modelo& modelo, int32_t n) noexcept;
  void Derivados(Modelo& modelo, const Bloque& bloque) noexcept;
  // One step of the pipeline: every stage on its part, all as tasks of one hand-out.
  void Paso(Modelo& modelo, const Bloque& bloque, int32_t partes, int32_t paso) noexcept;

  // Points go up to kPuntosPorTarea to a task of stage A, their sums side by side.
  static constexpr int32_t kPuntosPorTarea = 4;
  int32_t GruposDePuntos(const Modelo& modelo) const noexcept {
    return (static_cast<int32_t>(modelo.Pnt.size()) + puntosPorTarea_ - 1) / puntosPorTarea_;
  }

  // One object of a stage over one part. In A, objeto counts the triggers, then the
  // groups of points; in D, the tracking filters, then the variables.
  void EntradaDe(Modelo& modelo, const Bloque& bloque, int32_t objeto, const Parte& parte) noexcept;
  void SegundaPasada(Modelo& modelo, size_t punto, const Parte& parte) noexcept;
  void FormaDe(Modelo& modelo, int32_t grupo, int32_t hilo, const Parte& parte) noexcept;
  // The gap follower over one part: which of its frames the level variables take.
  void MarcarIncluidos(Modelo& modelo, const Bloque& bloque, const Parte& parte) noexcept;
  void DerivadoDe(Modelo& modelo, const Bloque& bloque, int32_t objeto, const Parte& parte) noexcept;
  // Puts frame f's state of the triggers and waveforms back in their fields; frames
  // 0 .. n − 1 of a whole block in turn, each waveform's cursor_ starting at 0.
  void Publicar(Modelo& modelo, int32_t f) noexcept;
  // Waveform w's new samples over a part, as stage C left them; none for w < 0.
  MuestrasNuevas MuestrasDe(int32_t w, const Parte& parte) const noexcept;

  // Runs tarea(t, hilo) for t in 0 .. tareas − 1, on the pool when a block is long
  // enough for a hand-out to pay.
  template <typename Tarea>
  void Etapa(int32_t tareas, int32_t n, Tarea&& tarea) noexcept {
    // Below this a hand-out's wake-ups cost about what the stage's work does.
    constexpr int32_t kMinFramesParaRepartir = 1024;
    if (grupo_ != nullptr && n >= kMinFramesParaRepartir) {
      grupo_->Repartir(tareas, tarea);
    } else {
      for (int32_t t = 0; t < tareas; ++t) tarea(t, 0);
    }
  }

  // A part shorter than this costs more in hand-outs than its overlap gains.
  static constexpr int32_t kMinFramesPorParte = 2048;
  static constexpr int32_t kMaxPartes = kMaxBloque / kMinFramesPorParte + 1;

  // An object's arrays lie a block and one cache line apart: a whole block apart, the
  // same frame of every object would fall in the same cache set, and the objects would
  // evict each other at every frame.
  static constexpr size_t kPaso = kMaxBloque + 8;
  template <typename T>
  static T* En(std::vector<T>& v, size_t objeto) {
    return v.data() + objeto * kPaso;
  }

  // Per trigger: the delayed edge word, gap mark and analog sample of every frame.
  std::vector<uint16_t> trgRetardado_, huecoRetardado_;
  std::vector<float> senalRetardada_;
  // Per point: `Escalado`, `Valor` of a rotated point and `ValorRetardado` of every
  // frame, and where the block's `Valor` lies (its own array, or `Escalado`'s).
  std::vector<double> escalado_, valor_, valorRetardado_;
  std::vector<const double*> valorDe_;
  // Per waveform, its new samples: value and frame of each, a part's list where its
  // frames lie in the block's arrays (so C writes part s while D reads part s − 1); and
  // per waveform and part, how many, and the value held before the part.
  std::vector<double> fdoMuestra_;
  std::vector<int32_t> fdoPosicion_;
  std::vector<int32_t> fdoCant_;
  std::vector<double> fdoPrevio_;
  // Waveform w's entry of fdoCant_ and fdoPrevio_ for a part.
  static size_t DeParte(size_t w, const Parte& parte) noexcept {
    return w * kMaxPartes + static_cast<size_t>(parte.indice);
  }
  std::vector<int32_t> cursor_;  // per waveform, Publicar's next new sample
  std::vector<uint8_t> incluido_;  // per frame: the level variables take it
  // Per part: the level variables take every frame of it (then incluido_ is not read).
  std::array<bool, kMaxPartes> todos_{};
  // The model's references as positions in its arrays; −1 for none.
  std::vector<int32_t> asociado_;        // per point: its partner, when rotated
  bool hayRotados_ = false;
  std::vector<int32_t> puntoDeFdo_;      // per waveform: its point
  std::vector<GrupoDeFdo> gruposDeFdo_;  // the tasks of stage C
  int32_t puntosPorTarea_ = kPuntosPorTarea;  // in stage A
  std::vector<int32_t> trgDeTrk_, fdoDeTrk_;  // per tracking filter
  std::vector<int32_t> fdoDeVar_, puntoDeVar_;  // per variable: its source
  std::vector<bool> retardoLeido_;  // per point: a variable reads its delayed values
  GrupoDeHilos* grupo_ = nullptr;
  std::vector<std::unique_ptr<BorradorDeFdo>> borradores_;  // one per thread
};

}  // namespace processing

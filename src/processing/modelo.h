// The measurement model: the processors of the configured test, in the positions of the
// test description's lists (position = the facade's index; plus one = the number in the
// record file names), and the test's timing. There are two: the live engine's
// (`m_` names) and the offline reader's (`n_` names), each rebuilt by its
// configuration (configuracion.h) and released by the next one, plus the three capture
// requests `m_PFdo`, which live as long as the library.
//
// The processing thread uses the live arrays without a lock; the configuration
// replaces them only while the engine is idle, and takes `m_SeccionModelo` so that the
// facade's getters, which hold it shared, never see arrays being replaced. Counts and
// timing are relaxed atomics: other threads read them.
//
// A frame (packed, little-endian): per trigger in array order an f32 [mV] when its
// `Analogico` flag is set, else a uint16 edge word; then per point an f32 [mV].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <shared_mutex>
#include <vector>

#include "processing/delay_trg.h"
#include "processing/p_fdo.h"
#include "processing/p_pedido_fdo.h"
#include "processing/p_punto.h"
#include "processing/p_trigger.h"
#include "processing/p_var.h"
#include "processing/relaxed.h"
#include "processing/trk_filter.h"

namespace processing {

inline constexpr int32_t kMaxPuntos = 16;
inline constexpr int32_t kMaxTriggers = 4;
inline constexpr size_t kCantPedidos = 3;

struct Modelo {
  // Element addresses stay fixed from construction to release: the processors refer
  // to each other through them. Variable i's tracking filter, if any, is `Var[i].Trk`
  // and records as number i + 1.
  std::vector<PPunto> Pnt;
  std::vector<PTrigger> Trg;
  std::vector<PFdo> Fdo;
  std::vector<PVar> Var;
  std::vector<TrkFilter> Trk;
  Relaxed<int32_t> CantPuntos, CantTriggers, CantFdos, CantVars, CantTrks;
  Relaxed<float> Fs;       // acquisition rate [samples/s]
  Relaxed<int32_t> Tmed;   // averaging window [ms]
  Relaxed<int32_t> Tact;   // update interval [ms]
  Relaxed<int32_t> Test;   // settling time [s]
  // Gaps: frames that stood in for lost data. Their marks follow them with the latency
  // of the waveforms and edges, so that an update interval knows whether its results
  // draw on a gap: from a gap's first frame to `Guarda` frames after its last (what the
  // step at a gap's end needs to settle in the band filters). `Hueco` tells it of the
  // last update interval; it changes no value. Treating gaps (`TratarHuecos`), a
  // gap's frames hold the inputs (see ProcesarTrama) and the level variables leave out
  // the frames their results draw on a gap; an update interval left out whole keeps the
  // values of the one before.
  bool TratarHuecos = false;
  DelayTrg RetardoHueco;
  int32_t Guarda = 0;         // [frames]
  int32_t RestoDeGuarda = 0;  // [frames]
  bool HuecoEnCurso = false;  // the current update interval draws on a gap
  int64_t FramesIncluidos = 0, FramesExcluidos = 0;  // of the current update interval
  Relaxed<bool> Hueco;        // the last update interval drew on a gap
};

inline constexpr int32_t kGuardaDeHuecoMs = 200;

extern Modelo m_Modelo;  // live engine
extern Modelo n_Modelo;  // offline reader
extern std::shared_mutex m_SeccionModelo;
extern std::array<PPedidoFdo, kCantPedidos>& m_PFdo;

// The live model under its usual names.
inline std::vector<PPunto>& m_Pnt = m_Modelo.Pnt;
inline std::vector<PTrigger>& m_Trg = m_Modelo.Trg;
inline std::vector<PFdo>& m_Fdo = m_Modelo.Fdo;
inline std::vector<PVar>& m_Var = m_Modelo.Var;
inline std::vector<TrkFilter>& m_Trk = m_Modelo.Trk;
inline Relaxed<int32_t>& m_CantPuntos = m_Modelo.CantPuntos;
inline Relaxed<int32_t>& m_CantTriggers = m_Modelo.CantTriggers;
inline Relaxed<int32_t>& m_CantFdos = m_Modelo.CantFdos;
inline Relaxed<int32_t>& m_CantVars = m_Modelo.CantVars;
inline Relaxed<int32_t>& m_CantTrks = m_Modelo.CantTrks;
inline Relaxed<float>& m_Fs = m_Modelo.Fs;
inline Relaxed<int32_t>& m_Tmed = m_Modelo.Tmed;
inline Relaxed<int32_t>& m_Tact = m_Modelo.Tact;
inline Relaxed<int32_t>& m_Test = m_Modelo.Test;

// The offline model under its usual names.
inline std::vector<PPunto>& n_Pnt = n_Modelo.Pnt;
inline std::vector<PTrigger>& n_Trg = n_Modelo.Trg;
inline std::vector<PFdo>& n_Fdo = n_Modelo.Fdo;
inline std::vector<PVar>& n_Var = n_Modelo.Var;
inline std::vector<TrkFilter>& n_Trk = n_Modelo.Trk;
inline Relaxed<int32_t>& n_CantPuntos = n_Modelo.CantPuntos;
inline Relaxed<int32_t>& n_CantTriggers = n_Modelo.CantTriggers;
inline Relaxed<int32_t>& n_CantFdos = n_Modelo.CantFdos;
inline Relaxed<int32_t>& n_CantVars = n_Modelo.CantVars;
inline Relaxed<int32_t>& n_CantTrks = n_Modelo.CantTrks;
inline Relaxed<float>& n_FS = n_Modelo.Fs;
inline Relaxed<int32_t>& n_TMED = n_Modelo.Tmed;
inline Relaxed<int32_t>& n_TACT = n_Modelo.Tact;
inline Relaxed<int32_t>& n_TEST = n_Modelo.Test;

// Bytes of one frame of `modelo` [bytes]: 4 per analog trigger, 2 per other trigger,
// 4 per point.
size_t TamanoDeTrama(const Modelo& modelo) noexcept;

// One frame (`trama`, TamanoDeTrama bytes, any alignment) through the model: every
// trigger, both passes of every point, every waveform, every tracking filter (Tick: the
// recording position [ticks]) and every variable. hueco: the frame stood in for lost
// data (a zero frame of a gap); when the test treats gaps its bytes are not read:
// analog inputs hold their last real sample, edge words are 0, and the triggers mark
// the gap for the speed windows and the tracking filters. Returns the frame's bytes.
// Lock- and allocation-free.
size_t ProcesarTrama(Modelo& modelo, const uint8_t* trama, uint64_t Tick, bool hueco = false) noexcept;

// The same in two steps, for a reader of frames of another layout: first the inputs
// (ProcesarMuestra of every point, ProcesarAnl or ProcesarDig of every trigger), or
// ProcesarEntradasDeHueco for a frame of a gap when the test treats gaps; then
// ProcesarDerivados. Lock- and allocation-free.
void ProcesarEntradasDeHueco(Modelo& modelo) noexcept;
void ProcesarDerivados(Modelo& modelo, uint64_t Tick, bool hueco) noexcept;
// The last step of ProcesarDerivados, after the tracking filters: the gap marks and
// every variable.
void ProcesarVariables(Modelo& modelo, bool hueco) noexcept;

// The gap marks of ProcesarVariables over n frames that share the mark `hueco`, for
// the variables of a block: incluido[f] is 0 for a frame the level variables leave
// out, else 1, and the update interval's frame counts advance. True when every frame
// counts. Lock- and allocation-free.
bool MarcarFramesIncluidos(Modelo& modelo, bool hueco, int32_t n, uint8_t* incluido) noexcept;

// The three capture requests, in order, once per frame after the settling time.
void ProcesarPedidos() noexcept;

// One update interval: `Calcular` of every variable. Lock- and allocation-free.
void CalcularVariables(Modelo& modelo) noexcept;

// Starts recording every trigger, waveform and variable of `modelo` into `Carpeta`, each
// under its position plus one, and each tracking filter under its variable's number.
// False at the first file that cannot be opened; CerrarArchivos then closes the others.
bool AbrirArchivos(Modelo& modelo, const std::filesystem::path& Carpeta);

// Stops recording every processor of `modelo`; safe in any state.
void CerrarArchivos(Modelo& modelo) noexcept;

}  // namespace processing

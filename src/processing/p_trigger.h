// PTrigger: one tachometer or trigger input. It turns an analog tachometer signal into
// edge words with sub-sample timing (a level that follows the signal's swing once per
// second, hysteresis, linear interpolation of the crossing) or takes the instrument's
// edge words as they are, delays the edges to the common alignment latency of the
// waveforms, measures the shaft speed from the delayed edges, and records them.
//
// Record files (entry k belongs to acquisition frame k of the recording, delays applied;
// no header, little-endian):
//   "<folder>/<N>.tr"   uint16 per frame: the delayed edge word
//   "<folder>/<N>.trv"  f32 per frame: the delayed analog sample [mV] (analog triggers)
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/file.h"
#include "processing/delay.h"
#include "processing/delay_trg.h"
#include "processing/registro.h"
#include "processing/relaxed.h"
#include "processing/reparador_de_flancos.h"
#include "processing/rpm.h"

namespace processing {

class PTrigger {
 public:
  static constexpr uint32_t kSilencioMaximo = 24000;  // no edge for 1 s: speed 0 [ticks]

  // Prepares a run at the acquisition rate FsAdquisicion [samples/s]: speed counter,
  // swing window, crossing detector and the two alignment delays.
  void Init(float FsAdquisicion);

  // One sample of a digital trigger: the instrument's edge word. Also the last step of
  // ProcesarAnl. Lock- and allocation-free.
  void ProcesarDig(uint16_t trg) noexcept {
    if (trg > TicksPorMuestra) trg = 0;
    TrgRetardado = RetardoTrg.Procesar(trg);
    if (Reparador.Activo()) Reparador.Procesar(trg, huecoEntrante_ != 0, RetardoTrg);
    SeguirHuecos();
    ContarFlanco(TrgRetardado);
    AnotarEntrada(BufferTrg, CantTrg, Desbordado, TrgRetardado);
    AnotarEntrada(BufferSenal, CantSenal, Desbordado, SenalRetardada);
  }

  // One sample of an analog trigger, X [mV]. Lock- and allocation-free.
  void ProcesarAnl(float X) noexcept {
    MuestraAnterior = Muestra;
    Muestra = X;
    SenalRetardada = static_cast<float>(RetardoSenal.Procesar(X));
    SeguirNivel(*this, X);
    ProcesarDig(DetectarCruce(*this, X));
  }

  // ProcesarAnl or ProcesarDig (by `Analogico`) of n frames of real data: frame f's
  // sample or edge word is at frames + f·paso + campo bytes (any alignment), and the
  // `TrgRetardado`, `HuecoRetardado` and `SenalRetardada` it leaves go to retardado[f],
  // hueco[f] and senal[f]. Every field ends as after the n calls. The delays work by
  // whole copies, the speed counter stops only at edges, the records take one copy.
  // Lock- and allocation-free.
  void ProcesarBloque(const uint8_t* frames, size_t paso, int32_t campo, int32_t n, uint16_t* retardado,
                      uint16_t* hueco, float* senal) noexcept;

  // One frame that stood in for lost data, when the test treats gaps: an analog trigger
  // holds its last real sample, a digital one has no edge (an edge held would count
  // twice), and the frame is marked as a gap for the consumers of the delayed edges.
  // Lock- and allocation-free.
  void ProcesarHueco() noexcept {
    huecoEntrante_ = 1;
    if (Analogico) {
      ProcesarAnl(Muestra);
    } else {
      ProcesarDig(0);
    }
  }

  // Starts recording into "<Path>/<Idx>.tr" (and ".trv" when `Analogico`); Idx is the
  // trigger's position plus one. False, with nothing left open, when a buffer cannot be
  // allocated or a file cannot be created.
  bool FileOpen(const std::filesystem::path& Path, int32_t Idx);
  // Writes what was buffered since the last call. False when a write fails or is short,
  // or entries were lost for want of room (more than a second between calls); the
  // buffered entries are discarded either way.
  bool FileWrite();
  // Stops recording; safe in any state.
  void FileClose() noexcept;
  // accion(file) for each of its record files, open or not.
  template <typename Accion>
  void ParaCadaArchivo(Accion&& accion) {
    accion(ArchivoTrg);
    accion(ArchivoSenal);
  }

  bool EnCanal = false;    // tachometer on an analog measurement channel (`Canal`)
  bool TratarHuecos = false;  // gaps are marked (ProcesarHueco); set before Init
  float ToleranciaDeReparacion = 0;  // [fraction of the period], 0: no repair; set before Init
  bool Analogico = false;  // samples arrive as analog values, not edge words
  int32_t TriggerIndex = 0;  // 0-based trigger input
  int32_t Canal = 0;         // 0-based channel
  float TensionMinima = 100;       // least peak-to-peak swing that defines a level [mV]
  float NivelDeDisparo = 0.5f;     // level [fraction of the swing]
  float NivelDeHisteresis = 0.25f; // hysteresis [fraction of the swing]
  bool Ascendente = false;         // rising crossings, else falling
  Relaxed<float> Rpm;              // speed [rev/min], read by the facade from other threads
  float Nivel = 0, NivelAnterior = 0;      // trigger level now and one sample back [mV]
  float Muestra = 0, MuestraAnterior = 0;  // analog sample now and one sample back [mV]
  uint16_t TrgRetardado = 0;   // the delayed edge word: what every consumer reads
  uint16_t HuecoRetardado = 0; // 1 when the delayed frame stood in for lost data
  DelayTrg RetardoHueco;       // the gap marks, with the latency of the edges
  bool ReabrirVentana = false; // a gap passed: the speed window restarts at the next edge
  float SenalRetardada = 0;    // the delayed analog sample [mV], 0 for digital triggers
  float Fs = 24000;            // acquisition rate [samples/s]
  int32_t TicksPorMuestra = 1;
  DelayTrg RetardoTrg;
  ReparadorDeFlancos Reparador;  // repairs the edges in RetardoTrg
  Delay RetardoSenal;
  uint32_t Flancos = 0, Ticks = 0, TicksUltimoFlanco = 0;  // speed counter (see Rpm)
  float Maximo = -100000000.0f, Minimo = 100000000.0f;     // swing window [mV]
  int32_t ContVentana = 0, MuestrasVentana = 0;            // [samples]
  bool NivelValido = false;
  float NivelVentana = 0;  // level found by the last window [mV]
  float NivelArmado = 0;   // the signal must pass this before each detection [mV]
  bool Armado = false;
  platform::File ArchivoTrg;
  std::vector<uint16_t> BufferTrg;  // empty when not recording
  int32_t CantTrg = 0;
  platform::File ArchivoSenal;
  std::vector<float> BufferSenal;   // empty when not recording an analog trigger
  int32_t CantSenal = 0;
  bool Desbordado = false;          // entries lost since the last FileWrite

 private:
  uint16_t huecoEntrante_ = 0;  // the frame being processed stood in for lost data

  // A speed window that spans a gap may have lost an edge in it: the window restarts
  // at the first edge after the gap, and the speed published before stays until the
  // new window closes. (Its silence limit still counts from the last edge before.)
  void SeguirHuecos() noexcept {
    HuecoRetardado = RetardoHueco.Procesar(huecoEntrante_);
    huecoEntrante_ = 0;
    VentanaTrasHueco(HuecoRetardado, TrgRetardado);
  }

  void VentanaTrasHueco(uint16_t hueco, uint16_t trg) noexcept {
    if (hueco != 0) {
      ReabrirVentana = true;
    } else if (ReabrirVentana && trg != 0) {
      ReabrirVentana = false;
      Flancos = 0;
    }
  }

  void ContarFlanco(uint16_t trg) noexcept {
    ContarFlancos(trg, TicksPorMuestra, kSilencioMaximo, Flancos, Ticks, TicksUltimoFlanco, Rpm);
  }

  // ProcesarBloque of up to kTramo frames, each stage over all of them in turn.
  void ProcesarTramo(const uint8_t* campo, size_t paso, int32_t n, uint16_t* retardado, uint16_t* hueco,
                     float* senal) noexcept;
  // Level follower and crossing detector of n analog samples: the samples into x, the
  // edge words (invalid ones as 0) into palabras.
  void DetectarTramo(const uint8_t* campo, size_t paso, int32_t n, double* x, uint16_t* palabras) noexcept;
  // The gap follower and the speed counter over n delayed frames.
  void ContarTramo(const uint16_t* retardado, const uint16_t* hueco, int32_t n) noexcept;
  // ContarFlanco of n frames without an edge: the ticks run on until the silence limit.
  void AvanzarSinFlancos(int32_t n) noexcept;

  // What the level follower and the crossing detector read and change. Over a block
  // they run on a local copy: in the fields, every sample would load and store them.
  struct Detector {
    float Nivel, NivelAnterior, Muestra, MuestraAnterior, Maximo, Minimo;
    int32_t ContVentana, MuestrasVentana, TicksPorMuestra;
    bool NivelValido, Armado, Ascendente;
    float NivelVentana, NivelArmado, TensionMinima, NivelDeDisparo, NivelDeHisteresis;
  };
  Detector CopiaDelDetector() const noexcept;
  void DevolverDetector(const Detector& d) noexcept;

  // The one-second swing window; at its end it sets the level and the arming level.
  // s: the trigger or its Detector.
  template <typename S>
  static void SeguirNivel(S& s, float X) noexcept {
    if (X > s.Maximo) s.Maximo = X;
    if (X < s.Minimo) s.Minimo = X;
    if (++s.ContVentana >= s.MuestrasVentana) CerrarVentana(s, X);
    s.NivelAnterior = s.Nivel;
    s.Nivel = s.NivelVentana;
  }

  template <typename S>
  static void CerrarVentana(S& s, float X) noexcept {
    const float swing = s.Maximo - s.Minimo;
    s.NivelValido = swing > s.TensionMinima;
    if (s.NivelValido) {
      s.NivelVentana = s.NivelDeDisparo * swing + s.Minimo;
      s.NivelArmado = s.Ascendente ? s.NivelVentana - s.NivelDeHisteresis * swing
                                   : s.NivelVentana + s.NivelDeHisteresis * swing;
    }
    s.Maximo = s.Minimo = X;
    s.ContVentana = 0;
  }

  // The edge word of this sample: 0, or the crossing's place within the sample period.
  template <typename S>
  static uint16_t DetectarCruce(S& s, float X) noexcept {
    if (!s.NivelValido) {
      s.Armado = false;
      return 0;
    }
    if (s.Ascendente ? X <= s.NivelArmado : X >= s.NivelArmado) {
      s.Armado = true;
      return 0;
    }
    if (!s.Armado || !(s.Ascendente ? X >= s.Nivel : X <= s.Nivel)) return 0;
    s.Armado = false;
    // d: how far the signal is past the level now; d plus the distance at the previous
    // sample is the change over one sample period (the level may move too).
    const double d = s.Ascendente ? static_cast<double>(s.Muestra) - s.Nivel
                                  : static_cast<double>(s.Nivel) - s.Muestra;
    const double periodo = s.Ascendente ? (s.NivelAnterior + d) - s.MuestraAnterior
                                        : (s.MuestraAnterior + d) - s.NivelAnterior;
    return PalabraDeFlanco(static_cast<float>(s.TicksPorMuestra) * d / periodo);
  }

  // ⌊ticks after the crossing⌋ in its low 16 bits, plus 1. A quotient that is no number
  // (a level jump can leave a zero period) gives no edge rather than undefined behaviour.
  static uint16_t PalabraDeFlanco(double ticksDespues) noexcept {
    const double entero = std::floor(ticksDespues);
    if (!(entero > -2147483648.0 && entero < 2147483648.0)) return 0;
    return static_cast<uint16_t>(static_cast<uint16_t>(static_cast<int32_t>(entero)) + 1);
  }
};

}  // namespace processing

// PVar: one scalar result, published once per update interval for polling and
// recording: the RMS, peak, peak-to-peak or mean of a waveform or point over a moving
// window of `Promedios` update intervals, the speed of a trigger, or the amplitude,
// phase and frequency of a tracked order. The window is a ring of per-interval partial
// results, so it slides by one interval at each `Calcular`.
//
// Record files (N: the variable's position plus one), no header, little-endian, one f32
// entry per update interval:
//   "<folder>/<N>.vr"   `Valor`
//   "<folder>/<N>f.vr"  `Fase` [degrees] (tracking variables only)
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "platform/file.h"
#include "processing/muestras_nuevas.h"
#include "processing/p_fdo.h"
#include "processing/p_punto.h"
#include "processing/p_trigger.h"
#include "processing/relaxed.h"
#include "processing/trk_filter.h"

namespace processing {

class PVar {
 public:
  // Kinds (`Tipo`).
  static constexpr int32_t kSinTipo = -1;  // not a known kind: publishes nothing (0)
  static constexpr int32_t kRms = 0;
  static constexpr int32_t kPico = 1;
  static constexpr int32_t kPicoAPico = 2;
  static constexpr int32_t kMedia = 3;
  static constexpr int32_t kRpm = 4;
  static constexpr int32_t kSeguimiento = 5;  // tracked order
  static constexpr int32_t kMaxPromedios = 100;  // history slots

  // Sets the kind (the values above) and the window (update intervals, kept within 1 ..
  // 100), and starts the first interval empty. The source references are set apart.
  void Config(int32_t tipo, int32_t promedios) noexcept;

  // One acquisition frame, after the tracking filters: accumulates the source's value
  // (the waveform's latest sample, held between its samples, else the point's delayed
  // value). Lock- and allocation-free.
  void Procesar() noexcept {
    double x = 0;
    if (Punto != nullptr) x = Punto->ValorRetardado;
    if (Fdo != nullptr) x = Fdo->Valor;
    switch (Tipo) {
      case kRms:
        Suma += x * x;
        ++Cuenta;
        break;
      case kPico:
        if (std::fabs(x) > Maximo) Maximo = std::fabs(x);
        break;
      case kPicoAPico:
        if (x > Maximo) Maximo = x;
        if (x < Minimo) Minimo = x;
        break;
      case kMedia:
        Suma += x;
        ++Cuenta;
        break;
      default:
        break;
    }
  }

  // Procesar over n frames, frame f's source value x[f], leaving out the frames whose
  // incluido[f] is 0 (all frames count when incluido is null). Allocation- and
  // lock-free.
  void ProcesarBloque(const double* x, const uint8_t* incluido, int32_t n) noexcept;
  // The same for a waveform's value over the n frames, given as its new samples: the
  // same additions in the same order, without a per-frame array; an extreme compares
  // each held value once (its repeats cannot change a maximum or minimum).
  void ProcesarMuestras(const MuestrasNuevas& muestras, const uint8_t* incluido, int32_t n) noexcept;

  // RMS, peak, peak-to-peak or mean: a level accumulated frame by frame.
  bool EsDeNivel() const noexcept { return Tipo == kRms || Tipo == kPico || Tipo == kPicoAPico || Tipo == kMedia; }

  // One update interval: closes the interval and publishes `Valor` (and, for a tracked
  // order, `Fase` and `Rpm`). Lock- and allocation-free.
  void Calcular() noexcept;

  // Starts recording into "<Path>/<Idx>.vr" (and "<Path>/<Idx>f.vr" for a tracked
  // order); Idx is the variable's position plus one. False, with nothing left open,
  // when a file cannot be created.
  bool FileOpen(const std::filesystem::path& Path, int32_t Idx);
  // Appends the published values; called right after Calcular. False when a write
  // fails or is short.
  bool FileWrite();
  // Stops recording; safe in any state.
  void FileClose() noexcept;
  // accion(file) for each of its record files, open or not.
  template <typename Accion>
  void ParaCadaArchivo(Accion&& accion) {
    accion(Archivo);
    accion(ArchivoFase);
  }

  Relaxed<float> Valor;  // read by the facade from other threads
  Relaxed<float> Fase;   // [degrees], tracked order only
  Relaxed<float> Rpm;    // [cycles/min], tracked order only
  int32_t Tipo = kSinTipo;
  int32_t Promedios = 1;  // update intervals in the window
  const PTrigger* Trigger = nullptr;
  const PPunto* Punto = nullptr;
  const PFdo* Fdo = nullptr;
  const TrkFilter* Trk = nullptr;
  double Suma = 0;     // sum (of squares for RMS) in the current interval
  int64_t Cuenta = 0;  // samples in the current interval
  double Maximo = 0, Minimo = 0;  // extremes in the current interval
  std::array<double, kMaxPromedios> Historia1{};  // per interval: sums, maxima
  std::array<double, kMaxPromedios> Historia2{};  // per interval: counts, minima
  int32_t IdxHistoria = 0;  // slot to write next
  platform::File Archivo, ArchivoFase;

 private:
  void EmpezarIntervalo() noexcept;
  // Stores this interval's partial result, advances the window and returns the result
  // over the whole window.
  double CerrarIntervalo() noexcept;
};

}  // namespace processing

// TrkFilter: tracking filter for one order of the shaft speed in one waveform. It
// stores the waveform samples of each revolution between two trigger edges, correlates
// them with a cosine and a sine of the order synthesised from the measured period, and
// averages the per-revolution vectors over the last `Ciclos` revolutions. The reference
// cosine and sine pass through a copy of the waveform's own conditioning chain, so the
// chain's gain and phase at the order frequency cancel out of the phase, and the
// amplitude is that of the conditioned quantity as the waveform delivers it. With the
// exact option the revolutions go to TrkExacto instead, a least-squares fit of all the
// orders at once; its results keep the same units and phase convention.
//
// Record file "<folder>/<N>.vc" (N: the owning variable's position plus one), no header,
// one 20-byte little-endian `tagVector` per published revolution:
//   offset 0  f32    Amp   order amplitude, in the variable's presentation
//   offset 4  f32    Fase  order phase [degrees], unwrapped
//   offset 8  f32    Rpm   order frequency [cycles/min]
//   offset 12 uint64 Tick  end of the revolution [1/24000 s since the files were opened]
// A reader ignores a truncated last record.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/file.h"
#include "processing/cadena.h"
#include "processing/filtro_o2.h"
#include "processing/integrador.h"
#include "processing/muestras_nuevas.h"
#include "processing/p_fdo.h"
#include "processing/p_trigger.h"
#include "processing/referencias_de_ciclo.h"
#include "processing/trk_exacto.h"

namespace processing {

#pragma pack(push, 1)
struct tagVector {
  float Amp;
  float Fase;
  float Rpm;
  uint64_t Tick;
};
#pragma pack(pop)
static_assert(sizeof(tagVector) == 20);

class TrkFilter {
 public:
  static constexpr int32_t kMuestrasPorCiclo = 24000;  // longest revolution [waveform samples]
  static constexpr int32_t kMuestrasMinimas = 11;      // shortest valid revolution
  static constexpr int32_t kTicksDesdeFlancoMax = 1 << 30;

  // Presentacion values: how `Amplitud` is expressed.
  static constexpr int32_t kPicoAPico = 0;
  static constexpr int32_t kPico = 1;
  static constexpr int32_t kRms = 2;

  // Binds the filter and builds its reference chains from the waveform's settings.
  // fs: acquisition rate [samples/s]; fdo, trg: the waveform and the trigger of its
  // point (both must outlive the filter); ciclos: revolutions averaged (below 1 counts
  // as 1); orden: the order; presentacion: 0 peak-to-peak, 1 peak, 2 RMS; faseOffset:
  // added to the phase [degrees]; refAmp: reference amplitude, peak-to-peak [waveform
  // units]; refFase: reference phase [degrees]; exacto: track by the exact fit
  // (TrkExacto) instead of the correlation. Resets the results and the averaging;
  // keeps the revolution in progress and the chains' memory.
  void Config(float fs, const PFdo* fdo, const PTrigger* trg, int32_t ciclos, int32_t orden,
              int32_t presentacion, float faseOffset, float refAmp, float refFase, bool exacto = false);

  // One acquisition frame, after every waveform has run. Tick: the recording position
  // [ticks], only stored in the records. Allocation- and lock-free; the correlation of
  // a revolution runs in a burst at its closing edge.
  void Procesar(uint64_t Tick) noexcept { Paso(Trg->TrgRetardado, Trg->HuecoRetardado, Fdo->NuevaMuestra, Fdo->Valor, Tick); }

  // Procesar over n frames, frame f reading its trigger's delayed edge word trg[f] and
  // gap mark hueco[f] (as Procesar reads them from the trigger after that frame), and
  // its waveform's new samples over the n frames, with Tick = tick0 + f·pasoTick.
  // Allocation- and lock-free.
  void ProcesarBloque(const uint16_t* trg, const uint16_t* hueco, const MuestrasNuevas& muestras, int32_t n,
                      uint64_t tick0, uint64_t pasoTick) noexcept {
    // Between frames with an edge, a gap mark or a new sample, a frame only counts its
    // ticks: those runs go in one step.
    int32_t k = 0;  // the next new sample
    for (int32_t f = 0; f < n;) {
      const int32_t siguiente = k < muestras.Cant ? muestras.Posicion[k] : n;
      int32_t e = f;
      while (e < siguiente && trg[e] == 0 && hueco[e] == 0) ++e;
      Contar(e - f);
      if (e == n) break;
      const bool nueva = e == siguiente;
      const double valor = nueva ? muestras.Valor[k] : 0.0;  // read only when new
      Paso(trg[e], hueco[e], nueva, valor, tick0 + static_cast<uint64_t>(e) * pasoTick);
      if (nueva) ++k;
      f = e + 1;
    }
  }

  // Starts recording into "<Path>/<Idx>.vc"; Idx is the owning variable's position plus
  // one. False when the file cannot be created.
  bool FileOpen(const std::filesystem::path& Path, int32_t Idx);
  // Writes the records published since the last call. False once any record write of
  // this recording has failed or was short.
  bool FileWrite();
  // Writes what is still buffered and stops recording; safe in any state.
  void FileClose() noexcept;
  // accion(file) for its record file, open or not.
  template <typename Accion>
  void ParaCadaArchivo(Accion&& accion) {
    accion(Archivo);
  }

  float Rpm = 0;       // order frequency [cycles/min]; 0 while no result
  float Amplitud = 0;  // [waveform units], scaled per `Presentacion`
  float Fase = 0;      // [degrees], unwrapped
  uint64_t TickPublicado = 0;  // the Tick of the edge that ends the revolutions published
  int32_t TicksPorMuestra = 1;     // per acquisition sample
  int32_t TicksPorMuestraFdo = 1;  // per waveform sample
  int32_t Modo = PFdo::kPasaBanda;
  const PFdo* Fdo = nullptr;
  const PTrigger* Trg = nullptr;
  int32_t Muestras = -1;  // samples of the current revolution; -1: waiting for an edge
  std::array<double, kMuestrasPorCiclo> BufferCiclo{};  // [waveform units]
  ReferenciasDeCiclo Referencias;  // of the revolutions correlated lately
  int32_t Ciclos = 0;
  int32_t Orden = 1;
  int32_t Presentacion = kPicoAPico;
  double CosOffset = 1, SinOffset = 0;
  double RefRe = 0, RefIm = 0;  // reference vector, peak-to-peak [waveform units]
  int32_t TicksDesdeFlanco = 0;
  uint32_t TicksPrimeraMuestra = 0;  // `TicksDesdeFlanco` at the revolution's first sample
  FiltroO2 PasaBajoC, PasaBajoS, PasaAlto1C, PasaAlto1S, PasaAlto2C, PasaAlto2S, PasaAlto3C,
      PasaAlto3S;
  Integrador Integrador1C, Integrador1S, Integrador2C, Integrador2S;
  // Tracking by the exact fit: a clock of acquisition ticks for the edges' instants, the
  // fit with its own store of the revolutions' samples (BufferCiclo is not used), and
  // each revolution's speed at its centre [revolutions per tick].
  bool Exacto = false;
  int64_t Reloj = 0;
  TrkExacto Exacta;
  std::vector<double> CicloVelocidad;
  bool DescartarCiclo = false;  // the revolution in progress met a gap
  int32_t IdxCiclo = 0;          // ring slot of the latest revolution
  int32_t CiclosAcumulados = 0;  // revolutions gathered, saturating at `Ciclos`
  std::vector<double> CicloRe, CicloIm;  // per-revolution vectors, `Ciclos` entries
  std::vector<int32_t> CicloPeriodo;     // per-revolution periods [ticks]
  platform::File Archivo;
  // Files opened so far: an exactly fitted revolution is published after it closed, and
  // its Tick counts from the opening of the files open when it closed, if any.
  uint32_t Grabacion = 0;
  bool EscrituraOk = true;
  // Records published since the last FileWrite, written there rather than one system
  // call per revolution; sized at Config for one second of the shortest revolutions.
  std::vector<tagVector> Registros;
  int32_t CantRegistros = 0;

 private:
  // k frames without an edge, a gap mark or a new sample: what k calls of Paso do.
  void Contar(int32_t k) noexcept {
    if (k <= 0) return;
    Reloj += int64_t{k} * TicksPorMuestra;
    if (TicksDesdeFlanco >= kTicksDesdeFlancoMax) return;
    // Paso adds until the count first reaches the limit, then stops adding. Short of the
    // limit (the usual case) every frame adds, and no division is needed.
    const int64_t ultimoPaso = TicksDesdeFlanco + int64_t{k - 1} * TicksPorMuestra;
    if (ultimoPaso < kTicksDesdeFlancoMax) {
      TicksDesdeFlanco = static_cast<int32_t>(ultimoPaso + TicksPorMuestra);
      return;
    }
    const int64_t hastaElLimite = (int64_t{kTicksDesdeFlancoMax} - TicksDesdeFlanco + TicksPorMuestra - 1) / TicksPorMuestra;
    TicksDesdeFlanco += static_cast<int32_t>(std::min<int64_t>(k, hastaElLimite) * TicksPorMuestra);
  }

  // One frame: w and hueco, the trigger's delayed edge word and gap mark; nueva and
  // valor, whether the waveform produced a sample and its latest one.
  void Paso(uint16_t w, uint16_t hueco, bool nueva, double valor, uint64_t Tick) noexcept {
    // Saturating: without edges the count would otherwise overflow after a day; any
    // revolution that long is refused anyway.
    if (TicksDesdeFlanco < kTicksDesdeFlancoMax) TicksDesdeFlanco += TicksPorMuestra;
    Reloj += TicksPorMuestra;
    // A gap reaches the filter with the latency of its edges: the revolution it falls
    // in holds no real samples there, so it is left out and the averaging restarts.
    if (hueco != 0) DescartarCiclo = true;
    if (w != 0) {
      const int32_t n = Muestras;
      Muestras = 0;
      if (Exacto) {
        CerrarCicloExacto(n, TicksDesdeFlanco - w, w, Tick);
      } else if (DescartarCiclo) {
        EmpezarPromedio();
      } else if (n < kMuestrasMinimas) {
        Reiniciar();
      } else {
        CerrarCiclo(n, TicksDesdeFlanco - w, Tick);
      }
      TicksDesdeFlanco = w;  // time now counts from this edge
    }
    if (!nueva) return;
    if (Muestras >= 0 && Muestras < kMuestrasPorCiclo) {
      if (Muestras == 0) TicksPrimeraMuestra = static_cast<uint32_t>(TicksDesdeFlanco);
      if (Exacto) {
        Exacta.Muestra(valor);
      } else {
        BufferCiclo[static_cast<size_t>(Muestras)] = valor;
      }
      ++Muestras;
    } else {
      Muestras = -1;  // waiting for an edge, or a revolution too long to hold
      Reiniciar();
    }
  }

  void Reiniciar() noexcept {
    CiclosAcumulados = 0;
    Amplitud = 0;
    Fase = 0;
    Rpm = 0;
  }

  // After a gap: the averaging starts again from the next revolution; the results
  // published before the gap stay until new ones replace them.
  void EmpezarPromedio() noexcept {
    DescartarCiclo = false;
    CiclosAcumulados = 0;
  }

  // The copies of the waveform's chain that the reference cosine and sine run through.
  Cadena CadenaC() noexcept {
    return {PasaBajoC, PasaAlto1C, PasaAlto2C, PasaAlto3C, Integrador1C, Integrador2C};
  }
  Cadena CadenaS() noexcept {
    return {PasaBajoS, PasaAlto1S, PasaAlto2S, PasaAlto3S, Integrador1S, Integrador2S};
  }

  // Closes a revolution of n samples and period P [ticks]: correlates, stores it in the
  // ring and, once the ring is full, publishes the average.
  void CerrarCiclo(int32_t n, int32_t P, uint64_t Tick) noexcept;
  // The same by the exact fit, at the edge word w: the revolution goes to the fit, and
  // the revolutions whose fit is due are stored and published.
  void CerrarCicloExacto(int32_t n, int32_t P, uint16_t w, uint64_t Tick) noexcept;
  // registrar: the result may go to the file (its Tick belongs to the files open).
  void GuardarCiclo(double re, double im, int32_t P, double velocidad, uint64_t Tick, bool registrar = true) noexcept;
  void Publicar(uint64_t Tick, bool registrar) noexcept;
  void Registrar(const tagVector& registro) noexcept;
  bool VolcarRegistros() noexcept;
};

}  // namespace processing

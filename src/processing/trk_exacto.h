// TrkExacto: the exact fit behind a tracking filter with `SeguimientoExacto`. For each
// revolution it fits DC and orders 1..K of the shaft speed jointly by least squares to
// the waveform samples in shaft angle (AjusteDeOrdenes), so that no other order and no
// fractional sample count leaks into the tracked one.
//
// The shaft angle comes from the edges around the revolution: their instants as a
// quadratic of the revolution number (constant acceleration), fitted by least squares
// over the edges from half a second before the revolution to half a second after it.
// The edges carry one tick (1/24000 s) of resolution, a period of 240 ticks at 6000 rpm
// only 1 part in 240; the fit brings the speed within the revolution to a small fraction
// of a tick. Centring the fit on the revolution keeps an error of the curvature out of
// the speed there, so a run-up is followed as well as a steady speed. The price is that
// a revolution is fitted half a second after it ends (at least one edge later): the
// waveform samples wait in a ring meanwhile. The angle counts from the revolution's
// start edge as delivered, the edge the phase refers to.
//
// A baseline drifting across the revolution (its trend and curvature) is taken from
// the DC of the revolutions before and after it, which is why a fitted revolution is handed on only
// once the next one is fitted (or cannot be its neighbour).
//
// Revolutions are numbered by the edges; an edge lost in a gap of the stream leaves a
// number out (the interval across the gap is about two periods), so the fit across it
// stays right.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "processing/ajuste_de_ordenes.h"
#include "processing/cadena.h"

namespace processing {

class TrkExacto {
 public:
  static constexpr double kVentana = 12000;           // [ticks] of edges before and after
  static constexpr int32_t kFlancosMax = 512;         // edges kept (a second at 15000 rpm)
  static constexpr int32_t kPendientesMax = 128;      // revolutions waiting for edges after them
  static constexpr int32_t kMuestrasMax = 1 << 16;    // waveform samples kept

  // A fitted revolution.
  struct Ciclo {
    std::complex<double> orden;  // the tracked order's αm + jβm (see AjusteDeOrdenes)
    double velocidad;            // at the revolution's centre [revolutions per tick]
    int32_t periodo;             // between its edges as delivered [ticks]
    uint64_t tick;               // the Tick of its closing edge
    uint32_t grabacion;          // the caller's recording it closed in (0: none)
    bool empezar;                // the averaging starts again with it
  };

  // orden: the tracked order (1..AjusteDeOrdenes::kOrdenesMax); ticksPorMuestraFdo:
  // [ticks per waveform sample]. Allocates the rings and forgets everything.
  void Config(int32_t orden, int32_t ticksPorMuestraFdo);

  // One waveform sample of the revolution in progress.
  void Muestra(double x) noexcept {
    muestras_[static_cast<size_t>(escritas_ & (kMuestrasMax - 1))] = x;
    ++escritas_;
  }

  // An edge at `instante` [ticks of the caller's clock] closing a revolution of n
  // samples, the first `primera` ticks after the previous edge (the caller's
  // TicksPrimeraMuestra − 0.5), of P ticks; Tick: the recording position, which only
  // means something within `grabacion` (handed back with the revolution).
  void Cerrar(double instante, int32_t n, double primera, int32_t P, uint64_t Tick, uint32_t grabacion) noexcept;
  // An edge whose revolution is not kept: the revolution met a gap (the averaging then
  // starts again after it) or was invalid (everything waiting is dropped).
  void Descartar(double instante) noexcept;
  void Reiniciar(double instante) noexcept;

  // The next revolution whose fit is due, in order; false when none is. Called until
  // false after every Cerrar, it keeps room for the next. cadena, modo,
  // fsFdo: the waveform's chain after its decimator (the tracker's copy), its mode and
  // rate [samples/s], for the fit to follow what the chain does as the speed changes.
  bool Siguiente(Ciclo& ciclo, const Cadena& cadena, int32_t modo, float fsFdo) noexcept;

 private:
  struct Pendiente {
    uint64_t primera;     // its first sample in the ring
    int32_t n;
    double tPrimera;      // [ticks after its start edge]
    int32_t periodo;
    int64_t inicio;       // number of its start edge
    uint64_t tick;
    uint32_t grabacion;
    bool empezar;
  };

  // A fitted revolution before its trend is known.
  struct Ajustado {
    Ciclo ciclo;                         // its orden as fitted
    std::complex<double> porTendencia;   // what a unit trend [units per revolution] added to it
    std::complex<double> porCurvatura;   // … and a unit curvature [units per revolution²]
    std::complex<double> enRampa;        // what the chain's memory made of it during a run-up
    double dc;                           // [waveform units]
    double centro;                       // [revolutions since the restart]
  };

  void AnotarFlanco(double instante, bool trasHueco) noexcept;
  double Instante(int64_t numero) const noexcept;
  bool Ajustar(const Pendiente& p, Ajustado& ajustado, const Cadena& cadena, int32_t modo, float fsFdo) noexcept;
  // The held revolution with its trend taken out, from its neighbours' DC; `siguiente`
  // is the next revolution, or none.
  Ciclo Entregar(const Ajustado* siguiente) const noexcept;

  int32_t orden_ = 1;
  int32_t ticksPorMuestraFdo_ = 1;
  std::vector<double> muestras_;
  uint64_t escritas_ = 0;  // samples written since Config
  // Edges: instants and revolution numbers, the latest kFlancosMax of them.
  std::vector<double> instantes_;
  std::vector<int64_t> vueltas_;
  int64_t flancos_ = 0;  // edges since the last restart
  std::vector<Pendiente> pendientes_;
  int32_t primeraPendiente_ = 0, cantPendientes_ = 0;
  bool empezarSiguiente_ = true;
  Ajustado retenido_{};
  bool hayRetenido_ = false;
  Ajustado previo_{};        // the revolution handed on before the held one …
  bool hayPrevio_ = false;   // … when it is the held one's neighbour
  bool cortado_ = false;     // a revolution after the held one could not be fitted
  AjusteDeOrdenes ajuste_;
};

}  // namespace processing

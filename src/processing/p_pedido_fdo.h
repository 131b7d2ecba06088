// PPedidoFdo: one triggered capture of one or two waveforms, like an oscilloscope's
// single shot. It writes the waveforms into 65536-entry rings, waits for enough
// pre-trigger history, arms, fires (immediately, on a level of a waveform, on a
// tachometer edge) and stops once the block is complete; or it captures a number of
// whole revolutions. The processing thread feeds it once per frame while application
// threads configure, start, stop and poll it: one lock (`Seccion`) guards it all. The
// processing loop takes the lock once per block of frames, and only while a capture is
// under way (EnCurso), so an idle request costs it nothing per frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "processing/p_fdo.h"
#include "processing/p_trigger.h"

namespace processing {

class PPedidoFdo {
 public:
  static constexpr size_t kLargoAnillo = 65536;

  // States (numerically the facade's PFdoStatus).
  static constexpr int32_t Cargando = 0;
  static constexpr int32_t Desarmado = 1;
  static constexpr int32_t Armado = 2;
  static constexpr int32_t Disparado = 3;
  static constexpr int32_t Listo = 4;
  static constexpr int32_t Inactivo = 5;
  // Trigger kinds (numerically TipoDeDisparo).
  static constexpr int32_t kInmediato = 0;
  static constexpr int32_t kNivel = 1;
  static constexpr int32_t kExterno = 2;
  static constexpr int32_t kCiclos = 3;
  // Edge bits (numerically TipoDeFlanco).
  static constexpr int32_t kAscendente = 1;
  static constexpr int32_t kDescendente = 2;

  // A new test: fs is the acquisition rate [samples/s]. Stops the request and forgets
  // its waveforms and trigger, whose objects the new test replaces; the rings and the
  // last capture stay.
  void Config(float fs);
  // Binds the waveforms and the trigger (any may be absent) and starts a fresh history.
  void FdoConfig(const PFdo* fdo1, const PFdo* fdo2, const PTrigger* trg);
  // Starts a capture. tipo: trigger kind (above); len, preTrgLen: capture and
  // pre-trigger lengths [samples] (ignored for kCiclos); ciclos: revolutions (kCiclos);
  // fdoTrg: level source (kNivel); nivelTrg, nivelArm: trigger and arming levels as
  // magnitudes [fdoTrg units]; flanco: edge bits. Returns false, leaving the request
  // `Inactivo`, when the kind is unknown, the capture does not fit the rings
  // (0 ≤ len ≤ 65532, 0 ≤ preTrgLen ≤ len + 1) or a level capture has no level source.
  bool Iniciar(int32_t tipo, int32_t len, int32_t preTrgLen, int32_t ciclos, const PFdo* fdoTrg,
               float nivelTrg, float nivelArm, int32_t flanco);
  void Detener();
  int32_t Estado();

  // A capture is under way: neither `Listo` nor `Inactivo`. Read without the lock; a
  // start or stop that races with it takes effect at the next look.
  bool EnCurso() const noexcept { return enCurso_.load(std::memory_order_relaxed); }

  // One acquisition frame; takes the lock. Allocation-free.
  void Procesar() noexcept;
  // The same, for a caller that holds `Seccion` over a block of frames.
  void ProcesarConSeccion() noexcept;

  // The data of the last capture, copied under the lock.
  std::vector<float> MuestrasFdo1();
  std::vector<float> MuestrasFdo2();
  std::vector<float> MuestrasTrg();  // edge times [s] from the capture's first sample
  float Xmin();                      // sample before the triggering one, from the edge [s]

  std::array<float, kLargoAnillo> Muestras1{};
  std::array<float, kLargoAnillo> Muestras2{};
  std::array<int32_t, kLargoAnillo> MarcasTrg{};  // 0, or 1 + ticks from an edge to the sample
  int32_t TicksAlDisparo = 0;
  int32_t TicksPorMuestra = 1;  // per stored sample
  int32_t Largo = 0;            // capture span + 1 [samples]
  int32_t Ciclos = 10;          // revolutions still to capture
  uint16_t LargoCapturado = 24000;
  uint16_t IdxEscritura = 0;  // latest stored sample; ring indexes wrap at 65536
  uint16_t IdxInicio = 0, IdxFin = 0;
  const PFdo* Fdo1 = nullptr;
  const PFdo* Fdo2 = nullptr;
  const PTrigger* Trg = nullptr;
  int32_t TicksPorMuestraEntrada = 1;  // per acquisition sample
  int32_t TicksDesdeFlanco = 0;        // the running mark
  int32_t PreTrgLen = 0;
  int32_t EstadoPedido = Inactivo;  // the request's `Estado`; changed through PonerEstado
  int32_t TipoDeTrigger = kInmediato;
  const PFdo* FdoTrg = nullptr;
  float NivelTrg = 0, NivelArm = 0;
  int32_t Flanco = kAscendente;
  std::mutex Seccion;

 private:
  static constexpr int32_t kTicksDesdeFlancoMax = 1 << 30;

  void PonerEstado(int32_t estado) noexcept {
    EstadoPedido = estado;
    enCurso_.store(estado != Listo && estado != Inactivo, std::memory_order_relaxed);
  }
  void Avanzar() noexcept;  // steps 6 to 9 of a stored sample
  bool EvaluarArmed() const noexcept;
  bool EvaluarTrigger() const noexcept;
  std::vector<float> Copiar(const std::array<float, kLargoAnillo>& anillo);

  std::atomic<bool> enCurso_{false};  // mirrors EstadoPedido for the lock-free look
};

}  // namespace processing

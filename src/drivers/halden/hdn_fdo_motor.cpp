// HdnFdoMotor: waits for the instrument's bytes on the stream thread, reads them under
// the driver's lock and hands them to the decoder (hdn_stream.h), which writes the
// frame ring.
#include "drivers/halden/hdn_driver.h"
#include "drivers/halden/hdn_ring_sink.h"
#include "drivers/halden/hdn_stream.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "processing/modelo.h"

namespace halden {
namespace {

using engine::TipoDeFalla;

constexpr uint32_t kEsperaMs = 500;
uint8_t m_RcvBuffer[256 * 1024];

void FallaSiNinguna(TipoDeFalla falla) {
  int32_t ninguna = 0;
  engine::m_TdF.compare_exchange_strong(ninguna, static_cast<int32_t>(falla), std::memory_order_relaxed);
}

// No data in time, a failed status or read, or the device closed under us: a time-out,
// unless the control thread is stopping the run (then the failure is expected).
void FallaDeLectura() {
  if (!m_HdnCxFlg.load()) FallaSiNinguna(TipoDeFalla::TimeOut);
}

enum class Paso { Seguir, Fin };

// One fetch and read under the lock; `k` the bytes read, `R` those that were waiting.
Paso Leer(HdnDecoder& dec, uint32_t& R, uint32_t& k) {
  std::lock_guard lock(m_HdnLock);
  // A closed device is gone: no further call.
  if (!m_HdnAbierto || m_HdnCxFlg.load() || m_HdnHandle->GetStatus(&R) != FtStatus::Ok) return Paso::Fin;
  k = dec.Pedir(R);
  if (k == 0) return Paso::Seguir;
  uint32_t got = 0;
  if (m_HdnHandle->Read(dec.Destino(), k, &got) != FtStatus::Ok || got != k) return Paso::Fin;
  return Paso::Seguir;
}

}  // namespace

void HdnFdoMotor() {
  const HdnEntradas in = HdnLeerEntradas();
  for (auto& t : processing::m_Trg) t.Analogico = true;  // before any frame
  const HdnTabla t = HdnTablaDe(in, m_HdnFct);
  HdnRingSink sink(t);
  HdnDecoder dec(t, m_RcvBuffer, sizeof m_RcvBuffer);
  bool esperar = true;
  for (;;) {
    if (esperar) {
      const int woke = platform::WaitAny({&engine::m_ProcessEndEvt, &m_HdnRcvEvent}, kEsperaMs);
      if (woke == 0) return;  // the end of the run, m_TdF unchanged
      if (woke < 0) return FallaDeLectura();
    } else if (engine::m_ProcessEndEvt.IsSet()) {
      return;
    }
    uint32_t R = 0, k = 0;
    if (Leer(dec, R, k) == Paso::Fin) return FallaDeLectura();
    // More bytes than were taken are waiting: take them without waiting.
    esperar = k == 0 || k == R;
    if (k == 0) continue;
    switch (dec.Recibidos(k, sink)) {
      case HdnFin::Seguir: break;
      case HdnFin::Secuencia: return FallaSiNinguna(TipoDeFalla::Secuencia);
      case HdnFin::OverRun: return FallaSiNinguna(TipoDeFalla::OverRun);
    }
  }
}

}  // namespace halden

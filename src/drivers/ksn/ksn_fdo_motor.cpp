// KsnFdoMotor: receives the unit's sample datagrams on the stream thread and decodes
// them into the engine's frame ring (ksn_stream.h holds the decoders).
#include <sys/socket.h>

#include <cerrno>

#include "drivers/ksn/ksn_driver.h"
#include "drivers/ksn/ksn_ring_sink.h"
#include "drivers/ksn/ksn_stream.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "processing/modelo.h"

namespace drivers {

using engine::TipoDeFalla;

namespace {

// The first generation's receive buffer; larger than any datagram, so that a longer
// one shows its true length instead of being cut to the expected one.
uint8_t m_RcvBuffer[256 * 1024];

void Fallar(TipoDeFalla falla) { engine::m_TdF.store(static_cast<int32_t>(falla), std::memory_order_relaxed); }

// One datagram into `buffer`; its length, or -1 when the run must end (the failure is
// recorded: a time-out as TimeOut, sockets closed by the control thread as nothing).
//
// When the stream breaks without a failure of its own kind (a receive error, or in
// Terminar a datagram of the wrong length) the link is taken as lost, as the control
// thread's next keep-alive would find. Recorded here because this thread's return also
// sets the end event, and a control thread that saw that first would otherwise report
// the run as stopped normally.
ssize_t Recibir(int fd, uint8_t* buffer, size_t capacity) noexcept {
  for (;;) {
    if (m_FdoSock.Cerrado()) return -1;  // datagrams still queued after a stop are not wanted
    const ssize_t got = recv(fd, buffer, capacity, 0);
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    if (m_FdoSock.Cerrado()) return -1;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) Fallar(TipoDeFalla::TimeOut);
    else KsnEnlacePerdido();
    return -1;
  }
}

// Ends the run for a decoder's verdict; false when the run goes on.
bool Terminar(KsnFin fin) noexcept {
  switch (fin) {
    case KsnFin::Seguir: return false;
    case KsnFin::Longitud: KsnEnlacePerdido(); break;  // like a failed receive
    case KsnFin::Secuencia: Fallar(TipoDeFalla::Secuencia); break;
    case KsnFin::OverRun: Fallar(TipoDeFalla::OverRun); break;
  }
  return true;
}

// The decoding table of this run; sets every trigger's Analogico before any frame.
KsnTabla TablaDeLaCorrida(int generacion) {
  const KsnEntradas in = KsnLeerEntradas();
  const KsnTabla t = generacion == 1 ? Ksn1Tabla(in, m_KsnCal) : Ksn2Tabla(in, m_KsnSets);
  for (int i = 0; i < t.CantTriggers; ++i) processing::m_Trg[static_cast<size_t>(i)].Analogico = t.Triggers[i].Analogico;
  return t;
}

void Ksn1FdoMotor(int fd) {
  const KsnTabla t = TablaDeLaCorrida(1);
  KsnRingSink sink(t, fd);
  Ksn1Decoder decoder(t);
  for (;;) {
    const ssize_t got = Recibir(fd, m_RcvBuffer, sizeof m_RcvBuffer);
    if (got < 0 || Terminar(decoder.Datagrama(m_RcvBuffer, static_cast<size_t>(got), sink))) break;
  }
  KsnCerrarAmbos();
}

void Ksn2FdoMotor(int fd) {
  const KsnTabla t = TablaDeLaCorrida(2);
  KsnRingSink sink(t, fd);
  Ksn2Decoder decoder(t);
  decoder.Iniciar();
  for (;;) {
    if (!decoder.Buffer()) {
      Fallar(TipoDeFalla::Secuencia);
      break;
    }
    const ssize_t got = Recibir(fd, decoder.Buffer(), kRcvStackBufferSize);
    if (got < 0 || Terminar(decoder.Recibido(static_cast<size_t>(got), sink))) break;
  }
  KsnCerrarAmbos();
}

}  // namespace

void KsnFdoMotor() {
  SharedSocketUse use(m_FdoSock);
  if (use.fd() < 0) return;  // the control thread gave up before the stream started
  if (m_KsnHrdVersion == 1) Ksn1FdoMotor(use.fd());
  else if (m_KsnHrdVersion == 2) Ksn2FdoMotor(use.fd());
}

}  // namespace drivers

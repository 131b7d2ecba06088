#include "drivers/ksn/stream_run.h"

#include <sys/socket.h>

#include <cerrno>

#include "drivers/ksn/ksn_ring_sink.h"
#include "engine/engine.h"
#include "engine/events.h"

namespace drivers {

using engine::TipoDeFalla;

namespace {
void Fallar(TipoDeFalla falla) { engine::m_TdF.store(static_cast<int32_t>(falla), std::memory_order_relaxed); }
}  // namespace

void EnlacePerdido() noexcept {
  int32_t ninguna = 0;
  engine::m_TdF.compare_exchange_strong(ninguna, static_cast<int32_t>(TipoDeFalla::KeepAlive),
                                        std::memory_order_relaxed);
}

// When the stream breaks without a failure of its own kind (a receive error, or a
// datagram of the wrong length) the link is taken as lost, as the control thread's
// next keep-alive would find. Recorded here because this thread's return also sets the
// end event, and a control thread that saw that first would otherwise report the run
// as stopped normally.
ssize_t RecibirDatagrama(const SharedSocket& sock, int fd, uint8_t* buffer, size_t capacity) noexcept {
  for (;;) {
    if (sock.Cerrado()) return -1;  // datagrams still queued after a stop are not wanted
    const ssize_t got = recv(fd, buffer, capacity, 0);
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    if (sock.Cerrado()) return -1;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) Fallar(TipoDeFalla::TimeOut);
    else EnlacePerdido();
    return -1;
  }
}

bool TerminarCorrida(KsnFin fin) noexcept {
  switch (fin) {
    case KsnFin::Seguir: return false;
    case KsnFin::Longitud: EnlacePerdido(); break;  // like a failed receive
    case KsnFin::Secuencia: Fallar(TipoDeFalla::Secuencia); break;
    case KsnFin::OverRun: Fallar(TipoDeFalla::OverRun); break;
  }
  return true;
}

void CorrerReordenado(const SharedSocket& sock, int fd, const KsnTabla& t) {
  KsnRingSink sink(t, fd);
  Ksn2Decoder decoder(t);
  decoder.Iniciar();
  for (;;) {
    if (!decoder.Buffer()) {
      Fallar(TipoDeFalla::Secuencia);
      return;
    }
    const ssize_t got = RecibirDatagrama(sock, fd, decoder.Buffer(), kRcvStackBufferSize);
    if (got < 0 || TerminarCorrida(decoder.Recibido(static_cast<size_t>(got), sink))) return;
  }
}

}  // namespace drivers

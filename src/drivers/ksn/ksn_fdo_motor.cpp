// KsnFdoMotor: receives the unit's sample datagrams on the stream thread and decodes
// them into the engine's frame ring (ksn_stream.h holds the decoders).
#include "drivers/ksn/ksn_driver.h"
#include "drivers/ksn/ksn_ring_sink.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/ksn/stream_run.h"
#include "processing/modelo.h"

namespace drivers {

namespace {

// The first generation's receive buffer; larger than any datagram, so that a longer
// one shows its true length instead of being cut to the expected one.
uint8_t m_RcvBuffer[256 * 1024];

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
    const ssize_t got = RecibirDatagrama(m_FdoSock, fd, m_RcvBuffer, sizeof m_RcvBuffer);
    if (got < 0 || TerminarCorrida(decoder.Datagrama(m_RcvBuffer, static_cast<size_t>(got), sink))) break;
  }
  KsnCerrarAmbos();
}

void Ksn2FdoMotor(int fd) {
  CorrerReordenado(m_FdoSock, fd, TablaDeLaCorrida(2));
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

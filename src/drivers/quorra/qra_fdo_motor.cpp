// QraFdoMotor: receives the analyser's sample datagrams on the stream thread and
// decodes them into the engine's frame ring with the shared reordered-stream decoder.
#include "drivers/ksn/stream_run.h"
#include "drivers/quorra/qra_driver.h"
#include "processing/modelo.h"

namespace drivers {

void QraFdoMotor() {
  SharedSocketUse use(qra::m_FdoSock);
  if (use.fd() < 0) return;  // the control thread gave up before the stream started
  const KsnTabla t = QraTabla(KsnLeerEntradas(), qra::m_QraSet);
  // Every trigger is analog; set before the first frame, while processing waits.
  for (int i = 0; i < t.CantTriggers; ++i) processing::m_Trg[static_cast<size_t>(i)].Analogico = true;
  CorrerReordenado(qra::m_FdoSock, use.fd(), t);
  QraCerrarAmbos();
}

}  // namespace drivers

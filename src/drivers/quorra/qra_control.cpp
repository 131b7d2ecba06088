// QraRwpMotor and its steps: connection, identification, settings and rates, check,
// programming, start, supervision and stop of a Quorra analyser.
#include <netinet/in.h>
#include <sys/socket.h>

#include <string_view>

#include "boundary/entity_factory.h"
#include "drivers/ksn/stream_run.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/ident_text.h"
#include "drivers/link/link_helpers.h"
#include "drivers/link/rwp.h"
#include "drivers/quorra/qra_driver.h"
#include "drivers/quorra/qra_ident.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "settings/settings.h"

namespace drivers {

using Corvel::Brantel::Analyzer::Entitys::Equipo;
using engine::TipoDeError;

namespace qra {
SharedSocket m_RwpSock;
SharedSocket m_FdoSock;
// Filled by the control thread while connecting and read by the stream thread without a lock, so
// it must be complete before that thread starts decoding.
StrQraSettings m_QraSet;
}  // namespace qra

namespace {

constexpr int kConnectWaitMs = 200;
constexpr int kLinkTimeoutMs = 500;      // register link while connecting
constexpr int kRunLinkTimeoutMs = 5000;  // register link once programmed
constexpr int kStreamBufferBytes = 8 * 1024 * 1024;
constexpr uint32_t kSupervisionMs = 500;
constexpr uint8_t kArrancar = 0xFF, kParar = 0x00;

sockaddr_in AnalyserAddress(settings::Setting port) {
  return InstrumentAddress(engine::m_Ip.load(std::memory_order_relaxed), settings::Port(port));
}

bool ReadFloat(uint32_t direccion, float& value) {
  uint8_t b[4];
  if (!QraRwpRead(direccion, sizeof b, b)) return false;
  value = LoadBeFloat(b);
  return true;
}

// Lays the value out as four big-endian bytes and sends the last `bytes` of them, which must be 1
// to 4: port 50000 as two bytes goes out as C3 50.
bool WriteBe(uint32_t direccion, uint32_t value, uint16_t bytes) {
  uint8_t b[4];
  StoreBe32(b, value);
  return QraRwpWrite(direccion, bytes, b + 4 - bytes);
}

// Shuts both sockets before reporting. A socket not yet opened counts as closed, so this can be
// called at any step of the connection.
void ConnectError(TipoDeError error, std::shared_ptr<Equipo> eqp = nullptr) {
  QraCerrarAmbos();
  engine::RaiseOnConnectError(error, std::move(eqp));
}

// Connected: poll the link every 500 ms until the run ends or the link is lost.
void Supervise() {
  while (!engine::m_ProcessEndEvt.Wait(kSupervisionMs)) {
    uint8_t reply[qra::kKeepAliveSize];  // the content is not read
    if (QraRwpRead(qra::kKeepAlive, sizeof reply, reply)) continue;
    // Shutting both sockets also wakes the stream thread if it is blocked in a receive.
    QraCerrarAmbos();
    // A failure the stream thread recorded first (a time-out, a sequence error) is the
    // cause; the lost poll only follows from it.
    EnlacePerdido();
    engine::RaiseOnDisconnected();
    return;
  }
  (void)QraStartStop(kParar);
  // The stop command travels over the register link, so it has to be sent before this.
  QraCerrarAmbos();
  engine::RaiseOnDisconnected();
}

}  // namespace

void QraCerrarAmbos() noexcept {
  qra::m_RwpSock.Cerrar();
  qra::m_FdoSock.Cerrar();
}

bool QraRwpRead(uint32_t direccion, uint16_t cantidad, void* datos) {
  // Holding a use for the whole exchange keeps the descriptor number from being reused if the
  // stream thread closes the link meanwhile; a link already closed fails without traffic.
  SharedSocketUse use(qra::m_RwpSock);
  return use.fd() >= 0 && RwpRead(use.fd(), RwpOrden::Big, direccion, cantidad, datos);
}

bool QraRwpWrite(uint32_t direccion, uint16_t cantidad, const void* datos) {
  SharedSocketUse use(qra::m_RwpSock);
  return use.fd() >= 0 && RwpWrite(use.fd(), RwpOrden::Big, direccion, cantidad, datos);
}

bool QraMotorConnect(Equipo& eqp) {
  {
    // No address-resolution purge: the analyser keeps its address.
    SharedSocketUse use(qra::m_RwpSock);
    if (use.fd() < 0 ||
        !ConnectWithin(use.fd(), AnalyserAddress(settings::Setting::QraControlPort), kConnectWaitMs, kLinkTimeoutMs))
      return false;
  }
  uint8_t probe[qra::kSondaSize];
  if (!QraRwpRead(qra::kSonda, sizeof probe, probe)) return false;
  char ident[qra::kIdentSize];
  if (!QraRwpRead(qra::kIdentificacion, sizeof ident, ident)) return false;
  const std::string_view text = IdentText(ident, sizeof ident);
  // Up to here the unit has only been read, so a device with another identification is turned away
  // before anything is written to it.
  if (!text.starts_with(kQraPrefijo)) return false;
  QraEqpFromBuffer(eqp, text);
  if (!QraRwpRead(qra::kSettings, StrQraSettings::kSize, qra::m_QraSet.Bytes)) return false;
  float fs = 0, maxFs = 0;
  if (!ReadFloat(qra::kFs, fs) || !ReadFloat(qra::kMaxFs, maxFs)) return false;
  eqp.Fs(fs);
  eqp.MaxFs(maxFs);
  eqp.AllChnAtMaxFs(true);
  return true;
}

// Follows the order of dependence: the mask gives the slot count, the count and the rate give the
// stream time-out, and the socket must have its port before the analyser can be told of it.
bool QraMotorConfig(const KsnEntradas& in) {
  // No IEPE mask and no rate: the analyser keeps its own.
  const uint32_t mask = QraSlotMask(in);
  const int n = KsnSlotCount(mask);
  if (n == 0) return false;
  uint16_t port = 0;
  {
    SharedSocketUse use(qra::m_FdoSock);
    port = OpenStreamSocket(use.fd(), AnalyserAddress(settings::Setting::QraStreamPort), QraStreamTimeoutMs(n, in.Fs),
                            kStreamBufferBytes);
  }
  if (port == 0 || !WriteBe(qra::kMascara, mask, 4) || !WriteBe(qra::kPuerto, port, 2)) return false;
  // The start, poll and stop exchanges that follow run under the 5000 ms time-out instead of the
  // 500 ms one.
  SharedSocketUse use(qra::m_RwpSock);
  return use.fd() >= 0 && SetTimeouts(use.fd(), kRunLinkTimeoutMs, true);
}

bool QraStartStop(uint8_t Value) { return QraRwpWrite(qra::kMarcha, 1, &Value); }

// Runs a whole session on the calling thread and returns only when it has ended or failed to
// start. Each socket goes to its SharedSocket as soon as it exists, so that ConnectError can close
// it.
void QraRwpMotor() {
  auto eqp = Corvel::Brantel::Analyzer::Entitys::NewEquipo();
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (tcp < 0) return engine::RaiseOnConnectError(TipoDeError::NetOpen, nullptr);
  qra::m_RwpSock.Abrir(tcp);
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udp < 0) return ConnectError(TipoDeError::NetOpen);
  qra::m_FdoSock.Abrir(udp);

  if (!QraMotorConnect(*eqp)) return ConnectError(TipoDeError::NetConnect);
  const KsnEntradas in = KsnLeerEntradas();
  // Needs the channels, triggers and rates just read from the analyser, and runs before anything
  // is programmed.
  if (!QraCheck(in, eqp->Channels(), eqp->Triggers(), eqp->Fs(), eqp->MaxFs()))
    return ConnectError(TipoDeError::Configs, eqp);
  if (!QraMotorConfig(in)) return ConnectError(TipoDeError::NetConnect);
  engine::m_InstFdoRdyEvt.ResetEvent();
  // Set after the socket, settings and mask are in place but before the start command, so that a
  // thread waiting on it can be receiving when the first datagram arrives.
  engine::m_InstFdoSrtEvt.Set();
  if (!QraStartStop(kArrancar)) return ConnectError(TipoDeError::Start);
  engine::RaiseOnConnected(eqp);
  Supervise();
}
}  // namespace drivers

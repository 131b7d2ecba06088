// KsnRwpMotor and its steps: connection, identification, calibration, check,
// programming, start, supervision and stop of a KSN unit.
#include <netinet/in.h>
#include <sys/socket.h>

#include <string_view>

#include "boundary/entity_factory.h"
#include "drivers/ksn/ksn_driver.h"
#include "drivers/ksn/ksn_ident.h"
#include "drivers/ksn/stream_run.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/ident_text.h"
#include "drivers/link/link_helpers.h"
#include "drivers/link/mac_clear.h"
#include "drivers/link/rwp.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "settings/settings.h"

namespace drivers {

using Corvel::Brantel::Analyzer::Entitys::Equipo;
using engine::TipoDeError;
using engine::TipoDeFalla;

SharedSocket m_RwpSock;
SharedSocket m_FdoSock;
// 0 until a unit is identified, then 1 or 2. Check, Program, StartStop and KeepAlive take any
// value but 1 as the second generation, so they may run only after KsnMotorConnect has succeeded.
int32_t m_KsnHrdVersion = 0;
tagStrCal m_KsnCal;
strKsnSettings m_KsnSets;

namespace {

constexpr int kConnectWaitMs = 200;
constexpr int kLinkTimeoutMs = 500;      // register link while connecting
constexpr int kRunLinkTimeoutMs = 5000;  // register link once programmed
constexpr int kStreamBufferBytes = 8 * 1024 * 1024;
constexpr uint32_t kSupervisionMs = 500;

sockaddr_in UnitAddress(uint16_t port) {
  return InstrumentAddress(engine::m_Ip.load(std::memory_order_relaxed), port);
}

// The marker found in the identification text selects the generation, the parser that fills eqp
// and the block to read: m_KsnCal for the first, m_KsnSets for the second. The other block keeps
// its earlier contents, so m_KsnHrdVersion must be consulted before using either. It is set before
// the read, so a nonzero value alone does not mean that the connection succeeded.
bool ReadCalibration(std::string_view text, Equipo& eqp) {
  if (text.find(kKsnHardwareV1) != std::string_view::npos) {
    Ksn1EqpFromBuffer(eqp, text);
    m_KsnHrdVersion = 1;
    return KsnRwpRead(ksn1::kCalibracion, tagStrCal::kSize, m_KsnCal.Bytes);
  }
  if (text.find(kKsnHardwareV2) != std::string_view::npos) {
    Ksn2EqpFromBuffer(eqp, text);
    m_KsnHrdVersion = 2;
    return KsnRwpRead(ksn2::kSettings, strKsnSettings::kSize, m_KsnSets.Bytes) && KsnSettingsValid(m_KsnSets);
  }
  return false;
}

// The stream socket connected to the unit's stream port; the local port, or 0.
uint16_t OpenStream(const KsnEntradas& in, int generacion, int n, settings::Setting unitPort) {
  SharedSocketUse use(m_FdoSock);
  return OpenStreamSocket(use.fd(), UnitAddress(settings::Port(unitPort)), KsnStreamTimeoutMs(generacion, n, in.Fs),
                          kStreamBufferBytes);
}

// Last step of both MotorConfig functions: until here a register exchange runs under the shorter
// connection time-out, afterwards start, keep-alive and stop run under the longer one.
bool RaiseRunTimeouts() {
  SharedSocketUse use(m_RwpSock);
  return use.fd() >= 0 && SetTimeouts(use.fd(), kRunLinkTimeoutMs, true);
}

bool WriteU24(uint32_t direccion, uint32_t value) {
  tagU24 u;
  LongToWord(&u, static_cast<int32_t>(value));
  return KsnRwpWrite(direccion, sizeof u, u.Byte);
}
bool WriteLe16(uint32_t direccion, uint32_t value) {
  uint8_t b[2];
  StoreLe16(b, static_cast<uint16_t>(value));
  return KsnRwpWrite(direccion, sizeof b, b);
}
// KsnRwpWrite passes RwpOrden::Little for every register, but the order of the value inside the
// data is chosen by the helper. Port 5000 (0x1388) goes out as 13 88 here and as 88 13 through
// WriteLe16, so the helper has to match the register.
bool WriteBe16(uint32_t direccion, uint32_t value) {
  uint8_t b[2];
  StoreBe16(b, static_cast<uint16_t>(value));
  return KsnRwpWrite(direccion, sizeof b, b);
}
bool WriteBe32(uint32_t direccion, uint32_t value) {
  uint8_t b[4];
  StoreBe32(b, value);
  return KsnRwpWrite(direccion, sizeof b, b);
}

bool Check(const KsnEntradas& in, const Equipo& eqp) {
  return m_KsnHrdVersion == 1 ? Ksn1Check(in, eqp.Channels(), eqp.Triggers()) : Ksn2Check(in, eqp.Channels(), eqp.Triggers());
}
bool Program(const KsnEntradas& in) { return m_KsnHrdVersion == 1 ? Ksn1MotorConfig(in) : Ksn2MotorConfig(in); }
bool StartStop(uint8_t value) { return m_KsnHrdVersion == 1 ? Ksn1StartStop(value) : Ksn2StartStop(value); }
bool KeepAlive() {
  uint8_t reply[ksn1::kKeepAliveSize];  // the larger of the two; the content is not read
  return m_KsnHrdVersion == 1 ? KsnRwpRead(ksn1::kKeepAlive, ksn1::kKeepAliveSize, reply)
                              : KsnRwpRead(ksn2::kKeepAlive, ksn2::kKeepAliveSize, reply);
}

// The sockets are closed before the event is raised, so a handler of the error finds the
// connection already down.
void ConnectError(TipoDeError error, std::shared_ptr<Equipo> eqp = nullptr) {
  KsnCerrarAmbos();
  engine::RaiseOnConnectError(error, std::move(eqp));
}

// Connected: poll the link every 500 ms until the run ends or the link is lost.
void Supervise() {
  // A true result means that the end of the run was signalled and leads to the orderly stop below
  // the loop; false means that 500 ms passed and the link is due for a poll.
  while (!engine::m_ProcessEndEvt.Wait(kSupervisionMs)) {
    if (KeepAlive()) continue;
    // No stop command is sent over a link that has just failed. For the second generation the
    // fault is stored before RaiseOnDisconnected, so a handler can read it.
    KsnCerrarAmbos();
    // The first generation keeps a failure the stream already recorded.
    if (m_KsnHrdVersion == 2)
      engine::m_TdF.store(static_cast<int32_t>(TipoDeFalla::KeepAlive), std::memory_order_relaxed);
    else
      EnlacePerdido();
    engine::RaiseOnDisconnected();
    return;
  }
  (void)StartStop(kKsnParar);
  // The stop command needs the register link, so closing comes after it. Its result is dropped
  // because the run ends either way.
  KsnCerrarAmbos();
  engine::RaiseOnDisconnected();
}

}  // namespace

void KsnCerrarAmbos() noexcept {
  m_RwpSock.Cerrar();
  m_FdoSock.Cerrar();
}

bool KsnRwpRead(uint32_t direccion, uint16_t cantidad, void* datos) {
  SharedSocketUse use(m_RwpSock);
  // A negative descriptor counts as a failed exchange before any traffic, so callers handle a
  // closed link like any other failure.
  return use.fd() >= 0 && RwpRead(use.fd(), RwpOrden::Little, direccion, cantidad, datos);
}

bool KsnRwpWrite(uint32_t direccion, uint16_t cantidad, const void* datos) {
  SharedSocketUse use(m_RwpSock);
  return use.fd() >= 0 && RwpWrite(use.fd(), RwpOrden::Little, direccion, cantidad, datos);
}

bool KsnMotorConnect(Equipo& eqp) {
  const sockaddr_in unit = UnitAddress(settings::Port(settings::Setting::KsnControlPort));
  MacClear(unit.sin_addr.s_addr);
  {
    // The inner scope ends this use of the socket before KsnRwpRead takes its own.
    SharedSocketUse use(m_RwpSock);
    if (use.fd() < 0 || !ConnectWithin(use.fd(), unit, kConnectWaitMs, kLinkTimeoutMs)) return false;
  }
  char ident[kKsnIdentSize];
  // The generation is still unknown here, so the text is read from the first generation's address
  // for either kind of unit; ReadCalibration then tells them apart.
  if (!KsnRwpRead(ksn1::kIdentificacion, sizeof ident, ident)) return false;
  const std::string_view text = IdentText(ident, sizeof ident);
  return KsnHasPrefix(text) && ReadCalibration(text, eqp);
}

// The stream socket is opened before any register is written because its local port is one of the
// values to program. The chain stops at the first failed write and leaves the earlier registers
// written; nothing is rolled back, and KsnRwpMotor closes the connection. The slot count goes to
// two registers, once as 24 bits and once as 16, and both must come from the same mask.
bool Ksn1MotorConfig(const KsnEntradas& in) {
  const uint32_t mask = KsnSlotMask(in, 1);
  const int n = KsnSlotCount(mask);
  if (n == 0) return false;
  const uint16_t port = OpenStream(in, 1, n, settings::Setting::KsnStreamPortV1);
  return port != 0 && WriteU24(ksn1::kDivisor, Ksn1Divider(in.Fs)) && WriteU24(ksn1::kMascara, mask) &&
         WriteU24(ksn1::kSlotsU24, static_cast<uint32_t>(n)) && WriteLe16(ksn1::kIepe, KsnIepeMask(in) & 0xFFFF) &&
         WriteLe16(ksn1::kSlots, static_cast<uint32_t>(n)) && WriteLe16(ksn1::kPuerto, port) && RaiseRunTimeouts();
}

// Same order as for the first generation, but the values are big-endian, the rate comes from
// Ksn2GetFd, the IEPE mask keeps its full 32 bits and no slot count is written.
bool Ksn2MotorConfig(const KsnEntradas& in) {
  const uint32_t mask = KsnSlotMask(in, 2);
  const int n = KsnSlotCount(mask);
  if (n == 0) return false;
  const uint16_t port = OpenStream(in, 2, n, settings::Setting::KsnStreamPortV2);
  return port != 0 && WriteBe32(ksn2::kVelocidad, Ksn2GetFd(in.Fs)) && WriteBe32(ksn2::kIepe, KsnIepeMask(in)) &&
         WriteBe32(ksn2::kMascara, mask) && WriteBe16(ksn2::kPuerto, port) && RaiseRunTimeouts();
}

bool Ksn1StartStop(uint8_t Value) { return KsnRwpWrite(ksn1::kMarcha, 1, &Value); }
bool Ksn2StartStop(uint8_t Value) { return KsnRwpWrite(ksn2::kMarcha, 1, &Value); }

// Runs one connection from opening the sockets to the end of the run. A step that fails before
// RaiseOnConnected reports a connect error and returns; after it, Supervise reports the end
// through RaiseOnDisconnected.
void KsnRwpMotor() {
  auto eqp = Corvel::Brantel::Analyzer::Entitys::NewEquipo();
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Nothing has been opened yet in this run, so this failure skips the closing that ConnectError
  // does.
  if (tcp < 0) return engine::RaiseOnConnectError(TipoDeError::NetOpen, nullptr);
  m_RwpSock.Abrir(tcp);
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udp < 0) return ConnectError(TipoDeError::NetOpen);
  m_FdoSock.Abrir(udp);

  m_KsnHrdVersion = 0;
  if (!KsnMotorConnect(*eqp)) return ConnectError(TipoDeError::NetConnect);
  const KsnEntradas in = KsnLeerEntradas();
  // The only failure that passes eqp on: the unit is identified by now, and it is the test that
  // does not fit its channels or triggers.
  if (!Check(in, *eqp)) return ConnectError(TipoDeError::Configs, eqp);
  if (!Program(in)) return ConnectError(TipoDeError::NetConnect);
  // The ready event is cleared before the start event is set, so a ready signal raised in answer
  // to the start is not wiped out. Both come before the start command, because the unit may send
  // data as soon as it receives that.
  engine::m_InstFdoRdyEvt.ResetEvent();
  engine::m_InstFdoSrtEvt.Set();
  if (!StartStop(kKsnArrancar)) return ConnectError(TipoDeError::Start);
  engine::RaiseOnConnected(eqp);
  Supervise();
}

}  // namespace drivers

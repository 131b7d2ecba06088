// HdnRwcMotor and its steps: open, driver check, identification, check, programming,
// start, keep-alive and stop of a Halden instrument.
#include <string_view>

#include "boundary/entity_factory.h"
#include "drivers/halden/hdn_driver.h"
#include "drivers/halden/hdn_rwc.h"
#include "drivers/link/byte_order.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "processing/modelo.h"
#include "settings/settings.h"

namespace halden {

using Corvel::Brantel::Analyzer::Entitys::Equipo;
using engine::TipoDeError;
using engine::TipoDeFalla;

std::unique_ptr<FtdiDevice> m_HdnHandle;
std::mutex m_HdnLock;
bool m_HdnAbierto = false;
platform::Event m_HdnRcvEvent(platform::Event::Reset::Auto);
std::atomic<bool> m_HdnCxFlg{false};
strSlaveID m_HdnId;
strSettingsFct m_HdnFct;
strSettingsCfg m_HdnCfg;

namespace {

constexpr uint32_t kBaudios = 3000000;
constexpr uint32_t kTimeoutMs = 500;
constexpr uint8_t kLatenciaMs = 2;
constexpr uint32_t kTransferencia = 4096;
constexpr uint32_t kKeepAliveMs = 50;

// Separate from m_HdnLock, so the text can be stored or read whether or not the caller holds the
// device lock.
std::mutex g_ProblemaLock;
std::string g_Problema;

void Problema(std::string text) {
  std::lock_guard lock(g_ProblemaLock);
  g_Problema = std::move(text);
}

// Holding m_HdnLock.
void CerrarLocked() {
  // Makes a second close harmless. The handle itself stays, so m_HdnAbierto, not the pointer,
  // tells whether calls may be made.
  if (!m_HdnAbierto) return;
  m_HdnHandle->Close();
  m_HdnAbierto = false;
}

void Cerrar() {
  std::lock_guard lock(m_HdnLock);
  CerrarLocked();
}

// An Ok status with nothing written also counts as failure. Once the decoder runs, the caller must
// hold m_HdnLock.
bool EscribirByte(uint8_t value) {
  uint32_t written = 0;
  return m_HdnHandle->Write(&value, 1, &written) == FtStatus::Ok && written == 1;
}

// Closes the device and stores the reason before raising the callback, so a handler that asks for
// HdnUltimoProblema finds it. Most callers pass back the text a step has already stored; the test
// check passes one that is stored only here.
void ConnectError(TipoDeError error, const std::string& why, std::shared_ptr<Equipo> eqp = nullptr) {
  Cerrar();
  Problema(why);
  engine::RaiseOnConnectError(error, std::move(eqp));
}

// The first failure of a run stays its failure.
void FallaSiNinguna(TipoDeFalla falla) {
  // The exchange succeeds only while m_TdF is 0. If the decoder has already recorded a time-out, a
  // keep-alive failure that follows leaves it in place.
  int32_t ninguna = 0;
  engine::m_TdF.compare_exchange_strong(ninguna, static_cast<int32_t>(falla), std::memory_order_relaxed);
}

// Connected: a keep-alive byte every 50 ms until the run ends or the write fails.
void Supervise() {
  // The wait's time-out doubles as the keep-alive period, and the end event cuts it short. The
  // byte repeated here is the same one HdnStart sends to start the instrument.
  while (!engine::m_ProcessEndEvt.Wait(kKeepAliveMs)) {
    std::unique_lock lock(m_HdnLock);
    if (m_HdnAbierto && EscribirByte(kHdnArrancar)) continue;
    CerrarLocked();  // in the same hold as the failed write
    // Released before the callback, so that the handler does not run with the device lock held.
    lock.unlock();
    FallaSiNinguna(TipoDeFalla::KeepAlive);
    engine::RaiseOnDisconnected();
    return;
  }
  // Stored before taking the lock: from then on the decoder, which tests the flag in its locked
  // read, ends without recording a time-out for a device that is being closed on purpose.
  m_HdnCxFlg.store(true);
  {
    std::lock_guard lock(m_HdnLock);
    // The result is ignored because the device is closed next either way.
    if (m_HdnAbierto) (void)EscribirByte(kHdnParar);
    CerrarLocked();
  }
  engine::RaiseOnDisconnected();
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

}  // namespace

FtdiConfig HdnFtdiConfig() {
  using settings::Setting;
  FtdiConfig c;
  const std::string backend = settings::Text(Setting::FtdiBackend);
  // Text other than "sim" or "socket" selects libftdi.
  c.backend = backend == "sim" ? FtdiBackend::Sim : backend == "socket" ? FtdiBackend::Socket : FtdiBackend::Libftdi;
  c.socketPath = settings::Text(Setting::FtdiSocketPath);
  // An empty setting leaves reportedVersion without a value, which differs from reporting version
  // 0.
  if (!settings::Text(Setting::FtdiReportedVersion).empty()) c.reportedVersion = settings::Number(Setting::FtdiReportedVersion);
  return c;
}

// Each loop stops at the smaller of the configured count and the array size. The decoder calls
// this again to build its frame table, so the model must not change between programming and that
// call; otherwise the table would not match the slots the instrument sends.
HdnEntradas HdnLeerEntradas() {
  HdnEntradas in;
  const auto puntos = static_cast<size_t>(processing::m_CantPuntos.Load());
  const auto triggers = static_cast<size_t>(processing::m_CantTriggers.Load());
  for (size_t i = 0; i < puntos && i < processing::m_Pnt.size(); ++i)
    in.Puntos.push_back({processing::m_Pnt[i].Canal, processing::m_Pnt[i].Iepe});
  for (size_t i = 0; i < triggers && i < processing::m_Trg.size(); ++i) {
    const auto& t = processing::m_Trg[i];
    in.Triggers.push_back({t.EnCanal, t.TriggerIndex, t.Canal});
  }
  in.Fs = processing::m_Fs.Load();
  return in;
}

bool HdnRwcRead(uint32_t direccion, uint16_t cantidad, void* datos) {
  return HdnRwcRead(*m_HdnHandle, direccion, cantidad, datos);
}

bool HdnRwcWrite(uint32_t direccion, uint16_t cantidad, const void* datos) {
  return HdnRwcWrite(*m_HdnHandle, direccion, cantidad, datos);
}

// Versions are compared as plain numbers and the minimum itself is accepted: with a minimum of
// 0x00010403, 0x00010402 is refused.
bool HdnDriverCheck() {
  const std::string library = settings::Text(settings::Setting::FtdiLibrary);
  const uint32_t minimum = settings::Number(settings::Setting::FtdiMinVersion);
  uint32_t version = 0;
  std::string why;
  if (FtGetDriverVersion(*m_HdnHandle, library, &version, &why) != FtStatus::Ok) {
    Problema(why);
    return false;
  }
  if (version < minimum) {
    Problema("FTDI library " + library + " is version " + Hex(version) + ", older than the oldest accepted, " +
             Hex(minimum) + " (setting FtdiMinVersion)");
    return false;
  }
  return true;
}

bool HdnMotorConnect(Equipo& eqp) {
  FtdiDevice& d = *m_HdnHandle;
  // The port is set up before the first register read, and the chain stops at the first refusal.
  if (d.SetBaudRate(kBaudios) != FtStatus::Ok || d.SetDataCharacteristics(8, 0, 0) != FtStatus::Ok ||
      d.SetTimeouts(kTimeoutMs, kTimeoutMs) != FtStatus::Ok || d.SetLatencyTimer(kLatenciaMs) != FtStatus::Ok ||
      d.SetUSBParameters(kTransferencia, kTransferencia) != FtStatus::Ok) {
    Problema("the FTDI device refused a port setting (3000000 baud 8N1, 500 ms time-outs, 2 ms latency, 4096-byte transfers)");
    return false;
  }
  if (!HdnRwcRead(kHdnIdentificacion, strSlaveID::kSize, m_HdnId.Bytes) ||
      !HdnRwcRead(kHdnFabrica, strSettingsFct::kSize, m_HdnFct.Bytes) ||
      !HdnRwcRead(kHdnConfiguracion, strSettingsCfg::kSize, m_HdnCfg.Bytes)) {
    Problema("the instrument did not answer the reading of its identification, factory or configuration block");
    return false;
  }
  // The equipment is filled in only after all three blocks have been read, so a failure above
  // leaves it untouched. The channel count set here later limits the channels the test may use.
  eqp.TipoDeEquipo(Equipo::TipoDeEquipos::Halden);
  eqp.TipoDeTrigger(Equipo::TipoDeTriggers::Analogico);
  eqp.Channels(m_HdnCfg.Canales());
  eqp.Triggers(1);
  eqp.Nombre(HdnNombre(m_HdnFct.NumeroDeSerie()));
  eqp.Fs(0);
  eqp.MaxFs(24000);
  eqp.AllChnAtMaxFs(true);
  return true;
}

bool HdnMotorConfig(const HdnEntradas& in) {
  // Checked before any write, so a test without inputs leaves the instrument's programming as it
  // was.
  const uint32_t mask = HdnSlotMask(in);
  if (mask == 0) {
    Problema("the test uses no input of the instrument (empty slot mask)");
    return false;
  }
  uint8_t divisor[4], mascara[4];
  // Stored byte by byte as little-endian, whatever the host's order: 8000 samples/s gives divider
  // 3, sent as 03 00 00 00.
  drivers::StoreLe32(divisor, HdnDivisor(in.Fs));
  drivers::StoreLe32(mascara, mask);
  const auto iepe = static_cast<uint8_t>(HdnIepeMask(in));
  if (!HdnRwcWrite(kHdnDivisor, 4, divisor) || !HdnRwcWrite(kHdnMascara, 4, mascara) || !HdnRwcWrite(kHdnIepe, 1, &iepe)) {
    Problema("the instrument did not take the programming (divider, slot mask, IEPE mask)");
    return false;
  }
  return true;
}

bool HdnStart() {
  const uint8_t armar = kHdnValorArmar;
  if (!HdnRwcWrite(kHdnArmar, 1, &armar)) {
    Problema("the instrument refused to arm the acquisition");
    return false;
  }
  if (!EscribirByte(kHdnArrancar)) {
    Problema("the start byte could not be written");
    return false;
  }
  // Reset before the notification is enabled: this drops a signal left from an earlier run,
  // whereas resetting afterwards could discard a new one.
  m_HdnRcvEvent.ResetEvent();
  if (m_HdnHandle->SetEventNotification(kFtEventRxChar, &m_HdnRcvEvent) != FtStatus::Ok) {
    Problema("the receive notification could not be enabled");
    return false;
  }
  return true;
}

std::string HdnUltimoProblema() {
  std::lock_guard lock(g_ProblemaLock);
  return g_Problema;
}

void HdnRwcMotor() {
  auto eqp = Corvel::Brantel::Analyzer::Entitys::NewEquipo();
  // An orderly stop leaves the flag set; without this the next run's decoder would end at its
  // first read.
  m_HdnCxFlg.store(false);
  Problema("");
  std::string why;
  // The previous run's device goes now: both instrument threads were idle for this run to start.
  auto device = FtOpen(0, HdnFtdiConfig(), &why);
  const bool abierto = device != nullptr;
  {
    // Handle and flag change in one hold, so a thread with the lock never sees an open flag beside
    // a null handle. A failed open stores null and false.
    std::lock_guard lock(m_HdnLock);
    m_HdnHandle = std::move(device);
    m_HdnAbierto = abierto;
  }
  if (!abierto) {
    Problema(why);
    return engine::RaiseOnConnectError(TipoDeError::UsbOpen, nullptr);
  }
  if (!HdnDriverCheck()) return ConnectError(TipoDeError::UsbDriver, HdnUltimoProblema());
  if (!HdnMotorConnect(*eqp)) return ConnectError(TipoDeError::UsbConnect, HdnUltimoProblema());
  const HdnEntradas in = HdnLeerEntradas();
  // The only connect failure that hands over the equipment: by now it has been identified and the
  // fault lies in the test.
  if (auto problem = HdnCheckProblem(in, eqp->Channels(), 1)) return ConnectError(TipoDeError::Configs, *problem, eqp);
  if (!HdnMotorConfig(in)) return ConnectError(TipoDeError::UsbConnect, HdnUltimoProblema());
  if (!HdnStart()) return ConnectError(TipoDeError::Start, HdnUltimoProblema());
  // Reached only with the instrument started and notification enabled. Later failures go to m_TdF
  // and end in RaiseOnDisconnected, no longer in a connect error.
  engine::m_InstFdoRdyEvt.ResetEvent();
  engine::m_InstFdoSrtEvt.Set();
  engine::RaiseOnConnected(eqp);
  Supervise();
}

}  // namespace halden

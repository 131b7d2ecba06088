#include "service/ksn_service.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "recording/carpeta.h"

namespace Corvel::Brantel::Analyzer::Service {
namespace {

// The one lock that serialises subscribing and unsubscribing for all lists.
std::mutex g_SubscriptionLock;
std::atomic<KSNService::CallbackHandle> g_NextHandle{1};

// A subscriber list. Changes replace the whole list, so raising works on the list
// as it was when raising began and calls it without holding the lock; handlers may
// subscribe or unsubscribe from inside a callback.
template <typename Handler>
class CallbackList {
 public:
  KSNService::CallbackHandle Add(Handler handler) {
    const auto handle = g_NextHandle.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(g_SubscriptionLock);
    auto next = std::make_shared<Entries>(*entries_);
    next->push_back({handle, std::move(handler)});
    entries_ = std::move(next);
    return handle;
  }

  void Remove(KSNService::CallbackHandle handle) {
    std::lock_guard lock(g_SubscriptionLock);
    for (auto it = entries_->rbegin(); it != entries_->rend(); ++it) {
      if (it->handle != handle) continue;
      auto next = std::make_shared<Entries>(*entries_);
      next->erase(next->begin() + (entries_->rend() - it - 1));
      entries_ = std::move(next);
      return;
    }
  }

  template <typename... Args>
  void Raise(Args&&... args) const {
    std::shared_ptr<const Entries> snapshot;
    {
      std::lock_guard lock(g_SubscriptionLock);
      snapshot = entries_;
    }
    for (const auto& entry : *snapshot) entry.handler(args...);
  }

 private:
  struct Entry {
    KSNService::CallbackHandle handle;
    Handler handler;
  };
  using Entries = std::vector<Entry>;
  std::shared_ptr<const Entries> entries_ = std::make_shared<Entries>();
};

struct Callbacks {
  CallbackList<KSNService::DOnConnectError> connectError;
  CallbackList<KSNService::DOnConnected> connected;
  CallbackList<KSNService::DOnDisconnected> disconnected;
  CallbackList<KSNService::DOnVariableReady> variableReady;
  CallbackList<KSNService::DOnSoundStart> soundStart;
  CallbackList<KSNService::DOnSoundStop> soundStop;
  CallbackList<KSNService::DOnSaveInit> saveInit;
};

Callbacks& TheCallbacks() {
  static Callbacks callbacks;
  return callbacks;
}

// Start of the measurement, as date-time ticks.
std::atomic<int64_t> m_FechaInicial{0};

}  // namespace

void KSNService::EnsureStarted() {
  // Class initialisation: the start time is already the default date-time; the
  // engine starts its threads once.
  engine::Init();
}

KSNService::CallbackHandle KSNService::AddOnConnectError(DOnConnectError h) { return TheCallbacks().connectError.Add(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnConnected(DOnConnected h) { return TheCallbacks().connected.Add(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnDisconnected(DOnDisconnected h) { return TheCallbacks().disconnected.Add(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnVariableReady(DOnVariableReady h) { return TheCallbacks().variableReady.Add(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnSoundStart(DOnSoundStart h) { return TheCallbacks().soundStart.Add(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnSoundStop(DOnSoundStop h) { return TheCallbacks().soundStop.Add(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnSaveInit(DOnSaveInit h) { return TheCallbacks().saveInit.Add(std::move(h)); }

void KSNService::RemoveOnConnectError(CallbackHandle h) { TheCallbacks().connectError.Remove(h); }
void KSNService::RemoveOnConnected(CallbackHandle h) { TheCallbacks().connected.Remove(h); }
void KSNService::RemoveOnDisconnected(CallbackHandle h) { TheCallbacks().disconnected.Remove(h); }
void KSNService::RemoveOnVariableReady(CallbackHandle h) { TheCallbacks().variableReady.Remove(h); }
void KSNService::RemoveOnSoundStart(CallbackHandle h) { TheCallbacks().soundStart.Remove(h); }
void KSNService::RemoveOnSoundStop(CallbackHandle h) { TheCallbacks().soundStop.Remove(h); }
void KSNService::RemoveOnSaveInit(CallbackHandle h) { TheCallbacks().saveInit.Remove(h); }

void KSNService::RaiseOnConnectError(TipoDeError err, std::shared_ptr<Equipo> eqp) {
  TheCallbacks().connectError.Raise(err, eqp);
}

void KSNService::RaiseOnConnected(std::shared_ptr<Equipo> eqp) {
  m_FechaInicial.store(DateTime::NowLocal().TruncatedToSecond().Ticks(), std::memory_order_relaxed);
  TheCallbacks().connected.Raise(eqp);
}

void KSNService::RaiseOnDisconnected() {
  TheCallbacks().disconnected.Raise(static_cast<TipoDeFalla>(engine::m_TdF.load(std::memory_order_relaxed)));
}

void KSNService::RaiseOnVariableReady() { TheCallbacks().variableReady.Raise(); }
void KSNService::RaiseOnSoundStart() { TheCallbacks().soundStart.Raise(); }
void KSNService::RaiseOnSoundStop() { TheCallbacks().soundStop.Raise(); }
void KSNService::RaiseOnSaveInit(DateTime Fecha) { TheCallbacks().saveInit.Raise(Fecha); }

bool KSNService::ConnectKsn(int32_t Ip) {
  EnsureStarted();
  return engine::KSNConnect(1, static_cast<uint32_t>(Ip));
}

bool KSNService::ConnectHdn() {
  EnsureStarted();
  return engine::KSNConnect(2, 0);
}

bool KSNService::ConnectQra(int32_t Ip) {
  EnsureStarted();
  return engine::KSNConnect(3, static_cast<uint32_t>(Ip));
}

void KSNService::Disconnect(int32_t WaitTime) {
  EnsureStarted();
  engine::KSNDisconnect(static_cast<uint32_t>(WaitTime < 0 ? 0 : WaitTime));
}

namespace {
constexpr auto relaxed = std::memory_order_relaxed;
}

int32_t KSNService::TiempoDeComunicacion() { return engine::m_FrameSegCtr.load(relaxed); }
int32_t KSNService::TiempoDeMedicion() { return engine::m_PrcsSegCtr.load(relaxed); }
int64_t KSNService::TiempoDeGrabacion() { return static_cast<int64_t>(engine::m_FileSegCtr.load(relaxed)); }

DateTime KSNService::HoraDeMedicion() {
  return FechaInicial().AddSeconds(engine::m_PrcsSegCtr.load(relaxed));
}

DateTime KSNService::FechaInicial() { return DateTime(m_FechaInicial.load(relaxed)); }

int32_t KSNService::UsoCPUInstrumento() { EnsureStarted(); return engine::m_UsoCPUInst.load(relaxed); }
int32_t KSNService::UsoCPUMedicion() { EnsureStarted(); return engine::m_UsoCPUPrcs.load(relaxed); }
int32_t KSNService::UsoCPUTotal() { EnsureStarted(); return engine::m_UsoCPUTotal.load(relaxed); }

int32_t KSNService::UsoBufferMedicion() {
  const uint32_t waiting = engine::m_FrameInIdx.load(std::memory_order_acquire) -
                           engine::m_FrameOutIdx.load(std::memory_order_acquire);
  return static_cast<int32_t>((waiting * 100u) >> 20);
}

int32_t KSNService::ErroresDeComunicacion() { return engine::m_FrameErrCtr.load(relaxed); }
int32_t KSNService::Retransmisiones() { return engine::m_FrameRtxCtr.load(relaxed); }
int32_t KSNService::ContadorDeLoggs() { return engine::m_LoggCtr.load(relaxed); }

void KSNService::Save(const std::string& FileName) {
  EnsureStarted();
  recording::KSNSave(FileName);
}

void KSNService::SaveFechaDeGrabacion(bool Value) { engine::m_GrabarFecha.store(Value, relaxed); }

bool KSNService::InsertNota(const std::shared_ptr<KSNNota>& Nota) {
  return Nota != nullptr && recording::KSNInsertNota(*Nota);
}

std::vector<std::shared_ptr<KSNNota>> KSNService::GetNotas() { return recording::KSNGetNotas(); }

std::optional<std::vector<std::shared_ptr<KSNLogg>>> KSNService::GetLoggs(int32_t Inicio, int32_t Len) {
  return recording::KSNGetLoggs(Inicio, Len);
}

int32_t KSNService::CantidadDeLoggs() { return recording::KSNCantidadDeLoggs(); }

}  // namespace Corvel::Brantel::Analyzer::Service

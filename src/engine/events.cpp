/*
 * Keeps one list of handlers per callback and calls them on whichever thread raises the event.
 * Adding and removing swap in a new list under a shared lock, while raising holds that lock only
 * to pick up the current list. The measurement clock is kept here too: connecting stores the start
 * time, and the count of processed seconds is added to it on request.
 */
#include "engine/events.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace engine {
namespace {

// The one lock that serialises subscribing and unsubscribing for all lists.
std::mutex g_SubscriptionLock;
// One counter serves all lists, so a handle passed to the wrong list's Remove matches nothing
// there. Counting starts at 1, so 0 is not handed out as a handle.
std::atomic<CallbackHandle> g_NextHandle{1};

// A subscriber list. Changes replace the whole list, so raising works on the list
// as it was when raising began and calls it without holding the lock; handlers may
// subscribe or unsubscribe from inside a callback.
template <typename Handler>
class CallbackList {
 public:
  CallbackHandle Add(Handler handler) {
    const auto handle = g_NextHandle.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(g_SubscriptionLock);
    // The copy leaves the published list untouched, because a raise on another thread may be
    // walking it at this moment.
    auto next = std::make_shared<Entries>(*entries_);
    next->push_back({handle, std::move(handler)});
    entries_ = std::move(next);
    return handle;
  }

  void Remove(CallbackHandle handle) {
    std::lock_guard lock(g_SubscriptionLock);
    for (auto it = entries_->rbegin(); it != entries_->rend(); ++it) {
      if (it->handle != handle) continue;
      auto next = std::make_shared<Entries>(*entries_);
      // Converts the reverse position to a forward index: with three entries and a match on the
      // middle one, rend() - it is 2, so index 1 is erased. An unknown handle never gets here and
      // leaves the list as it was.
      next->erase(next->begin() + (entries_->rend() - it - 1));
      entries_ = std::move(next);
      return;
    }
  }

  template <typename... Args>
  void Raise(Args&&... args) const {
    // The snapshot keeps its entries alive while they are called, even if the list is replaced
    // meanwhile. A handler removed during a raise can therefore still be called by that raise.
    std::shared_ptr<const Entries> snapshot;
    {
      std::lock_guard lock(g_SubscriptionLock);
      snapshot = entries_;
    }
    // The arguments are passed as lvalues, not forwarded, since a first handler taking them by
    // value could otherwise empty them for those after it.
    for (const auto& entry : *snapshot) entry.handler(args...);
  }

 private:
  struct Entry {
    CallbackHandle handle;
    Handler handler;
  };
  using Entries = std::vector<Entry>;
  // Starts as an empty list, not null, so the methods dereference it without a check.
  std::shared_ptr<const Entries> entries_ = std::make_shared<Entries>();
};

struct Callbacks {
  CallbackList<DOnConnectError> connectError;
  CallbackList<DOnConnected> connected;
  CallbackList<DOnDisconnected> disconnected;
  CallbackList<DOnVariableReady> variableReady;
  CallbackList<DOnSoundStart> soundStart;
  CallbackList<DOnSoundStop> soundStop;
  CallbackList<DOnSaveInit> saveInit;
};

// Never destroyed: the engine's threads raise callbacks until the process is gone, also
// while static destruction runs.
Callbacks& TheCallbacks() {
  static Callbacks* const callbacks = new Callbacks;
  return *callbacks;
}

// Start of the measurement, as date-time ticks.
std::atomic<int64_t> m_FechaInicial{0};

}  // namespace

CallbackHandle AddOnConnectError(DOnConnectError h) { return TheCallbacks().connectError.Add(std::move(h)); }
CallbackHandle AddOnConnected(DOnConnected h) { return TheCallbacks().connected.Add(std::move(h)); }
CallbackHandle AddOnDisconnected(DOnDisconnected h) { return TheCallbacks().disconnected.Add(std::move(h)); }
CallbackHandle AddOnVariableReady(DOnVariableReady h) { return TheCallbacks().variableReady.Add(std::move(h)); }
CallbackHandle AddOnSoundStart(DOnSoundStart h) { return TheCallbacks().soundStart.Add(std::move(h)); }
CallbackHandle AddOnSoundStop(DOnSoundStop h) { return TheCallbacks().soundStop.Add(std::move(h)); }
CallbackHandle AddOnSaveInit(DOnSaveInit h) { return TheCallbacks().saveInit.Add(std::move(h)); }

void RemoveOnConnectError(CallbackHandle h) { TheCallbacks().connectError.Remove(h); }
void RemoveOnConnected(CallbackHandle h) { TheCallbacks().connected.Remove(h); }
void RemoveOnDisconnected(CallbackHandle h) { TheCallbacks().disconnected.Remove(h); }
void RemoveOnVariableReady(CallbackHandle h) { TheCallbacks().variableReady.Remove(h); }
void RemoveOnSoundStart(CallbackHandle h) { TheCallbacks().soundStart.Remove(h); }
void RemoveOnSoundStop(CallbackHandle h) { TheCallbacks().soundStop.Remove(h); }
void RemoveOnSaveInit(CallbackHandle h) { TheCallbacks().saveInit.Remove(h); }

void RaiseOnConnectError(TipoDeError err, std::shared_ptr<Equipo> eqp) { TheCallbacks().connectError.Raise(err, eqp); }

void RaiseOnConnected(std::shared_ptr<Equipo> eqp) {
  // Stored before the handlers run, so one that asks for FechaInicial or HoraDeMedicion already
  // gets the new run's start.
  m_FechaInicial.store(platform::DateTime::NowLocal().TruncatedToSecond().Ticks(), std::memory_order_relaxed);
  TheCallbacks().connected.Raise(eqp);
}

void RaiseOnDisconnected() {
  TheCallbacks().disconnected.Raise(static_cast<TipoDeFalla>(m_TdF.load(std::memory_order_relaxed)));
}

void RaiseOnVariableReady() { TheCallbacks().variableReady.Raise(); }
void RaiseOnSoundStart() { TheCallbacks().soundStart.Raise(); }
void RaiseOnSoundStop() { TheCallbacks().soundStop.Raise(); }
void RaiseOnSaveInit(platform::DateTime Fecha) { TheCallbacks().saveInit.Raise(Fecha); }

platform::DateTime FechaInicial() { return platform::DateTime(m_FechaInicial.load(std::memory_order_relaxed)); }

platform::DateTime HoraDeMedicion() {
  // A start of 10:00:00 with 75 seconds processed gives 10:01:15.
  return FechaInicial().AddSeconds(m_PrcsSegCtr.load(std::memory_order_relaxed));
}

}  // namespace engine

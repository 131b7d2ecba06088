#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

// The one lock and condition for every event. Created on first use and never destroyed,
// so that detached threads still waiting at process exit never touch a dead mutex.
struct EventState {
  std::mutex mutex;
  std::condition_variable changed;
};

EventState& State() {
  static EventState* const state = new EventState;
  return *state;
}

// Waits on the shared condition until `ready()` holds or timeoutMs [ms] pass; the clock
// is monotonic, so a wall-clock step neither shortens nor lengthens the wait.
template <typename Ready>
bool WaitFor(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready) {
  if (timeoutMs == kInfinite) {
    State().changed.wait(lock, ready);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  return State().changed.wait_until(lock, deadline, ready);
}

}  // namespace

Event::Event(Reset reset, bool initiallySignalled)
    : manual_(reset == Reset::Manual), signalled_(initiallySignalled) {}

void Event::Set() {
  {
    std::lock_guard lock(State().mutex);
    signalled_ = true;
  }
  // Waiters on different events share the condition, so all of them must re-check.
  State().changed.notify_all();
}

void Event::ResetEvent() {
  std::lock_guard lock(State().mutex);
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(State().mutex);
  return signalled_;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(State().mutex);
  if (!WaitFor(lock, timeoutMs, [this] { return signalled_; })) return false;
  if (!manual_) signalled_ = false;
  return true;
}

bool WaitAll(std::initializer_list<Event*> events, uint32_t timeoutMs) {
  std::unique_lock lock(State().mutex);
  const auto allSet = [&events] {
    for (const Event* event : events) {
      if (!event->signalled_) return false;
    }
    return true;
  };
  if (!WaitFor(lock, timeoutMs, allSet)) return false;
  for (Event* event : events) {
    if (!event->manual_) event->signalled_ = false;
  }
  return true;
}

int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
  // Nothing to wait for would otherwise block forever under kInfinite.
  if (events.size() == 0) return -1;
  std::unique_lock lock(State().mutex);
  int found = -1;
  const auto anySet = [&events, &found] {
    int index = 0;
    for (const Event* event : events) {
      if (event->signalled_) {
        found = index;
        return true;
      }
      ++index;
    }
    return false;
  };
  if (!WaitFor(lock, timeoutMs, anySet)) return -1;
  Event* chosen = events.begin()[found];
  if (!chosen->manual_) chosen->signalled_ = false;
  return found;
}

bool SignalAndWait(Event& toSignal, Event& toWait, uint32_t timeoutMs) {
  std::unique_lock lock(State().mutex);
  toSignal.signalled_ = true;
  State().changed.notify_all();
  if (!WaitFor(lock, timeoutMs, [&toWait] { return toWait.signalled_; })) return false;
  if (!toWait.manual_) toWait.signalled_ = false;
  return true;
}

}  // namespace platform

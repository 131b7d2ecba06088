// Event objects in the manner of the engine's handshake: manual-reset events stay
// signalled until reset, auto-reset events release one waiter and reset themselves.
// All events share one mutex and condition variable, so waiting on several at once
// (all or any) and signal-and-wait are atomic without per-event bookkeeping. Events
// are used for thread hand-over only, never per sample.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;  // wait without time limit

class Event {
 public:
  enum class Reset { Manual, Auto };
  explicit Event(Reset reset, bool initiallySignalled = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void ResetEvent();
  bool IsSet() const;  // a look without consuming; for tests and diagnostics

  // Wait up to timeoutMs [ms] (kInfinite: forever); true when signalled.
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  friend bool WaitAll(std::initializer_list<Event*>, uint32_t);
  friend int WaitAny(std::initializer_list<Event*>, uint32_t);
  friend bool SignalAndWait(Event&, Event&, uint32_t);
  bool manual_;
  bool signalled_;
};

// True when every event was signalled at one instant within timeoutMs; the auto-reset
// ones among them are then consumed together. A timeout of 0 only tests.
bool WaitAll(std::initializer_list<Event*> events, uint32_t timeoutMs);

// Index of the first signalled event (consumed if auto-reset), or -1 on time-out.
int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs);

// Sets `toSignal` and starts waiting on `toWait` as one atomic step, so a thread that
// announces itself ready cannot miss a start given right after the announcement.
bool SignalAndWait(Event& toSignal, Event& toWait, uint32_t timeoutMs = kInfinite);

}  // namespace platform

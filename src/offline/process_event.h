// ProcessEvent: what the front end hands to a long offline operation to follow its
// progress and to stop it. The operation raises OnAdvance once per block with the
// percentage done, on its own thread, and reads Cancel right after.
//
// Subscribing and unsubscribing happen on the thread that runs the operations (before
// or after one, or from inside a handler); Cancel may be set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Corvel::Brantel::Analyzer::Entitys {

class ProcessEvent {
 public:
  using DOnAdvance = std::function<void(float Value)>;  // Value: percent done, 0 … 100
  using CallbackHandle = uint64_t;

  ProcessEvent() = default;
  ProcessEvent(const ProcessEvent&) = delete;
  ProcessEvent& operator=(const ProcessEvent&) = delete;

  CallbackHandle AddOnAdvance(DOnAdvance handler);
  // Removes the subscription added with `handle`; an unknown handle does nothing.
  void RemoveOnAdvance(CallbackHandle handle);

  // Calls every subscriber in subscription order with Value [%]; none: nothing.
  // Allocates nothing once it has run with as many subscribers.
  void RaiseOnAdvance(float Value);

  bool Cancel() const { return cancel_.load(std::memory_order_relaxed); }
  void Cancel(bool value) { cancel_.store(value, std::memory_order_relaxed); }

 private:
  using Handler = std::shared_ptr<const DOnAdvance>;
  std::vector<std::pair<CallbackHandle, Handler>> subscribers_;
  // The subscribers a raise calls: a handler may unsubscribe itself or others while it
  // runs, and stays alive through this copy.
  std::vector<Handler> snapshot_;
  bool raising_ = false;
  CallbackHandle next_ = 1;
  std::atomic<bool> cancel_{false};
};

}  // namespace Corvel::Brantel::Analyzer::Entitys

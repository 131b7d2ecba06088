#include "offline/process_event.h"

#include <algorithm>

namespace Corvel::Brantel::Analyzer::Entitys {

ProcessEvent::CallbackHandle ProcessEvent::AddOnAdvance(DOnAdvance handler) {
  const CallbackHandle handle = next_++;
  subscribers_.emplace_back(handle, std::move(handler));
  return handle;
}

void ProcessEvent::RemoveOnAdvance(CallbackHandle handle) {
  std::erase_if(subscribers_, [handle](const auto& s) { return s.first == handle; });
}

void ProcessEvent::RaiseOnAdvance(float Value) {
  if (subscribers_.empty()) return;
  // On a snapshot: a handler may unsubscribe itself or others while it runs.
  const auto snapshot = subscribers_;
  for (const auto& [handle, handler] : snapshot) {
    if (handler) handler(Value);
  }
}

}  // namespace Corvel::Brantel::Analyzer::Entitys

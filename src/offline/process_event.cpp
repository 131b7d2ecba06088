/*
 * Keeps progress handlers in subscription order and calls them through a copied list of shared
 * pointers. A handler removed during a raise is therefore still called in that raise, and one
 * added waits for the next.
 */
#include "offline/process_event.h"

#include <algorithm>

namespace Corvel::Brantel::Analyzer::Entitys {

ProcessEvent::CallbackHandle ProcessEvent::AddOnAdvance(DOnAdvance handler) {
  const CallbackHandle handle = next_++;
  subscribers_.emplace_back(handle, std::make_shared<const DOnAdvance>(std::move(handler)));
  return handle;
}

void ProcessEvent::RemoveOnAdvance(CallbackHandle handle) {
  std::erase_if(subscribers_, [handle](const auto& s) { return s.first == handle; });
}

void ProcessEvent::RaiseOnAdvance(float Value) {
  if (subscribers_.empty()) return;
  // A handler that raises again gets a snapshot of its own.
  std::vector<Handler> propio;
  std::vector<Handler>& snapshot = raising_ ? propio : snapshot_;
  const bool exterior = !raising_;
  raising_ = true;
  snapshot.clear();
  for (const auto& s : subscribers_) snapshot.push_back(s.second);
  for (const Handler& handler : snapshot) {
    if (*handler) (*handler)(Value);
  }
  // Drops the references but keeps the capacity, so a handler unsubscribed meanwhile is not held
  // until the next raise.
  snapshot.clear();
  if (exterior) raising_ = false;
}

}  // namespace Corvel::Brantel::Analyzer::Entitys

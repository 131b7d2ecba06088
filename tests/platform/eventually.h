// Test helper: polls a condition instead of sleeping a guessed time.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

// Polls `done` every millisecond for up to `limitMs` [ms]; false when it never held.
template <typename Done>
bool Eventually(Done done, uint32_t limitMs = 5000) {
  const uint64_t deadline = MonotonicNs() + uint64_t{limitMs} * 1'000'000u;
  while (!done()) {
    if (MonotonicNs() > deadline) return false;
    SleepMs(1);
  }
  return true;
}

}  // namespace platform

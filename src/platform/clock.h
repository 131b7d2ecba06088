// Clocks and processor times.
#pragma once

#include <cstdint>

#include "platform/thread.h"

namespace platform {

uint32_t TickCountMs();             // monotonic milliseconds, wraps like a 32-bit counter
uint64_t MonotonicNs();             // monotonic nanoseconds
void SleepMs(uint32_t ms);
uint64_t SystemTimeAsFileTime();    // wall clock, 100-ns units since 1601-01-01 UTC
uint64_t ThreadCpuTime100ns(const ThreadHandle& thread);  // kernel + user, 0 if unknown
uint64_t ProcessCpuTime100ns();     // kernel + user of the whole process
uint32_t ProcessorCount();          // processors online, at least 1
uint32_t ProcessorsAvailable();     // processors this process may run on (its affinity), at least 1
uint32_t ProcessorsIdle();          // of those, the ones the last minute's load leaves free, at least 1
// The same for `available` processors and a load average `load`: a busy machine (load
// at or above available − 1) gets 1; a load that is no number counts as none.
uint32_t ProcessorsIdle(uint32_t available, double load);

}  // namespace platform

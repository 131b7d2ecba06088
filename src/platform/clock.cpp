/*
 * Reads the system's clocks, sleeps, and estimates how many processors are free. Clock readings go
 * through ReadNs in nanoseconds and are then scaled to the unit each caller wants. The idle
 * estimate starts from the processors in the affinity mask and subtracts the load average.
 */
#include "platform/clock.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/live_threads.h"

namespace platform {
namespace {

// 100-ns units between 1601-01-01 and 1970-01-01 (UTC), the FILETIME epoch offset.
constexpr uint64_t kFileTimeOfUnixEpoch = 116'444'736'000'000'000u;

// A clock that cannot be read gives 0, which callers cannot tell from a true zero.
uint64_t ReadNs(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

// Wraps after about 49.7 days; unsigned subtraction of two readings still gives the right interval
// across one wrap.
uint32_t TickCountMs() { return static_cast<uint32_t>(MonotonicNs() / 1'000'000u); }

uint64_t MonotonicNs() { return ReadNs(CLOCK_MONOTONIC); }

void SleepMs(uint32_t ms) {
  // Sleep(0) gives up the rest of the time slice.
  if (ms == 0) {
    sched_yield();
    return;
  }
  // 1500 ms becomes 1 s and 500,000,000 ns; tv_nsec must stay below one second or nanosleep
  // rejects it.
  timespec remaining{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1'000'000L};
  // A signal cuts the sleep short; go on with what is left.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

uint64_t SystemTimeAsFileTime() { return ReadNs(CLOCK_REALTIME) / 100u + kFileTimeOfUnixEpoch; }

uint64_t ThreadCpuTime100ns(const ThreadHandle& thread) {
  if (!thread.valid) return 0;
  return LiveThreadCpuNs(thread.native) / 100u;
}

uint64_t ProcessCpuTime100ns() { return ReadNs(CLOCK_PROCESS_CPUTIME_ID) / 100u; }

uint32_t ProcessorCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1u;
}

uint32_t ProcessorsAvailable() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // When the mask cannot be read, the count of online processors stands in for it.
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return ProcessorCount();
  return static_cast<uint32_t>(std::max(CPU_COUNT(&cpus), 1));
}

uint32_t ProcessorsIdle(uint32_t available, double load) {
  const auto disponibles = static_cast<double>(std::max(available, 1u));
  if (!(load >= 0)) return static_cast<uint32_t>(disponibles);  // no load figure: all of them
  // With 8 available, a load of 2.5 leaves floor(5.5) = 5, and a load of 7.5 leaves 0, raised to
  // 1.
  return static_cast<uint32_t>(std::clamp(std::floor(disponibles - load), 1.0, disponibles));
}

uint32_t ProcessorsIdle() {
  double carga[1] = {0.0};
  if (getloadavg(carga, 1) != 1) return ProcessorsAvailable();
  return ProcessorsIdle(ProcessorsAvailable(), carga[0]);
}

}  // namespace platform

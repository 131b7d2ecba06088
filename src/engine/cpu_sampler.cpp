/*
 * Reads cumulative processor times together with the wall clock and turns the difference between
 * two readings into whole percentages, which the sampling loop publishes through relaxed atomics.
 */
#include "engine/cpu_sampler.h"

#include "engine/engine.h"
#include "platform/clock.h"

namespace engine {
namespace {

CpuSample TakeSample() {
  CpuSample s;
  s.wall = platform::SystemTimeAsFileTime();
  // Init stores these handles before it starts the sampling thread, so they are set by the first
  // read.
  s.instrument = platform::ThreadCpuTime100ns(m_RwpThrdHnd) + platform::ThreadCpuTime100ns(m_FdoThrdHnd);
  s.processing = platform::ThreadCpuTime100ns(m_PrcsThrdHnd);
  s.process = platform::ProcessCpuTime100ns();
  return s;
}

}  // namespace

CpuUsage UsageBetween(const CpuSample& before, const CpuSample& after, uint32_t processors) {
  // The wall clock may be set back; treat that interval as empty rather than huge.
  if (after.wall <= before.wall || processors == 0) return {0, 0, 0};
  const uint64_t wall = after.wall - before.wall;
  const auto percent = [wall](uint64_t from, uint64_t to) {
    // A counter that did not advance gives 0; the unsigned subtraction would otherwise wrap to a
    // huge value.
    return to > from ? (to - from) * 100 / wall : 0;
  };
  // With 10,000,000 units of wall time, 25,000,000 of process time give 250, and on 8 processors
  // 31. The instrument figure sums two threads, so it can exceed 100.
  return {static_cast<int32_t>(percent(before.process, after.process) / processors),
          static_cast<int32_t>(percent(before.instrument, after.instrument)),
          static_cast<int32_t>(percent(before.processing, after.processing))};
}

void KSNUPCThread() {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Normal);
  const uint32_t processors = platform::ProcessorCount();
  CpuSample previous = TakeSample();
  for (;;) {
    platform::SleepMs(1000);
    const CpuSample current = TakeSample();
    const CpuUsage usage = UsageBetween(previous, current, processors);
    m_UsoCPUTotal.store(usage.total, std::memory_order_relaxed);
    m_UsoCPUInst.store(usage.instrument, std::memory_order_relaxed);
    m_UsoCPUPrcs.store(usage.processing, std::memory_order_relaxed);
    previous = current;
  }
}

}  // namespace engine

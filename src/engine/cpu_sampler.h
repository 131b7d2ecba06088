// The processor-time sampler: once a second it turns the processor time of the
// instrument threads, of the processing thread and of the whole process into the
// engine's usage figures. It never ends and never resets them between runs.
#pragma once

#include <cstdint>

namespace engine {

struct CpuSample {
  uint64_t wall = 0;        // wall clock [100 ns]
  uint64_t instrument = 0;  // request + stream threads [100 ns]
  uint64_t processing = 0;  // processing thread [100 ns]
  uint64_t process = 0;     // whole process [100 ns]
};

struct CpuUsage {
  int32_t total;       // % of the whole machine
  int32_t instrument;  // % of one processor
  int32_t processing;  // % of one processor
};

// The usage between two samples; all zero when no wall time passed.
CpuUsage UsageBetween(const CpuSample& before, const CpuSample& after, uint32_t processors);

[[noreturn]] void KSNUPCThread();

}  // namespace engine

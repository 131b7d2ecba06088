#include <gtest/gtest.h>

#include "engine/cpu_sampler.h"

namespace {

TEST(CpuUsage, FiguresArePercentOfOneProcessorAndOfTheMachine) {
  struct Case {
    engine::CpuSample delta;  // differences over the interval [100 ns]
    uint32_t processors;
    engine::CpuUsage expected;
  };
  constexpr uint64_t second = 10'000'000;
  const Case cases[] = {
      // one processor of four busy half the time in the stream thread
      {{second, second / 2, 0, second / 2}, 4, {12, 50, 0}},
      {{second, second / 4, second, second * 5 / 4}, 2, {62, 25, 100}},
      {{second, 0, 0, 0}, 1, {0, 0, 0}},
      {{0, second, second, second}, 1, {0, 0, 0}},  // no wall time passed
  };
  for (const Case& c : cases) {
    const engine::CpuSample before{1000, 2000, 3000, 4000};
    const engine::CpuSample after{before.wall + c.delta.wall, before.instrument + c.delta.instrument,
                                  before.processing + c.delta.processing, before.process + c.delta.process};
    const auto usage = engine::UsageBetween(before, after, c.processors);
    EXPECT_EQ(usage.total, c.expected.total);
    EXPECT_EQ(usage.instrument, c.expected.instrument);
    EXPECT_EQ(usage.processing, c.expected.processing);
  }
}

}  // namespace

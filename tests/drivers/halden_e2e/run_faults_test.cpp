// Runs of the simulated Halden instrument that end on their own or survive a damaged
// stream: the reason reported once, the gaps counted, and no device call after the close.
#include <atomic>
#include <functional>

#include "engine/engine.h"
#include "halden_e2e_support.h"

namespace e2e {
namespace {

constexpr uint64_t kTwoSeconds = 2 * 24000;  // [frames]

class HaldenRunFaults : public ::testing::TestWithParam<Attach> {
 protected:
  // Connects to an instrument with `fault` and waits up to `ms` for the run to end;
  // the reasons reported (one entry per OnDisconnected).
  std::vector<TipoDeFalla> RunUntilItEnds(const std::function<void(sim::HaldenFaults&)>& fault, int ms,
                                          sim::HaldenStats* stats = nullptr) {
    sim::HaldenConfig config = HaldenInstrumentConfig();
    fault(config.faults);
    AttachedHalden attached(config, GetParam());
    ConfigureProbeTest();
    std::mutex m;
    std::vector<TipoDeFalla> reasons;
    const auto handle = KSNService::AddOnDisconnected([&](TipoDeFalla f) {
      std::lock_guard lock(m);
      reasons.push_back(f);
    });
    Callbacks seen;
    if (ConnectHalden(seen)) Disconnected(seen, ms);
    Idle();  // every thread idle: nothing more can be raised
    KSNService::RemoveOnDisconnected(handle);
    if (stats) *stats = attached.StatsAfterClose();
    std::lock_guard lock(m);
    return reasons;
  }
};

TEST_P(HaldenRunFaults, AVanishedDeviceIsOneKeepAliveOrTimeOut) {
  sim::HaldenStats stats;
  const auto reasons = RunUntilItEnds([](sim::HaldenFaults& f) { f.vanishAt = kTwoSeconds; }, 10000, &stats);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_TRUE(reasons[0] == TipoDeFalla::KeepAlive || reasons[0] == TipoDeFalla::TimeOut) << static_cast<int>(reasons[0]);
  EXPECT_EQ(stats.closes, 1u);
  EXPECT_EQ(stats.callsAfterClose, 0u);
}

TEST_P(HaldenRunFaults, AStallIsATimeOut) {
  sim::HaldenStats stats;
  const auto reasons = RunUntilItEnds([](sim::HaldenFaults& f) { f.stallAt = kTwoSeconds; }, 10000, &stats);
  EXPECT_EQ(reasons, std::vector<TipoDeFalla>{TipoDeFalla::TimeOut});
  EXPECT_EQ(stats.callsAfterClose, 0u);
}

TEST_P(HaldenRunFaults, SixtyFourGarbageBytesAreASequenceError) {
  const auto reasons = RunUntilItEnds([](sim::HaldenFaults& f) { f.bytes = {{kTwoSeconds, 0, 0, 64}}; }, 10000);
  EXPECT_EQ(reasons, std::vector<TipoDeFalla>{TipoDeFalla::Secuencia});
}

// Lost frames, a lost byte and inserted bytes: the run goes on, each a counted gap.
TEST_P(HaldenRunFaults, ADamagedStreamIsRepairedAndCounted) {
  sim::HaldenConfig config = HaldenInstrumentConfig();
  config.faults.jumps = {{24000, 5}};
  config.faults.bytes = {{36000, 4, 1, 0}, {48000, 5, 0, 3}};
  AttachedHalden attached(config, GetParam());
  ConfigureProbeTest();
  Callbacks seen;
  ASSERT_TRUE(ConnectHalden(seen));
  ASSERT_TRUE(ProcessedSeconds(seen, 3));
  EXPECT_TRUE(seen.WaitFor([](const Reported&) { return KSNService::ErroresDeComunicacion() == 3; }, 10000))
      << KSNService::ErroresDeComunicacion();
  EXPECT_FALSE(seen.Now().disconnected);
  Idle();
  EXPECT_EQ(Disconnected(seen, 0), TipoDeFalla::Ninguna);
}

INSTANTIATE_TEST_SUITE_P(Attached, HaldenRunFaults, ::testing::Values(Attach::InProcess, Attach::Socket),
                         [](const auto& p) { return AttachName(p.param); });

}  // namespace
}  // namespace e2e

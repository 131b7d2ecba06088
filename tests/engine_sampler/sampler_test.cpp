// Runs on its own (not beside other tests): it measures this process's threads.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>

#include "engine/engine.h"
#include "platform/clock.h"
#include "service/ksn_service.h"

using Corvel::Brantel::Analyzer::Service::KSNService;

namespace {

constexpr int kBurningInstrument = engine::kFirstTestInstrument + 1;

uint64_t OwnCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Burns 5 ms of its own thread's processor time in every 10 ms of wall time.
void BurningRequestMotor() {
  constexpr uint64_t sliceNs = 10'000'000;
  uint64_t sliceStart = platform::MonotonicNs();
  while (!engine::m_ProcessEndEvt.IsSet()) {
    const uint64_t cpuStart = OwnCpuNs();
    while (OwnCpuNs() - cpuStart < sliceNs / 2) {}
    sliceStart += sliceNs;
    const uint64_t now = platform::MonotonicNs();
    if (now < sliceStart) platform::SleepMs(static_cast<uint32_t>((sliceStart - now) / 1'000'000));
    else sliceStart = now;
  }
}

void WaitingProcessingMotor() {
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

TEST(Sampler, ReadsAboutHalfOfOneProcessorForAHalfBusyInstrumentThread) {
  engine::RegisterInstrumentMotors(kBurningInstrument, BurningRequestMotor, nullptr);
  engine::RegisterProcessingMotor(WaitingProcessingMotor);
  KSNService::EnsureStarted();
  ASSERT_TRUE(platform::WaitAll({&engine::m_ProcessRdyEvt, &engine::m_InstRwpRdyEvt, &engine::m_InstFdoRdyEvt}, 5000));
  ASSERT_TRUE(engine::KSNConnect(kBurningInstrument, 0));
  // Two full sampler periods inside the burning span, whatever the phase.
  platform::SleepMs(3200);
  const int32_t instrument = KSNService::UsoCPUInstrumento();
  const int32_t processing = KSNService::UsoCPUMedicion();
  KSNService::Disconnect(5000);
  std::printf("UsoCPUInstrumento %d, UsoCPUMedicion %d, UsoCPUTotal %d\n", instrument, processing,
              KSNService::UsoCPUTotal());
  EXPECT_GE(instrument, 25);
  EXPECT_LE(instrument, 75);
  EXPECT_LE(processing, 20);  // the processing thread only waits
}

}  // namespace

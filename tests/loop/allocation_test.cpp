// "Nothing is allocated per frame": a counting allocator watches the processing thread
// while a recording run goes through many frames and update intervals.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "../recording/temp_folder.h"
#include "../support/counting_allocator.h"
#include "entities/ensayo_json.h"
#include "live_run.h"

namespace {

using engine::testsource::Fuente;
using engine::testsource::SenalDePunto;
using engine::testsource::SenalDeTrigger;
using engine::testsource::Tono;
using testutil::KSNService;

class Allocation : public testutil::LiveRun {};

TEST_F(Allocation, NoneOnTheProcessingThreadWhileRecording) {
  testutil::TempFolder folder;
  const char* dir = std::getenv("BRT_SOURCE_DIR");
  KSNService::Config(Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(
      (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path()) / "examples" /
      "rotor-kit.json"));
  // Ready at 264,000 (Save), the files open at 288,000; counting runs from the
  // interval after that over 20 s of frames: 20 update intervals of writes.
  std::atomic<uint64_t> counted{0};
  onReady_ = [&](int count) {
    if (count == 1) KSNService::Save((folder / "rotor.ksn").string());
    if (count == 3) {
      test_support::StartCountingAllocationsOnThisThread();
    }
    if (count == 4) {
      // One allocation of our own, to show that the count sees this thread.
      void* volatile probe = ::operator new(8);
      ::operator delete(probe);
    }
    if (count == 23) {
      counted = test_support::StopCountingAllocations();
    }
  };
  Fuente fuente;
  fuente.Puntos = {SenalDePunto{-10000, {Tono{393.5, 25, 0}}}, SenalDePunto{-10000, {Tono{393.5, 25, 90}}},
                   SenalDePunto{12000, {Tono{100, 100, 0}}}, SenalDePunto{12000, {Tono{100, 100, 0}}}};
  fuente.Triggers = {SenalDeTrigger{25}};
  fuente.Frames = 36 * 24000;
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);
  ASSERT_GE(ReadyAtFrames().size(), 23u);
  EXPECT_GT(std::filesystem::file_size(folder / "rotor.ksn"), 20u * 24000u * 18u);
  EXPECT_EQ(counted.load(), 1u) << "allocations on the processing thread during 20 s of frames, "
                                    "besides the test's own probe";
}

}  // namespace

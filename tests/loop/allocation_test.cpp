// "Nothing is allocated per frame": a counting allocator watches the processing thread
// while a recording run goes through many frames and update intervals.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../recording/temp_folder.h"
#include "entities/ensayo_json.h"
#include "live_run.h"

namespace {

std::atomic<pthread_t> g_Watched{};
std::atomic<bool> g_Watching{false};
std::atomic<uint64_t> g_Allocations{0};

void* Allocate(size_t bytes) {
  if (g_Watching.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), g_Watched.load()) != 0) {
    g_Allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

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
      g_Watched = pthread_self();
      g_Allocations = 0;
      g_Watching = true;
    }
    if (count == 4) {
      // One allocation of our own, to show that the count sees this thread.
      void* volatile probe = ::operator new(8);
      ::operator delete(probe);
    }
    if (count == 23) {
      g_Watching = false;
      counted = g_Allocations.load();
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

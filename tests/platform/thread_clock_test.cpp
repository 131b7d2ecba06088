#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

#include "eventually.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace platform {
namespace {

constexpr uint64_t k100nsPerMs = 10'000;

uint64_t OwnCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

TEST(Thread, StartThreadRunsTheBodyOnTheHandedOutThread) {
  Event done(Event::Reset::Manual);
  pthread_t seenInside{};
  const ThreadHandle handle = StartThread([&] {
    seenInside = CurrentThread().native;
    done.Set();
  });
  ASSERT_TRUE(handle.valid);
  ASSERT_TRUE(done.Wait(10'000));
  EXPECT_TRUE(pthread_equal(seenInside, handle.native));
  EXPECT_FALSE(StartThread({}).valid);
}

// A worker burns 200 ms of its own processor time (read inside through the thread's
// own clock), then idles; another thread's reading must match, and read 0 once it is gone.
TEST(ThreadCpuTime, ReadsAnotherThreadsTimeAndZeroOnceItEnds) {
  Event burnt(Event::Reset::Manual);
  Event finish(Event::Reset::Manual);
  std::atomic<bool> bodyDone{false};
  const ThreadHandle worker = StartThread([&] {
    volatile uint64_t sink = 0;
    while (OwnCpuNs() < 200'000'000u) sink = sink + 1;
    burnt.Set();
    finish.Wait(30'000);
    bodyDone = true;
  });
  ASSERT_TRUE(worker.valid);
  ASSERT_TRUE(burnt.Wait(30'000));

  const uint64_t workerTime = ThreadCpuTime100ns(worker);
  EXPECT_GE(workerTime, 200 * k100nsPerMs);
  EXPECT_LE(workerTime, 2000 * k100nsPerMs);
  EXPECT_GE(ProcessCpuTime100ns(), workerTime);

  finish.Set();
  ASSERT_TRUE(Eventually([&] { return bodyDone.load(); }));
  EXPECT_TRUE(Eventually([&] { return ThreadCpuTime100ns(worker) == 0; }));
}

TEST(ThreadCpuTime, InvalidHandleReadsZero) {
  EXPECT_EQ(ThreadCpuTime100ns(ThreadHandle{}), 0u);
  ThreadHandle notValid = CurrentThread();
  notValid.valid = false;
  EXPECT_EQ(ThreadCpuTime100ns(notValid), 0u);
  EXPECT_GT(ThreadCpuTime100ns(CurrentThread()), 0u);
}

struct Scheduling {
  int policy = -1;
  int fifoPriority = 0;
  int nice = 0;
};

Scheduling ReadScheduling(pthread_t thread, pid_t tid) {
  Scheduling seen;
  sched_param param{};
  pthread_getschedparam(thread, &seen.policy, &param);
  seen.fifoPriority = param.sched_priority;
  seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return seen;
}

// Whether this process may use SCHED_FIFO at all; the expectations depend on it.
bool FifoAllowed() {
  sched_param fifo{};
  fifo.sched_priority = sched_get_priority_min(SCHED_FIFO);
  bool allowed = false;
  std::thread probe([&] {
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
  });
  probe.join();
  return allowed;
}

TEST(ThreadPriority, LevelsOrderAndNormalRestores) {
  const bool fifo = FifoAllowed();
  Scheduling highest, critical, normal, criticalRealtime, criticalAfter;
  Event measured(Event::Reset::Manual);
  Event classChanged(Event::Reset::Auto);
  std::atomic<pid_t> tid{0};
  int initialNice = 0;
  const ThreadHandle worker = StartThread([&] {
    tid = gettid();
    initialNice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    SetCurrentThreadPriority(ThreadPriority::Highest);
    highest = ReadScheduling(pthread_self(), tid);
    SetCurrentThreadPriority(ThreadPriority::TimeCritical);
    critical = ReadScheduling(pthread_self(), tid);
    measured.Set();
    classChanged.Wait(30'000);  // the main thread changes the process class meanwhile
    SetCurrentThreadPriority(ThreadPriority::Normal);
    normal = ReadScheduling(pthread_self(), tid);
    measured.Set();
  });
  ASSERT_TRUE(measured.Wait(30'000));
  measured.ResetEvent();
  SetProcessRealtime(true);
  criticalRealtime = ReadScheduling(worker.native, tid);
  SetProcessRealtime(false);
  criticalAfter = ReadScheduling(worker.native, tid);
  classChanged.Set();
  ASSERT_TRUE(measured.Wait(30'000));

  if (fifo) {
    EXPECT_EQ(highest.policy, SCHED_FIFO);
    EXPECT_EQ(critical.policy, SCHED_FIFO);
    EXPECT_GT(critical.fifoPriority, highest.fifoPriority);
    EXPECT_GT(criticalRealtime.fifoPriority, critical.fifoPriority);
    EXPECT_EQ(criticalAfter.fifoPriority, critical.fifoPriority);
  } else {
    EXPECT_EQ(critical.policy, SCHED_OTHER);
    EXPECT_LE(critical.nice, highest.nice);
    EXPECT_LE(criticalRealtime.nice, critical.nice);
    EXPECT_EQ(criticalAfter.nice, critical.nice);
  }
  EXPECT_EQ(normal.policy, SCHED_OTHER);
  // Normal is nice 0, unless the process was started nicer and may not go lower.
  EXPECT_GE(normal.nice, 0);
  EXPECT_LE(normal.nice, std::max(0, initialNice));
}

// FILETIME counts from 1601; the distance to the Unix epoch is taken from the calendar.
// time() reads the kernel's coarse clock, which lags the precise one by up to a tick: a
// read just past a second boundary may be a second ahead of the time() taken after it.
TEST(Clock, SystemTimeAsFileTimeIsTheWallClockSince1601) {
  const int64_t epochDistance = DateTime::FromParts({1970, 1, 1})->Ticks() -
                                DateTime::FromParts({1601, 1, 1})->Ticks();
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const int64_t fileTimeSeconds =
      (static_cast<int64_t>(SystemTimeAsFileTime()) - epochDistance) / kTicksPerSecond;
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_GE(fileTimeSeconds, before);
  EXPECT_LE(fileTimeSeconds, after + 1);
}

TEST(Clock, MonotonicClocksAgreeAndSleepSleeps) {
  const uint64_t startNs = MonotonicNs();
  const uint32_t startTicks = TickCountMs();
  SleepMs(20);
  const uint32_t elapsedTicks = TickCountMs() - startTicks;  // unsigned: correct across a wrap
  const uint64_t elapsedNs = MonotonicNs() - startNs;
  EXPECT_GE(elapsedNs, 20'000'000u);
  EXPECT_GE(elapsedTicks, 19u);
  EXPECT_LE(elapsedTicks, elapsedNs / 1'000'000u + 1);
  const uint32_t fromNs = static_cast<uint32_t>(MonotonicNs() / 1'000'000u);
  EXPECT_LE(TickCountMs() - fromNs, 100u);  // the same clock, in milliseconds
}

TEST(Clock, ProcessorCountCoversTheCpusWeMayRunOn) {
  cpu_set_t usable;
  ASSERT_EQ(sched_getaffinity(0, sizeof usable, &usable), 0);
  EXPECT_GE(ProcessorCount(), static_cast<uint32_t>(CPU_COUNT(&usable)));
}

// The default thread count of offline processing: the cores the load leaves idle, and
// 1 on a busy machine, where more threads would only wait for cores.
TEST(Clock, IdleProcessorsFollowTheLoadAndABusyMachineGetsOne) {
  struct Caso {
    uint32_t disponibles;
    double carga;
    uint32_t libres;
  };
  for (const Caso c : {Caso{15, 0.0, 15}, Caso{15, 0.3, 14}, Caso{15, 5.28, 9}, Caso{15, 13.9, 1}, Caso{15, 14.0, 1},
                       Caso{15, 32.0, 1}, Caso{1, 0.0, 1}, Caso{0, 0.0, 1}, Caso{8, std::nan(""), 8}}) {
    EXPECT_EQ(ProcessorsIdle(c.disponibles, c.carga), c.libres) << c.disponibles << " processors, load " << c.carga;
  }
  EXPECT_GE(ProcessorsIdle(), 1u);
  EXPECT_LE(ProcessorsIdle(), ProcessorsAvailable());
}

}  // namespace
}  // namespace platform

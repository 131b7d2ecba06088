/*
 * Checks events that threads use to wake one another, alone and in groups. A manual event stays
 * set until ResetEvent, while a successful wait clears an auto one. A wait of 0 ms therefore only
 * probes a manual event but consumes an auto one, which is why IsSet is used where the state must
 * survive. The last test joins these rules into a hand-over between a controller and its workers.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "eventually.h"
#include "platform/clock.h"

namespace platform {
namespace {

TEST(Event, ManualResetStaysSetUntilReset) {
  Event event(Event::Reset::Manual);
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.IsSet());
  event.ResetEvent();
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutoResetIsConsumedByOneWait) {
  Event event(Event::Reset::Auto, true);
  EXPECT_TRUE(event.IsSet());
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.IsSet());
  EXPECT_FALSE(event.Wait(0));
}

TEST(Event, TimedWaitWaitsItsTimeThenFails) {
  Event event(Event::Reset::Auto);
  const uint64_t start = MonotonicNs();
  EXPECT_FALSE(event.Wait(30));
  // 30 ms in nanoseconds. Only the lower bound is checked, since the scheduler may wake the thread
  // late.
  EXPECT_GE(MonotonicNs() - start, 30'000'000u);
}

TEST(Event, AutoResetReleasesOneOfTwoWaiters) {
  Event event(Event::Reset::Auto);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (event.Wait(10'000)) ++released;
    });
  }
  // Works even if neither thread is waiting yet: the event stays set until one of them takes it.
  event.Set();
  ASSERT_TRUE(Eventually([&] { return released == 1; }));
  // Give a wrongly released second waiter time to show itself.
  SleepMs(50);
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(event.IsSet());
  // Frees the other waiter, so that both joins can finish.
  event.Set();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(released, 2);
}

TEST(Event, WaitAllIsAllOrNothing) {
  Event manual(Event::Reset::Manual, true);
  Event autoA(Event::Reset::Auto, true);
  Event autoB(Event::Reset::Auto);
  // One missing: nothing is consumed.
  EXPECT_FALSE(WaitAll({&manual, &autoA, &autoB}, 0));
  EXPECT_TRUE(autoA.IsSet());
  autoB.Set();
  EXPECT_TRUE(WaitAll({&manual, &autoA, &autoB}, 0));
  EXPECT_TRUE(manual.IsSet());
  EXPECT_FALSE(autoA.IsSet());
  EXPECT_FALSE(autoB.IsSet());
}

TEST(Event, WaitAllWaitsForTheLastOne) {
  Event first(Event::Reset::Manual, true);
  Event last(Event::Reset::Auto);
  std::thread setter([&] {
    SleepMs(20);
    last.Set();
  });
  EXPECT_TRUE(WaitAll({&first, &last}, 10'000));
  EXPECT_FALSE(last.IsSet());
  setter.join();
}

TEST(Event, WaitAnyTakesTheLowestSetIndex) {
  Event a(Event::Reset::Auto);
  Event b(Event::Reset::Auto, true);
  Event c(Event::Reset::Auto, true);
  EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 1);
  EXPECT_FALSE(b.IsSet());
  EXPECT_TRUE(c.IsSet());  // only the chosen one is consumed
  EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 2);
  EXPECT_EQ(WaitAny({&a, &b, &c}, 10), -1);
  // An empty list returns at once, even with an infinite timeout.
  EXPECT_EQ(WaitAny({}, kInfinite), -1);
}

TEST(Event, WaitAnyWakesWhenAnotherThreadSets) {
  Event a(Event::Reset::Manual);
  Event b(Event::Reset::Manual);
  std::thread setter([&] {
    SleepMs(20);
    b.Set();
  });
  EXPECT_EQ(WaitAny({&a, &b}, 10'000), 1);
  EXPECT_TRUE(b.IsSet());  // manual: stays set
  setter.join();
}

TEST(Event, SignalAndWaitSignalsEvenWhenTheWaitTimesOut) {
  Event ready(Event::Reset::Manual);
  Event start(Event::Reset::Auto);
  // Nothing has set start yet, so this runs into its 10 ms timeout.
  EXPECT_FALSE(SignalAndWait(ready, start, 10));
  EXPECT_TRUE(ready.IsSet());
  start.Set();
  EXPECT_TRUE(SignalAndWait(ready, start, 0));
  EXPECT_FALSE(start.IsSet());
}

// The engine's hand-over: each worker announces itself idle and waits for its start in
// one step; the controller starts a round only when every worker is idle at once. The
// work counters are plain ints: the events alone must order them (TSan checks this).
TEST(Event, EngineHandshakeRunsEveryRoundExactlyOnce) {
  constexpr int kWorkers = 3;
  constexpr int kRounds = 200;
  struct Worker {
    // Manual, so the controller's repeated WaitAll leaves it set until the controller resets it.
    // start is auto, so one Set lets the worker run one round.
    Event ready{Event::Reset::Manual};
    Event start{Event::Reset::Auto};
    int roundsRun = 0;
    bool stop = false;
    bool startLost = false;
  };
  Worker workers[kWorkers];
  std::vector<std::thread> threads;
  for (Worker& worker : workers) {
    threads.emplace_back([&worker] {
      for (;;) {
        // The timeout turns a lost start into a recorded failure instead of a thread that never
        // ends.
        if (!SignalAndWait(worker.ready, worker.start, 10'000)) {
          worker.startLost = true;
          return;
        }
        if (worker.stop) return;
        ++worker.roundsRun;
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(Eventually([&] {
      return WaitAll({&workers[0].ready, &workers[1].ready, &workers[2].ready}, 0);
    })) << "workers not idle before round " << round;
    for (Worker& worker : workers) {
      ASSERT_EQ(worker.roundsRun, round);
      // Must come before start.Set. In the other order a fast worker could finish and set ready
      // again, only to have that erased, and the next round would wait in vain.
      worker.ready.ResetEvent();
      worker.start.Set();
    }
  }
  // Waits for the last round to end. Otherwise stop could be written while a worker reads it, or
  // the next Set could merge with a start not yet taken.
  ASSERT_TRUE(Eventually(
      [&] { return WaitAll({&workers[0].ready, &workers[1].ready, &workers[2].ready}, 0); }));
  for (Worker& worker : workers) {
    worker.stop = true;
    worker.start.Set();
  }
  for (std::thread& thread : threads) thread.join();
  for (const Worker& worker : workers) {
    EXPECT_EQ(worker.roundsRun, kRounds);
    EXPECT_FALSE(worker.startLost);
  }
}

}  // namespace
}  // namespace platform

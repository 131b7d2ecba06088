// The pool that runs the objects of a block's stages: every task of every hand-out runs
// exactly once, on a thread number inside the pool, whatever the pool's size and the
// hand-out's; a hand-out that begins while a late worker still holds the previous one
// must not let that worker run the new tasks with the old work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "processing/grupo_de_hilos.h"

namespace processing_test {
namespace {

using processing::GrupoDeHilos;

TEST(GrupoDeHilos, EveryTaskOfEveryHandOutRunsOnceOnAThreadOfThePool) {
  for (int32_t hilos : {1, 2, 3, 8}) {
    GrupoDeHilos grupo(hilos);
    ASSERT_EQ(grupo.Hilos(), hilos);
    // Sizes: none, one, fewer than the threads, as many, many more; repeated so that
    // hand-outs follow each other while workers are still waking from the last one.
    for (int32_t ronda = 0; ronda < 300; ++ronda) {
      for (int32_t n : {0, 1, 2, hilos, 7, 64}) {
        std::vector<int32_t> veces(static_cast<size_t>(n), 0);
        std::vector<int32_t> hiloDe(static_cast<size_t>(n), -1);
        // Each task writes only its own slots; a task run twice or by a stale worker
        // shows as a count other than 1 (and as a race under ThreadSanitizer).
        auto tarea = [&](int32_t i, int32_t hilo) {
          ++veces[static_cast<size_t>(i)];
          hiloDe[static_cast<size_t>(i)] = hilo;
        };
        grupo.Repartir(n, tarea);
        for (int32_t i = 0; i < n; ++i) {
          ASSERT_EQ(veces[static_cast<size_t>(i)], 1) << hilos << " threads, " << n << " tasks, task " << i;
          ASSERT_GE(hiloDe[static_cast<size_t>(i)], 0);
          ASSERT_LT(hiloDe[static_cast<size_t>(i)], hilos);
        }
      }
    }
  }
}

// Hand-outs far apart, and tasks longer than the spin: the workers and the caller go to
// sleep between them and must each be woken (a missed wake-up hangs here).
TEST(GrupoDeHilos, SleepingWorkersAndCallerAreWokenForEveryHandOut) {
  GrupoDeHilos grupo(4);
  for (int32_t ronda = 0; ronda < 20; ++ronda) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<int32_t> veces(8, 0);
    auto tarea = [&](int32_t i, int32_t) {
      if (i == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++veces[static_cast<size_t>(i)];
    };
    grupo.Repartir(8, tarea);
    for (int32_t i = 0; i < 8; ++i) ASSERT_EQ(veces[static_cast<size_t>(i)], 1) << "round " << ronda << ", task " << i;
  }
}

}  // namespace
}  // namespace processing_test

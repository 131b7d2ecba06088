#include "platform/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/live_threads.h"

namespace platform {
namespace {

// A thread that this layer knows: started by StartThread, or one that asked for its
// handle or priority. It is listed from its start until its thread-local registration
// is destroyed at thread exit, so any thread found here under the lock is alive.
struct KnownThread {
  pthread_t native;
  pid_t tid;  // kernel thread id for per-thread nice values; 0 until the thread runs
  ThreadPriority level;
};

struct Registry {
  std::mutex mutex;
  std::vector<KnownThread> threads;
  bool realtime = false;  // the process class requested by SetProcessRealtime
};

// Never destroyed: detached threads may still exit after static destruction begins.
Registry& Known() {
  static Registry* const registry = new Registry;
  return *registry;
}

KnownThread* FindLocked(Registry& registry, pthread_t native) {
  for (KnownThread& known : registry.threads) {
    if (pthread_equal(known.native, native)) return &known;
  }
  return nullptr;
}

// Windows lifts thread levels by 16 in the real-time class; FIFO priorities follow
// suit, and where only nice values are allowed the class takes 5 off every thread's.
constexpr int kRealtimeFifoShift = 16;
constexpr int kRealtimeNiceShift = 5;

int NiceFor(ThreadPriority level, bool realtime) {
  int nice = 0;
  switch (level) {
    case ThreadPriority::Normal: nice = 0; break;
    case ThreadPriority::AboveNormal: nice = -2; break;
    case ThreadPriority::Highest: nice = -5; break;
    case ThreadPriority::TimeCritical: nice = -10; break;
  }
  return std::max(-20, nice - (realtime ? kRealtimeNiceShift : 0));
}

// Applies the level and class to the thread; each step is best effort. Highest and
// TimeCritical ask for SCHED_FIFO first; a refusal (no privilege) falls back to nice.
void ApplyLocked(const KnownThread& known, bool realtime) {
  const int level = static_cast<int>(known.level);
  if (level >= static_cast<int>(ThreadPriority::Highest)) {
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_min(SCHED_FIFO) + level +
                          (realtime ? kRealtimeFifoShift : 0);
    if (pthread_setschedparam(known.native, SCHED_FIFO, &fifo) == 0) return;
  }
  sched_param other{};
  pthread_setschedparam(known.native, SCHED_OTHER, &other);
  if (known.tid != 0) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(known.tid), NiceFor(known.level, realtime));
  }
}

// The calling thread's membership in the registry; leaving it is the last thing the
// thread does with its descriptor, at thread exit.
struct Registration {
  bool listed = false;
  ~Registration() {
    if (!listed) return;
    Registry& registry = Known();
    std::lock_guard lock(registry.mutex);
    const pthread_t self = pthread_self();
    std::erase_if(registry.threads,
                  [self](const KnownThread& known) { return pthread_equal(known.native, self); });
  }
};

thread_local Registration t_registration;

// Lists the calling thread if it is not yet, and records its kernel id.
KnownThread& RegisterCurrentLocked(Registry& registry) {
  const pthread_t self = pthread_self();
  KnownThread* known = FindLocked(registry, self);
  if (known == nullptr) {
    registry.threads.push_back({self, 0, ThreadPriority::Normal});
    known = &registry.threads.back();
  }
  known->tid = gettid();
  t_registration.listed = true;
  return *known;
}

}  // namespace

ThreadHandle StartThread(std::function<void()> body) {
  if (!body) return ThreadHandle{};  // nothing to run: no thread, `valid` stays false
  Registry& registry = Known();
  // The lock is held until the new thread is listed; the thread's first act takes the
  // same lock, so it cannot leave the registry before it has been entered.
  std::lock_guard lock(registry.mutex);
  try {
    std::thread worker([body = std::move(body)] {
      {
        Registry& shared = Known();
        std::lock_guard started(shared.mutex);
        const KnownThread& self = RegisterCurrentLocked(shared);
        if (shared.realtime) ApplyLocked(self, true);
      }
      body();
    });
    const pthread_t native = worker.native_handle();
    registry.threads.push_back({native, 0, ThreadPriority::Normal});
    worker.detach();
    return ThreadHandle{native, true};
  } catch (const std::system_error&) {
    return ThreadHandle{};  // the system refused a new thread: `valid` stays false
  }
}

ThreadHandle CurrentThread() {
  Registry& registry = Known();
  std::lock_guard lock(registry.mutex);
  RegisterCurrentLocked(registry);
  return ThreadHandle{pthread_self(), true};
}

void SetCurrentThreadPriority(ThreadPriority priority) {
  Registry& registry = Known();
  std::lock_guard lock(registry.mutex);
  KnownThread& self = RegisterCurrentLocked(registry);
  self.level = priority;
  ApplyLocked(self, registry.realtime);
}

void SetProcessRealtime(bool realtime) {
  Registry& registry = Known();
  std::lock_guard lock(registry.mutex);
  if (registry.realtime == realtime) return;
  registry.realtime = realtime;
  for (const KnownThread& known : registry.threads) ApplyLocked(known, realtime);
}

// The system may reuse a finished thread's identity for a new one; a handle kept past
// its thread's end then reads its successor's time, never freed memory.
uint64_t LiveThreadCpuNs(pthread_t native) {
  Registry& registry = Known();
  std::lock_guard lock(registry.mutex);
  if (FindLocked(registry, native) == nullptr) return 0;
  clockid_t clock{};
  timespec now{};
  if (pthread_getcpuclockid(native, &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace platform

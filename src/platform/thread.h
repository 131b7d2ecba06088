// Worker threads with best-effort priorities, and a handle that lets another thread
// read the worker's processor time.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>

namespace platform {

// Windows-style priority levels as the engine names them.
enum class ThreadPriority : int {
  Normal = 0,
  AboveNormal = 1,
  Highest = 2,
  TimeCritical = 15,
};

// Identifies a running thread for processor-time queries.
struct ThreadHandle {
  pthread_t native{};
  bool valid = false;
};

// Starts a detached thread running `body`; the handle stays usable while it runs.
ThreadHandle StartThread(std::function<void()> body);

// Handle of the calling thread.
ThreadHandle CurrentThread();

// Raises (or lowers) the calling thread's priority: SCHED_FIFO where permitted,
// otherwise a per-thread nice value; silently left as is when neither is allowed.
void SetCurrentThreadPriority(ThreadPriority priority);

// The process-wide "real-time class" while a run is processed: best effort, silent.
void SetProcessRealtime(bool realtime);

}  // namespace platform

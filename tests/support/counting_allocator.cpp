/*
 * Puts global operator new and delete on top of malloc, aligned_alloc and free, and counts
 * allocations while a test asks for it. The new operators go through helpers that call Count
 * before allocating, so a request that then fails is counted too. Starting resets the shared
 * counter and sets the thread filter before counting goes on; stopping returns the total.
 */
#include "counting_allocator.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_Counting{false};
std::atomic<bool> g_OneThread{false};
std::atomic<pthread_t> g_Thread{};
std::atomic<uint64_t> g_Allocations{0};

// Runs inside operator new, so anything here that allocated with new would call back into it
// without end.
void Count() {
  if (!g_Counting.load(std::memory_order_relaxed)) return;
  if (g_OneThread.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), g_Thread.load()) == 0) return;
  g_Allocations.fetch_add(1, std::memory_order_relaxed);
}

void* Allocate(size_t bytes) {
  Count();
  // malloc may answer null for zero bytes, which would look like exhausted memory, so one byte is
  // asked for.
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(size_t bytes, std::align_val_t alignment) {
  Count();
  const auto a = static_cast<size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
  if (void* p = std::aligned_alloc(a, (bytes + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

void* AllocateNoThrow(size_t bytes) noexcept {
  Count();
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

namespace test_support {

void StartCountingAllocations() {
  g_Allocations = 0;
  g_OneThread = false;
  g_Counting = true;
}

void StartCountingAllocationsOnThisThread() {
  g_Allocations = 0;
  g_Thread = pthread_self();
  g_OneThread = true;
  g_Counting = true;
}

uint64_t StopCountingAllocations() {
  g_Counting = false;
  return g_Allocations.load();
}

}  // namespace test_support

void* operator new(size_t bytes) { return Allocate(bytes); }
void* operator new[](size_t bytes) { return Allocate(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes); }
void* operator new(size_t bytes, std::align_val_t a) { return AllocateAligned(bytes, a); }
void* operator new[](size_t bytes, std::align_val_t a) { return AllocateAligned(bytes, a); }
// free takes blocks from malloc and aligned_alloc alike, so the forms below can ignore size and
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

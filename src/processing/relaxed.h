// A value that one thread writes and others read without a lock: an atomic used with
// relaxed order, since readers only need to see either the old or the new value (a
// result or a status, never an index that publishes other data). Unlike std::atomic
// it copies, so the processors that hold one stay plain copyable value classes.
#pragma once

#include <atomic>

namespace processing {

template <typename T>
class Relaxed {
  static_assert(std::atomic<T>::is_always_lock_free, "read from other threads without a lock");

 public:
  constexpr Relaxed(T value = T{}) noexcept : value_(value) {}
  Relaxed(const Relaxed& other) noexcept : value_(other.Load()) {}
  Relaxed& operator=(const Relaxed& other) noexcept {
    Store(other.Load());
    return *this;
  }
  Relaxed& operator=(T value) noexcept {
    Store(value);
    return *this;
  }
  operator T() const noexcept { return Load(); }

  T Load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void Store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

}  // namespace processing

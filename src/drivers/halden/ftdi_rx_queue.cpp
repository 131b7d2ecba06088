/*
 * Passes received bytes from a backend thread to the driver through a ring of fixed size under one
 * mutex. Push copies in what fits and wakes readers; Read waits for a full request, a time-out, a
 * lost device or a close. Those two end states are flags that are set and never cleared, and
 * closed takes precedence over gone.
 */
#include "drivers/halden/ftdi_rx_queue.h"

#include <algorithm>
#include <chrono>

#include "platform/event.h"

namespace halden {

FtdiRxQueue::FtdiRxQueue(size_t capacity) : ring_(capacity) {}

void FtdiRxQueue::Push(const uint8_t* data, size_t n) {
  // An empty push must not reach the notification, which stands for data having arrived.
  if (n == 0) return;
  platform::Event* notify = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // New bytes are the ones dropped when the ring is full; those already queued are kept.
    const size_t take = std::min(n, ring_.size() - size_);
    size_t tail = (head_ + size_) % ring_.size();
    for (size_t done = 0; done < take;) {
      // Each copy stops at the end of the ring, so a wrapping push takes two rounds: in a ring of
      // 8 with head 6 and size 1, 3 bytes go to index 7 and then to 0 and 1.
      const size_t chunk = std::min(take - done, ring_.size() - tail);
      std::copy_n(data + done, chunk, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
      done += chunk;
      tail = (tail + chunk) % ring_.size();
    }
    size_ += take;
    dropped_ += n - take;
    notify = event_;
  }
  // Waking happens after the lock is released, so a woken thread does not run straight into a held
  // mutex.
  arrived_.notify_all();
  if (notify) notify->Set();
}

void FtdiRxQueue::MarkGone() {
  platform::Event* notify = nullptr;
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
    notify = closed_ ? nullptr : event_;
  }
  arrived_.notify_all();
  if (notify) notify->Set();
}

void FtdiRxQueue::Clear() {
  std::lock_guard lock(mutex_);
  // Only the content goes; the drop count, the flags and the event stay.
  head_ = size_ = 0;
}

uint64_t FtdiRxQueue::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

FtStatus FtdiRxQueue::Refusal() const {
  if (closed_) return FtStatus::InvalidHandle;
  if (gone_) return FtStatus::IoError;
  return FtStatus::Ok;
}

FtStatus FtdiRxQueue::Status(uint32_t* rxBytes) {
  std::lock_guard lock(mutex_);
  *rxBytes = 0;
  if (const FtStatus why = Refusal(); why != FtStatus::Ok) return why;
  *rxBytes = static_cast<uint32_t>(size_);
  return FtStatus::Ok;
}

// The caller holds the mutex. Copies out in up to two pieces, as Push copies in, and moves the
// head past the bytes taken.
size_t FtdiRxQueue::TakeLocked(uint8_t* out, size_t n) {
  const size_t take = std::min(n, size_);
  for (size_t done = 0; done < take;) {
    const size_t chunk = std::min(take - done, ring_.size() - head_);
    std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(head_), chunk, out + done);
    done += chunk;
    head_ = (head_ + chunk) % ring_.size();
  }
  size_ -= take;
  return take;
}

FtStatus FtdiRxQueue::Read(uint8_t* out, uint32_t length, uint32_t timeoutMs, uint32_t* got) {
  std::unique_lock lock(mutex_);
  *got = 0;
  // The deadline is fixed once, so bytes trickling in do not prolong the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The result is ignored on purpose: after a time-out the code below hands over what is there, 40
  // bytes of 64 asked for, say. A length of 0 does not wait.
  arrived_.wait_until(lock, deadline, [&] { return closed_ || gone_ || size_ >= length; });
  if (closed_) return FtStatus::InvalidHandle;
  // A vanished device still hands over a complete read it had received.
  if (gone_ && size_ < length) return FtStatus::IoError;
  *got = static_cast<uint32_t>(TakeLocked(out, length));
  return FtStatus::Ok;
}

void FtdiRxQueue::SetNotification(platform::Event* event) {
  std::lock_guard lock(mutex_);
  event_ = event;
}

void FtdiRxQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Dropping the pointer keeps a later MarkGone from signalling an event whose owner has
    // finished with the queue.
    event_ = nullptr;
  }
  arrived_.notify_all();
}

}  // namespace halden

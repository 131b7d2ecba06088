// The host side of an FTDI chip's receive path: a bounded byte queue that a backend's
// thread fills and the driver drains. Its fill is what FT_GetStatus reports; bytes
// that do not fit are dropped, as a chip overrun would drop them; the notification
// event is set only when data bytes arrive. A read of k bytes waits up to the read
// time-out for k bytes and returns fewer on time-out.
//
// Filled per USB transfer or per socket message, never per sample; the one mutex is
// held only to copy bytes in or out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "drivers/halden/ftdi.h"

namespace halden {

class FtdiRxQueue {
 public:
  static constexpr size_t kCapacity = 512 * 1024;  // [bytes]: about 1.7 s at 3 Mbaud

  explicit FtdiRxQueue(size_t capacity = kCapacity);

  // --- the backend's side ---
  // Appends what fits; the rest is counted in Dropped().
  void Push(const uint8_t* data, size_t n);
  // The device is gone: reads that cannot be served and status queries fail from now
  // on, and a waiting reader or the notification is woken so that it finds out.
  void MarkGone();
  void Clear();
  uint64_t Dropped() const;

  // --- the driver's side ---
  FtStatus Status(uint32_t* rxBytes);
  FtStatus Read(uint8_t* out, uint32_t length, uint32_t timeoutMs, uint32_t* got);
  void SetNotification(platform::Event* event);
  // No further use: a waiting reader returns, later calls fail.
  void Close();

 private:
  size_t TakeLocked(uint8_t* out, size_t n);
  FtStatus Refusal() const;  // why a read or status is refused, Ok if it is not

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<uint8_t> ring_;
  size_t head_ = 0, size_ = 0;
  uint64_t dropped_ = 0;
  bool gone_ = false, closed_ = false;
  platform::Event* event_ = nullptr;
};

}  // namespace halden

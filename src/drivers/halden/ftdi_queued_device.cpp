/*
 * Turns the public device calls into the few operations a backend supplies, and serves reads,
 * status and notification from the receive queue. Each call other than Close first checks the
 * closed flag and returns InvalidHandle once it is set. Output counts are zeroed before that
 * check, so a refused call still leaves a defined value. Close sets the flag, lets the backend
 * shut down and then closes the queue.
 */
#include "drivers/halden/ftdi_queued_device.h"

namespace halden {

// The acquire load pairs with the exchange in Close. The hook runs on each refused call, so a
// backend can count them.
bool FtdiQueuedDevice::Closed() {
  if (!closed_.load(std::memory_order_acquire)) return false;
  CalledAfterClose();
  return true;
}

FtStatus FtdiQueuedDevice::SetBaudRate(uint32_t baud) {
  if (Closed()) return FtStatus::InvalidHandle;
  return Apply(FtSetting::BaudRate, baud, 0);
}

FtStatus FtdiQueuedDevice::SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) {
  if (Closed()) return FtStatus::InvalidHandle;
  // Two values share b, stop bits in the low byte and parity above: stop 2 with parity 1 gives
  // 0x0102.
  return Apply(FtSetting::DataCharacteristics, wordLength, uint32_t{stopBits} | uint32_t{parity} << 8);
}

FtStatus FtdiQueuedDevice::SetTimeouts(uint32_t readMs, uint32_t writeMs) {
  if (Closed()) return FtStatus::InvalidHandle;
  // The backend decides first; if it refuses, both stored time-outs keep their old values, so
  // queue and device do not drift apart.
  if (const FtStatus status = ApplyTimeouts(readMs, writeMs); status != FtStatus::Ok) return status;
  readTimeoutMs_.store(readMs, std::memory_order_relaxed);
  writeTimeoutMs_.store(writeMs, std::memory_order_relaxed);
  return FtStatus::Ok;
}

FtStatus FtdiQueuedDevice::SetLatencyTimer(uint8_t ms) {
  if (Closed()) return FtStatus::InvalidHandle;
  return Apply(FtSetting::LatencyTimer, ms, 0);
}

FtStatus FtdiQueuedDevice::SetUSBParameters(uint32_t inSize, uint32_t outSize) {
  if (Closed()) return FtStatus::InvalidHandle;
  return Apply(FtSetting::UsbParameters, inSize, outSize);
}

FtStatus FtdiQueuedDevice::Write(const void* buffer, uint32_t length, uint32_t* written) {
  *written = 0;
  if (Closed()) return FtStatus::InvalidHandle;
  return Send(static_cast<const uint8_t*>(buffer), length, writeTimeoutMs_.load(std::memory_order_relaxed), written);
}

FtStatus FtdiQueuedDevice::Read(void* buffer, uint32_t length, uint32_t* read) {
  *read = 0;
  if (Closed()) return FtStatus::InvalidHandle;
  return queue_.Read(static_cast<uint8_t*>(buffer), length, readTimeoutMs_.load(std::memory_order_relaxed), read);
}

FtStatus FtdiQueuedDevice::GetStatus(uint32_t* rxBytes) {
  *rxBytes = 0;
  if (Closed()) return FtStatus::InvalidHandle;
  return queue_.Status(rxBytes);
}

FtStatus FtdiQueuedDevice::SetEventNotification(uint32_t mask, platform::Event* event) {
  if (Closed()) return FtStatus::InvalidHandle;
  // A mask without the receive bit removes the event, whatever pointer came with it.
  queue_.SetNotification((mask & kFtEventRxChar) ? event : nullptr);
  return FtStatus::Ok;
}

FtStatus FtdiQueuedDevice::Close() {
  // The exchange lets exactly one caller through to the shutdown. A second caller gets Ok at once,
  // possibly while the first is still shutting down.
  if (closed_.exchange(true, std::memory_order_acq_rel)) return FtStatus::Ok;
  // The backend's thread is stopped before the queue is closed. A Read already waiting is
  // therefore released by the queue's Close, or earlier by its own time-out.
  Shutdown();
  queue_.Close();
  return FtStatus::Ok;
}

}  // namespace halden

// What the three FTDI backends share: the receive queue behind Read, GetStatus and the
// notification, the time-outs, the mapping of the port-setting calls onto one Apply,
// and a Close that runs once, after which every call fails without touching the
// device. A backend supplies Apply, Send and Shutdown.
#pragma once

#include <atomic>
#include <cstdint>

#include "drivers/halden/ftdi.h"
#include "drivers/halden/ftdi_rx_queue.h"

namespace halden {

class FtdiQueuedDevice : public FtdiDevice {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 500;

  FtStatus SetBaudRate(uint32_t baud) final;
  FtStatus SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) final;
  FtStatus SetTimeouts(uint32_t readMs, uint32_t writeMs) final;
  FtStatus SetLatencyTimer(uint8_t ms) final;
  FtStatus SetUSBParameters(uint32_t inSize, uint32_t outSize) final;
  FtStatus Write(const void* buffer, uint32_t length, uint32_t* written) final;
  FtStatus Read(void* buffer, uint32_t length, uint32_t* read) final;
  FtStatus GetStatus(uint32_t* rxBytes) final;
  FtStatus SetEventNotification(uint32_t mask, platform::Event* event) final;
  FtStatus Close() final;

 protected:
  // A port setting (FtSetting documents a and b).
  virtual FtStatus Apply(FtSetting setting, uint32_t a, uint32_t b) = 0;
  // The time-outs, for a backend whose device keeps its own (the receive queue's wait
  // is the layer's in every case).
  virtual FtStatus ApplyTimeouts(uint32_t readMs, uint32_t writeMs) {
    (void)readMs;
    (void)writeMs;
    return FtStatus::Ok;
  }
  // Bytes to the device, waiting at most writeTimeoutMs [ms].
  virtual FtStatus Send(const uint8_t* data, uint32_t length, uint32_t writeTimeoutMs, uint32_t* written) = 0;
  // Stops the backend's thread (no Push after it returns) and releases the device.
  // Called once, by Close; a backend's destructor calls Close itself.
  virtual void Shutdown() = 0;
  // A call was made after Close (the simulated instrument counts these).
  virtual void CalledAfterClose() {}

  FtdiRxQueue queue_;

 private:
  bool Closed();  // true, and the call noted, when the device is closed

  std::atomic<bool> closed_{false};
  std::atomic<uint32_t> readTimeoutMs_{kDefaultTimeoutMs};
  std::atomic<uint32_t> writeTimeoutMs_{kDefaultTimeoutMs};
};

}  // namespace halden

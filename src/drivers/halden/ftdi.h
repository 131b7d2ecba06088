// The FTDI layer: the calls of the vendor's D2XX driver that the Halden driver makes,
// over one of three backends.
//   libftdi  a real FTDI device through libftdi1 (ftdi_libftdi.cpp);
//   socket   the device's bytes over a Unix-domain stream socket, so that an
//            instrument stand-in in another process can be attached (ftdi_socket.h
//            documents the framing);
//   sim      an in-process simulated instrument plugged in through FtdiSimPeer
//            (ftdi_sim.h); the driver does not link the simulator.
//
// What every backend shares is the host side of the chip: a bounded receive queue
// (ftdi_rx_queue.h) that a backend thread fills, whose fill stands for FT_GetStatus,
// that signals the notification event only when data bytes arrive, and from which a
// read of k bytes waits up to the read time-out for k bytes (a short read is FT_OK
// with fewer bytes, as D2XX does).
//
// A device object outlives its Close(): every call after it returns
// FtStatus::InvalidHandle and touches nothing, so a thread that races a close sees an
// error rather than freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Event;
}

namespace halden {

// D2XX status values (FT_STATUS); FT_OK is 0.
enum class FtStatus : uint32_t {
  Ok = 0,
  InvalidHandle = 1,
  DeviceNotFound = 2,
  DeviceNotOpened = 3,
  IoError = 4,
  InsufficientResources = 5,
  InvalidParameter = 6,
  InvalidBaudRate = 7,
  OtherError = 18,
};

inline constexpr uint32_t kFtEventRxChar = 1;  // FT_EVENT_RXCHAR

// The port settings a backend is asked to apply, one call at a time.
enum class FtSetting : uint8_t {
  BaudRate = 1,             // a = baud
  DataCharacteristics = 2,  // a = word length (8), b = stop bits (0: one) | parity (0: none) << 8
  LatencyTimer = 3,         // a = [ms]
  UsbParameters = 4,        // a = in transfer size, b = out transfer size [bytes]
};

class FtdiDevice {
 public:
  virtual ~FtdiDevice() = default;

  virtual FtStatus SetBaudRate(uint32_t baud) = 0;
  virtual FtStatus SetDataCharacteristics(uint8_t wordLength, uint8_t stopBits, uint8_t parity) = 0;
  virtual FtStatus SetTimeouts(uint32_t readMs, uint32_t writeMs) = 0;
  virtual FtStatus SetLatencyTimer(uint8_t ms) = 0;
  virtual FtStatus SetUSBParameters(uint32_t inSize, uint32_t outSize) = 0;
  virtual FtStatus Write(const void* buffer, uint32_t length, uint32_t* written) = 0;
  // Waits up to the read time-out for `length` bytes; fewer on time-out.
  virtual FtStatus Read(void* buffer, uint32_t length, uint32_t* read) = 0;
  // Bytes waiting in the receive queue.
  virtual FtStatus GetStatus(uint32_t* rxBytes) = 0;
  // kFtEventRxChar: `event` is set whenever data bytes arrive (0 disables).
  virtual FtStatus SetEventNotification(uint32_t mask, platform::Event* event) = 0;
  // The version a simulated or attached stand-in is told to report instead of the
  // library's own; nothing for a real device.
  virtual std::optional<uint32_t> ReportedVersion() const = 0;
  // Releases the device; safe to call twice.
  virtual FtStatus Close() = 0;
};

enum class FtdiBackend { Libftdi, Socket, Sim };

struct FtdiConfig {
  FtdiBackend backend = FtdiBackend::Libftdi;
  std::string socketPath;                  // socket backend: where the stand-in listens
  std::optional<uint32_t> reportedVersion; // sim and socket backends: the version they report
};

// FT_Open for device `index` (0: the first FTDI device); nothing when it cannot be
// opened (no device, no permission, no stand-in listening, no simulated instrument
// plugged in), with `error` saying why.
std::unique_ptr<FtdiDevice> FtOpen(int index, const FtdiConfig& config, std::string* error = nullptr);

// FT_GetDriverVersion, the same path for every backend: load `library`, fetch
// "ftdi_get_library_version", form (major << 16) | (minor << 8) | micro, and release
// the library; a stand-in's reported version then replaces the library's. Not FT_OK
// when the library or its entry point is missing.
FtStatus FtGetDriverVersion(const FtdiDevice& device, const std::string& library, uint32_t* version,
                            std::string* error = nullptr);

}  // namespace halden

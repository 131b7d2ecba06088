// The sim backend of the FTDI layer: the same byte device, in process, to a simulated
// instrument. The driver does not link the simulator; whoever holds both (a test, the
// command line) plugs an FtdiSimPeer in, and FT_Open of device 0 then opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drivers/halden/ftdi.h"

namespace halden {

// What a simulated instrument offers the backend. Calls come from the driver's threads,
// one at a time.
class FtdiSimPeer {
 public:
  // Where the instrument's bytes go while the device is open.
  class Host {
   public:
    virtual void Received(const uint8_t* data, size_t n) = 0;
    virtual void Vanished() = 0;  // the device is gone: no more bytes, calls fail

   protected:
    ~Host() = default;
  };

  virtual ~FtdiSimPeer() = default;
  // The host opens the device; false when it refuses (already open, or gone).
  virtual bool Open(Host* host) = 0;
  virtual bool Setting(FtSetting setting, uint32_t a, uint32_t b) = 0;
  // Bytes to the instrument; false when it is gone.
  virtual bool Write(const uint8_t* data, size_t n) = 0;
  virtual void Purge() = 0;
  // No call of `host` once this returns.
  virtual void Close() = 0;
  // The driver called the device after closing it.
  virtual void CalledAfterClose() = 0;
};

// The instrument FT_Open finds as device 0 with the sim backend; nullptr unplugs it.
void FtPlugSim(std::shared_ptr<FtdiSimPeer> peer);

std::unique_ptr<FtdiDevice> FtOpenSim(int index, std::optional<uint32_t> reportedVersion, std::string* error);

}  // namespace halden

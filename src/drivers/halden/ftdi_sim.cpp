/*
 * Connects the queued FTDI device to an instrument simulated in the same process. A peer is first
 * plugged into a single shared slot; opening device 0 then takes shared ownership of it and wraps
 * it in a device that forwards settings and writes to it. Bytes travelling the other way come in
 * through the Host callbacks and land in the inherited receive queue.
 */
#include "drivers/halden/ftdi_sim.h"

#include <mutex>

#include "drivers/halden/ftdi_queued_device.h"

namespace halden {
namespace {

std::mutex g_PlugMutex;
std::shared_ptr<FtdiSimPeer> g_Plugged;

class SimDevice final : public FtdiQueuedDevice, private FtdiSimPeer::Host {
 public:
  SimDevice(std::shared_ptr<FtdiSimPeer> peer, std::optional<uint32_t> reportedVersion)
      : peer_(std::move(peer)), reported_(reportedVersion) {}
  // Closes at this level because, once the base destructor runs, virtual calls no longer reach
  // these overrides and peer_ is already destroyed.
  ~SimDevice() override { Close(); }

  bool Open() { return peer_->Open(this); }
  std::optional<uint32_t> ReportedVersion() const override { return reported_; }

 protected:
  FtStatus Apply(FtSetting setting, uint32_t a, uint32_t b) override {
    return peer_->Setting(setting, a, b) ? FtStatus::Ok : FtStatus::IoError;
  }
  FtStatus Send(const uint8_t* data, uint32_t length, uint32_t, uint32_t* written) override {
    if (!peer_->Write(data, length)) return FtStatus::IoError;
    *written = length;
    return FtStatus::Ok;
  }
  void Shutdown() override { peer_->Close(); }
  void CalledAfterClose() override { peer_->CalledAfterClose(); }

 private:
  void Received(const uint8_t* data, size_t n) override { queue_.Push(data, n); }
  void Vanished() override { queue_.MarkGone(); }

  std::shared_ptr<FtdiSimPeer> peer_;
  std::optional<uint32_t> reported_;
};

}  // namespace

void FtPlugSim(std::shared_ptr<FtdiSimPeer> peer) {
  std::lock_guard lock(g_PlugMutex);
  g_Plugged = std::move(peer);
}

std::unique_ptr<FtdiDevice> FtOpenSim(int index, std::optional<uint32_t> reportedVersion, std::string* error) {
  std::shared_ptr<FtdiSimPeer> peer;
  {
    // Only the pointer copy is made under the lock: the peer's Open runs without it, and
    // unplugging later cannot destroy a peer that an open device still holds.
    std::lock_guard lock(g_PlugMutex);
    peer = g_Plugged;
  }
  if (index != 0 || !peer) {
    if (error) *error = "no simulated FTDI device " + std::to_string(index) + " is plugged in";
    return nullptr;
  }
  auto device = std::make_unique<SimDevice>(peer, reportedVersion);
  if (!device->Open()) {
    if (error) *error = "the simulated FTDI device refused to open";
    return nullptr;
  }
  return device;
}

}  // namespace halden

// Plugs a simulated Halden instrument into the FTDI layer's sim backend: the driver
// sees it as FTDI device 0. The simulator and the driver know nothing of each other;
// this adapter, held by whoever links both (the command line, the tests), joins them.
#pragma once

#include "drivers/halden/ftdi_sim.h"
#include "sim/halden/halden_instrument.h"

namespace cli {

class HaldenSimPlug final : public halden::FtdiSimPeer, private sim::HaldenLink {
 public:
  explicit HaldenSimPlug(sim::HaldenInstrument& instrument) : instrument_(instrument) {}

  bool Open(Host* host) override {
    host_ = host;  // published to the instrument's threads by its own lock in Open
    return instrument_.Open(this);
  }
  bool Setting(halden::FtSetting setting, uint32_t a, uint32_t b) override {
    return instrument_.Setting(static_cast<uint8_t>(setting), a, b);
  }
  bool Write(const uint8_t* data, size_t n) override { return instrument_.Write(data, n); }
  void Purge() override { instrument_.Purge(); }
  void Close() override { instrument_.Close(); }  // no ToHost after it returns
  void CalledAfterClose() override { instrument_.CalledAfterClose(); }

 private:
  void ToHost(const uint8_t* data, size_t n) override { host_->Received(data, n); }
  void Vanished() override { host_->Vanished(); }

  sim::HaldenInstrument& instrument_;
  Host* host_ = nullptr;
};

}  // namespace cli

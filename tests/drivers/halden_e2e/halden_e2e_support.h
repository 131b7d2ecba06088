// End-to-end support for the Halden instrument: the simulated instrument attached in
// process (sim backend) or over a Unix socket (socket backend), the settings that point
// the driver at it, and the connect. The machine, the test description and the
// callback recorder are the KSN end-to-end tests' own, so the truth bounds are theirs.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../ksn_e2e/e2e_support.h"
#include "cli/halden_sim_plug.h"
#include "drivers/halden/ftdi_libftdi.h"
#include "drivers/halden/ftdi_sim.h"
#include "sim/halden/halden_instrument.h"
#include "sim/halden/halden_socket.h"

namespace e2e {

enum class Attach { InProcess, Socket };

inline std::string AttachName(Attach a) { return a == Attach::InProcess ? "InProcess" : "Socket"; }

inline sim::HaldenConfig HaldenInstrumentConfig() {
  sim::HaldenConfig c;
  c.serial = 123400042;
  c.channels = 2;
  c.calibrationSeed = 17;
  c.model = ProbeMachine();
  return c;
}

// One simulated instrument, attached as asked, with the FTDI settings pointing at it;
// everything is undone when it goes.
class AttachedHalden {
 public:
  AttachedHalden(sim::HaldenConfig config, Attach how) : instrument_(std::move(config)), server_(instrument_) {
    using settings::Setting;
    for (auto s : {Setting::FtdiBackend, Setting::FtdiSocketPath, Setting::FtdiLibrary, Setting::FtdiMinVersion,
                   Setting::FtdiReportedVersion})
      settings::Restore(s);
    if (how == Attach::InProcess) {
      halden::FtPlugSim(std::make_shared<cli::HaldenSimPlug>(instrument_));
      EXPECT_TRUE(settings::Set(Setting::FtdiBackend, "sim"));
    } else {
      static std::atomic<int> counter{0};
      path_ = (std::filesystem::temp_directory_path() /
               ("brt-hdn-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".sock"))
                  .string();
      std::string error;
      EXPECT_TRUE(server_.Start(path_, &error)) << error;
      EXPECT_TRUE(settings::Set(Setting::FtdiBackend, "socket"));
      EXPECT_TRUE(settings::Set(Setting::FtdiSocketPath, path_));
    }
  }
  ~AttachedHalden() {
    Idle();
    halden::FtPlugSim(nullptr);
    server_.Stop();
    for (auto s : {settings::Setting::FtdiBackend, settings::Setting::FtdiSocketPath, settings::Setting::FtdiLibrary,
                   settings::Setting::FtdiMinVersion, settings::Setting::FtdiReportedVersion})
      settings::Restore(s);
  }
  sim::HaldenInstrument& Instrument() { return instrument_; }
  // The instrument's figures once the host's close has reached it (over the socket it
  // arrives as the end of the connection, a moment after the driver closed); waits at
  // most 5 s.
  sim::HaldenStats StatsAfterClose() {
    for (int i = 0; i < 1000 && instrument_.Stats().open; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return instrument_.Stats();
  }

 private:
  sim::HaldenInstrument instrument_;
  sim::HaldenSocketServer server_;
  std::string path_;
};

// ConnectHdn and the outcome: the instrument's description, or nothing (with a test
// failure) on a connect error or time-out.
inline std::shared_ptr<Equipo> ConnectHalden(Callbacks& seen) {
  if (!KSNService::ConnectHdn()) {
    ADD_FAILURE() << "the engine is busy";
    return nullptr;
  }
  if (!seen.WaitFor([](const Reported& r) { return r.connected || r.error; }, 10000)) {
    ADD_FAILURE() << "no connection outcome within 10 s";
    return nullptr;
  }
  const Reported r = seen.Now();
  if (r.error) ADD_FAILURE() << "connect error " << static_cast<int>(*r.error);
  return r.connected;
}

}  // namespace e2e

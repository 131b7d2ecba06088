// End-to-end support for the Quorra analyser: simulated analysers on loopback, the
// settings that point the driver at them, and the connect-and-wait of a run. The test
// description, the machine and its truth, and the callback recorder are the KSN unit's.
#pragma once

#include "../ksn_e2e/e2e_support.h"
#include "sim/quorra/qra_analyzer.h"

namespace e2e {

inline sim::QraAnalyzerConfig QraConfig(const std::string& model = "QRA400", const std::string& address = "127.0.0.2",
                                        float fs = 24000) {
  sim::QraAnalyzerConfig c;
  c.model = model;
  c.address = address;
  c.serial = 100 + address.back();
  c.name = "Quorra " + model;
  c.fs = fs;
  c.maxFs = 24000;
  c.calibrationSeed = static_cast<uint32_t>(model[3] * 7 + address.back());
  c.machine = ProbeMachine();
  return c;
}

inline std::unique_ptr<sim::QraAnalyzer> StartAnalyser(sim::QraAnalyzerConfig c) {
  std::string error;
  auto analyser = std::make_unique<sim::QraAnalyzer>(std::move(c));
  if (!analyser->Start(&error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return analyser;
}

// Points the driver at an analyser's ports (every analyser of a test shares them) and
// the discovery broadcast at loopback.
inline void PointSettingsAt(const sim::QraAnalyzer& a) {
  using settings::Setting;
  ASSERT_TRUE(settings::Set(Setting::BroadcastAddress, "127.255.255.255"));
  ASSERT_TRUE(settings::Set(Setting::QraControlPort, std::to_string(a.ControlPort())));
  ASSERT_TRUE(settings::Set(Setting::QraStreamPort, std::to_string(a.StreamPort())));
  ASSERT_TRUE(settings::Set(Setting::QraDiscoveryPort, std::to_string(a.DiscoveryPort())));
}

// The probe test at `fs` [samples/s].
inline std::string ProbeTestAt(float fs) {
  std::string json = kProbeTest;
  json.replace(json.find("\"Fs\": 24000"), 11, "\"Fs\": " + std::to_string(static_cast<int>(fs)));
  return json;
}

// Only the probe on channel 1 and the tachometer: a test for the one-channel model.
inline std::string OneChannelTest(float fs) {
  std::string json = ProbeTestAt(fs);
  const size_t second = json.find(",\n    { \"Canal\": 2");
  json.erase(second, json.find("\n  ],", second) - second);
  return json;
}

// Connects to the analyser at `address` and waits for the outcome; the connected
// analyser's description, or nothing (with a test failure).
inline std::shared_ptr<Equipo> ConnectQra(Callbacks& seen, const std::string& address = "127.0.0.2") {
  if (!KSNService::ConnectQra(static_cast<int32_t>(HostOrder(address)))) {
    ADD_FAILURE() << "the engine is busy";
    return nullptr;
  }
  if (!seen.WaitFor([](const Reported& r) { return r.connected || r.error; }, 5000)) {
    ADD_FAILURE() << "no connection outcome within 5 s";
    return nullptr;
  }
  const Reported r = seen.Now();
  if (r.error) ADD_FAILURE() << "connect error " << static_cast<int>(*r.error);
  return r.connected;
}

}  // namespace e2e

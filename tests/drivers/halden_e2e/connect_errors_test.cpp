// Every way a Halden connect fails: exactly one OnConnectError of the right type (with
// the Equipo only for Configs), nothing else raised, and the device closed once.
#include <functional>

#include "engine/engine.h"
#include "halden_e2e_support.h"

namespace e2e {
namespace {

using settings::Setting;

// The probe test with its second point moved to 0-based channel 2.
std::string ProbeTestOnChannel3() {
  std::string json = kProbeTest;
  // The JSON counts channels from 1, so "Canal": 3 is 0-based channel 2, one past a two-channel
  // instrument. Only the first match is changed. If the text of kProbeTest no longer contains this
  // string, find returns npos and replace throws, so the case cannot quietly run with the
  // unmodified test.
  const std::string from = "\"Canal\": 2,";
  json.replace(json.find(from), from.size(), "\"Canal\": 3,");
  return json;
}

// With neither points nor triggers, no slot bit is set. The connect is expected to fail as
// UsbConnect, not Configs.
constexpr const char* kNoInputs = R"({
  "Fs": 24000, "TiempoDeMedicion": 1000, "TiempoDeActualizacion": 500, "TiempoDeEstablecimiento": 2,
  "Puntos": [], "Triggers": [], "FormasDeOnda": [], "Variables": []
})";

struct Case {
  const char* name;
  TipoDeError error;
  // Runs on the config before the instrument is built from it; an empty function is skipped.
  std::function<void(sim::HaldenConfig&)> instrument;  // a fault of the instrument, if any
  // Runs after the attachment, whose constructor would otherwise overwrite these settings.
  std::function<void()> settings;                      // settings changed, if any
  std::string test = kProbeTest;
  bool opens = true;  // the device opens (and is then closed once)
};

class HaldenConnectErrors : public ::testing::TestWithParam<Attach> {};

TEST_P(HaldenConnectErrors, EachFailureIsReportedOnceAndClosesTheDevice) {
  const std::vector<Case> cases = {
      {"nothing attached", TipoDeError::UsbOpen, {}, [] {
         // Replaces whichever attachment the parameter chose, so both variants end up on the sim
         // backend with nothing plugged in.
         settings::Set(Setting::FtdiBackend, "sim");
         halden::FtPlugSim(nullptr);
       }, kProbeTest, false},
      {"no stand-in at the socket path", TipoDeError::UsbOpen, {}, [] {
         settings::Set(Setting::FtdiBackend, "socket");
         settings::Set(Setting::FtdiSocketPath, "/nonexistent/brt-halden.sock");
       }, kProbeTest, false},
      {"a driver older than the minimum", TipoDeError::UsbDriver, {}, [] {
         // The reported version is exactly one below the minimum. The device is still expected to
         // be opened and closed once, as opens keeps its default.
         settings::Set(Setting::FtdiMinVersion, "0x00020000");
         settings::Set(Setting::FtdiReportedVersion, "0x0001FFFF");
       }},
      {"no FTDI library", TipoDeError::UsbDriver, {}, [] { settings::Set(Setting::FtdiLibrary, "libno-such-ftdi.so.9"); }},
      {"a library without the entry point", TipoDeError::UsbDriver, {}, [] { settings::Set(Setting::FtdiLibrary, "libc.so.6"); }},
      {"a refused port setting", TipoDeError::UsbConnect, [](sim::HaldenConfig& c) { c.faults.refuseSetting = 3; }, nullptr},
      {"a bad identification read", TipoDeError::UsbConnect, [](sim::HaldenConfig& c) { c.faults.badChecksumAt = 1100; }, nullptr},
      {"an empty slot mask", TipoDeError::UsbConnect, {}, {}, kNoInputs},
      {"a programming write", TipoDeError::UsbConnect, [](sim::HaldenConfig& c) { c.faults.badChecksumAt = 1500; }, nullptr},
      {"a point on channel 2 of a 2-channel instrument", TipoDeError::Configs, {}, {}, ProbeTestOnChannel3()},
      {"a refused arm", TipoDeError::Start, [](sim::HaldenConfig& c) { c.faults.refuseArm = true; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh config for each case, so that one case's fault does not carry over to the next.
    sim::HaldenConfig config = HaldenInstrumentConfig();
    if (c.instrument) c.instrument(config);
    // Lives for one iteration: its destructor unplugs the instrument and restores the FTDI
    // settings before the next case.
    AttachedHalden attached(config, GetParam());
    if (c.settings) c.settings();
    ConfigureProbeTest(c.test.c_str());
    Callbacks seen;
    // True means only that the attempt has started; the failure itself arrives through the
    // callbacks.
    ASSERT_TRUE(KSNService::ConnectHdn());
    ASSERT_TRUE(seen.WaitFor([](const Reported& r) { return r.connectErrors > 0; }, 10000));
    ASSERT_TRUE(engine::m_InstRwpRdyEvt.Wait(10000));  // the control procedure has ended
    // Taken after the procedure has ended, so a second error or a late disconnect would show up in
    // the counts below.
    const Reported r = seen.Now();
    EXPECT_EQ(r.connectErrors, 1);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.connected);
    EXPECT_FALSE(r.disconnected);
    if (c.error == TipoDeError::Configs) {
      ASSERT_TRUE(r.errorEquipo);
      EXPECT_EQ(r.errorEquipo->Channels(), 2);
      // The config's serial 123400042 appears as 1234 and 00042.
      EXPECT_EQ(r.errorEquipo->Nombre(), "HDN#1234-00042");
    } else {
      EXPECT_FALSE(r.errorEquipo);
    }
    const sim::HaldenStats stats = attached.StatsAfterClose();
    EXPECT_EQ(stats.opens, c.opens ? 1u : 0u);
    EXPECT_EQ(stats.closes, c.opens ? 1u : 0u);
    EXPECT_FALSE(stats.open);
    EXPECT_EQ(stats.callsAfterClose, 0u);
    EXPECT_FALSE(attached.Instrument().Program().streaming);
  }
}

// The minimum itself passes.
TEST_P(HaldenConnectErrors, TheMinimumVersionPasses) {
  AttachedHalden attached(HaldenInstrumentConfig(), GetParam());
  settings::Set(Setting::FtdiMinVersion, "0x00020000");
  // Equal to the minimum, the other side of the boundary from the 0x0001FFFF case: the comparison
  // must be inclusive.
  settings::Set(Setting::FtdiReportedVersion, "0x00020000");
  ConfigureProbeTest();
  Callbacks seen;
  EXPECT_TRUE(ConnectHalden(seen));
}

INSTANTIATE_TEST_SUITE_P(Attached, HaldenConnectErrors, ::testing::Values(Attach::InProcess, Attach::Socket),
                         [](const auto& p) { return AttachName(p.param); });

// With the real libftdi backend and no FTDI device on this machine: UsbOpen.
TEST(HaldenLibftdi, NoDeviceIsUsbOpen) {
  std::string why;
  const auto devices = halden::FtListDevices(&why);
  // A listing that fails does not skip the test; UsbOpen is expected then too.
  if (devices && !devices->empty()) GTEST_SKIP() << "an FTDI device is attached";
  settings::Restore(Setting::FtdiBackend);
  ConfigureProbeTest();
  Callbacks seen;
  ASSERT_TRUE(KSNService::ConnectHdn());
  ASSERT_TRUE(seen.WaitFor([](const Reported& r) { return r.connectErrors > 0; }, 10000));
  EXPECT_EQ(seen.Now().error, TipoDeError::UsbOpen);
  // No AttachedHalden exists here to do this in its destructor.
  Idle();
}

}  // namespace
}  // namespace e2e

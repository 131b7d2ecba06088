// Every way a connection can fail before OnConnected, against simulated units that
// misbehave in one way each: the callback and its argument.
#include "../../platform/eventually.h"
#include "e2e_support.h"

namespace e2e {
namespace {

// Each row spoils a healthy unit in one way and names the outcome. Throughout the table Configs
// comes with an Equipo and NetConnect without one; the test checks the pointer as well as the
// code, so a new row has to state both.
struct Case {
  const char* name;
  int generation;
  void (*spoil)(sim::KsnUnitConfig&);
  TipoDeError error;
  bool withEquipo;
};

const Case kCases[] = {
    {"TooFewChannels", 2, [](sim::KsnUnitConfig& c) { c.channels = 1; }, TipoDeError::Configs, true},
    {"NoTriggerInputs", 1, [](sim::KsnUnitConfig& c) { c.triggers = 0; }, TipoDeError::Configs, true},
    {"SettingsMarkZero", 2, [](sim::KsnUnitConfig& c) { c.settingsFault = sim::KsnSettingsFault::MarkZero; },
     TipoDeError::NetConnect, false},
    {"SettingsMarkOnes", 2, [](sim::KsnUnitConfig& c) { c.settingsFault = sim::KsnSettingsFault::MarkOnes; },
     TipoDeError::NetConnect, false},
    {"SettingsWrongId", 2, [](sim::KsnUnitConfig& c) { c.settingsFault = sim::KsnSettingsFault::WrongId; },
     TipoDeError::NetConnect, false},
    {"SettingsWrongChecksum", 2,
     [](sim::KsnUnitConfig& c) { c.settingsFault = sim::KsnSettingsFault::WrongChecksum; }, TipoDeError::NetConnect,
     false},
    {"AnotherModel", 1, [](sim::KsnUnitConfig& c) { c.identText = "Marca:\tCORVEL\nModelo:\tQRA\n"; },
     TipoDeError::NetConnect, false},
    {"NoGeneration", 2, [](sim::KsnUnitConfig& c) { c.identText = "Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV3\n"; },
     TipoDeError::NetConnect, false},
    // 512 bytes without a NUL, the channel count cut off: read safely, then refused.
    {"IdentWithoutNulOrValues", 1,
     [](sim::KsnUnitConfig& c) {
       // The padding follows "Canales:" directly, so the label is there but letters stand where
       // the count belongs. Brand, model and V1 stay readable, and the row expects Configs with an
       // Equipo, unlike AnotherModel.
       std::string text = "Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV1\nTriggers:\t2\nCanales:";
       text.resize(512, 'x');
       c.identText = text;
     },
     TipoDeError::Configs, true},
    {"IdentCutShort", 2, [](sim::KsnUnitConfig& c) { c.faults.shortReplyAt = 10; }, TipoDeError::NetConnect, false},
    {"CalibrationCutShort", 1, [](sim::KsnUnitConfig& c) { c.faults.shortReplyAt = 100; }, TipoDeError::NetConnect,
     false},
    {"SettingsCutShort", 2, [](sim::KsnUnitConfig& c) { c.faults.shortReplyAt = 0x1000; }, TipoDeError::NetConnect,
     false},
};

class ConnectError : public ::testing::TestWithParam<Case> {
 protected:
  // Runs even when a fatal assertion has left the test body early, so the next case finds the
  // engine idle.
  void TearDown() override { Idle(); }
};

TEST_P(ConnectError, RaisesTheNamedError) {
  const Case& c = GetParam();
  auto config = UnitConfig(c.generation);
  // Must precede StartUnit, which takes the configuration by value: a later change would not reach
  // the unit.
  c.spoil(config);
  auto unit = StartUnit(config);
  ASSERT_TRUE(unit);
  PointSettingsAt(*unit);
  ConfigureProbeTest();
  // Registered before ConnectKsn, so that an error raised at once on an engine thread is not
  // missed.
  Callbacks seen;
  ASSERT_TRUE(KSNService::ConnectKsn(static_cast<int32_t>(HostOrder("127.0.0.2"))));
  // Either outcome ends the wait, so an unwanted connection fails on the next assertions instead
  // of after 5 s.
  ASSERT_TRUE(seen.WaitFor([](const Reported& r) { return r.error || r.connected; }, 5000));
  const Reported r = seen.Now();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, c.error);
  ASSERT_EQ(r.errorEquipo != nullptr, c.withEquipo);
  if (c.withEquipo) {
    EXPECT_EQ(r.errorEquipo->TipoDeEquipo(), Equipo::TipoDeEquipos::KSN);
  }
  EXPECT_FALSE(r.connected);
  EXPECT_FALSE(unit->Program().running);
  // The run ends by itself, with nothing more reported: the engine takes the next connect.
  EXPECT_TRUE(platform::Eventually([] { return KSNService::ConnectKsn(0x7F000063); }, 3000));
  EXPECT_TRUE(seen.WaitFor([](const Reported& now) { return now.connectErrors == 2; }, 3000));
  EXPECT_FALSE(seen.Now().disconnected);
}

// The row's name becomes the test's suffix, as in
// Units/ConnectError.RaisesTheNamedError/TooFewChannels, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Units, ConnectError, ::testing::ValuesIn(kCases), [](const auto& p) { return std::string(p.param.name); });

TEST(ConnectErrorNoUnit, NothingListeningIsNetConnect) {
  ASSERT_TRUE(settings::Set(settings::Setting::KsnControlPort, "9"));
  ConfigureProbeTest();
  Callbacks seen;
  ASSERT_TRUE(KSNService::ConnectKsn(static_cast<int32_t>(HostOrder("127.0.0.99"))));
  ASSERT_TRUE(seen.WaitFor([](const Reported& r) { return r.error.has_value(); }, 3000));
  EXPECT_EQ(seen.Now().error, TipoDeError::NetConnect);
  EXPECT_EQ(seen.Now().errorEquipo, nullptr);
  // Called while `seen` is still registered; a plain TEST has no TearDown here to do it.
  Idle();
}

// Nothing to stream: the programming fails.
TEST(ConnectErrorNoUnit, NothingConfiguredFailsProgramming) {
  // A healthy unit: the cause lies in the description alone, yet the error expected is NetConnect,
  // not Configs.
  auto unit = StartUnit(UnitConfig(2));
  ASSERT_TRUE(unit);
  PointSettingsAt(*unit);
  ConfigureProbeTest(R"({ "Fs": 24000, "TiempoDeActualizacion": 500, "Puntos": [], "Triggers": [],
                          "FormasDeOnda": [], "Variables": [] })");
  Callbacks seen;
  ASSERT_TRUE(KSNService::ConnectKsn(static_cast<int32_t>(HostOrder("127.0.0.2"))));
  ASSERT_TRUE(seen.WaitFor([](const Reported& r) { return r.error.has_value(); }, 3000));
  EXPECT_EQ(seen.Now().error, TipoDeError::NetConnect);
  Idle();
}

}  // namespace
}  // namespace e2e

// Every way a connection to an analyser can fail before OnConnected: one OnConnectError
// each, with its error and, for a test that does not fit, the analyser's description.
#include <sys/resource.h>

#include <filesystem>

#include "../../platform/eventually.h"
#include "qra_e2e_support.h"

namespace e2e {
namespace {

struct Case {
  const char* name;
  void (*spoil)(sim::QraAnalyzerConfig&);
  const char* test;  // "probe" at 24000, or "probe12k"
  TipoDeError error;
  bool withEquipo;
};

const Case kCases[] = {
    {"AnotherModel", [](sim::QraAnalyzerConfig& c) { c.identText = "Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV2\n"; },
     "probe", TipoDeError::NetConnect, false},
    {"ProbeReadFails", [](sim::QraAnalyzerConfig& c) { c.faults.dropLinkOnRead = 16; }, "probe",
     TipoDeError::NetConnect, false},
    {"SettingsReadFails", [](sim::QraAnalyzerConfig& c) { c.faults.dropLinkOnRead = 0x1000; }, "probe",
     TipoDeError::NetConnect, false},
    {"RateReadFails", [](sim::QraAnalyzerConfig& c) { c.faults.dropLinkOnRead = 0x7400; }, "probe",
     TipoDeError::NetConnect, false},
    {"AnotherRate", [](sim::QraAnalyzerConfig&) {}, "probe12k", TipoDeError::Configs, true},
    {"AboveTheMaximum", [](sim::QraAnalyzerConfig& c) { c.maxFs = 12000; }, "probe", TipoDeError::Configs, true},
    {"TooFewChannels", [](sim::QraAnalyzerConfig& c) { c.model = "QRA100"; }, "probe", TipoDeError::Configs, true},
    {"RefusedStart", [](sim::QraAnalyzerConfig& c) { c.faults.refuseStart = true; }, "probe", TipoDeError::Start,
     false},
};

class QraConnectError : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { Idle(); }
};

// Exactly one OnConnectError and nothing more; the engine takes the next connect. The
// description that came with the error in `eqp`.
void ExpectOneError(Callbacks& seen, TipoDeError error, bool withEquipo, std::shared_ptr<Equipo>* eqp = nullptr) {
  ASSERT_TRUE(seen.WaitFor([](const Reported& r) { return r.error || r.connected; }, 5000));
  const Reported r = seen.Now();
  if (eqp) *eqp = r.errorEquipo;
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, error);
  ASSERT_EQ(r.errorEquipo != nullptr, withEquipo);
  if (withEquipo) {
    EXPECT_EQ(r.errorEquipo->TipoDeEquipo(), Equipo::TipoDeEquipos::Quorra);
  }
  EXPECT_FALSE(r.connected);
  EXPECT_TRUE(platform::Eventually([] { return KSNService::ConnectQra(0x7F000063); }, 3000));
  EXPECT_TRUE(seen.WaitFor([](const Reported& now) { return now.connectErrors == 2; }, 3000));
  EXPECT_EQ(seen.Now().connectErrors, 2);
  EXPECT_FALSE(seen.Now().disconnected);
}

TEST_P(QraConnectError, RaisesTheNamedError) {
  const Case& c = GetParam();
  auto config = QraConfig();
  c.spoil(config);
  auto analyser = StartAnalyser(config);
  ASSERT_TRUE(analyser);
  PointSettingsAt(*analyser);
  ConfigureProbeTest(std::string(c.test) == "probe" ? kProbeTest : ProbeTestAt(12000).c_str());
  Callbacks seen;
  ASSERT_TRUE(KSNService::ConnectQra(static_cast<int32_t>(HostOrder("127.0.0.2"))));
  std::shared_ptr<Equipo> eqp;
  ExpectOneError(seen, c.error, c.withEquipo, &eqp);
  if (c.withEquipo && eqp) {
    EXPECT_EQ(eqp->Nombre(), config.name);
    EXPECT_EQ(eqp->Channels(), analyser->Channels());
    EXPECT_EQ(eqp->Fs(), config.fs);
    EXPECT_EQ(eqp->MaxFs(), config.maxFs);
  }
  EXPECT_FALSE(analyser->Stats().running);
}

INSTANTIATE_TEST_SUITE_P(Analysers, QraConnectError, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(QraConnectErrorNoAnalyser, NothingListeningIsNetConnect) {
  ASSERT_TRUE(settings::Set(settings::Setting::QraControlPort, "9"));
  ConfigureProbeTest();
  Callbacks seen;
  ASSERT_TRUE(KSNService::ConnectQra(static_cast<int32_t>(HostOrder("127.0.0.99"))));
  ExpectOneError(seen, TipoDeError::NetConnect, false);
  Idle();
}

// No descriptor left for the register link's socket, then none for the stream's.
TEST(QraConnectErrorNoAnalyser, NoSocketIsNetOpen) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtime opens descriptors of its own while it checks: under the
  // limit it reports errors of its own making.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  ConfigureProbeTest();  // the engine and its threads are up before the limit drops
  Callbacks seen;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  for (int spare = 0; spare < 2; ++spare) {
    // The lowest free descriptor, plus `spare` more that socket() may take.
    int lowest = 0;
    while (std::filesystem::exists("/proc/self/fd/" + std::to_string(lowest))) ++lowest;
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest + spare);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool started = KSNService::ConnectQra(static_cast<int32_t>(HostOrder("127.0.0.99")));
    const bool reported = seen.WaitFor([&](const Reported& r) { return r.connectErrors == spare + 1; }, 5000);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(reported) << spare;
    EXPECT_EQ(seen.Now().error, TipoDeError::NetOpen) << spare;
    EXPECT_FALSE(seen.Now().connected);
    Idle();
  }
}

}  // namespace
}  // namespace e2e

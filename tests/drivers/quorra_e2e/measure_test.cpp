// A live measurement of each model against its simulated analyser: connection, the
// analyser's description, what it was told, the variables against the machine's
// truth, and a clean stop.
#include <cmath>

#include "../../platform/eventually.h"
#include "engine/engine.h"
#include "qra_e2e_support.h"

namespace e2e {
namespace {

// The rate goes to both the simulated analyser and the test description, because the driver
// refuses a test whose rate is not the analyser's own.
struct Model {
  const char* name;
  int channels;
  float fs;
};

class QraMeasure : public ::testing::TestWithParam<Model> {
 protected:
  void SetUp() override {
    const Model& m = GetParam();
    analyser_ = StartAnalyser(QraConfig(m.name, "127.0.0.2", m.fs));
    ASSERT_TRUE(analyser_);
    PointSettingsAt(*analyser_);
    // The two-channel probe test does not fit a one-channel analyser and would end in a Configs
    // error, hence the reduced test.
    ConfigureProbeTest(m.channels == 1 ? OneChannelTest(m.fs).c_str() : ProbeTestAt(m.fs).c_str());
  }
  // The fixture's members outlive TearDown, so the analyser still exists while the engine goes
  // idle.
  void TearDown() override { Idle(); }
  std::unique_ptr<sim::QraAnalyzer> analyser_;
};

// Relative error: 102 against 100 gives 0.02. `want` must not be 0; phase and DC voltages are
// compared by absolute difference instead.
double Off(double got, double want) { return std::abs(got - want) / std::abs(want); }

TEST_P(QraMeasure, VariablesAgreeWithTheMachine) {
  const Model& m = GetParam();
  Callbacks seen;
  const auto connected = ConnectQra(seen);
  ASSERT_TRUE(connected);
  const Equipo& eqp = *connected;
  EXPECT_EQ(eqp.Nombre(), std::string("Quorra ") + m.name);
  EXPECT_EQ(eqp.TipoDeEquipo(), Equipo::TipoDeEquipos::Quorra);
  EXPECT_EQ(eqp.Channels(), m.channels);
  EXPECT_EQ(eqp.Triggers(), 1);
  EXPECT_EQ(eqp.TipoDeTrigger(), Equipo::TipoDeTriggers::Analogico);
  EXPECT_EQ(eqp.Fs(), m.fs);
  EXPECT_EQ(eqp.MaxFs(), 24000.0f);
  EXPECT_TRUE(eqp.AllChnAtMaxFs());

  ASSERT_TRUE(ProcessedSeconds(seen, 6));
  // The noise counts in the RMS truth but not in the peak-to-peak one.
  const double rms = sim::MachineModel::Rms({k1X, k2X}, kNoise);
  const double pp = sim::MachineModel::PeakToPeak({k1X, k2X});
  EXPECT_LT(Off(KSNService::GetVariableValor(kRms), rms), 0.02) << KSNService::GetVariableValor(kRms) << " vs " << rms;
  EXPECT_LT(Off(KSNService::GetVariableValor(kPeakToPeak), pp), 0.02) << KSNService::GetVariableValor(kPeakToPeak);
  EXPECT_LT(Off(KSNService::GetVariableValor(kSpeed), kRpm), 0.001) << KSNService::GetVariableValor(kSpeed);
  EXPECT_LT(Off(KSNService::GetVariableValor(kTracked1X), 2 * k1X.amplitude), 0.02)
      << KSNService::GetVariableValor(kTracked1X);
  EXPECT_LT(std::abs(KSNService::GetVariableFase(kTracked1X) - k1X.phaseDeg), 2.0)
      << KSNService::GetVariableFase(kTracked1X);
  EXPECT_NEAR(KSNService::GetPuntoVdc(0), -9.0, 0.01);
  if (m.channels > 1) {
    EXPECT_NEAR(KSNService::GetPuntoVdc(1), 12.0, 0.01);
  }
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 0);
  EXPECT_EQ(KSNService::Retransmisiones(), 0);
  EXPECT_GE(KSNService::TiempoDeComunicacion(), 6);

  // The mask (channels and bit 23 for the trigger input), then the port, then the
  // start: no IEPE mask and no rate are written.
  EXPECT_EQ(analyser_->SlotMask(), m.channels == 1 ? 0x800001u : 0x800003u);
  EXPECT_NE(analyser_->HostPort(), 0);
  // Compared before Disconnect, which writes 0x7200 once more.
  EXPECT_EQ(analyser_->Writes(), (std::vector<uint32_t>{0x7100, 0x7000, 0x7200}));
  EXPECT_TRUE(analyser_->Stats().running);
  // Six seconds at that interval make about 12 polls, so more than 5 leaves room for a slow
  // machine.
  EXPECT_GT(analyser_->Stats().keepAlives, 5u);  // every 500 ms

  KSNService::Disconnect(1000);
  // Nothing waits here: the events must be set and the disconnection reported by the time
  // Disconnect returns.
  EXPECT_TRUE(engine::m_ProcessRdyEvt.IsSet() && engine::m_InstRwpRdyEvt.IsSet() && engine::m_InstFdoRdyEvt.IsSet());
  EXPECT_EQ(Disconnected(seen, 0), TipoDeFalla::Ninguna);
  EXPECT_EQ(analyser_->Writes().back(), 0x7200u);  // the stop
  // Start and stop write the same register, so it is the running flag that shows the stop took
  // effect.
  EXPECT_TRUE(platform::Eventually([&] { return !analyser_->Stats().running; }, 3000));
}

// The rates are 24000 divided by 2, 1, 1 and 4. The model name becomes part of the test name, so
// it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Models, QraMeasure,
                         ::testing::Values(Model{"QRA100", 1, 12000}, Model{"QRA200", 2, 24000},
                                           Model{"QRA400", 4, 24000}, Model{"QRA800", 8, 6000}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e

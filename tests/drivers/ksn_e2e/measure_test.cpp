// A live measurement of each generation against its simulated unit: connection, the
// unit's description, the variables against the machine's truth, and a clean stop.
#include <cmath>

#include "e2e_support.h"
#include "engine/engine.h"

namespace e2e {
namespace {

class Measure : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    unit_ = StartUnit(UnitConfig(GetParam()));
    ASSERT_TRUE(unit_);
    PointSettingsAt(*unit_);
    ConfigureProbeTest();
  }
  void TearDown() override { Idle(); }
  std::unique_ptr<sim::KsnUnit> unit_;
};

// Relative difference.
double Off(double got, double want) { return std::abs(got - want) / std::abs(want); }

TEST_P(Measure, VariablesAgreeWithTheMachine) {
  Callbacks seen;
  const auto connected = Connect(seen);
  ASSERT_TRUE(connected);
  const Equipo& eqp = *connected;
  EXPECT_EQ(eqp.Nombre(), GetParam() == 1 ? "KSN#0042" : "KSN#5414-00123");
  EXPECT_EQ(eqp.TipoDeEquipo(), Equipo::TipoDeEquipos::KSN);
  EXPECT_EQ(eqp.Channels(), GetParam() == 1 ? 16 : 8);
  EXPECT_EQ(eqp.Triggers(), 2);
  EXPECT_EQ(eqp.TipoDeTrigger(), GetParam() == 1 ? Equipo::TipoDeTriggers::Digital : Equipo::TipoDeTriggers::Analogico);

  // Two seconds of settling, then a full averaging window and a little more.
  ASSERT_TRUE(ProcessedSeconds(seen, 6));
  const double rms = sim::MachineModel::Rms({k1X, k2X}, kNoise);
  const double pp = sim::MachineModel::PeakToPeak({k1X, k2X});
  EXPECT_LT(Off(KSNService::GetVariableValor(kRms), rms), 0.02) << KSNService::GetVariableValor(kRms) << " vs " << rms;
  EXPECT_LT(Off(KSNService::GetVariableValor(kPeakToPeak), pp), 0.02)
      << KSNService::GetVariableValor(kPeakToPeak) << " vs " << pp;
  EXPECT_LT(Off(KSNService::GetVariableValor(kSpeed), kRpm), 0.001) << KSNService::GetVariableValor(kSpeed);
  EXPECT_LT(Off(KSNService::GetVariableValor(kTracked1X), 2 * k1X.amplitude), 0.02)
      << KSNService::GetVariableValor(kTracked1X);
  EXPECT_LT(std::abs(KSNService::GetVariableFase(kTracked1X) - k1X.phaseDeg), 2.0) << KSNService::GetVariableFase(kTracked1X);
  EXPECT_LT(Off(KSNService::GetVariableRpm(kTracked1X), kRpm), 0.001);
  // The DC levels: the probe's bias, the accelerometer's.
  EXPECT_NEAR(KSNService::GetPuntoVdc(0), -9.0, 0.01);
  EXPECT_NEAR(KSNService::GetPuntoVdc(1), 12.0, 0.01);
  EXPECT_EQ(KSNService::GetPuntoEstado(0), KSNService::PuntoStatus::Bien);
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 0);
  EXPECT_GE(KSNService::TiempoDeComunicacion(), 6);
  EXPECT_GT(seen.Now().variableReady, 0);

  // What the unit was told.
  const sim::KsnUnitProgram program = unit_->Program();
  EXPECT_TRUE(program.running);
  EXPECT_EQ(program.fs, 24000.0);
  EXPECT_EQ(program.slotMask, 0x10003u);  // channels 0 and 1, trigger input 0
  EXPECT_EQ(program.iepeMask, 0x2u);
  EXPECT_NE(program.hostPort, 0);
  EXPECT_EQ(program.slots, GetParam() == 1 ? 3 : 0);  // the second generation has no such register

  // The stop wakes the stream thread's blocking receive at once: all three threads are
  // idle within a wait shorter than the stream's 2 s receive time-out.
  KSNService::Disconnect(1000);
  EXPECT_TRUE(engine::m_ProcessRdyEvt.IsSet() && engine::m_InstRwpRdyEvt.IsSet() && engine::m_InstFdoRdyEvt.IsSet());
  EXPECT_EQ(Disconnected(seen, 0), TipoDeFalla::Ninguna);
  EXPECT_EQ(engine::m_TdF.load(), 0);
  EXPECT_FALSE(unit_->Program().running);  // stopped by the host
}

INSTANTIATE_TEST_SUITE_P(Generations, Measure, ::testing::Values(1, 2),
                         [](const auto& p) { return "V" + std::to_string(p.param); });

}  // namespace
}  // namespace e2e

// A live measurement of the simulated Halden instrument, in process and over the
// socket: the description, the variables against the machine's truth, a clean stop
// during a read, and no device call after the close.
#include <cmath>

#include "engine/engine.h"
#include "halden_e2e_support.h"

namespace e2e {
namespace {

class HaldenMeasure : public ::testing::TestWithParam<Attach> {};

double Off(double got, double want) { return std::abs(got - want) / std::abs(want); }

TEST_P(HaldenMeasure, VariablesAgreeWithTheMachine) {
  AttachedHalden attached(HaldenInstrumentConfig(), GetParam());
  ConfigureProbeTest();
  Callbacks seen;
  const auto connected = ConnectHalden(seen);
  ASSERT_TRUE(connected);
  const Equipo& eqp = *connected;
  EXPECT_EQ(eqp.TipoDeEquipo(), Equipo::TipoDeEquipos::Halden);
  EXPECT_EQ(eqp.Nombre(), "HDN#1234-00042");
  EXPECT_EQ(eqp.Channels(), 2);
  EXPECT_EQ(eqp.Triggers(), 1);
  EXPECT_EQ(eqp.TipoDeTrigger(), Equipo::TipoDeTriggers::Analogico);
  EXPECT_EQ(eqp.Fs(), 0.0f);
  EXPECT_EQ(eqp.MaxFs(), 24000.0f);
  EXPECT_TRUE(eqp.AllChnAtMaxFs());

  ASSERT_TRUE(ProcessedSeconds(seen, 6));
  const double rms = sim::MachineModel::Rms({k1X, k2X}, kNoise);
  const double pp = sim::MachineModel::PeakToPeak({k1X, k2X});
  EXPECT_LT(Off(KSNService::GetVariableValor(kRms), rms), 0.02) << KSNService::GetVariableValor(kRms) << " vs " << rms;
  EXPECT_LT(Off(KSNService::GetVariableValor(kPeakToPeak), pp), 0.02) << KSNService::GetVariableValor(kPeakToPeak);
  EXPECT_LT(Off(KSNService::GetVariableValor(kSpeed), kRpm), 0.001) << KSNService::GetVariableValor(kSpeed);
  EXPECT_LT(Off(KSNService::GetVariableValor(kTracked1X), 2 * k1X.amplitude), 0.02);
  EXPECT_LT(std::abs(KSNService::GetVariableFase(kTracked1X) - k1X.phaseDeg), 2.0) << KSNService::GetVariableFase(kTracked1X);
  EXPECT_NEAR(KSNService::GetPuntoVdc(0), -9.0, 0.01);
  EXPECT_NEAR(KSNService::GetPuntoVdc(1), 12.0, 0.01);
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 0);
  EXPECT_GE(KSNService::TiempoDeComunicacion(), 6);

  const sim::HaldenProgram program = attached.Instrument().Program();
  EXPECT_TRUE(program.streaming);
  EXPECT_EQ(program.slotMask, 0b111u);
  EXPECT_EQ(program.divider, 1u);
  EXPECT_EQ(program.iepe, 0b10);
  EXPECT_EQ(program.baud, 3000000u);
  EXPECT_EQ(program.latencyMs, 2u);
  EXPECT_GT(attached.Instrument().Stats().keepAlives, 0u);

  // The stop comes while the decoder waits for or reads data.
  KSNService::Disconnect(2000);
  EXPECT_TRUE(engine::m_ProcessRdyEvt.IsSet() && engine::m_InstRwpRdyEvt.IsSet() && engine::m_InstFdoRdyEvt.IsSet());
  EXPECT_EQ(Disconnected(seen, 0), TipoDeFalla::Ninguna);
  const sim::HaldenStats stats = attached.StatsAfterClose();
  EXPECT_FALSE(stats.open);
  EXPECT_EQ(stats.stops, 1u);  // the stop byte went before the close
  EXPECT_EQ(stats.closes, 1u);
  EXPECT_EQ(stats.callsAfterClose, 0u);
}

INSTANTIATE_TEST_SUITE_P(Attached, HaldenMeasure, ::testing::Values(Attach::InProcess, Attach::Socket),
                         [](const auto& p) { return AttachName(p.param); });

}  // namespace
}  // namespace e2e

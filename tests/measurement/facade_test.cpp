// The facade's configuration, values and captures over the live model: refusals that
// leave the configuration in place, the index conventions, and a known rotor signal
// through the configured example read back through the getters.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "banco.h"
#include "engine/engine.h"
#include "entities/ensayo_json.h"
#include "service/ksn_service.h"

namespace {

using namespace banco;
using Corvel::Brantel::Analyzer::Service::KSNService;
using processing::ErrorDeConfiguracion;

// A run that holds until it is told to end: the engine is then not idle.
constexpr int kInstrumentoRetenido = engine::kFirstTestInstrument + 5;

void RequestRetenido() {
  engine::m_InstFdoRdyEvt.ResetEvent();
  engine::m_InstFdoSrtEvt.Set();
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

void StreamRetenido() {
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

// The processing thread holds too: without a loop it would end the run at once.
void ProcesamientoRetenido() {
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

// Three waveforms on one point with a tachometer, one RMS and one tracked order.
std::shared_ptr<E::Ensayo> TresFormasDeOnda() {
  auto esy = NuevoEnsayo(24000, 1000, 500);
  auto t = NuevoTrigger();
  auto p = NuevoPunto(1);
  p->Trigger(t);
  auto f0 = NuevaFdo(p, 24000), f1 = NuevaFdo(p, 3000), f2 = NuevaFdo(p, 6000);
  auto rms = NuevaVariable(E::TipoDeVariable::Rms);
  rms->Fdo(f1);
  esy->Puntos({p});
  esy->Triggers({t});
  esy->FormasDeOnda({f0, f1, f2});
  esy->Variables({rms, NuevoSeguimiento(f0, 1)});
  return esy;
}

class Fachada : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine::RegisterInstrumentMotors(kInstrumentoRetenido, RequestRetenido, StreamRetenido);
    engine::RegisterProcessingMotor(ProcesamientoRetenido);
  }
  void SetUp() override { ASSERT_NO_THROW(KSNService::Config(TresFormasDeOnda())); }
};

TEST_F(Fachada, ADescriptionWithThreeFaultsNamesThemAllAndChangesNothing) {
  const processing::PPunto* puntos = processing::m_Pnt.data();
  auto esy = E::LoadEnsayo(RotorKit());
  esy->Variables()[9]->Ciclos(0);                                  // tracked order of nothing
  esy->FormasDeOnda()[3]->Punto(NuevoPunto(7));                    // foreign point
  esy->Puntos()[1]->AnguloDelSensor(esy->Puntos()[0]->AnguloDelSensor() + 180);  // opposite probes
  try {
    KSNService::Config(esy);
    FAIL() << "an inconsistent description was configured";
  } catch (const ErrorDeConfiguracion& e) {
    ASSERT_EQ(e.Faltas().size(), 3u) << e.what();
    const std::string texto = e.what();
    EXPECT_NE(texto.find("Variables[9].Ciclos"), std::string::npos) << texto;
    EXPECT_NE(texto.find("FormasDeOnda[3].Punto"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Puntos[1].AnguloDelSensor"), std::string::npos) << texto;
  }
  KSNService::Config(nullptr);  // no description: no change either
  EXPECT_EQ(processing::m_Pnt.data(), puntos);
  EXPECT_EQ(processing::m_CantPuntos, 1);
  EXPECT_EQ(processing::m_CantFdos, 3);
  EXPECT_EQ(processing::m_CantTrks, 1);
  EXPECT_EQ(processing::m_Tact, 500);
}

TEST_F(Fachada, ConfigIsRefusedWhileARunIsActive) {
  ASSERT_TRUE(engine::KSNConnect(kInstrumentoRetenido, 0x7F000001));
  EXPECT_THROW(KSNService::Config(E::LoadEnsayo(RotorKit())), ErrorDeConfiguracion);
  engine::KSNDisconnect(5000);
  EXPECT_EQ(processing::m_CantFdos, 3);  // still the test of SetUp
  EXPECT_NO_THROW(KSNService::Config(E::LoadEnsayo(RotorKit())));
  EXPECT_EQ(processing::m_CantFdos, 6);
  EXPECT_TRUE(engine::m_GrabarKsnFile.load());  // GrabarSensores of the example
}

TEST_F(Fachada, IndexesOutsideTheConfigurationGiveNeutralValues) {
  using PS = KSNService::PuntoStatus;
  EXPECT_EQ(KSNService::GetPuntoEstado(1), PS::NoMedido);
  EXPECT_EQ(KSNService::GetPuntoEstado(-1), PS::NoMedido);
  EXPECT_EQ(KSNService::GetPuntoVdc(5), 0.0f);
  EXPECT_EQ(KSNService::GetTriggerRpm(1), 0.0f);
  EXPECT_EQ(KSNService::GetVariableValor(2), 0.0f);
  EXPECT_EQ(KSNService::GetVariableFase(-3), 0.0f);
  EXPECT_EQ(KSNService::GetVariableRpm(99), 0.0f);
  EXPECT_EQ(KSNService::PFdoEstado(3), KSNService::PFdoStatus::Inactivo);
  EXPECT_EQ(KSNService::PFdoEstado(-1), KSNService::PFdoStatus::Inactivo);
  EXPECT_TRUE(KSNService::PFdoGetMuestrasFdo1(3).empty());
  EXPECT_TRUE(KSNService::PFdoGetMuestrasTrg(-1).empty());
  EXPECT_EQ(KSNService::PFdoGetXmin(7), 0.0f);
  KSNService::PFdoIniciar(3, KSNService::TipoDeDisparo::Ninguno, 10, 0, 0, 0, 0, 0,
                          KSNService::TipoDeFlanco::Ascendente);  // nothing to start
  // A new configuration leaves every value at 0 until the first update interval.
  EXPECT_EQ(KSNService::GetVariableValor(0), 0.0f);
  EXPECT_EQ(KSNService::GetPuntoEstado(0), PS::NoMedido);
}

TEST_F(Fachada, PFdoConfigBindsOnlyIndexesInsideTheConfiguration) {
  KSNService::PFdoConfig(0, 5, -1, 0);
  const processing::PPedidoFdo& pedido = processing::m_PFdo[0];
  EXPECT_EQ(pedido.Fdo1, nullptr);
  EXPECT_EQ(pedido.Fdo2, nullptr);
  EXPECT_EQ(pedido.Trg, &processing::m_Trg[0]);
  KSNService::PFdoConfig(1, 1, 2, 4);
  EXPECT_EQ(processing::m_PFdo[1].Fdo1, &processing::m_Fdo[1]);
  EXPECT_EQ(processing::m_PFdo[1].Fdo2, &processing::m_Fdo[2]);
  EXPECT_EQ(processing::m_PFdo[1].Trg, nullptr);
  EXPECT_EQ(processing::m_PFdo[1].TicksPorMuestra, 8);  // waveform 1 at 3000 samples/s

  // A level capture on a waveform index outside the configuration has no source.
  KSNService::PFdoIniciar(1, KSNService::TipoDeDisparo::Nivel, 100, 10, 0, 3, 0.5f, 0.2f,
                          KSNService::TipoDeFlanco::Ambos);
  EXPECT_EQ(KSNService::PFdoEstado(1), KSNService::PFdoStatus::Inactivo);
  KSNService::PFdoIniciar(1, KSNService::TipoDeDisparo::Nivel, 100, 10, 0, 2, 0.5f, 0.2f,
                          KSNService::TipoDeFlanco::Ambos);
  EXPECT_EQ(KSNService::PFdoEstado(1), KSNService::PFdoStatus::Cargando);
  EXPECT_EQ(processing::m_PFdo[1].FdoTrg, &processing::m_Fdo[2]);
  KSNService::PFdoDetener(1);
  EXPECT_EQ(KSNService::PFdoEstado(1), KSNService::PFdoStatus::Inactivo);
}

TEST_F(Fachada, PointDcLevelInVolts) {
  Trama trama(processing::m_Modelo);
  for (int k = 0; k < 24000; ++k) trama.Procesar({0}, {12000});
  EXPECT_FLOAT_EQ(KSNService::GetPuntoVdc(0), 12.0f);
  EXPECT_EQ(KSNService::GetPuntoEstado(0), KSNService::PuntoStatus::Bien);
}

// A rotor at 3000 rpm seen by the example's sensors: a circular 1X orbit of 50 µm
// radius lagging the tachometer by 30°, a 2X of 10 µm, 20 µm of runout offset, and on
// the accelerometers 0.5 g of 1X on a 12 V bias.
struct Rotor {
  static constexpr double kPsi = 30;  // [degrees]
  Eje eje{480};

  // Displacement seen by a probe at `angulo` [degrees] [µm].
  double Sonda(int64_t k, double angulo) const {
    const double th = eje.Angulo(k);
    return 20 + 50 * std::cos(th - (kPsi + angulo) * kPi / 180) + 10 * std::cos(2 * th - (kPsi + angulo) * kPi / 180);
  }
  // The example's raw samples [mV]: probes of 7.87 mV/µm around a −10 V gap,
  // accelerometers of 100 mV/g on a 12 V bias.
  std::vector<double> Muestras(int64_t k) const {
    const double g = 0.5 * std::cos(eje.Angulo(k));
    return {-10000 + 7.87 * Sonda(k, 45), -10000 + 7.87 * Sonda(k, 135), 12000 + 100 * g, 12000 + 100 * g};
  }
};

TEST(RotorKit, AKnownRotorSignalReadsBackThroughTheGetters) {
  ASSERT_NO_THROW(KSNService::Config(E::LoadEnsayo(RotorKit())));
  Trama trama(processing::m_Modelo);
  const Rotor rotor;
  for (int64_t k = 0; k < 5 * 24000; ++k) {
    trama.Procesar({static_cast<double>(rotor.eje.Palabra(k))}, rotor.Muestras(k));
    if (k % 24000 == 23999) processing::CalcularVariables(processing::m_Modelo);  // 1000 ms
  }
  for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(KSNService::GetPuntoEstado(p), KSNService::PuntoStatus::Bien);
  EXPECT_NEAR(KSNService::GetPuntoVdc(0), -10.0 + 7.87 * 0.020, 0.001);
  EXPECT_NEAR(KSNService::GetPuntoVdc(3), 12.0, 0.001);
  EXPECT_NEAR(KSNService::GetTriggerRpm(0), 3000, 0.5);

  const double velocidad = 9810 * 0.5 / (2 * kPi * 50);  // 1X velocity amplitude [mm/s]
  EXPECT_NEAR(KSNService::GetVariableValor(0), velocidad / std::sqrt(2.0), 0.02 * velocidad);  // RMS
  EXPECT_GT(KSNService::GetVariableValor(4), 100.0f);  // peak-to-peak of 1X and 2X together
  EXPECT_LT(KSNService::GetVariableValor(4), 120.0f);
  EXPECT_NEAR(KSNService::GetVariableValor(7), 20.0, 0.1);  // mean displacement of the probe
  EXPECT_NEAR(KSNService::GetVariableValor(8), 3000, 0.5);  // speed variable

  struct Orden {
    int32_t var;
    double amplitud;  // peak-to-peak [µm]
    double fase;      // lag of the probe's view + the point's angle [degrees]
    float rpm;
  };
  // Point 0 looks along 45° (angle 45); point 1 is the virtual probe along 90° (angle 90).
  for (const Orden& o : {Orden{9, 100, 30 + 45 + 45, 3000}, Orden{10, 100, 30 + 90 + 90, 3000},
                         Orden{11, 20, 30 + 45 + 45, 6000}, Orden{12, 20, 30 + 90 + 90, 6000}}) {
    SCOPED_TRACE("Variables[" + std::to_string(o.var) + "]");
    EXPECT_NEAR(KSNService::GetVariableValor(o.var), o.amplitud, 0.02 * o.amplitud);
    const double diferencia = std::remainder(KSNService::GetVariableFase(o.var) - o.fase, 360.0);
    EXPECT_NEAR(diferencia, 0.0, 2.0);
    EXPECT_FLOAT_EQ(KSNService::GetVariableRpm(o.var), o.rpm);
  }
}

TEST(RotorKit, CapturePollingFromAnotherThreadWhileFramesAreProcessed) {
  ASSERT_NO_THROW(KSNService::Config(E::LoadEnsayo(RotorKit())));
  KSNService::PFdoConfig(0, 0, 1, 0);
  KSNService::PFdoIniciar(0, KSNService::TipoDeDisparo::Externo, 2000, 100, 0, -1, 0, 0,
                          KSNService::TipoDeFlanco::Ascendente);
  std::atomic<bool> fin{false};
  std::atomic<int> listos{0};
  std::thread sondeo([&] {
    while (!fin.load()) {
      if (KSNService::PFdoEstado(0) == KSNService::PFdoStatus::Listo) ++listos;
      (void)KSNService::GetVariableValor(0);
      (void)KSNService::GetTriggerRpm(0);
      std::this_thread::yield();
    }
  });
  Trama trama(processing::m_Modelo);
  const Rotor rotor;
  for (int64_t k = 0; k < 2 * 24000; ++k) {
    trama.Procesar({static_cast<double>(rotor.eje.Palabra(k))}, rotor.Muestras(k));
    processing::ProcesarPedidos();
    if (k % 12000 == 11999) processing::CalcularVariables(processing::m_Modelo);
  }
  fin = true;
  sondeo.join();
  ASSERT_EQ(KSNService::PFdoEstado(0), KSNService::PFdoStatus::Listo);
  EXPECT_GT(listos.load(), 0);
  EXPECT_EQ(KSNService::PFdoGetMuestrasFdo1(0).size(), 2003u);
  EXPECT_EQ(KSNService::PFdoGetMuestrasFdo2(0).size(), 2003u);
  // Fired on the first edge out of the alignment delay, so the edges run from the
  // triggering sample (position 101) every revolution of 60 samples to the end.
  const std::vector<float> flancos = KSNService::PFdoGetMuestrasTrg(0);
  ASSERT_EQ(flancos.size(), 32u);
  EXPECT_NEAR(flancos[0], 101 * 8 / 24000.0, 8 / 24000.0);
  for (size_t i = 1; i < flancos.size(); ++i) EXPECT_NEAR(flancos[i] - flancos[i - 1], 0.02, 1e-6);
}

}  // namespace

// Offline results against the simulated machine's truth: recordings written from the
// machine model (a run-up and a noisy constant speed), processed offline, and their
// vectors, speed profile, Bode data and synchronous averages compared with what the
// model put in.
#include <cmath>
#include <numbers>

#include "fixtures.h"
#include "sim/machine/machine_model.h"

namespace offline_test {
namespace {

using processing::tagVector;

constexpr double kFs = 24000;
constexpr double kLatencia = 3825 / kFs;  // [s] of every edge and waveform sample
constexpr int32_t kCiclos = 4;
const sim::OrderComponent k1X{1, 40, 30};   // [µm], [degrees]
const sim::OrderComponent k2X{2, 10, 120};

// A raw file of `segundos` from the model: its trigger input 0 as edge words, its
// channel 0 in mV.
void GrabarDesdeModelo(const sim::MachineModel& m, double segundos, const std::filesystem::path& archivo) {
  Grabacion g(Inicio(), static_cast<float>(kFs), {0x0001}, {1});
  const auto frames = static_cast<uint64_t>(segundos * kFs);
  g.Frames.reserve(frames * 6);
  for (uint64_t i = 0; i < frames; ++i) {
    g.Agregar(m.EdgeWord(0, i, kFs));
    g.Agregar(static_cast<float>(m.ChannelMv(0, i, kFs)));
  }
  g.Guardar(archivo);
}

sim::MachineModel Maquina(sim::SpeedProfile velocidad, double ruido) {
  std::vector<sim::TachModel> tacos(1);
  tacos[0].present = true;
  return sim::MachineModel(velocidad, {sim::ChannelModel{7.87, -10000, {k1X, k2X}, ruido}}, tacos, 5);
}

// A proximity probe at 0° on channel 1 with the keyphasor at 0°, its displacement at
// 3000 samples/s, and the tracked 1X shown peak-to-peak.
std::shared_ptr<E::Ensayo> Descripcion() {
  auto esy = Ensayo(static_cast<float>(kFs), 100, 2);
  auto trg = TriggerDigital(1);
  auto pnt = Punto(1, trg);
  pnt->Sensor(E::TipoDeSensor::Proximetro);
  pnt->Sensibilidad(7.87f);
  pnt->Gap(-10);
  auto fdo = Forma(pnt, 3000, 2, 800);
  fdo->Magnitud(E::TipoDeMagnitud::Desplazamiento);
  auto orden = Variable(E::TipoDeVariable::Orden);
  orden->Fdo(fdo);
  orden->Orden(1);
  orden->Ciclos(kCiclos);
  esy->Puntos({pnt});
  esy->Triggers({trg});
  esy->FormasDeOnda({fdo});
  esy->Variables({orden});
  return esy;
}

class Verdad : public Carpeta {
 protected:
  // Records the model, processes it offline and points the description's time reference
  // at the derived files' first entry.
  void Procesar(const sim::MachineModel& m, double segundos) {
    GrabarDesdeModelo(m, segundos, Archivo("sim.ksn"));
    esy_ = Descripcion();
    PLBService::Init(esy_, Archivo("sim").string());
    ASSERT_TRUE(PLBService::Open(Archivo("sim.ksn").string()));
    ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
    const auto inicio = PLBService::InicioDeDerivados();
    ASSERT_TRUE(inicio);
    esy_->FechaInicial(*inicio);
    origen_ = static_cast<double>(inicio->Ticks() - Inicio().Ticks()) / 1e7;
  }
  // The model's time of an instant of the derived files [s].
  double TiempoDelModelo(DateTime x) const {
    return static_cast<double>(x.Ticks() - esy_->FechaInicial().Ticks()) / 1e7 + origen_ - kLatencia;
  }

  std::shared_ptr<E::Ensayo> esy_;
  double origen_ = 0;  // [s] of the derived files' entry 0 from the recording's start
};

// The instant at which the model's shaft had turned `vueltas` revolutions [s].
double TiempoDeVueltas(const sim::MachineModel& m, double vueltas) {
  double lo = 0, hi = 1000;
  for (int i = 0; i < 100; ++i) {
    const double mid = (lo + hi) / 2;
    (m.RevolutionsAt(mid) < vueltas ? lo : hi) = mid;
  }
  return lo;
}

double Fase360(double grados) { return std::fabs(std::remainder(grados, 360.0)); }

TEST_F(Verdad, RunUpVectorsFollowTheMachine) {
  const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Ramp, 1200, 3000, 40}, 0.5);
  Procesar(m, 40);
  const auto registros = Leer<tagVector>(Archivo("sim") / "1.vc");
  ASSERT_GT(registros.size(), 1000u);
  double peorRpm = 0, peorAmp = 0, peorFase = 0;
  for (const tagVector& r : registros) {
    const double t = origen_ + static_cast<double>(r.Tick) / kFs - kLatencia;
    const double vueltas = m.RevolutionsAt(t);
    const double rpm = kCiclos * 60 / (t - TiempoDeVueltas(m, vueltas - kCiclos));
    peorRpm = std::max(peorRpm, std::fabs(r.Rpm - rpm) / rpm);
    peorAmp = std::max(peorAmp, std::fabs(r.Amp - 2 * k1X.amplitude) / (2 * k1X.amplitude));
    peorFase = std::max(peorFase, Fase360(r.Fase - k1X.phaseDeg));
  }
  EXPECT_LT(peorRpm, 0.005);
  EXPECT_LT(peorAmp, 0.02);
  EXPECT_LT(peorFase, 2.0);
  RecordProperty("worst_rpm_error", std::to_string(peorRpm));
  RecordProperty("worst_amplitude_error", std::to_string(peorAmp));
  RecordProperty("worst_phase_error_deg", std::to_string(peorFase));

  // The nearest vector at an instant, and the Bode data thinned by 50 rpm.
  float amp = 0, fase = 0, rpm = 0;
  const DateTime x = esy_->FechaInicial().AddSeconds(20);
  ASSERT_TRUE(PLBService::GetVector(0, x, amp, fase, rpm));
  EXPECT_NEAR(rpm, m.RpmAt(TiempoDelModelo(x)), 15);
  std::vector<float> a, f, v;
  ASSERT_TRUE(PLBService::GetBode(a, f, v, 0, esy_->FechaInicial(), esy_->FechaInicial().AddSeconds(60), 50, 1 << 30));
  EXPECT_NEAR(static_cast<double>(v.size()), (v.back() - v.front()) / 50, 2);
  for (size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i] - v[i - 1], 50.0f) << i;
  for (float y : a) EXPECT_NEAR(y, 2 * k1X.amplitude, 0.02 * 2 * k1X.amplitude);
}

TEST_F(Verdad, SpeedProfileOfTheRunUpMeetsTheMachinesSpeeds) {
  const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Ramp, 1200, 3000, 40}, 0.5);
  Procesar(m, 40);
  const auto t = PLBService::GetTiemposDeRpm(0, 1500, 2700, 5, esy_->FechaInicial(), esy_->FechaInicial().AddSeconds(37));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 5u);
  for (size_t i = 0; i < t->size(); ++i) {
    const double objetivo = 1500 + 300.0 * static_cast<double>(i);
    // The speed ramps 45 rpm per second. An interval's speed is known to one tick of its
    // length, v² / 1,440,000 rpm, which the ramp covers in that over 45 seconds; the
    // instant reported is an edge, within a revolution of the crossing.
    const double verdad = (objetivo - 1200) / 45;
    const double tolerancia = objetivo * objetivo / 1440000 / 45 + 60 / objetivo;
    EXPECT_NEAR(TiempoDelModelo((*t)[i]), verdad, tolerancia) << objetivo;
  }
}

// Least-squares fit of DC, 1X and 2X at shaft frequency f [Hz] to samples at times
// t0 + i / fs [s]; returns the residual RMS and the 1X amplitude.
struct Ajuste {
  double residuo, amplitud1X;
};
Ajuste Ajustar(const std::vector<float>& x, double t0, double fs, double f) {
  constexpr int K = 5;
  double A[K][K + 1] = {};
  const auto base = [&](size_t i, double b[K]) {
    const double w = 2 * std::numbers::pi * f * (t0 + static_cast<double>(i) / fs);
    b[0] = 1, b[1] = std::cos(w), b[2] = std::sin(w), b[3] = std::cos(2 * w), b[4] = std::sin(2 * w);
  };
  for (size_t i = 0; i < x.size(); ++i) {
    double b[K];
    base(i, b);
    for (int r = 0; r < K; ++r) {
      for (int c = 0; c < K; ++c) A[r][c] += b[r] * b[c];
      A[r][K] += b[r] * x[i];
    }
  }
  for (int p = 0; p < K; ++p) {  // Gauss-Jordan; the basis is well conditioned
    for (int r = 0; r < K; ++r) {
      if (r == p) continue;
      const double q = A[r][p] / A[p][p];
      for (int c = p; c <= K; ++c) A[r][c] -= q * A[p][c];
    }
  }
  double coef[K];
  for (int r = 0; r < K; ++r) coef[r] = A[r][K] / A[r][r];
  double suma = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    double b[K];
    base(i, b);
    double y = 0;
    for (int r = 0; r < K; ++r) y += coef[r] * b[r];
    suma += (x[i] - y) * (x[i] - y);
  }
  return {std::sqrt(suma / static_cast<double>(x.size())), std::hypot(coef[1], coef[2])};
}

TEST_F(Verdad, SynchronousAveragingOverSixteenRevolutionsLowersNoiseFourfold) {
  const sim::MachineModel m = Maquina({sim::SpeedProfile::Kind::Constant, 1500, 1500, 0}, 60);
  Procesar(m, 40);
  // Twenty instants, each averaged over 1 and over 16 revolutions.
  double ruido1 = 0, ruido16 = 0, amp1 = 0, amp16 = 0;
  constexpr int kInstantes = 20;
  for (int i = 0; i < kInstantes; ++i) {
    const DateTime fecha = esy_->FechaInicial().AddTicks(i * 14'130'000LL);
    float xmin = 0, xmax = 0, xint = 0;
    for (const int promedios : {1, 16}) {
      const auto x = PLBService::GetFormaDeOnda(0, 0, 1, promedios, fecha, xmin, xmax, xint);
      ASSERT_TRUE(x) << i;
      EXPECT_NEAR(xint, 1 / 25.0, 1.01 / 24000);  // an edge may land a tick late
      const Ajuste a = Ajustar(*x, xmin, 3000, 25);
      (promedios == 1 ? ruido1 : ruido16) += a.residuo * a.residuo / kInstantes;
      (promedios == 1 ? amp1 : amp16) += a.amplitud1X / kInstantes;
    }
  }
  const double razon = std::sqrt(ruido1 / ruido16);
  EXPECT_GT(razon, 3.4);
  EXPECT_LT(razon, 4.6);
  EXPECT_NEAR(amp16, k1X.amplitude, 0.03 * k1X.amplitude);
  EXPECT_NEAR(amp1, k1X.amplitude, 0.1 * k1X.amplitude);
  RecordProperty("noise_ratio", std::to_string(razon));
  RecordProperty("amplitude_1x_16_averages", std::to_string(amp16));
}

}  // namespace
}  // namespace offline_test

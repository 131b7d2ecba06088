// Reprocessing is faithful: a recording made live (the engine's processing loop fed by
// the in-process frame source) and reprocessed offline with the same description gives
// the same derived files over their common span. This checks the live loop and the
// offline run against each other, frame by frame through the ring on one side and in
// blocks of 16,384 frames on the other.
#include <cmath>

#include "../loop/live_run.h"
#include "fixtures.h"
#include "recording/huecos.h"

namespace offline_test {
namespace {

using engine::testsource::SenalDePunto;
using engine::testsource::SenalDeTrigger;
using engine::testsource::Tono;
using processing::tagVector;

// Update interval 500 ms (12,000 frames, a multiple of every decimation factor), every
// Fmin at least 2 Hz, 10 s of settling; a digital keyphasor.
constexpr const char* kDescripcion = R"({
  "Fs": 24000, "TiempoDeMedicion": 1000, "TiempoDeActualizacion": 500, "TiempoDeEstablecimiento": 10,
  "GrabarSensores": true, "ProcesarTodo": true,
  "Puntos": [
    { "Canal": 1, "Sensor": 3, "Sensibilidad": 7.87, "Gap": -10, "Iepe": false, "VdcCheck": true,
      "VdcLow": -18, "VdcHigh": -2, "Trigger": 0 },
    { "Canal": 2, "Sensor": 1, "Sensibilidad": 100, "Iepe": true, "VdcCheck": true, "VdcLow": 8, "VdcHigh": 16 }
  ],
  "Triggers": [ { "TipoDeEnt": 0, "TriggerIndex": 1, "Flanco": 0, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
                  "TensionMinima": 1, "TipoDeTrg": 0 } ],
  "FormasDeOnda": [
    { "Punto": 0, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800 },
    { "Punto": 1, "Magnitud": 2, "Fs": 6000, "Fmin": 10, "Fmax": 1000 },
    { "Punto": 1, "Magnitud": 4, "Fs": 3000, "Fmin": 1000, "Fmax": 8000, "DemFmin": 5, "DemFmax": 500 },
    { "Punto": 0, "Magnitud": 0, "Fs": 24000, "Fmin": 2, "Fmax": 5000 }
  ],
  "Variables": [
    { "Tipo": 0, "Fdo": 1 }, { "Tipo": 1, "Fdo": 2 }, { "Tipo": 2, "Fdo": 0 }, { "Tipo": 6, "Punto": 0 },
    { "Tipo": 5, "Trigger": 0 },
    { "Tipo": 4, "Fdo": 0, "Orden": 1, "Ciclos": 4, "Presentacion": 0 },
    { "Tipo": 4, "Fdo": 3, "Orden": 2, "Ciclos": 8, "Presentacion": 2 }
  ]
})";
constexpr int kFormas = 4;
constexpr int kVariables = 7;
constexpr int kPrimeraDeSeguimiento = 5;

// Shaft at 24.75 Hz; a probe with 1X and 2X around -10 V, an accelerometer with a tone
// and a bearing-like high tone around 12 V. The pattern repeats after 4 s.
engine::testsource::Fuente Fuente() {
  engine::testsource::Fuente f;
  f.Puntos = {SenalDePunto{-10000, {Tono{393.5, 24.75, 0}, Tono{78.7, 49.5, 30}}},
              SenalDePunto{12000, {Tono{100, 99, 0}, Tono{50, 2000.25, 10}}}};
  f.Triggers = {SenalDeTrigger{24.75}};
  f.SegundosDePatron = 4;
  f.Frames = 30 * 24000;
  return f;
}

double FondoDeEscala(const std::vector<float>& x) {
  double m = 0;
  for (float v : x) m = std::max(m, std::fabs(static_cast<double>(v)));
  return m;
}

double DiferenciaDeFase(double a, double b) {
  const double d = std::fmod(a - b, 360.0);
  return std::fabs(std::remainder(d, 360.0));
}

class Fiel : public testutil::LiveRun {
 protected:
  // Records `fuente` live with `descripcion` into live.ksn, reprocesses it offline with
  // the same description into another folder, and compares every derived file over
  // their common span.
  void RecordReprocessAndCompare(const std::string& descripcion, const engine::testsource::Fuente& fuente) {
    Configure(descripcion);
    std::atomic<bool> guardado{false};
    onReady_ = [&](int) {
      if (!guardado.exchange(true)) testutil::KSNService::Save((folder_ / "live.ksn").string());
    };
    RunToEnd(fuente);
    ASSERT_EQ(Disconnected(), 0);

    auto esy = E::EnsayoFromJson(descripcion, "faithful test");
    PLBService::Init(esy, (folder_ / "offline").string());
    ASSERT_TRUE(PLBService::Open((folder_ / "live.ksn").string())) << PLBService::UltimoError();
    ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
    // The offline files start at the first boundary after 10 s: 10 s is itself one, so
    // the next, 10.5 s into the raw file.
    ASSERT_EQ(PLBService::InicioDeDerivados(), PLBService::FechaInicial().AddTicks(D * 10000000 / 24000));
    PLBService::Close();
    CompareDerivedFiles(folder_ / "live", folder_ / "offline");
  }

  static constexpr int64_t D = 252000;  // frames from the raw file's start to the offline files'
  testutil::TempFolder folder_;

 private:
  static void CompareDerivedFiles(const std::filesystem::path& vivo, const std::filesystem::path& fuera);
};

void Fiel::CompareDerivedFiles(const std::filesystem::path& vivo, const std::filesystem::path& fuera) {
  const auto trVivo = Leer<uint16_t>(vivo / "1.tr");
  const auto trFuera = Leer<uint16_t>(fuera / "1.tr");
  ASSERT_GT(trFuera.size(), 5u * 24000);
  ASSERT_GE(trVivo.size(), D + trFuera.size());
  for (size_t k = 0; k < trFuera.size(); ++k) ASSERT_EQ(trFuera[k], trVivo[D + k]) << "edge word " << k;

  const int rates[kFormas] = {3000, 6000, 3000, 24000};
  for (int w = 0; w < kFormas; ++w) {
    const std::string nombre = std::to_string(w + 1) + ".wf";
    const auto a = Leer<float>(vivo / nombre), b = Leer<float>(fuera / nombre);
    const size_t desplazamiento = D / (24000 / rates[w]);
    ASSERT_FALSE(b.empty()) << nombre;
    ASSERT_GE(a.size(), desplazamiento + b.size()) << nombre;
    const double escala = FondoDeEscala(a);
    ASSERT_GT(escala, 0) << nombre;
    double peor = 0;
    for (size_t k = 0; k < b.size(); ++k) peor = std::max(peor, std::fabs(static_cast<double>(b[k]) - a[desplazamiento + k]));
    EXPECT_LE(peor, 1e-6 * escala) << nombre << ": worst difference " << peor << " of a full scale " << escala;
  }

  const size_t intervalos = D / 12000;
  for (int v = 0; v < kVariables; ++v) {
    const std::string nombre = std::to_string(v + 1) + ".vr";
    const auto a = Leer<float>(vivo / nombre), b = Leer<float>(fuera / nombre);
    ASSERT_GE(b.size(), 10u) << nombre;
    ASSERT_GE(a.size(), intervalos + b.size()) << nombre;
    for (size_t k = 0; k < b.size(); ++k) {
      EXPECT_NEAR(b[k], a[intervalos + k], 1e-3 * std::fabs(a[intervalos + k])) << nombre << " entry " << k;
    }
    if (v < kPrimeraDeSeguimiento) continue;
    const std::string fase = std::to_string(v + 1) + "f.vr";
    const auto fa = Leer<float>(vivo / fase), fb = Leer<float>(fuera / fase);
    ASSERT_EQ(fb.size(), b.size());
    for (size_t k = 0; k < fb.size(); ++k) {
      EXPECT_LE(DiferenciaDeFase(fb[k], fa[intervalos + k]), 0.1) << fase << " entry " << k;
    }
  }

  for (int v = kPrimeraDeSeguimiento; v < kVariables; ++v) {
    const std::string nombre = std::to_string(v + 1) + ".vc";
    const auto a = Leer<tagVector>(vivo / nombre), b = Leer<tagVector>(fuera / nombre);
    ASSERT_GT(b.size(), 100u) << nombre;
    // Live ticks count from the live files' opening, D frames before the offline ones.
    size_t j = 0, comparados = 0;
    for (const tagVector& r : b) {
      while (j < a.size() && a[j].Tick < r.Tick + D) ++j;
      ASSERT_LT(j, a.size()) << nombre << ": no live record at tick " << r.Tick;
      const uint64_t tickVivo = a[j].Tick;  // copied out: the record is packed
      ASSERT_EQ(tickVivo, r.Tick + D) << nombre;
      EXPECT_NEAR(r.Amp, a[j].Amp, 1e-3 * std::fabs(a[j].Amp)) << nombre << " tick " << r.Tick;
      EXPECT_NEAR(r.Rpm, a[j].Rpm, 1e-3 * a[j].Rpm) << nombre << " tick " << r.Tick;
      EXPECT_LE(DiferenciaDeFase(r.Fase, a[j].Fase), 0.1) << nombre << " tick " << r.Tick;
      ++comparados;
    }
    EXPECT_EQ(comparados, b.size());
  }
}

TEST_F(Fiel, OfflineReprocessingReproducesTheLiveFiles) { RecordReprocessAndCompare(kDescripcion, Fuente()); }

// With gaps treated, live from the ring's gap marks and offline from the gap record the
// live run wrote: the same derived files, gaps and all.
TEST_F(Fiel, OfflineReprocessingReproducesTheLiveFilesAcrossGaps) {
  std::string descripcion = kDescripcion;
  descripcion.replace(descripcion.find("\"Fs\": 24000"), 0, "\"TratarHuecos\": true, ");
  engine::testsource::Fuente fuente = Fuente();
  // One datagram of a first-generation unit (51 frames) lost at 14.3 s, two at 18 s, one
  // at 22.2 s, all within the recording.
  fuente.Huecos = {{343200, 51}, {432000, 102}, {532800, 51}};
  RecordReprocessAndCompare(descripcion, fuente);
  // The gap record lists them from the recording's first frame (the raw file's).
  const auto huecos = Leer<recording::tagKSNFileHueco>(folder_ / "live" / recording::kArchivoDeHuecos);
  ASSERT_EQ(huecos.size(), 3u);
  // The recording runs to the end: its first frame is that many frames before it. A
  // frame: one edge word and two points; before them the header and three input words.
  const auto datos = std::filesystem::file_size(folder_ / "live.ksn") - sizeof(recording::tagKSNFileHeader) - 3 * 2;
  const int64_t inicio = static_cast<int64_t>(fuente.Frames) - static_cast<int64_t>(datos / (2 + 2 * 4));
  for (size_t i = 0; i < huecos.size(); ++i) {
    const uint64_t frame = huecos[i].Frame;  // copied out: the record is packed
    const uint32_t frames = huecos[i].Frames;
    EXPECT_EQ(static_cast<int64_t>(frame), static_cast<int64_t>(fuente.Huecos[i].Frame) - inicio) << i;
    EXPECT_EQ(frames, fuente.Huecos[i].Frames) << i;
  }
}

}  // namespace
}  // namespace offline_test

// Offline processing of raw files written here: when the derived files open and what
// they hold, descriptions that do not fit the recording, ranges, cancellation, write
// failures, long update intervals and deleting.
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <thread>

#include "../support/counting_allocator.h"
#include "fixtures.h"
#include "entities/ensayo_json.h"
#include "offline/reemplazo.h"
#include "recording/archivos_laterales.h"
#include "platform/file.h"

namespace offline_test {
namespace {

constexpr int64_t kLatencia = 3825;  // alignment delay of edges and waveforms at 24000 [samples]

// Edge words of a shaft whose period wanders between 480 and 502 samples, so that the
// edge train fixes its own position in time.
std::vector<uint16_t> Bordes(int64_t frames) {
  std::vector<uint16_t> w(static_cast<size_t>(frames), 0);
  int64_t p = 700;
  for (int64_t i = 0; p < frames; ++i, p += 480 + (i * 7) % 23) w[static_cast<size_t>(p)] = 1;
  return w;
}

// A recording at 24000 samples/s: digital triggers get the wandering edges, analog ones
// (and those taken from a channel) a 25 Hz pulse train, channels a 25 Hz and a 50 Hz tone.
Grabacion Sintetica(int64_t frames, std::vector<uint16_t> triggers, std::vector<uint16_t> canales) {
  Grabacion g(Inicio(), 24000, std::move(triggers), std::move(canales));
  const auto bordes = Bordes(frames);
  g.Frames.reserve(static_cast<size_t>(frames) * g.BytesPorFrame());
  for (int64_t f = 0; f < frames; ++f) {
    for (uint16_t w : g.Triggers) {
      if (recording::BytesDeCampoDeTrigger(w) == 2) {
        g.Agregar<uint16_t>(bordes[static_cast<size_t>(f)]);
      } else {
        g.Agregar<float>(f % 960 < 96 ? 2000.0f : 0.0f);
      }
    }
    const double t = static_cast<double>(f) / 24000;
    for (size_t c = 0; c < g.Canales.size(); ++c) {
      g.Agregar<float>(static_cast<float>(500 * std::sin(2 * std::numbers::pi * 25 * t) + 100 * std::sin(2 * std::numbers::pi * 50 * t + 1.0 + c)));
    }
  }
  return g;
}

// Trigger 1 digital on input 1, a point on channel 1 and its waveform at 3000 samples/s,
// the waveform's RMS, the trigger's speed and the tracked 1X.
std::shared_ptr<E::Ensayo> Descripcion(int32_t tactMs, int32_t testS) {
  auto esy = Ensayo(24000, tactMs, testS);
  auto trg = TriggerDigital(1);
  auto pnt = Punto(1, trg);
  auto fdo = Forma(pnt, 3000);
  auto rms = Variable(E::TipoDeVariable::Rms);
  rms->Fdo(fdo);
  auto rpm = Variable(E::TipoDeVariable::Velocidad);
  rpm->Trigger(trg);
  auto orden = Variable(E::TipoDeVariable::Orden);
  orden->Fdo(fdo);
  orden->Orden(1);
  orden->Ciclos(4);
  esy->Puntos({pnt});
  esy->Triggers({trg});
  esy->FormasDeOnda({fdo});
  esy->Variables({rms, rpm, orden});
  return esy;
}

class Proceso : public Carpeta {
 protected:
  void Abrir(const Grabacion& g, std::shared_ptr<E::Ensayo> esy) {
    g.Guardar(Archivo("rec.ksn"));
    esy_ = std::move(esy);
    PLBService::Init(esy_, Derivados().string());
    ASSERT_TRUE(PLBService::Open(Archivo("rec.ksn").string()));
  }
  std::filesystem::path Derivados() const { return Archivo("rec"); }
  std::filesystem::path Derivado(const std::string& nombre) const { return Derivados() / nombre; }
  std::set<std::string> ArchivosDerivados() const {
    std::set<std::string> nombres;
    if (!std::filesystem::exists(Derivados())) return nombres;
    for (const auto& e : std::filesystem::directory_iterator(Derivados())) nombres.insert(e.path().filename().string());
    return nombres;
  }
  int64_t Tamano(const std::string& nombre) const { return TamanoDe(Derivado(nombre)); }
  // A file being written: the run keeps its files in the staging folder until it ends.
  int64_t TamanoEnProceso(const std::string& nombre) const {
    return TamanoDe(Derivados() / offline::kCarpetaDeProceso / nombre);
  }
  static int64_t TamanoDe(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? static_cast<int64_t>(std::filesystem::file_size(p)) : -1;
  }

  // Every file of the folder with its bytes (a folder in it as "<folder>").
  std::map<std::string, std::string> Contenido() const {
    std::map<std::string, std::string> archivos;
    if (!std::filesystem::exists(Derivados())) return archivos;
    for (const auto& e : std::filesystem::directory_iterator(Derivados())) {
      if (e.is_directory()) {
        archivos[e.path().filename().string()] = "<folder>";
        continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      archivos[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return archivos;
  }

  std::shared_ptr<E::Ensayo> esy_;
};

TEST_F(Proceso, FilesAreCreatedAtThreeSecondsAndFirstWrittenAtFour) {
  // Settling 2 s, update interval 1 s: the files open at the boundary of 3 s.
  constexpr int64_t kFrames = 156000;  // 6.5 s
  Abrir(Sintetica(kFrames, {0x0001}, {1}), Descripcion(1000, 2));
  auto pe = std::make_shared<E::ProcessEvent>();
  std::vector<std::pair<float, int64_t>> vistos;  // progress, size of 1.tr then
  pe->AddOnAdvance([&](float v) { vistos.push_back({v, TamanoEnProceso("1.tr")}); });
  ASSERT_EQ(PLBService::Procesar(pe), RProcces::Bien) << PLBService::UltimoError();
  EXPECT_EQ(Tamano("1.tr"), 3 * 2 * 24000) << "moved into the folder once done";
  EXPECT_FALSE(std::filesystem::exists(Derivados() / offline::kCarpetaDeProceso));

  // Blocks end at 16,384 · k frames: 65,536 is before 3 s, 81,920 after it. (Their writes
  // gather, so the staging folder shows no interval's entries as soon as it is written.)
  ASSERT_EQ(vistos.size(), 10u);
  EXPECT_EQ(vistos[3].second, -1);
  EXPECT_EQ(vistos[4].second, 0);
  EXPECT_FLOAT_EQ(vistos[0].first, 16384 * 100.0f / kFrames);
  EXPECT_FLOAT_EQ(vistos.back().first, 100.0f);

  // Written at 4, 5 and 6 s: three intervals of edge words, delayed by the latency.
  const auto tr = Leer<uint16_t>(Derivado("1.tr"));
  ASSERT_EQ(tr.size(), 3u * 24000);
  const auto bordes = Bordes(kFrames);
  for (size_t k = 0; k < tr.size(); ++k) ASSERT_EQ(tr[k], bordes[72000 + k - kLatencia]) << k;
  EXPECT_EQ(Tamano("1.wf"), 3 * 3000 * 4);
  EXPECT_EQ(Tamano("1.vr"), 3 * 4);
  EXPECT_EQ(Tamano("3f.vr"), 3 * 4);
  EXPECT_GT(Tamano("3.vc"), 0);
  EXPECT_EQ(Tamano("1.trv"), -1) << "a digital trigger";
  EXPECT_EQ(esy_->Duracion(), 2000) << "0, 1000, 2000 at the three writes";
  EXPECT_EQ(PLBService::InicioDeDerivados(), Inicio().AddSeconds(3));
  EXPECT_EQ(esy_->FechaInicial(), Inicio()) << "Procesar leaves it";
  // The shaft's speed: 24000 · 60 / ~491 samples per revolution.
  const auto rpm = Leer<float>(Derivado("2.vr"));
  EXPECT_NEAR(rpm.back(), 24000.0 * 60 / 491, 70);
}

TEST_F(Proceso, DerivedFilesStartAtTheFirstIntervalBoundaryAfterTheSettlingTime) {
  struct Caso {
    int32_t tact, test;
    int64_t primerFrame;  // of the derived files
    int64_t entradas;     // edge words written in 6.25 s
  };
  const Caso casos[] = {
      {1000, 2, 72000, 72000},  // the settling time ends on a boundary: the next one
      {500, 2, 60000, 84000},
      {300, 1, 28800, 7200 * 16},  // boundaries every 7200 frames
      {2000, 1, 48000, 96000},     // longer than the one-second record buffers
      {250, 0, 30000, 6000 * 20},  // settled after the first second
  };
  constexpr int64_t kFrames = 150000;
  const auto bordes = Bordes(kFrames);
  for (const Caso& c : casos) {
    PLBService::Close();
    Abrir(Sintetica(kFrames, {0x0001}, {1}), Descripcion(c.tact, c.test));
    ASSERT_EQ(PLBService::Procesar(std::make_shared<E::ProcessEvent>()), RProcces::Bien) << PLBService::UltimoError();
    EXPECT_EQ(PLBService::InicioDeDerivados(), En(Inicio(), c.primerFrame, 24000)) << c.tact;
    const auto tr = Leer<uint16_t>(Derivado("1.tr"));
    ASSERT_EQ(static_cast<int64_t>(tr.size()), c.entradas) << c.tact;
    for (size_t k = 0; k < tr.size(); ++k) {
      ASSERT_EQ(tr[k], bordes[static_cast<size_t>(c.primerFrame) + k - kLatencia]) << c.tact << ": entry " << k;
    }
    const int64_t intervalos = c.entradas * 1000 / (24000LL * c.tact);
    EXPECT_EQ(Tamano("1.vr"), 4 * intervalos) << c.tact;
    EXPECT_EQ(esy_->Duracion(), (intervalos - 1) * c.tact) << c.tact;
    EXPECT_EQ(Tamano("1.wf"), c.entradas / 8 * 4) << c.tact;
  }
}

TEST_F(Proceso, ATestWithoutVariablesRunsOneSecondIntervals) {
  auto esy = Ensayo(24000, 0, 1);
  auto trg = TriggerDigital(1);
  esy->Triggers({trg});
  esy->Puntos({Punto(1, trg)});
  Abrir(Sintetica(5 * 24000, {0x0001}, {1}), esy);
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  EXPECT_EQ(PLBService::InicioDeDerivados(), Inicio().AddSeconds(2));
  EXPECT_EQ(Tamano("1.tr"), 2 * 3 * 24000);  // written at 3, 4 and 5 s
  EXPECT_EQ(esy_->Duracion(), 2000);
}

TEST_F(Proceso, ARunIsRepeatable) {
  Abrir(Sintetica(120000, {0x0001}, {1}), Descripcion(500, 1));
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien);
  const auto wf = testutil::ReadAll(Derivado("1.wf"));
  const auto vc = testutil::ReadAll(Derivado("3.vc"));
  ASSERT_FALSE(vc.empty());
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien);
  EXPECT_EQ(testutil::ReadAll(Derivado("1.wf")), wf);
  EXPECT_EQ(testutil::ReadAll(Derivado("3.vc")), vc);
}

TEST_F(Proceso, DescriptionsThatDoNotFitTheRecordingCreateNoFile) {
  struct Caso {
    const char* nombre;
    std::vector<uint16_t> triggers, canales;
    void (*cambiar)(E::Ensayo&);
    RProcces resultado;
    const char* mensaje;
  };
  const Caso casos[] = {
      {"fits", {0x0001}, {1}, [](E::Ensayo&) {}, RProcces::Bien, ""},
      {"trigger recorded as analog", {0x4001}, {1}, [](E::Ensayo&) {}, RProcces::ErrorCfg, "Triggers[0]"},
      {"trigger read as analog", {0x0001}, {1},
       [](E::Ensayo& e) { e.Triggers()[0]->TipoDeTrg(E::TipoDeTrigger::Analogico); }, RProcces::ErrorCfg, "Triggers[0]"},
      {"trigger from channel read as edge words", {0x8002}, {1, 2},
       [](E::Ensayo& e) { e.Triggers()[0]->TipoDeEnt(E::TipoDeEntrada::CanalDeMedida); e.Triggers()[0]->Canal(2); },
       RProcces::ErrorCfg, "channel 2"},
      {"channel missing", {0x0001}, {2}, [](E::Ensayo&) {}, RProcces::ErrorCfg, "Puntos[0].Canal"},
      {"other rate", {0x0001}, {1}, [](E::Ensayo& e) { e.Fs(12000); }, RProcces::ErrorCfg, "Fs"},
      {"five triggers", {0x0001}, {1},
       [](E::Ensayo& e) {
         auto t = e.Triggers();
         for (int i = 0; i < 4; ++i) t.push_back(TriggerDigital(2 + i));
         e.Triggers(t);
       },
       RProcces::ErrorCfg, "at most 4"},
      {"seventeen points", {0x0001}, {1},
       [](E::Ensayo& e) {
         auto p = e.Puntos();
         for (int i = 0; i < 16; ++i) p.push_back(Punto(1));
         e.Puntos(p);
       },
       RProcces::ErrorCfg, "at most 16"},
      {"waveform without a point", {0x0001}, {1}, [](E::Ensayo& e) { e.FormasDeOnda()[0]->Punto(nullptr); },
       RProcces::ErrorCfg, "FormasDeOnda[0].Punto"},
      {"nothing to record", {0x0001}, {1},
       [](E::Ensayo& e) {
         e.Variables({});
         e.FormasDeOnda({});
         e.Puntos({});
         e.Triggers({});
       },
       RProcces::ErrorCfg, "nothing to measure or record"},
      // Beyond what any instrument has: named as such, not as a channel the recording lacks.
      {"channel 17", {0x0001}, {17}, [](E::Ensayo& e) { e.Puntos()[0]->Canal(17); }, RProcces::ErrorCfg,
       "Puntos[0].Canal: 17; a channel number is 1 to 16"},
      {"a channel used twice", {0x0001}, {1}, [](E::Ensayo& e) {
         auto p = e.Puntos();
         p.push_back(Punto(1));
         e.Puntos(p);
       }, RProcces::ErrorCfg, "Puntos[1].Canal: channel 1 is already Puntos[0]'s"},
  };
  for (const Caso& c : casos) {
    PLBService::Close();
    std::filesystem::remove_all(Derivados());
    auto esy = Descripcion(1000, 1);
    c.cambiar(*esy);
    Abrir(Sintetica(3 * 24000, c.triggers, c.canales), esy);
    EXPECT_EQ(PLBService::Procesar(nullptr), c.resultado) << c.nombre;
    EXPECT_NE(PLBService::UltimoError().find(c.mensaje), std::string::npos) << c.nombre << ": " << PLBService::UltimoError();
    if (c.resultado != RProcces::Bien) {
      EXPECT_TRUE(ArchivosDerivados().empty()) << c.nombre;
    }
  }
  // A trigger taken from a channel fits when read as analog samples.
  PLBService::Close();
  auto esy = Descripcion(1000, 1);
  esy->Triggers()[0]->TipoDeEnt(E::TipoDeEntrada::CanalDeMedida);
  esy->Triggers()[0]->Canal(2);
  esy->Triggers()[0]->TipoDeTrg(E::TipoDeTrigger::Analogico);
  Abrir(Sintetica(3 * 24000, {0x8002}, {1, 2}), esy);
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  EXPECT_EQ(Tamano("1.trv"), Tamano("1.tr") * 2);
}

TEST_F(Proceso, WithoutRecordingOrDescriptionNothingRuns) {
  PLBService::Init(Descripcion(1000, 1), Derivados().string());
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::ErrorCfg);
  EXPECT_EQ(PLBService::UltimoError(), "no recording is open");
  EXPECT_FALSE(PLBService::InicioDeDerivados());
  Abrir(Sintetica(1000, {0x0001}, {1}), Descripcion(1000, 1));
  // Init without a description keeps the folder but drops the description.
  PLBService::Init(nullptr, "");
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::ErrorCfg);
}

TEST_F(Proceso, AnAnalogTriggerIsProcessedFromItsSamples) {
  auto esy = Descripcion(500, 1);
  esy->Triggers()[0]->TipoDeTrg(E::TipoDeTrigger::Analogico);
  Abrir(Sintetica(4 * 24000, {0x4001}, {1}), esy);
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  const auto trv = Leer<float>(Derivado("1.trv"));
  ASSERT_EQ(trv.size(), Leer<uint16_t>(Derivado("1.tr")).size());
  EXPECT_EQ(*std::max_element(trv.begin(), trv.end()), 2000.0f);
  EXPECT_NEAR(Leer<float>(Derivado("2.vr")).back(), 1500.0f, 1.0f) << "the pulse train's 25 Hz";
}

TEST_F(Proceso, ARangeStartsTheSettlingTimeBeforeProcesarDesde) {
  auto esy = Descripcion(1000, 2);
  esy->ProcesarTodo(false);
  esy->ProcesarDesde(Inicio().AddSeconds(1));
  esy->ProcesarHasta(Inicio().AddSeconds(5));
  Abrir(Sintetica(6 * 24000, {0x0001}, {1}), esy);
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::ErrorCfg) << "inside the settling time";
  EXPECT_NE(PLBService::UltimoError().find("ProcesarDesde"), std::string::npos);
  EXPECT_TRUE(ArchivosDerivados().empty());

  esy->ProcesarDesde(Inicio().AddSeconds(3));  // frames from 1 s to 5 s
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  EXPECT_EQ(PLBService::InicioDeDerivados(), Inicio().AddSeconds(4));
  const auto tr = Leer<uint16_t>(Derivado("1.tr"));
  ASSERT_EQ(tr.size(), 24000u);  // opened at 4 s, written at 5 s
  const auto bordes = Bordes(6 * 24000);
  for (size_t k = 0; k < tr.size(); ++k) ASSERT_EQ(tr[k], bordes[96000 + k - kLatencia]) << k;

  std::filesystem::remove_all(Derivados());
  esy->ProcesarHasta(Inicio().AddSeconds(1));  // before the start frame
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::Bien);
  EXPECT_TRUE(ArchivosDerivados().empty());

  esy->ProcesarHasta(Inicio().AddSeconds(7));  // past the end
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::FileRead);
  EXPECT_NE(PLBService::UltimoError().find("rec.ksn"), std::string::npos);
}

TEST_F(Proceso, ACancelStopsAfterTheBlockAndClosesTheFiles) {
  Abrir(Sintetica(8 * 24000, {0x0001}, {1}), Descripcion(1000, 1));
  auto pe = std::make_shared<E::ProcessEvent>();
  int llamadas = 0;
  const auto enSeguida = pe->AddOnAdvance([&](float) {
    ++llamadas;
    pe->Cancel(true);
  });
  EXPECT_EQ(PLBService::Procesar(pe), RProcces::Cancelado);
  EXPECT_EQ(llamadas, 1);
  EXPECT_FALSE(std::filesystem::exists(Derivado("1.tr"))) << "the first block ends before the settling time";

  // Cancelled once the files are open: the run's files go, the folder stays as it was.
  pe->RemoveOnAdvance(enSeguida);
  pe->Cancel(false);
  ASSERT_EQ(PLBService::Procesar(pe), RProcces::Bien) << PLBService::UltimoError();
  const auto antes = Contenido();
  ASSERT_TRUE(antes.count("1.tr") && antes.count("Derivados.json"));
  esy_->TiempoDeActualizacion(500);  // other derived files, were they kept
  pe->AddOnAdvance([&](float v) {
    if (v > 50) pe->Cancel(true);
  });
  EXPECT_EQ(PLBService::Procesar(pe, true), RProcces::Cancelado);
  EXPECT_EQ(Contenido(), antes);
  platform::File solo;
  EXPECT_TRUE(solo.Open(Derivado("1.tr"), platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                        platform::File::Share::None))
      << "closed";
}

// A run that fails leaves the folder as it was, --clean or not; one that succeeds with
// Limpiar removes the files of objects no longer described, and only then.
TEST_F(Proceso, OnlyASuccessfulRunReplacesOrRemovesFiles) {
  Abrir(Sintetica(4 * 24000, {0x0001}, {1}), Descripcion(1000, 1));
  std::filesystem::create_directories(Derivados());
  testutil::WriteAll(Derivado("9.wf"), {'x'});
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  const auto antes = Contenido();
  ASSERT_TRUE(antes.count("9.wf") && antes.count("1.vr"));

  esy_->ProcesarTodo(false);
  esy_->ProcesarDesde(Inicio().AddSeconds(2));
  esy_->ProcesarHasta(Inicio().AddSeconds(9));  // past the end
  EXPECT_EQ(PLBService::Procesar(nullptr, true), RProcces::FileRead);
  EXPECT_EQ(Contenido(), antes);

  esy_->ProcesarTodo(true);
  ASSERT_EQ(PLBService::Procesar(nullptr, true), RProcces::Bien) << PLBService::UltimoError();
  const auto despues = Contenido();
  EXPECT_FALSE(despues.count("9.wf"));
  EXPECT_TRUE(despues.count("1.vr") && despues.count("Derivados.json"));
  EXPECT_FALSE(despues.count(offline::kCarpetaDeProceso));
}

size_t HilosDelProceso() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Threads of this process once there are no more than `esperados` (a joined thread
// leaves /proc a moment later), or after a generous wait.
size_t HilosAlQuedar(size_t esperados) {
  size_t n = HilosDelProceso();
  for (int i = 0; i < 500 && n > esperados; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = HilosDelProceso();
  }
  return n;
}

// A threaded run reads ahead, closes and moves its files on the pool: a read that fails
// (here frames past the end, found a few blocks in) or a cancel still ends the run as
// on one thread, with the same message, the folder as it was and no thread left.
TEST_F(Proceso, AThreadedRunFailsOrStopsAsOneThreadDoes) {
  Abrir(Sintetica(4 * 24000, {0x0001}, {1}), Descripcion(1000, 1));
  // A threaded run first: a sanitizer's own thread starts with the first thread made.
  PLBService::Hilos(4);
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  const auto antes = Contenido();
  const size_t hilosAntes = HilosDelProceso();
  std::string mensajeDeUnHilo;
  for (const int32_t hilos : {1, 4}) {
    SCOPED_TRACE(std::to_string(hilos) + " threads");
    PLBService::Hilos(hilos);
    esy_->ProcesarTodo(false);
    esy_->ProcesarDesde(Inicio().AddSeconds(2));
    esy_->ProcesarHasta(Inicio().AddSeconds(9));  // past the end
    EXPECT_EQ(PLBService::Procesar(nullptr, true), RProcces::FileRead);
    EXPECT_NE(PLBService::UltimoError().find(": frames 65536 to 81919 of the run cannot be read"), std::string::npos)
        << PLBService::UltimoError();
    if (hilos == 1) mensajeDeUnHilo = PLBService::UltimoError();
    EXPECT_EQ(PLBService::UltimoError(), mensajeDeUnHilo);
    EXPECT_EQ(Contenido(), antes);
    EXPECT_LE(HilosAlQuedar(hilosAntes), hilosAntes);

    esy_->ProcesarTodo(true);
    auto pe = std::make_shared<E::ProcessEvent>();
    pe->AddOnAdvance([&](float v) {
      if (v > 50) pe->Cancel(true);
    });
    EXPECT_EQ(PLBService::Procesar(pe, true), RProcces::Cancelado);
    EXPECT_EQ(Contenido(), antes);
    EXPECT_LE(HilosAlQuedar(hilosAntes), hilosAntes);
  }
  PLBService::Hilos(1);
}

// The derived files' writes gather; a failure to store the last of them, at the end of
// the run, still fails it and leaves the folder as it was.
TEST_F(Proceso, AWriteThatFailsAtTheEndFailsTheRunAndKeepsTheFolder) {
  Abrir(Sintetica(52800, {0x0001}, {1}), Descripcion(1000, 1));  // 2.2 s
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  const auto antes = Contenido();
  esy_->TiempoDeActualizacion(500);  // other derived files, were they kept

  // Files may grow to 20,000 bytes: the one interval of 1.tr (24,000 bytes, at 2 s) is
  // gathered until the end, where it cannot be stored.
  rlimit limite{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limite), 0);
  const rlimit antesDelLimite = limite;
  limite.rlim_cur = 20000;
  const auto senal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  const RProcces r = PLBService::Procesar(nullptr);
  setrlimit(RLIMIT_FSIZE, &antesDelLimite);
  std::signal(SIGXFSZ, senal);

  EXPECT_EQ(r, RProcces::FileWrite);
  EXPECT_NE(PLBService::UltimoError().find("writing a derived file failed"), std::string::npos)
      << PLBService::UltimoError();
  EXPECT_EQ(Contenido(), antes);
}

// A derived file that cannot be replaced (a folder holds its name) fails the run with
// its name; every other file is moved, whether the moves run on one thread or four.
TEST_F(Proceso, AFileThatCannotBeReplacedIsNamedAndTheOthersAreMoved) {
  Abrir(Sintetica(6 * 24000, {0x0001}, {1}), Descripcion(1000, 1));
  std::map<std::string, std::string> porHilos;
  for (const int32_t hilos : {1, 4}) {
    SCOPED_TRACE(std::to_string(hilos) + " threads");
    std::filesystem::remove_all(Derivado("1.vr"));
    esy_->TiempoDeActualizacion(1000);
    PLBService::Hilos(1);
    ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
    const auto previos = Contenido();
    std::filesystem::remove(Derivado("1.vr"));
    std::filesystem::create_directory(Derivado("1.vr"));
    testutil::WriteAll(Derivado("1.vr") / "x", {'x'});

    esy_->TiempoDeActualizacion(500);  // other contents
    PLBService::Hilos(hilos);
    EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::FileWrite);
    EXPECT_NE(PLBService::UltimoError().find(Derivado("1.vr").string() + ": cannot be replaced"), std::string::npos)
        << PLBService::UltimoError();
    EXPECT_TRUE(std::filesystem::exists(Derivado("1.vr") / "x"));
    auto despues = Contenido();
    EXPECT_FALSE(despues.count(recording::kArchivoDeInicio));
    EXPECT_FALSE(despues.count(offline::kCarpetaDeProceso));
    EXPECT_NE(despues.at("1.wf"), previos.at("1.wf")) << "moved";
    EXPECT_EQ(despues.at("1.vr"), "<folder>");
    if (hilos == 1) porHilos = despues;
    EXPECT_EQ(despues, porHilos);
  }
  PLBService::Hilos(1);
}

// The start record says where the files begin (as an instant and as the raw file's
// frame), who wrote them and with what: the origin is the first frame after the
// interval boundary that opened them.
TEST_F(Proceso, ASuccessfulRunRecordsWhereItsFilesStart) {
  Abrir(Sintetica(8 * 24000, {0x0001}, {1}), Descripcion(1000, 2));
  const struct {
    bool todo;
    int desdeS, hastaS;
  } casos[] = {{true, 0, 0}, {false, 4, 7}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.todo ? "all" : "4 to 7 s");
    esy_->ProcesarTodo(c.todo);
    esy_->ProcesarDesde(Inicio().AddSeconds(c.desdeS));
    esy_->ProcesarHasta(Inicio().AddSeconds(c.hastaS));
    const auto previsto = PLBService::InicioDeDerivados();
    ASSERT_TRUE(previsto);
    ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
    std::string error;
    const auto registro = recording::LeerInicio(Derivados(), &error);
    ASSERT_TRUE(registro) << error;
    EXPECT_EQ(registro->Origen, *previsto);
    // Settling 2 s before --from, then the boundary at 3 s (after frame 71,999): the
    // files start with frame 72,000.
    EXPECT_EQ(registro->Origen, Inicio().AddSeconds((c.todo ? 0 : c.desdeS - 2) + 3));
    // A reader without the raw file places the gap record's frames by the first frame.
    EXPECT_EQ(registro->PrimerFrame, int64_t{(c.todo ? 0 : c.desdeS - 2) + 3} * 24000);
    EXPECT_EQ(registro->EscritosPor, recording::InicioDeDerivados::Autor::Proceso);
    EXPECT_EQ(registro->Desde.has_value(), !c.todo);
    if (!c.todo) {
      EXPECT_EQ(*registro->Hasta, Inicio().AddSeconds(c.hastaS));
    }
    const auto descrito = E::EnsayoFromJson(registro->Descripcion, "record");
    EXPECT_EQ(descrito->Variables().size(), esy_->Variables().size());
  }
}

// A trigger input the recording holds as analog samples (as the second generation
// records every one) is read as such once the description is adapted, with a note.
TEST_F(Proceso, AdaptedTriggersReadTheRecordAsItIs) {
  Abrir(Sintetica(4 * 24000, {0x4001}, {1}), Descripcion(1000, 1));
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::ErrorCfg);
  EXPECT_NE(PLBService::UltimoError().find("input 1 as edge words (TipoDeTrg 0) is not in the recording"),
            std::string::npos)
      << PLBService::UltimoError();
  const auto notas = PLBService::AdaptarTriggers();
  ASSERT_EQ(notas.size(), 1u);
  EXPECT_EQ(notas[0], "Triggers[0]: input 1 is recorded as analog samples, read as such (TipoDeTrg 1)");
  EXPECT_EQ(esy_->Triggers()[0]->TipoDeTrg(), E::TipoDeTrigger::Analogico);
  EXPECT_TRUE(PLBService::AdaptarTriggers().empty()) << "nothing left to adapt";
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
  EXPECT_GT(Tamano("1.trv"), 0);
}

TEST_F(Proceso, AFolderThatCannotBeCreatedGivesFileOpen) {
  Sintetica(3 * 24000, {0x0001}, {1}).Guardar(Archivo("rec.ksn"));
  testutil::WriteAll(Archivo("file"), {'x'});
  PLBService::Init(Descripcion(1000, 1), (Archivo("file") / "rec").string());
  ASSERT_TRUE(PLBService::Open(Archivo("rec.ksn").string()));
  EXPECT_EQ(PLBService::Procesar(nullptr), RProcces::FileOpen);
  EXPECT_NE(PLBService::UltimoError().find("file"), std::string::npos);
}

TEST_F(Proceso, NothingIsAllocatedPerFrameOrPerBlock) {
  // 20 s; the files open at 1.5 s. Counting runs on this thread from the end of block 3
  // (2.05 s) to the end of block 23: 20 blocks, 327,680 frames, 27 interval writes.
  Abrir(Sintetica(20 * 24000, {0x0001}, {1}), Descripcion(500, 1));
  auto pe = std::make_shared<E::ProcessEvent>();
  int bloques = 0;
  uint64_t contadas = 0;
  pe->AddOnAdvance([&](float) {
    ++bloques;
    if (bloques == 3) test_support::StartCountingAllocationsOnThisThread();
    if (bloques == 4) {
      void* volatile prueba = ::operator new(8);  // shows that the count sees this thread
      ::operator delete(prueba);
    }
    if (bloques == 23) contadas = test_support::StopCountingAllocations();
  });
  ASSERT_EQ(PLBService::Procesar(pe), RProcces::Bien) << PLBService::UltimoError();
  ASSERT_GE(bloques, 23);
  EXPECT_EQ(contadas, 1u) << "allocations besides the test's own";
}

TEST_F(Proceso, DeleteRemovesTheDerivedFilesOnly) {
  Abrir(Sintetica(3 * 24000, {0x0001}, {1}), Descripcion(1000, 1));
  std::filesystem::create_directories(Derivados());
  for (const char* nombre :
       {"9.wf", "9.tr", "9.trv", "9.vr", "9f.vr", "9.vc", "Notas.dat", "Loggs.dat", "Huecos.dat", "other.txt"}) {
    testutil::WriteAll(Derivado(nombre), {'x'});
  }
  ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien);
  EXPECT_TRUE(ArchivosDerivados().count("9.wf")) << "objects no longer described stay";
  EXPECT_TRUE(ArchivosDerivados().count("1.wf"));
  PLBService::ProcesarDelete();
  EXPECT_EQ(ArchivosDerivados(),
            (std::set<std::string>{"Notas.dat", "Loggs.dat", "Huecos.dat", "other.txt", "Derivados.json"}))
      << "the side files stay";
}

}  // namespace
}  // namespace offline_test

// Whole live runs: configuration from a description file, connect, settle, record,
// disconnect, and the recording folder checked against what the front end saw.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "../recording/temp_folder.h"
#include "entities/ensayo_json.h"
#include "live_run.h"
#include "../platform/eventually.h"
#include "recording/archivos_laterales.h"
#include "recording/ksn_file.h"

namespace {

using engine::testsource::Fuente;
using engine::testsource::SenalDePunto;
using engine::testsource::SenalDeTrigger;
using engine::testsource::Tono;
using testutil::KSNService;

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("BRT_SOURCE_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

uint64_t SizeOf(const std::filesystem::path& file) {
  return std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
}

std::vector<float> FloatsOf(const std::filesystem::path& file) {
  const auto bytes = testutil::ReadAll(file);
  std::vector<float> values(bytes.size() / 4);
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

// Shaft at 25 Hz (1500 rpm); two proximity probes at -10 V with 50 µm at 1X and 10 µm at
// 2X (7.87 mV/µm); two accelerometers at 12 V with 1 g at 100 Hz and 0.5 g at 2 kHz.
Fuente RotorKitSource() {
  Fuente fuente;
  const SenalDePunto probe{-10000, {Tono{393.5, 25, 0}, Tono{78.7, 50, 30}}};
  const SenalDePunto accelerometer{12000, {Tono{100, 100, 0}, Tono{50, 2000, 0}}};
  fuente.Puntos = {probe, probe, accelerometer, accelerometer};
  fuente.Puntos[1].Tonos[0].Fase = 90;
  fuente.Triggers = {SenalDeTrigger{25}};
  return fuente;
}

class EndToEnd : public testutil::LiveRun {};

TEST_F(EndToEnd, RotorKitRecordingHoldsEveryFileWithTheValuesShown) {
  testutil::TempFolder folder;
  const auto esy = Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(SourceDir() / "examples" / "rotor-kit.json");
  ASSERT_EQ(esy->TiempoDeEstablecimiento(), 10);
  ASSERT_EQ(esy->TiempoDeActualizacion(), 1000);
  KSNService::Config(esy);
  const size_t vars = esy->Variables().size();
  ASSERT_EQ(vars, 13u);

  // What the getters show at every update interval, noted on the processing thread.
  std::vector<std::array<float, 13>> valores, fases;
  valores.reserve(512);
  fases.reserve(512);
  std::atomic<bool> saved{false};
  onReady_ = [&](int) {
    if (!saved.exchange(true)) KSNService::Save((folder / "rotor.ksn").string());
    std::array<float, 13> v{}, f{};
    for (size_t i = 0; i < vars; ++i) {
      v[i] = KSNService::GetVariableValor(static_cast<int32_t>(i));
      f[i] = KSNService::GetVariableFase(static_cast<int32_t>(i));
    }
    valores.push_back(v);
    fases.push_back(f);
  };
  Fuente fuente = RotorKitSource();
  fuente.Huecos = {{300000, 3}};  // while recording
  Start(fuente);

  // Settled after 10 s of data: ready at 264,000, the files open at 288,000.
  ASSERT_TRUE(platform::Eventually([] { return KSNService::TiempoDeGrabacion() >= 1000; }, 60000));
  auto note = std::make_shared<Corvel::Brantel::Analyzer::Entitys::KSNNota>();
  note->Titulo("during the run");
  EXPECT_TRUE(KSNService::InsertNota(note));
  ASSERT_TRUE(platform::Eventually([] { return KSNService::TiempoDeGrabacion() >= 4000; }, 60000));
  KSNService::Disconnect(10000);
  ASSERT_TRUE(WaitEnd());
  EXPECT_EQ(Disconnected(), static_cast<int>(KSNService::TipoDeFalla::Ninguna));

  const auto rec = folder / "rotor";
  const uint64_t intervals = SizeOf(rec / "1.vr") / 4;
  ASSERT_GE(intervals, 5u);
  const uint64_t frames = intervals * 24000;
  EXPECT_EQ(KSNService::TiempoDeGrabacion(), static_cast<int64_t>((intervals - 1) * 1000));
  EXPECT_EQ(SizeOf(folder / "rotor.ksn"), 30 + 2 * (1 + 4) + frames * (2 + 4 * 4));
  EXPECT_EQ(SizeOf(rec / "1.tr"), frames * 2);
  EXPECT_FALSE(std::filesystem::exists(rec / "1.trv"));  // a digital trigger
  for (int w : {1, 2, 4, 6}) EXPECT_EQ(SizeOf(rec / (std::to_string(w) + ".wf")), frames / 8 * 4) << w;
  for (int w : {3, 5}) EXPECT_EQ(SizeOf(rec / (std::to_string(w) + ".wf")), frames / 4 * 4) << w;
  for (size_t v = 1; v <= vars; ++v) {
    EXPECT_EQ(SizeOf(rec / (std::to_string(v) + ".vr")), intervals * 4) << v;
    const bool tracking = v >= 10;
    EXPECT_EQ(std::filesystem::exists(rec / (std::to_string(v) + "f.vr")), tracking) << v;
    EXPECT_EQ(std::filesystem::exists(rec / (std::to_string(v) + ".vc")), tracking) << v;
    if (!tracking) continue;
    EXPECT_EQ(SizeOf(rec / (std::to_string(v) + "f.vr")), intervals * 4) << v;
    const uint64_t vectors = SizeOf(rec / (std::to_string(v) + ".vc"));
    EXPECT_EQ(vectors % 20, 0u) << v;
    EXPECT_GT(vectors, 0u) << v;
  }
  EXPECT_EQ(SizeOf(rec / "Notas.dat"), 580u);
  EXPECT_EQ(SizeOf(rec / "Loggs.dat"), 24u);  // the gap
  EXPECT_EQ(KSNService::ContadorDeLoggs(), 1);

  // The variable files hold what the getters showed at the recorded intervals: the last
  // `intervals` of them (the ones before were before the files opened).
  ASSERT_GE(valores.size(), intervals);
  const size_t first = valores.size() - intervals;
  for (size_t v = 0; v < vars; ++v) {
    const auto values = FloatsOf(rec / (std::to_string(v + 1) + ".vr"));
    for (size_t k = 0; k < intervals; ++k) EXPECT_EQ(values[k], valores[first + k][v]) << v << ", " << k;
    if (v < 9) continue;
    const auto phases = FloatsOf(rec / (std::to_string(v + 1) + "f.vr"));
    for (size_t k = 0; k < intervals; ++k) EXPECT_EQ(phases[k], fases[first + k][v]) << v << ", " << k;
  }
  // Plausibility of the path as a whole: the trigger's speed and the 1X displacement
  // (50 µm, shown peak-to-peak) of the unrotated probe.
  EXPECT_NEAR(valores.back()[8], 1500.0f, 1.0f);
  EXPECT_NEAR(valores.back()[9], 100.0f, 5.0f);

  // The raw file: header with the start time the front end confirmed, the input words,
  // then the frames as the source sent them, the gap's zero frames at their place.
  ASSERT_EQ(saveInits_.size(), 1u);
  EXPECT_EQ(saveInits_[0], KSNService::FechaInicial().AddSeconds(11));
  platform::File file;
  ASSERT_TRUE(file.Open(folder / "rotor.ksn", platform::File::Access::Read,
                        platform::File::Disposition::OpenExisting, platform::File::Share::None));
  recording::DisposicionKSN layout;
  std::string error;
  ASSERT_TRUE(recording::LeerDisposicion(file, layout, error)) << error;
  const platform::DateParts utc = saveInits_[0].ToUtc().Parts();
  EXPECT_EQ(layout.Encabezado.Anio, utc.year);
  EXPECT_EQ(layout.Encabezado.Hora, utc.hour);
  EXPECT_EQ(layout.Encabezado.Segundo, utc.second);
  EXPECT_EQ(static_cast<float>(layout.Encabezado.Fs), 24000.0f);
  EXPECT_EQ(layout.PalabrasDeTrigger, (std::vector<uint16_t>{0x0001}));
  EXPECT_EQ(layout.PalabrasDeCanal, (std::vector<uint16_t>{1, 2, 3, 4}));
  const auto pattern = engine::testsource::Patron(fuente);
  std::vector<uint8_t> raw(static_cast<size_t>(frames * 18));
  ASSERT_EQ(file.Read(raw.data(), raw.size()), static_cast<int64_t>(raw.size()));
  const std::vector<uint8_t> zeros(18, 0);
  for (uint64_t k = 0; k < frames; ++k) {
    const bool inGap = k >= 12000 && k < 12003;  // ring frames 300,000 to 300,002
    const uint8_t* expected = inGap ? zeros.data() : pattern.data() + (k % 24000) * 18;
    ASSERT_EQ(0, std::memcmp(raw.data() + k * 18, expected, 18)) << "raw frame " << k;
  }
}

// Two digital triggers on inputs 1 and 2, one trigger taken from channel 3 and four
// points on channels 1 to 4: the input words, the frame size and where frames start.
TEST_F(EndToEnd, InputWordsAndFrameOffsetsFollowTheDescription) {
  testutil::TempFolder folder;
  Configure(R"({"Fs": 24000, "TiempoDeActualizacion": 1000, "GrabarSensores": true,
    "Puntos": [{"Canal": 1, "Sensibilidad": 1}, {"Canal": 2, "Sensibilidad": 1},
               {"Canal": 3, "Sensibilidad": 1}, {"Canal": 4, "Sensibilidad": 1}],
    "Triggers": [{"TipoDeEnt": 0, "TriggerIndex": 1}, {"TipoDeEnt": 0, "TriggerIndex": 2},
                 {"TipoDeEnt": 1, "Canal": 3}]})");
  onReady_ = [&](int count) {
    if (count == 1) KSNService::Save((folder / "example.ksn").string());  // ready at 48,000
  };
  Fuente fuente = RotorKitSource();
  fuente.Triggers = {SenalDeTrigger{25}, SenalDeTrigger{50}, SenalDeTrigger{25, false, 2000}};
  fuente.Frames = 72000 + 3 * 24000;
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);

  const auto bytes = testutil::ReadAll(folder / "example.ksn");
  ASSERT_EQ(bytes.size(), 44u + 72000u * 24u);
  uint16_t words[7];
  std::memcpy(words, bytes.data() + 30, sizeof words);
  EXPECT_EQ(std::vector<uint16_t>(words, words + 7),
            (std::vector<uint16_t>{0x0001, 0x0002, 0x8003, 1, 2, 3, 4}));
  const auto pattern = engine::testsource::Patron(fuente);
  ASSERT_EQ(pattern.size(), 24000u * 24u);
  for (size_t k = 0; k < 72000; k += 1001) {
    ASSERT_EQ(0, std::memcmp(bytes.data() + 44 + k * 24, pattern.data() + (k % 24000) * 24, 24)) << k;
  }
  // The trigger taken from a channel is analog: it alone records its samples as well.
  EXPECT_EQ(SizeOf(folder / "example" / "3.tr"), 72000u * 2);
  EXPECT_EQ(SizeOf(folder / "example" / "3.trv"), 72000u * 4);
  EXPECT_FALSE(std::filesystem::exists(folder / "example" / "1.trv"));
}

// The source plays a recorded raw file frame for frame: recording the replay again
// gives the same frames.
TEST_F(EndToEnd, ARecordedFileReplaysFrameForFrame) {
  testutil::TempFolder folder;
  Configure(R"({"Fs": 24000, "TiempoDeActualizacion": 1000, "GrabarSensores": true,
    "Puntos": [{"Canal": 1, "Sensibilidad": 1}, {"Canal": 2, "Sensibilidad": 1}],
    "Triggers": [{"TipoDeEnt": 0, "TriggerIndex": 1}, {"TipoDeEnt": 1, "Canal": 2}]})");
  std::string target = (folder / "first.ksn").string();
  onReady_ = [&](int count) {
    if (count == 1) KSNService::Save(target);  // ready at 48,000, open at 72,000
  };
  Fuente fuente = RotorKitSource();
  fuente.Triggers = {SenalDeTrigger{25}, SenalDeTrigger{25, false, 2000}};
  fuente.Frames = 72000 + 4 * 24000;
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);
  const auto first = testutil::ReadAll(folder / "first.ksn");
  constexpr size_t kData = 30 + 2 * 4, kFrame = 2 + 4 + 2 * 4;
  ASSERT_EQ(first.size(), kData + 96000 * kFrame);

  // Replayed from its frame 0: ring frame n is file frame n, and the new recording
  // starts at ring frame 72,000.
  target = (folder / "second.ksn").string();
  Fuente replay;
  replay.ArchivoKsn = folder / "first.ksn";
  RunToEnd(replay);
  ASSERT_EQ(Disconnected(), 0);
  EXPECT_EQ(engine::m_FrameOutIdx.load(), 96000u);  // the run ended with the file
  const auto second = testutil::ReadAll(folder / "second.ksn");
  ASSERT_EQ(second.size(), kData + 24000 * kFrame);
  EXPECT_EQ(0, std::memcmp(second.data() + 30, first.data() + 30, 8));  // the same input words
  EXPECT_EQ(0, std::memcmp(second.data() + kData, first.data() + kData + 72000 * kFrame, 24000 * kFrame));
}

// The folder carries the description the recording was made with and where its
// derived files start (the raw file's first frame); a folder recorded into again says
// nothing until the new recording has opened.
TEST_F(EndToEnd, TheRecordingFolderStoresItsDescriptionAndStart) {
  testutil::TempFolder folder;
  const std::string text = R"({"Fs": 24000, "TiempoDeActualizacion": 1000, "TiempoDeEstablecimiento": 1,
    "GrabarSensores": true, "Puntos": [{"Canal": 1, "Sensibilidad": 1}],
    "Triggers": [{"TipoDeEnt": 0, "TriggerIndex": 1}],
    "Variables": [{"Tipo": 5, "Trigger": 0}]})";
  Configure(text);
  const std::string raw = (folder / "rec.ksn").string();
  onReady_ = [&](int count) {
    if (count == 1) KSNService::Save(raw);
  };
  Fuente fuente = RotorKitSource();
  fuente.Frames = 4 * 24000;
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);
  const auto carpeta = folder / "rec";
  const auto guardada = recording::LeerDescripcion(carpeta);
  ASSERT_TRUE(guardada);
  EXPECT_EQ(*guardada, Corvel::Brantel::Analyzer::Entitys::EnsayoToJson(
                           *Corvel::Brantel::Analyzer::Entitys::EnsayoFromJson(text, "test")));
  std::string error;
  const auto inicio = recording::LeerInicio(carpeta, &error);
  ASSERT_TRUE(inicio) << error;
  EXPECT_EQ(inicio->EscritosPor, recording::InicioDeDerivados::Autor::EnVivo);
  EXPECT_FALSE(inicio->Desde);
  EXPECT_EQ(inicio->Descripcion.empty(), false);
  {
    std::lock_guard guard(lock_);
    ASSERT_EQ(saveInits_.size(), 1u);
    EXPECT_EQ(inicio->Origen, saveInits_[0].TruncatedToSecond()) << "the raw file's start";
  }

  // Recorded into again, but the front end refuses the start: no side file is left
  // that would describe the old recording.
  acceptSave_ = false;
  RunToEnd(fuente);
  EXPECT_EQ(Disconnected(), static_cast<int>(KSNService::TipoDeFalla::FileOpen));
  EXPECT_FALSE(recording::LeerDescripcion(carpeta));
  EXPECT_FALSE(recording::LeerInicio(carpeta, &error));
}

}  // namespace

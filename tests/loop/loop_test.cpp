// The processing loop on the real engine threads, fed by the in-process frame source.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "live_run.h"
#include "recording/huecos.h"
#include "recording/ksn_file.h"
#include "../recording/temp_folder.h"

namespace {

using Corvel::Brantel::Analyzer::Entitys::KSNLogg;
using recording::LeerHuecos;
using engine::testsource::Fuente;
using engine::testsource::SenalDePunto;
using engine::testsource::SenalDeTrigger;
using engine::testsource::Tono;
using testutil::FastSource;
using testutil::KSNService;

// One generic point (1 unit per mV) with a waveform at the acquisition rate and an RMS
// variable of it; optionally a digital trigger in front.
std::string OnePointTest(int fs, int tactMs, int settleS, bool recordRaw = true, bool withTrigger = false) {
  return R"({"Fs": )" + std::to_string(fs) + R"(, "TiempoDeMedicion": )" + std::to_string(tactMs) +
         R"(, "TiempoDeActualizacion": )" + std::to_string(tactMs) + R"(, "TiempoDeEstablecimiento": )" +
         std::to_string(settleS) + R"(, "GrabarSensores": )" + (recordRaw ? "true" : "false") + R"(,
    "Puntos": [{"Canal": 1, "Sensor": 0, "Sensibilidad": 1, "VdcCheck": false)" +
         (withTrigger ? R"(, "Trigger": 0)" : "") + R"(}],
    "Triggers": [)" + (withTrigger ? R"({"TipoDeEnt": 0, "TriggerIndex": 1})" : "") + R"(],
    "FormasDeOnda": [{"Punto": 0, "Fs": )" + std::to_string(fs) + R"(, "Fmin": 5, "Fmax": 1000}],
    "Variables": [{"Tipo": 0, "Fdo": 0}]})";
}

Fuente ToneSource(uint64_t frames) {
  Fuente fuente = FastSource(frames);
  fuente.Puntos = {SenalDePunto{0, {Tono{100, 50, 0}}}};
  fuente.Triggers = {SenalDeTrigger{25}};
  return fuente;
}

std::vector<uint32_t> Multiples(uint32_t step, uint32_t above, uint32_t upTo) {
  std::vector<uint32_t> out;
  for (uint32_t f = step; f <= upTo; f += step) {
    if (f > above) out.push_back(f);
  }
  return out;
}

class ProcessingLoop : public testutil::LiveRun {
 protected:
  // Requests the recording from the first OnVariableReady on (on the processing thread,
  // so the frame at which it opens is known).
  void SaveAtFirstReady(const std::filesystem::path& file) {
    onReady_ = [file](int count) {
      if (count == 1) KSNService::Save(file.string());
    };
  }
};

struct IntervalCase {
  int fs;
  int tactMs;
  uint32_t framesPerInterval;
};

class UpdateIntervals : public ProcessingLoop, public testing::WithParamInterface<IntervalCase> {};

TEST_P(UpdateIntervals, FollowTheAcquiredFramesAfterTheFirstSecond) {
  const IntervalCase c = GetParam();
  Configure(OnePointTest(c.fs, c.tactMs, 0));
  const auto total = static_cast<uint32_t>(5 * c.fs);
  RunToEnd(ToneSource(total));
  EXPECT_EQ(Disconnected(), 0);
  // Settled once the first second is counted, after that frame's update interval.
  EXPECT_EQ(ReadyAtFrames(), Multiples(c.framesPerInterval, static_cast<uint32_t>(c.fs), total));
  EXPECT_EQ(KSNService::TiempoDeMedicion(), 5);
  EXPECT_EQ(KSNService::TiempoDeComunicacion(), 5);
}

INSTANTIATE_TEST_SUITE_P(Rates, UpdateIntervals,
                         testing::Values(IntervalCase{24000, 500, 12000}, IntervalCase{6000, 500, 3000}),
                         [](const auto& param) { return "Fs" + std::to_string(param.param.fs); });

// A test without variables needs no update interval; a 0 would make every frame one.
TEST_F(ProcessingLoop, WithoutAnUpdateIntervalTheLoopUpdatesEverySecond) {
  Configure(R"({"Fs": 24000, "TiempoDeActualizacion": 0, "Puntos": [{"Canal": 1, "Sensibilidad": 1}]})");
  RunToEnd(ToneSource(3 * 24000));
  EXPECT_EQ(Disconnected(), 0);
  EXPECT_EQ(ReadyAtFrames(), (std::vector<uint32_t>{48000, 72000}));
}

// An update interval of 100 s: its tick count comes from 100,000 ms × 24,000, more than
// 32 bits hold; the frames are still processed.
TEST_F(ProcessingLoop, UpdateIntervalsBeyond32BitsOfTicksAreKept) {
  Configure(OnePointTest(24000, 100000, 0));
  Start(ToneSource(3 * 24000));
  ASSERT_TRUE(WaitEnd(20000)) << "the frames were not processed";
  EXPECT_EQ(Disconnected(), 0);
  EXPECT_EQ(KSNService::TiempoDeMedicion(), 3);
  EXPECT_TRUE(ReadyAtFrames().empty());
}

TEST_F(ProcessingLoop, NothingIsReadyAndNoCaptureRunsDuringTheSettlingTime) {
  Configure(OnePointTest(24000, 500, 3));
  KSNService::PFdoConfig(0, 0, -1, -1);
  KSNService::PFdoIniciar(0, KSNService::TipoDeDisparo::Ninguno, 100, 10, 0, -1, 0, 0,
                          KSNService::TipoDeFlanco::Ascendente);
  RunToEnd(ToneSource(3 * 24000));
  EXPECT_TRUE(ReadyAtFrames().empty());
  EXPECT_EQ(KSNService::PFdoEstado(0), KSNService::PFdoStatus::Cargando);

  RunToEnd(ToneSource(4 * 24000));
  EXPECT_EQ(ReadyAtFrames(), (std::vector<uint32_t>{84000, 96000}));
  EXPECT_EQ(KSNService::PFdoEstado(0), KSNService::PFdoStatus::Listo);
}

// Two captures at once, one started before the run and one from an OnVariableReady
// handler (on the processing thread, which must not hold a capture's lock then). Every
// frame's new sample reaches them in order: the 50 Hz tone's samples keep the sine
// recurrence x[k-1] + x[k+1] = 2 cos(w) x[k], which a repeated or skipped sample breaks,
// and the tachometer's edges come every 1/25 s.
TEST_F(ProcessingLoop, CapturesTakeEveryFrameOfTheirWaveformAndTrigger) {
  Configure(OnePointTest(24000, 500, 1, true, true));
  KSNService::PFdoConfig(0, 0, -1, -1);
  KSNService::PFdoConfig(1, 0, -1, 0);
  KSNService::PFdoIniciar(0, KSNService::TipoDeDisparo::Ninguno, 20000, 10, 0, -1, 0, 0,
                          KSNService::TipoDeFlanco::Ascendente);
  onReady_ = [](int count) {
    if (count != 1) return;
    KSNService::PFdoIniciar(1, KSNService::TipoDeDisparo::Externo, 12000, 100, 0, -1, 0, 0,
                            KSNService::TipoDeFlanco::Ascendente);
    EXPECT_EQ(KSNService::PFdoEstado(1), KSNService::PFdoStatus::Cargando);
  };
  RunToEnd(ToneSource(4 * 24000));
  ASSERT_EQ(KSNService::PFdoEstado(0), KSNService::PFdoStatus::Listo);
  ASSERT_EQ(KSNService::PFdoEstado(1), KSNService::PFdoStatus::Listo);

  const std::vector<float> tono = KSNService::PFdoGetMuestrasFdo1(0);
  ASSERT_EQ(tono.size(), 20003u);  // Len + 3
  const double dosCos = 2 * std::cos(2 * 3.141592653589793 * 50 / 24000);
  double peorResto = 0, pico = 0;
  for (size_t k = 1; k + 1 < tono.size(); ++k) {
    peorResto = std::max(peorResto, std::abs(tono[k - 1] + tono[k + 1] - dosCos * tono[k]));
    pico = std::max(pico, static_cast<double>(std::abs(tono[k])));
  }
  EXPECT_NEAR(pico, 100, 5);
  EXPECT_LT(peorResto, 0.01);  // one skipped sample leaves about w × 100 = 1.3

  const std::vector<float> flancos = KSNService::PFdoGetMuestrasTrg(1);
  ASSERT_GE(flancos.size(), 10u);
  for (size_t k = 1; k < flancos.size(); ++k) EXPECT_NEAR(flancos[k] - flancos[k - 1], 0.04, 1.0 / 24000) << k;
}

TEST_F(ProcessingLoop, GapsAndDcChangesAreLoggedOnlyWhileRecording) {
  testutil::TempFolder folder;
  Configure(R"({"Fs": 24000, "TiempoDeMedicion": 500, "TiempoDeActualizacion": 500,
    "TiempoDeEstablecimiento": 0, "GrabarSensores": true,
    "Puntos": [{"Canal": 1, "Sensor": 0, "Sensibilidad": 1, "VdcCheck": false},
               {"Canal": 3, "Sensor": 1, "Sensibilidad": 100, "VdcCheck": true, "VdcLow": 8, "VdcHigh": 16}],
    "FormasDeOnda": [{"Punto": 0, "Fs": 24000, "Fmin": 5, "Fmax": 1000}],
    "Variables": [{"Tipo": 0, "Fdo": 0}]})");
  // Point 1's one-second DC means run 17.1 V, 6.9 V, 6.9 V, 17.1 V, 17.1 V: high, low, low,
  // high, high. The recording opens at frame 48,000, where the second mean is taken.
  Fuente fuente = FastSource(5 * 24000);
  fuente.SegundosDePatron = 4;
  fuente.Puntos = {SenalDePunto{0, {Tono{100, 50, 0}}}, SenalDePunto{12000, {Tono{8000, 0.25, 0}}}};
  fuente.Huecos = {{30000, 3}, {50000, 3}};  // before and while recording
  std::vector<bool> conHueco;
  conHueco.reserve(64);
  onReady_ = [&](int count) {
    if (count == 1) KSNService::Save((folder / "rec.ksn").string());
    conHueco.push_back(KSNService::HuecoEnElIntervalo());
  };
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);
  // The gaps reach the results 3825 frames later and keep them 4800 frames more: in
  // the intervals ending at frames 36,000 and 48,000, and 60,000.
  const std::vector<uint32_t> listos = ReadyAtFrames();
  ASSERT_EQ(conHueco.size(), listos.size());
  for (size_t i = 0; i < listos.size(); ++i) {
    EXPECT_EQ(conHueco[i], listos[i] == 36000 || listos[i] == 48000 || listos[i] == 60000) << listos[i];
  }

  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 2);
  EXPECT_EQ(KSNService::ContadorDeLoggs(), 2);
  const auto loggs = KSNService::GetLoggs(0, 10);
  ASSERT_TRUE(loggs);
  ASSERT_EQ(loggs->size(), 2u);
  const auto start = KSNService::FechaInicial();
  // The gap at frame 50,000 is logged at the end of its update interval (frame 60,000).
  EXPECT_EQ((*loggs)[0]->Logg(), KSNLogg::TipoDeLogg::ErrorDeComunicacion);
  EXPECT_EQ((*loggs)[0]->Punto(), 0);
  EXPECT_EQ((*loggs)[0]->Canal(), 0);
  EXPECT_EQ((*loggs)[0]->Fecha(), start.AddSeconds(2));
  // The change back to high at the fourth second (frame 96,000), with point and channel.
  EXPECT_EQ((*loggs)[1]->Logg(), KSNLogg::TipoDeLogg::TensionAlta);
  EXPECT_EQ((*loggs)[1]->Punto(), 1);
  EXPECT_EQ((*loggs)[1]->Canal(), 2);
  EXPECT_EQ((*loggs)[1]->Fecha(), start.AddSeconds(3));
  // The gap record holds the gap of the recording, from its first frame (48,000).
  const auto huecos = LeerHuecos(folder / "rec");
  ASSERT_TRUE(huecos);
  ASSERT_EQ(huecos->size(), 1u);
  EXPECT_EQ((*huecos)[0].Frame, 2000u);
  EXPECT_EQ((*huecos)[0].Frames, 3u);
}

TEST_F(ProcessingLoop, TachometerRepairsAreLoggedOncePerUpdateInterval) {
  testutil::TempFolder folder;
  std::string test = OnePointTest(24000, 500, 0, true, true);
  test.replace(test.find(R"("TriggerIndex": 1)"), 0, R"("ToleranciaDeReparacion": 30, )");
  Configure(test);
  // 25 revolutions per second, one pulse lost in each second's pattern (the 13th).
  Fuente fuente = ToneSource(6 * 24000);
  fuente.Triggers[0].Omitidos = {13};
  SaveAtFirstReady(folder / "rec.ksn");
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);
  const auto loggs = KSNService::GetLoggs(0, 20);
  ASSERT_TRUE(loggs);
  // Recording from the second second on: one repair in each second's second interval.
  ASSERT_GE(loggs->size(), 3u);
  for (const auto& l : *loggs) {
    EXPECT_EQ(l->Logg(), KSNLogg::TipoDeLogg::ReparacionDeTacometro);
    EXPECT_EQ(l->Punto(), 0) << "the trigger";
    EXPECT_EQ(l->Canal(), 1) << "edges repaired in the interval";
  }
  EXPECT_EQ(KSNService::ReparacionesDeTacometro(), 6) << "one each second, the first before the recording";
}

TEST_F(ProcessingLoop, ARecordingRequestedBeforeSettlingOpensAtTheNextInterval) {
  testutil::TempFolder folder;
  Configure(OnePointTest(24000, 500, 3));
  Fuente fuente = ToneSource(2 * 24000);
  fuente.FramesPorSegundo = 24000;  // real time: the request comes well before frame 12,000
  Start(fuente);
  KSNService::Save((folder / "rec.ksn").string());
  ASSERT_TRUE(WaitEnd());
  ASSERT_EQ(Disconnected(), 0);
  EXPECT_TRUE(ReadyAtFrames().empty());  // never settled
  ASSERT_EQ(saveInits_.size(), 1u);
  EXPECT_EQ(saveInits_[0], KSNService::FechaInicial());  // opened within the first second
  // Open at 12,000; written at 24,000, 36,000 and 48,000.
  EXPECT_EQ(std::filesystem::file_size(folder / "rec" / "1.vr"), 3u * 4);
  EXPECT_EQ(std::filesystem::file_size(folder / "rec.ksn"), 30 + 2 + 36000u * 4);
}

TEST_F(ProcessingLoop, RefusedSaveInitEndsTheRunWithFileOpen) {
  testutil::TempFolder folder;
  Configure(OnePointTest(24000, 500, 0));
  acceptSave_ = false;
  SaveAtFirstReady(folder / "rec.ksn");
  RunToEnd(ToneSource(10 * 24000));
  EXPECT_EQ(Disconnected(), static_cast<int>(KSNService::TipoDeFalla::FileOpen));
  EXPECT_EQ(engine::m_FrameOutIdx.load(), 48000u);  // ended at the interval that asked
  EXPECT_EQ(saveInits_.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder / "rec.ksn"));
}

// A Save that names no file fails when the recording opens, and creates nothing in the
// working folder on the way.
TEST_F(ProcessingLoop, SaveOfANameWithoutAFileEndsTheRunWithFileOpen) {
  testutil::TempFolder folder;
  const testutil::InFolder working(folder.Path());
  Configure(OnePointTest(24000, 500, 0, false));  // no raw file: only the folder's files
  SaveAtFirstReady("");
  RunToEnd(ToneSource(10 * 24000));
  EXPECT_EQ(Disconnected(), static_cast<int>(KSNService::TipoDeFalla::FileOpen));
  EXPECT_EQ(engine::m_FrameOutIdx.load(), 48000u);  // ended at the interval that opened
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// Update intervals of 2.5 s hold more than the one-second record buffers; the files
// still get every frame and every waveform sample.
TEST_F(ProcessingLoop, UpdateIntervalsLongerThanASecondLoseNothing) {
  testutil::TempFolder folder;
  Configure(OnePointTest(24000, 2500, 0, true, true));
  SaveAtFirstReady(folder / "rec.ksn");  // ready at 60,000, open at 120,000
  const Fuente fuente = ToneSource(240000);
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);

  constexpr uint64_t kRecorded = 120000;
  EXPECT_EQ(std::filesystem::file_size(folder / "rec.ksn"), 30 + 2 * 2 + kRecorded * 6);
  EXPECT_EQ(std::filesystem::file_size(folder / "rec" / "1.tr"), kRecorded * 2);
  EXPECT_EQ(std::filesystem::file_size(folder / "rec" / "1.wf"), kRecorded * 4);
  EXPECT_EQ(std::filesystem::file_size(folder / "rec" / "1.vr"), 2u * 4);
  EXPECT_EQ(KSNService::TiempoDeGrabacion(), 2500);

  // Frames stored unchanged, in order: raw frame k is ring frame 120,000 + k.
  const auto raw = testutil::ReadAll(folder / "rec.ksn");
  const auto pattern = engine::testsource::Patron(fuente);
  ASSERT_EQ(pattern.size(), 24000u * 6);
  for (size_t k = 0; k < kRecorded; k += 997) {
    ASSERT_EQ(0, std::memcmp(raw.data() + 34 + k * 6, pattern.data() + ((120000 + k) % 24000) * 6, 6)) << k;
  }
}

// A file-size limit stands for a full disk: the waveform file is the largest and hits
// it first, at the fourth interval's write.
TEST_F(ProcessingLoop, FailingWaveformWriteEndsTheRunWithFileWriteKeepingTheFiles) {
  testutil::TempFolder folder;
  Configure(OnePointTest(24000, 500, 0, false));
  std::vector<float> shown;
  shown.reserve(64);
  onReady_ = [&](int count) {
    if (count == 1) KSNService::Save((folder / "rec.ksn").string());
    shown.push_back(KSNService::GetVariableValor(0));
  };
  constexpr rlim_t kLimit = 3 * 12000 * 4;  // three intervals of waveform samples
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);  // a failed write, not a signal
  rlimit limited = previous;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RunToEnd(ToneSource(20 * 24000));
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(Disconnected(), static_cast<int>(KSNService::TipoDeFalla::FileWrite));
  // Open at 48,000; writes at 60,000, 72,000, 84,000; the one at 96,000 fails, and the
  // run ends after that frame.
  EXPECT_EQ(engine::m_FrameOutIdx.load(), 96000u);
  EXPECT_EQ(std::filesystem::file_size(folder / "rec" / "1.wf"), kLimit);
  EXPECT_FALSE(std::filesystem::exists(folder / "rec.ksn"));  // raw frames not recorded
  // The other writes of the failing interval still ran: four values, those shown.
  const auto values = testutil::ReadAll(folder / "rec" / "1.vr");
  ASSERT_EQ(values.size(), 4u * 4);
  // Ready at 36,000 (Save), 48,000 (open), then at the four written intervals.
  ASSERT_EQ(shown.size(), 6u);
  for (size_t k = 0; k < 4; ++k) {
    float v = 0;
    std::memcpy(&v, values.data() + 4 * k, 4);
    EXPECT_EQ(v, shown[k + 2]) << k;
  }
}

struct WrapCase {
  const char* name;
  const char* json;
  uint32_t frameBytes;
};

class RingWrap : public ProcessingLoop, public testing::WithParamInterface<WrapCase> {};

// The frame with ring index 2^20 is read from the start of the ring: the raw file, which
// stores frames as read, holds the source's frames unchanged across the wrap.
TEST_P(RingWrap, FramesReadAcrossTheWrapAreTheFramesWritten) {
  const WrapCase c = GetParam();
  testutil::TempFolder folder;
  Configure(c.json);
  SaveAtFirstReady(folder / "rec.ksn");  // ready at 48,000, open at 72,000
  constexpr uint64_t kRecorded = 44 * 24000;
  Fuente fuente = FastSource(72000 + kRecorded);
  for (int i = 0; i < 16; ++i) fuente.Puntos.push_back(SenalDePunto{10.0 * i, {Tono{100, 10.0 + i, 0}}});
  fuente.Triggers.assign(4, SenalDeTrigger{25, true, 500});
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);

  recording::DisposicionKSN layout;
  std::string error;
  platform::File file;
  ASSERT_TRUE(file.Open(folder / "rec.ksn", platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                        platform::File::Share::None));
  ASSERT_TRUE(recording::LeerDisposicion(file, layout, error)) << error;
  ASSERT_EQ(static_cast<uint32_t>(layout.FrameSize), c.frameBytes);
  ASSERT_EQ(recording::FramesCompletos(file.Size(), layout), static_cast<int64_t>(kRecorded));
  const auto pattern = engine::testsource::Patron(fuente);
  std::vector<uint8_t> frames(kRecorded * c.frameBytes);
  ASSERT_EQ(file.Read(frames.data(), frames.size()), static_cast<int64_t>(frames.size()));
  uint64_t wrong = 0;
  for (uint64_t k = 0; k < kRecorded; ++k) {
    wrong += std::memcmp(frames.data() + k * c.frameBytes, pattern.data() + ((72000 + k) % 24000) * c.frameBytes,
                         c.frameBytes) != 0;
  }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    FrameSizes, RingWrap,
    testing::Values(
        WrapCase{"OnePoint", R"({"Fs": 24000, "TiempoDeActualizacion": 1000, "GrabarSensores": true,
                   "Puntos": [{"Canal": 1, "Sensibilidad": 1, "VdcCheck": false}]})", 4},
        WrapCase{"LargestFrame", R"({"Fs": 24000, "TiempoDeActualizacion": 1000, "GrabarSensores": true,
                   "Puntos": [{"Canal": 1, "Sensibilidad": 1}, {"Canal": 2, "Sensibilidad": 1}, {"Canal": 3, "Sensibilidad": 1}, {"Canal": 4, "Sensibilidad": 1}, {"Canal": 5, "Sensibilidad": 1}, {"Canal": 6, "Sensibilidad": 1},
                              {"Canal": 7, "Sensibilidad": 1}, {"Canal": 8, "Sensibilidad": 1}, {"Canal": 9, "Sensibilidad": 1}, {"Canal": 10, "Sensibilidad": 1}, {"Canal": 11, "Sensibilidad": 1}, {"Canal": 12, "Sensibilidad": 1},
                              {"Canal": 13, "Sensibilidad": 1}, {"Canal": 14, "Sensibilidad": 1}, {"Canal": 15, "Sensibilidad": 1}, {"Canal": 16, "Sensibilidad": 1}],
                   "Triggers": [{"TipoDeEnt": 1, "Canal": 1}, {"TipoDeEnt": 1, "Canal": 2},
                                {"TipoDeEnt": 1, "Canal": 3}, {"TipoDeEnt": 1, "Canal": 4}]})", 80}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

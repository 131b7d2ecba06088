// Sound output through the WAV-file backend, which plays in real time as a sound card
// does. Some runs go through the real processing loop; others feed the sound ring
// directly, to control exactly what the sound thread receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "../loop/live_run.h"
#include "../platform/eventually.h"
#include "../recording/temp_folder.h"
#include "engine/sound_motor.h"
#include "settings/settings.h"

namespace {

using engine::testsource::Fuente;
using engine::testsource::SenalDePunto;
using engine::testsource::Tono;
using testutil::KSNService;

constexpr int kHoldingInstrument = engine::kFirstTestInstrument + 3;

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  uint32_t dataBytes = 0;
  std::vector<int16_t> samples;
};

Wav ReadWav(const std::filesystem::path& path) {
  const auto bytes = testutil::ReadAll(path);
  Wav wav;
  if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 36, "data", 4) != 0) {
    return wav;
  }
  std::memcpy(&wav.channels, bytes.data() + 22, 2);
  std::memcpy(&wav.rate, bytes.data() + 24, 4);
  std::memcpy(&wav.bits, bytes.data() + 34, 2);
  std::memcpy(&wav.dataBytes, bytes.data() + 40, 4);
  wav.samples.resize((bytes.size() - 44) / 2);
  if (!wav.samples.empty()) std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
  return wav;
}

// A processing motor that only feeds the sound ring, paced by the clock.
std::atomic<double> g_FeedRate{24000};  // [samples/s]
std::atomic<double> g_FeedAmplitude{0};
std::atomic<double> g_FeedFrequency{0};  // [Hz]; 0: a constant of g_FeedAmplitude
std::atomic<double> g_FeedConstant{0};

void SoundFeeder() {
  const uint64_t start = platform::MonotonicNs();
  uint64_t n = 0;
  while (!engine::m_ProcessEndEvt.Wait(1)) {
    const double due = static_cast<double>(platform::MonotonicNs() - start) * 1e-9 * g_FeedRate;
    for (; static_cast<double>(n) < due; ++n) {
      const double t = static_cast<double>(n) / 24000.0;
      engine::KSNSoundTap(static_cast<float>(g_FeedConstant + g_FeedAmplitude * std::sin(2 * std::numbers::pi * g_FeedFrequency * t)));
    }
  }
}

void HoldingRequestMotor() {
  engine::m_InstFdoRdyEvt.ResetEvent();
  engine::m_InstFdoSrtEvt.Set();
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

void HoldingStreamMotor() {
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

class Sound : public testutil::LiveRun {
 protected:
  void SetUp() override {
    LiveRun::SetUp();
    // The sound thread too must have reached its first wait, or a start is refused.
    ASSERT_TRUE(platform::Eventually([] { return engine::m_SoundRdyEvt.IsSet(); }, 10000));
    engine::RegisterInstrumentMotors(kHoldingInstrument, HoldingRequestMotor, HoldingStreamMotor);
    ASSERT_TRUE(settings::Set(settings::Setting::AudioBackend, "wav"));
    ASSERT_TRUE(settings::Set(settings::Setting::AudioWavPath, (folder_ / "sound.wav").string()));
    soundHandles_[0] = KSNService::AddOnSoundStart([this] {
      startThread_ = std::this_thread::get_id();
      ++starts_;
    });
    soundHandles_[1] = KSNService::AddOnSoundStop([this] {
      stopThread_ = std::this_thread::get_id();
      ++stops_;
    });
    // One generic point (1 unit per mV) and its waveform at 24,000 samples/s.
    Configure(R"({"Fs": 24000, "TiempoDeMedicion": 500, "TiempoDeActualizacion": 500,
      "Puntos": [{"Canal": 1, "Sensor": 0, "Sensibilidad": 1, "VdcCheck": false}],
      "FormasDeOnda": [{"Punto": 0, "Fs": 24000, "Fmin": 5, "Fmax": 10000}],
      "Variables": [{"Tipo": 0, "Fdo": 0}]})");
  }

  void TearDown() override {
    KSNService::SoundStop();
    KSNService::Disconnect(10000);
    ASSERT_TRUE(platform::Eventually([] { return engine::m_SoundRdyEvt.IsSet(); }, 5000));
    KSNService::RemoveOnSoundStart(soundHandles_[0]);
    KSNService::RemoveOnSoundStop(soundHandles_[1]);
    settings::Restore(settings::Setting::AudioBackend);
    settings::Restore(settings::Setting::AudioWavPath);
    LiveRun::TearDown();
  }

  // A run of the real loop on a sine at the point, paced in real time.
  void StartSine(double amplitude) {
    Fuente fuente;
    fuente.FramesPorSegundo = 24000;
    fuente.Puntos = {SenalDePunto{0, {Tono{amplitude, 100, 0}}}};
    Start(fuente);
  }

  // A run whose processing motor feeds the sound ring directly.
  void StartFeeder(double rate, double constant, double amplitude = 0, double frequency = 0) {
    g_FeedRate = rate;
    g_FeedConstant = constant;
    g_FeedAmplitude = amplitude;
    g_FeedFrequency = frequency;
    engine::RegisterProcessingMotor(SoundFeeder);
    ASSERT_TRUE(engine::KSNConnect(kHoldingInstrument, 0));
  }

  // Plays for `ms` [ms], then stops the sound and the run; the WAV file as written.
  Wav PlayFor(uint32_t ms) {
    platform::SleepMs(ms);
    KSNService::SoundStop();
    idleAfterStop_ = engine::m_SoundRdyEvt.IsSet();
    KSNService::Disconnect(10000);
    EXPECT_TRUE(testutil::WaitIdle(10000));
    return ReadWav(folder_ / "sound.wav");
  }

  static std::pair<int16_t, int16_t> Extremes(const std::vector<int16_t>& samples, size_t from, size_t to) {
    const auto [lo, hi] = std::minmax_element(samples.begin() + static_cast<long>(from),
                                              samples.begin() + static_cast<long>(to));
    return {*lo, *hi};
  }

  testutil::TempFolder folder_;
  std::atomic<int> starts_{0}, stops_{0};
  std::thread::id startThread_, stopThread_;
  bool idleAfterStop_ = false;
  KSNService::CallbackHandle soundHandles_[2]{};
};

TEST_F(Sound, AWaveformPlaysAtItsRateInHalfSecondBuffersAtTheChosenLevel) {
  StartSine(5);  // [mV] = waveform units
  ASSERT_TRUE(KSNService::SoundStart(0, 10));
  EXPECT_EQ(engine::m_SndLen.load(), 12000);
  EXPECT_FLOAT_EQ(KSNService::SoundLevel(), 10.0f);
  const Wav wav = PlayFor(2600);

  EXPECT_TRUE(idleAfterStop_) << "the sound thread was still busy when SoundStop returned";
  EXPECT_EQ(wav.rate, 24000u);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.dataBytes, wav.samples.size() * 2);
  ASSERT_GE(wav.samples.size(), 3u * 12000);
  EXPECT_EQ(wav.samples.size() % 12000, 0u);  // whole buffers only
  // Level 10 maps 10 units to full scale: amplitude 5 peaks at half scale. The first
  // buffer holds the waveform's own start and is left out.
  const auto [lo, hi] = Extremes(wav.samples, 12000, wav.samples.size());
  EXPECT_NEAR(hi, 16383, 82);
  EXPECT_NEAR(lo, -16383, 82);
  EXPECT_EQ(engine::m_SndGlitchCtr.load(), 0);

  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(startThread_, std::this_thread::get_id());
  EXPECT_NE(stopThread_, std::this_thread::get_id());
}

TEST_F(Sound, LoudSamplesClipAtFullScaleAndTheLevelChangesWhilePlaying) {
  StartSine(20);
  ASSERT_TRUE(KSNService::SoundStart(0, 10));
  platform::SleepMs(1700);  // two buffers filled, the first playing
  KSNService::SoundLevel(40);
  EXPECT_FLOAT_EQ(KSNService::SoundLevel(), 40.0f);
  EXPECT_FLOAT_EQ(engine::m_SndSens.load(), static_cast<float>(32767.0 / 40.0));
  const Wav wav = PlayFor(1400);
  ASSERT_GE(wav.samples.size(), 4u * 12000);
  const auto [lo, hi] = Extremes(wav.samples, 12000, 24000);  // at level 10
  EXPECT_EQ(hi, 32767);
  EXPECT_EQ(lo, -32767);
  // Buffers filled after the change: amplitude 20 at level 40 is half scale.
  const auto [lo2, hi2] = Extremes(wav.samples, wav.samples.size() - 12000, wav.samples.size());
  EXPECT_NEAR(hi2, 16383, 82);
  EXPECT_NEAR(lo2, -16383, 82);
}

// Once the sound has stopped the loop's tap writes nothing more while the run goes on.
TEST_F(Sound, TheTapFallsIdleOnceTheSoundStops) {
  StartSine(5);
  ASSERT_TRUE(KSNService::SoundStart(0, 10));
  ASSERT_TRUE(platform::Eventually([] { return engine::m_SndInIdx.load() > 24000; }, 20000));
  KSNService::SoundStop();
  ASSERT_TRUE(platform::Eventually([] { return engine::m_SoundRdyEvt.IsSet(); }, 10000));
  // A block begun before the stop may still publish its samples; the ones after it not.
  const auto framesAfter = [](uint32_t frames) {
    const uint32_t from = engine::m_FrameOutIdx.load();
    return platform::Eventually([&] { return engine::m_FrameOutIdx.load() - from >= frames; }, 20000);
  };
  ASSERT_TRUE(framesAfter(240));
  const uint32_t written = engine::m_SndInIdx.load();
  ASSERT_TRUE(framesAfter(4800));
  EXPECT_EQ(engine::m_SndInIdx.load(), written);
  KSNService::Disconnect(10000);
  EXPECT_TRUE(testutil::WaitIdle(10000));
}

TEST_F(Sound, AConstantWaveformFallsSilentOnceTheHighPassSettles) {
  StartFeeder(24000, 50);
  ASSERT_TRUE(engine::KSNSoundStart(0, 24000, 100));  // 50 units: the step starts at half scale
  const Wav wav = PlayFor(2600);
  ASSERT_GE(wav.samples.size(), 3u * 12000);
  EXPECT_GT(wav.samples.front(), 16000);
  const auto [lo, hi] = Extremes(wav.samples, wav.samples.size() - 12000, wav.samples.size());
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
}

TEST_F(Sound, BacklogIsCorrectedOnlyWhenTheClocksDriftApart) {
  StartFeeder(24000, 0, 1000, 100);
  ASSERT_TRUE(engine::KSNSoundStart(0, 24000, 100));
  PlayFor(3100);
  EXPECT_EQ(engine::m_SndGlitchCtr.load(), 0);

  // Acquisition 25 % fast: the backlog grows by 6,000 samples a second and leaves the
  // band of 8,000 to 16,000 samples within the first seconds.
  StartFeeder(30000, 0, 1000, 100);
  ASSERT_TRUE(engine::KSNSoundStart(0, 24000, 100));
  PlayFor(3100);
  EXPECT_GE(engine::m_SndGlitchCtr.load(), 1);
}

TEST_F(Sound, BetweenRunsTheSoundStartsAndStopsAtOnceOnTwoThreads) {
  StartFeeder(24000, 0, 1000, 100);
  KSNService::Disconnect(10000);  // the end event stays set until the next connect
  ASSERT_TRUE(testutil::WaitIdle(10000));
  ASSERT_TRUE(KSNService::SoundStart(0, 10));
  ASSERT_TRUE(platform::Eventually([this] { return stops_ == 1 && engine::m_SoundRdyEvt.IsSet(); }));
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(startThread_, std::this_thread::get_id());
  EXPECT_NE(stopThread_, std::this_thread::get_id());
  EXPECT_EQ(ReadWav(folder_ / "sound.wav").samples.size(), 0u);  // nothing was played
}

TEST_F(Sound, StartIsRefusedWhilePlayingAndForAWaveformThatIsNotConfigured) {
  EXPECT_FALSE(KSNService::SoundStart(-1, 10));
  EXPECT_FALSE(KSNService::SoundStart(1, 10));  // one waveform configured
  // Rates that give no half-second buffer of 1 to 24,000 samples are no format.
  EXPECT_FALSE(engine::KSNSoundStart(0, 1.0f, 10));
  EXPECT_FALSE(engine::KSNSoundStart(0, 96000.0f, 10));
  EXPECT_EQ(starts_, 0);
  StartFeeder(24000, 0, 1000, 100);
  ASSERT_TRUE(KSNService::SoundStart(0, 10));
  EXPECT_FALSE(KSNService::SoundStart(0, 10));
  EXPECT_EQ(starts_, 1);
  PlayFor(100);
  EXPECT_TRUE(platform::Eventually([this] { return stops_ == 1; }));
}

TEST_F(Sound, WithoutASoundDeviceTheAlsaBackendRefusesAtOnce) {
  ASSERT_TRUE(settings::Set(settings::Setting::AudioBackend, "alsa"));
  StartFeeder(24000, 0, 1000, 100);
  const bool started = KSNService::SoundStart(0, 10);
  if (std::filesystem::exists("/proc/asound/cards") && started) {
    GTEST_SKIP() << "this machine has a sound device";
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(starts_, 0);
  EXPECT_TRUE(engine::m_SoundRdyEvt.IsSet());
}

}  // namespace

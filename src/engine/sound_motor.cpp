#include "engine/sound_motor.h"

#include <cmath>
#include <mutex>

#include "engine/audio_output.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "processing/filtro_o2.h"

namespace engine {

std::atomic<int32_t> m_SndFdoIdx{-1};
std::atomic<float> m_SndFdoBuf[kSndRingSamples];
std::atomic<uint32_t> m_SndInIdx{0};
std::atomic<uint32_t> m_SndOutIdx{0};
std::atomic<int32_t> m_SndLen{0};
std::atomic<float> m_SndLevel{100.0f};
std::atomic<float> m_SndSens{327.67f};
std::atomic<int32_t> m_SndGlitchCtr{0};

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr uint32_t kStopWaitMs = 200;
constexpr uint32_t kSampleWaitMs = 10;

int16_t m_SndBuf1[kSndBufSamples];
int16_t m_SndBuf2[kSndBufSamples];
SoundBuffer m_SndWh1;
SoundBuffer m_SndWh2;
processing::FiltroO2 m_SndFilter;  // configured by the start, run by the sound thread

// The open device. Handed from the starting caller to the sound thread through the
// start event and back through the ready event. Replaced, never freed at exit, so a
// sound thread still playing while the process ends never touches a destroyed device.
AudioOutput* m_SndHnd = nullptr;

// Serialises starts from several front-end threads: between the idle check and the
// reset of the ready event no second start may slip in.
std::mutex g_StartLock;

void SetLevel(float level) {
  m_SndLevel.store(level, relaxed);
  m_SndSens.store(static_cast<float>(32767.0 / static_cast<double>(level)), relaxed);
}

int16_t ToPcm(double filtered) {
  float y = static_cast<float>(filtered * static_cast<double>(m_SndSens.load(relaxed)));
  if (std::isnan(y)) y = 0.0f;  // a non-finite level or sample must not become noise
  if (y > 32767.0f) return 32767;
  if (y < -32767.0f) return -32767;
  return static_cast<int16_t>(y);  // toward zero
}

// Fills `samples` with m_SndLen new samples; false when the run ends first.
bool KSNSoundFillBuffer(int16_t* samples) {
  const int32_t length = m_SndLen.load(relaxed);
  uint32_t out = m_SndOutIdx.load(relaxed);
  for (int32_t i = 0; i < length; ++i) {
    while (out == m_SndInIdx.load(std::memory_order_acquire)) {
      if (m_ProcessEndEvt.Wait(kSampleWaitMs)) {
        m_SndOutIdx.store(out, relaxed);
        return false;
      }
    }
    const float x = m_SndFdoBuf[out & kSndRingMask].load(relaxed);
    m_SndOutIdx.store(++out, relaxed);
    samples[i] = ToPcm(m_SndFilter.Procesar(x));
  }
  return true;
}

bool KSNSoundSendBuffer(int16_t* samples, SoundBuffer& header) {
  if (!KSNSoundFillBuffer(samples)) return false;
  header.samples = samples;
  header.length = static_cast<uint32_t>(m_SndLen.load(relaxed));
  m_SndHnd->Write(header);
  return true;
}

// A buffer the device is done with: correct the backlog if it left its band, then
// refill and requeue it. False when the run ended during the fill.
bool RequeueIfDone(int16_t* samples, SoundBuffer& header, uint32_t Min, uint32_t Max) {
  if (!header.done.load(std::memory_order_acquire)) return true;
  const uint32_t backlog = m_SndInIdx.load(std::memory_order_acquire) - m_SndOutIdx.load(relaxed);
  if (backlog < Min || backlog > Max) {
    m_SndGlitchCtr.fetch_add(1, relaxed);
    m_SndOutIdx.store(m_SndInIdx.load(std::memory_order_acquire) - static_cast<uint32_t>(m_SndLen.load(relaxed)),
                      relaxed);
  }
  return KSNSoundSendBuffer(samples, header);
}

void PlayUntilEnd(uint32_t Min, uint32_t Max) {
  for (;;) {
    const int which = platform::WaitAny({&m_SoundEndEvt, &m_ProcessEndEvt, &m_SoundCbkEvt}, platform::kInfinite);
    if (which != 2) return;
    // Only buffers the device has finished are refilled; the other one is still playing.
    if (!RequeueIfDone(m_SndBuf1, m_SndWh1, Min, Max)) return;
    if (!RequeueIfDone(m_SndBuf2, m_SndWh2, Min, Max)) return;
  }
}

}  // namespace

bool KSNSoundStart(int32_t FdoIdx, float FdoFs, float SoundLevel) {
  // The rate as an unsigned integer, as the device takes it; a rate that is not a
  // number, not positive or too high for the buffers is no format to open.
  if (!(FdoFs >= 2.0f && FdoFs <= 2.0f * kSndBufSamples)) return false;
  const auto rate = static_cast<uint32_t>(FdoFs);
  {
    std::lock_guard guard(g_StartLock);
    if (!m_SoundRdyEvt.Wait(0)) return false;
    auto device = NewAudioOutput();
    if (!device || !device->Open(rate, m_SoundCbkEvt)) return false;
    delete m_SndHnd;  // closed by the sound thread at the end of its last run
    m_SndHnd = device.release();
    m_SoundRdyEvt.ResetEvent();
    m_SoundEndEvt.ResetEvent();
    m_SndFdoIdx.store(FdoIdx, relaxed);
    m_SndLen.store(static_cast<int32_t>(rate / 2), relaxed);
    m_SndFilter.Config(1, 5.0f, static_cast<float>(rate));
    SetLevel(SoundLevel);
    m_SndGlitchCtr.store(0, relaxed);
    m_SoundSrtEvt.Set();
  }
  RaiseOnSoundStart();
  return true;
}

void KSNSoundStop() {
  m_SoundEndEvt.Set();
  m_SoundRdyEvt.Wait(kStopWaitMs);
}

void KSNSetSoundLevel(float SoundLevel) { SetLevel(SoundLevel); }

void KSNSoundMotor() {
  // Old material is skipped: the sound starts from what arrives from now on.
  m_SndOutIdx.store(m_SndInIdx.load(std::memory_order_acquire), relaxed);
  const auto length = static_cast<uint32_t>(m_SndLen.load(relaxed));
  const uint32_t lo = length / 3;
  const uint32_t Min = length - lo;
  const uint32_t Max = length + lo;

  // Both fills wait for acquisition: the sound starts two buffers behind.
  m_SndHnd->Pause();
  if (KSNSoundSendBuffer(m_SndBuf1, m_SndWh1) && KSNSoundSendBuffer(m_SndBuf2, m_SndWh2)) {
    m_SndHnd->Restart();
    PlayUntilEnd(Min, Max);
  }
  m_SndHnd->Pause();
  m_SndHnd->Close();
  // Nothing plays now: the processing loop's tap falls idle (the next start skips
  // whatever it would have written anyway).
  m_SndFdoIdx.store(-1, relaxed);
  RaiseOnSoundStop();
}

}  // namespace engine

// Sound output: the processing loop copies every new sample of the chosen waveform
// into a ring, and the sound thread plays the ring as 16-bit mono sound at the
// waveform's rate, after a 5 Hz high-pass and a gain of 32767 / level. Two buffers of
// half a second alternate in the device. The thread keeps the backlog between
// acquisition and sound within a third of a buffer of one buffer, and when the two
// clocks drift apart it jumps back to a backlog of exactly one buffer.
//
// The ring has one writer (the processing thread: m_SndFdoBuf, m_SndInIdx, release)
// and one reader (the sound thread: m_SndOutIdx).
#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

inline constexpr uint32_t kSndRingSamples = 131072;
inline constexpr uint32_t kSndRingMask = kSndRingSamples - 1;
inline constexpr uint32_t kSndBufSamples = 24000;  // half a second at up to 48000 samples/s

extern std::atomic<int32_t> m_SndFdoIdx;  // waveform being played, negative for none (also once the sound stops)
extern std::atomic<float> m_SndFdoBuf[kSndRingSamples];  // [waveform units]
extern std::atomic<uint32_t> m_SndInIdx;   // samples written, by the processing thread
extern std::atomic<uint32_t> m_SndOutIdx;  // samples read, by the sound thread
extern std::atomic<int32_t> m_SndLen;      // [samples] per device buffer
extern std::atomic<float> m_SndLevel;      // waveform amplitude that maps to full scale
extern std::atomic<float> m_SndSens;       // 32767 / m_SndLevel
extern std::atomic<int32_t> m_SndGlitchCtr;  // backlog corrections since the start

// The processing loop's tap over a block of frames: the played waveform's new samples
// are stored one by one and published together. Lock-free.
class SoundTapBlock {
 public:
  void Begin() noexcept { in_ = m_SndInIdx.load(std::memory_order_relaxed); }
  void Store(float Valor) noexcept { m_SndFdoBuf[in_++ & kSndRingMask].store(Valor, std::memory_order_relaxed); }
  void Publish() noexcept { m_SndInIdx.store(in_, std::memory_order_release); }

 private:
  uint32_t in_ = 0;  // the next sample's position
};

// One new sample of the played waveform. Lock-free.
inline void KSNSoundTap(float Valor) noexcept {
  SoundTapBlock tap;
  tap.Begin();
  tap.Store(Valor);
  tap.Publish();
}

// Starts playing waveform FdoIdx, whose rate is FdoFs [samples/s], with SoundLevel the
// amplitude [waveform units] that maps to full scale. False, raising nothing, when the
// sound thread is busy, the rate gives no whole buffer, or the device cannot be opened.
// The caller has checked that FdoIdx names a configured waveform.
bool KSNSoundStart(int32_t FdoIdx, float FdoFs, float SoundLevel);
// Asks the sound to end and waits up to 200 ms for the sound thread to fall idle.
void KSNSoundStop();
// Sets the level; takes effect at once, also while playing.
void KSNSetSoundLevel(float SoundLevel);

// Run by the sound thread once per KSNSoundStart.
void KSNSoundMotor();

}  // namespace engine

/*
 * Plays sound into a WAV file at the pace of a real device. OpenDevice writes a header with a data
 * size of 0, which claims the first 44 bytes; Play appends samples and counts the bytes stored;
 * CloseDevice writes the header again with that count. Opening comes first, because Play divides
 * by the rate set there.
 */
#include "engine/audio_wav.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace engine {
namespace {

struct __attribute__((packed)) WavHeader {
  char riff[4];
  uint32_t riffBytes;  // file size − 8
  char wave[4];
  char fmt[4];
  uint32_t fmtBytes;  // 16
  uint16_t format;    // 1: PCM
  uint16_t channels;
  uint32_t rate;          // [samples/s]
  uint32_t bytesPerSecond;
  uint16_t blockAlign;    // [bytes per sample frame]
  uint16_t bitsPerSample;
  char data[4];
  uint32_t dataBytes;
};
static_assert(sizeof(WavHeader) == 44);

WavHeader HeaderFor(uint32_t rate, uint32_t dataBytes) {
  WavHeader h{};
  std::memcpy(h.riff, "RIFF", 4);
  // The header's 44 bytes less the first 8: 1000 data bytes give 1036.
  h.riffBytes = 36 + dataBytes;
  std::memcpy(h.wave, "WAVE", 4);
  std::memcpy(h.fmt, "fmt ", 4);
  h.fmtBytes = 16;
  h.format = 1;
  h.channels = 1;
  h.rate = rate;
  h.bytesPerSecond = rate * 2;
  h.blockAlign = 2;
  h.bitsPerSample = 16;
  std::memcpy(h.data, "data", 4);
  h.dataBytes = dataBytes;
  return h;
}

}  // namespace

bool WavAudioOutput::OpenDevice(uint32_t rate) {
  if (rate == 0) return false;
  using platform::File;
  if (!file_.Open(path_, File::Access::Write, File::Disposition::CreateAlways, File::Share::Read)) return false;
  const WavHeader header = HeaderFor(rate, 0);
  if (file_.Write(&header, sizeof header) != static_cast<int64_t>(sizeof header)) {
    file_.Close();
    return false;
  }
  rate_ = rate;
  dataBytes_ = 0;
  playedUntilNs_ = 0;
  return true;
}

void WavAudioOutput::Play(const int16_t* samples, uint32_t length) {
  const size_t bytes = size_t{length} * sizeof(int16_t);
  if (file_.Write(samples, bytes) == static_cast<int64_t>(bytes)) dataBytes_ += static_cast<uint32_t>(bytes);
  const uint64_t now = platform::MonotonicNs();
  // A late buffer starts now, an early one at the previous end, so the subtraction below cannot go
  // negative. At 48000 samples/s, 2400 samples add 50 ms.
  playedUntilNs_ = std::max(playedUntilNs_, now) + uint64_t{length} * 1'000'000'000u / rate_;
  SleepUnlessStopping(playedUntilNs_ - now);
}

void WavAudioOutput::CloseDevice() {
  if (!file_.IsOpen()) return;
  const WavHeader header = HeaderFor(rate_, dataBytes_);
  // Without the rewind, the header would land behind the samples.
  if (file_.Seek(0, platform::File::From::Begin) == 0) file_.Write(&header, sizeof header);
  file_.Close();
}

}  // namespace engine

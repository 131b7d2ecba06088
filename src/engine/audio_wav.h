// WAV-file sound backend: writes 16-bit mono PCM to a RIFF/WAVE file, in real time.
//
// File: the canonical 44-byte header (RIFF size at byte 4, "fmt " chunk of 16 bytes:
// format 1 = PCM, 1 channel, the rate, rate × 2 bytes per second, block alignment 2,
// 16 bits; then the "data" chunk, its size at byte 40), then the samples, little-endian.
// The two sizes are written when the device closes; a file cut off earlier keeps sizes
// of 0 and its samples.
//
// Each buffer is written at once and then held for its playing time, measured on the
// monotonic clock from the end of the previous buffer, so the sound thread sees the
// same timing as with a sound card.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/queued_audio_output.h"
#include "platform/file.h"

namespace engine {

class WavAudioOutput final : public QueuedAudioOutput {
 public:
  explicit WavAudioOutput(std::filesystem::path path) : path_(std::move(path)) {}
  ~WavAudioOutput() override { Close(); }

 private:
  bool OpenDevice(uint32_t rate) override;
  void Play(const int16_t* samples, uint32_t length) override;
  void CloseDevice() override;

  std::filesystem::path path_;
  platform::File file_;
  uint32_t rate_ = 0;
  uint32_t dataBytes_ = 0;
  uint64_t playedUntilNs_ = 0;  // monotonic time at which the last buffer ends
};

}  // namespace engine

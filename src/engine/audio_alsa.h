// ALSA sound backend: the default PCM device, 16-bit mono at the requested rate
// (ALSA resamples when the card does not take it). The device is opened without
// waiting, so a missing or busy device fails at once instead of hanging. A buffer is
// written in short chunks so that closing never waits for more than one chunk.
#pragma once

#include <cstdint>

#include "engine/queued_audio_output.h"

using snd_pcm_t = struct _snd_pcm;

namespace engine {

class AlsaAudioOutput final : public QueuedAudioOutput {
 public:
  ~AlsaAudioOutput() override { Close(); }

 private:
  bool OpenDevice(uint32_t rate) override;
  void Play(const int16_t* samples, uint32_t length) override;
  void CloseDevice() override;

  snd_pcm_t* pcm_ = nullptr;
  uint32_t chunk_ = 0;  // [samples], 50 ms
};

}  // namespace engine

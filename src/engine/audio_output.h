// Sound output device: 16-bit mono PCM played from buffers that the caller queues, in
// the manner of a waveform-audio device. Each queued buffer is played whole and in
// order; when it is done, its `done` flag is raised and the completion event that was
// given to Open is set. A device opens paused only when asked to: Pause holds back
// queued buffers, Restart lets them play.
//
// Backends: "alsa" plays through the ALSA default device; "wav" writes the sound to a
// WAV file in real time (each buffer takes as long as it would take to play), which is
// what tests and headless machines use. The setting AudioBackend chooses, AudioWavPath
// names the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/event.h"

namespace engine {

// One device buffer. The owner fills `samples`, sets `length` and queues it; the
// device reads it until it raises `done`.
struct SoundBuffer {
  int16_t* samples = nullptr;
  uint32_t length = 0;  // [samples]
  std::atomic<bool> done{false};
};

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;

  // Opens the device for `rate` [samples/s]; false when the device is missing or does
  // not take the format. Never waits for a busy device.
  virtual bool Open(uint32_t rate, platform::Event& completion) = 0;
  virtual void Pause() = 0;
  virtual void Restart() = 0;
  // Queues a buffer; its `done` flag is cleared here.
  virtual void Write(SoundBuffer& buffer) = 0;
  // Stops playing at once, drops what is still queued, releases the device.
  virtual void Close() = 0;
};

// The backend named by the AudioBackend setting; none when the setting holds no value.
std::unique_ptr<AudioOutput> NewAudioOutput();

}  // namespace engine

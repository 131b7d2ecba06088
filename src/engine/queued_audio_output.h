// The part every sound backend shares: a player thread that takes queued buffers in
// order and hands them to the backend, honouring pause and close. A backend only
// opens its device, plays one buffer (blocking for about its duration) and closes.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "engine/audio_output.h"

namespace engine {

class QueuedAudioOutput : public AudioOutput {
 public:
  ~QueuedAudioOutput() override;

  bool Open(uint32_t rate, platform::Event& completion) final;
  void Pause() final;
  void Restart() final;
  void Write(SoundBuffer& buffer) final;
  void Close() final;

 protected:
  virtual bool OpenDevice(uint32_t rate) = 0;
  // Plays `length` samples; may return early once Stopping() is true.
  virtual void Play(const int16_t* samples, uint32_t length) = 0;
  virtual void CloseDevice() = 0;

  // True once Close has begun; a backend's Play checks it between chunks.
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }
  // Waits up to `ns` [ns] or until Close begins; for backends that pace themselves.
  void SleepUnlessStopping(uint64_t ns);

 private:
  void PlayerLoop();

  // At most two buffers are in the device at a time; four slots leave room.
  static constexpr size_t kQueueSlots = 4;
  std::mutex lock_;
  std::condition_variable changed_;
  std::array<SoundBuffer*, kQueueSlots> queue_{};
  size_t head_ = 0;
  size_t count_ = 0;
  bool paused_ = false;
  std::atomic<bool> stopping_{false};
  platform::Event* completion_ = nullptr;
  std::thread player_;
};

}  // namespace engine

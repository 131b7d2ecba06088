/*
 * Plays sound buffers in order on a thread of its own. Write puts a pointer into a small ring;
 * PlayerLoop takes it out, hands the samples to the backend's Play, then marks the buffer done and
 * sets the event given to Open. One lock guards the ring and the pause flag.
 */
#include "engine/queued_audio_output.h"

#include <chrono>

namespace engine {

QueuedAudioOutput::~QueuedAudioOutput() {
  // Close() must have run in the most derived destructor's lifetime; this only guards
  // against a thread left running.
  if (player_.joinable()) {
    stopping_.store(true, std::memory_order_release);
    changed_.notify_all();
    player_.join();
  }
}

bool QueuedAudioOutput::Open(uint32_t rate, platform::Event& completion) {
  if (!OpenDevice(rate)) return false;
  completion_ = &completion;
  stopping_.store(false, std::memory_order_release);
  {
    std::lock_guard guard(lock_);
    head_ = count_ = 0;
    paused_ = false;
  }
  player_ = std::thread([this] { PlayerLoop(); });
  return true;
}

void QueuedAudioOutput::Pause() {
  std::lock_guard guard(lock_);
  paused_ = true;
}

void QueuedAudioOutput::Restart() {
  {
    std::lock_guard guard(lock_);
    paused_ = false;
  }
  changed_.notify_all();
}

void QueuedAudioOutput::Write(SoundBuffer& buffer) {
  // Cleared before the buffer is queued; afterwards the player could already have set it, and that
  // would be lost.
  buffer.done.store(false, std::memory_order_relaxed);
  {
    std::lock_guard guard(lock_);
    if (count_ == kQueueSlots) return;  // never with two buffers in turn
    // With head_ at 3 and one buffer queued, the next goes to slot (3 + 1) % 4 = 0.
    queue_[(head_ + count_) % kQueueSlots] = &buffer;
    ++count_;
  }
  changed_.notify_all();
}

void QueuedAudioOutput::Close() {
  if (!player_.joinable()) return;
  stopping_.store(true, std::memory_order_release);
  changed_.notify_all();
  player_.join();
  CloseDevice();
}

void QueuedAudioOutput::SleepUnlessStopping(uint64_t ns) {
  std::unique_lock guard(lock_);
  changed_.wait_for(guard, std::chrono::nanoseconds(ns), [this] { return Stopping(); });
}

void QueuedAudioOutput::PlayerLoop() {
  for (;;) {
    SoundBuffer* buffer = nullptr;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return Stopping() || (!paused_ && count_ > 0); });
      if (Stopping()) return;
      buffer = queue_[head_];
      head_ = (head_ + 1) % kQueueSlots;
      --count_;
    }
    // Played outside the lock, so Write and Pause need not wait for the sound.
    Play(buffer->samples, buffer->length);
    // A buffer cut short by Close is not reported as done.
    if (Stopping()) return;
    buffer->done.store(true, std::memory_order_release);
    completion_->Set();
  }
}

}  // namespace engine

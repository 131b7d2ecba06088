#include "engine/audio_alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>

namespace engine {

namespace {
constexpr unsigned kDeviceLatencyUs = 200'000;  // ALSA's own buffer [µs]
}

bool AlsaAudioOutput::OpenDevice(uint32_t rate) {
  if (rate == 0) return false;
  if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return false;
  }
  const bool ready = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate,
                                        1, kDeviceLatencyUs) == 0 &&
                     snd_pcm_nonblock(pcm_, 0) == 0;  // from here on, writes pace the player
  if (!ready) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    return false;
  }
  chunk_ = std::max<uint32_t>(1, rate / 20);
  return true;
}

void AlsaAudioOutput::Play(const int16_t* samples, uint32_t length) {
  uint32_t done = 0;
  while (done < length && !Stopping()) {
    const auto frames = static_cast<snd_pcm_uframes_t>(std::min(chunk_, length - done));
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples + done, frames);
    if (written < 0) written = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
    // An error that recovery cannot mend drops the rest of this buffer; the sound
    // thread keeps its rhythm, as with a device whose errors are not checked.
    if (written < 0) return;
    done += static_cast<uint32_t>(written);
  }
}

void AlsaAudioOutput::CloseDevice() {
  if (pcm_ == nullptr) return;
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

}  // namespace engine

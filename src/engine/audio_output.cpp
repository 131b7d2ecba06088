#include "engine/audio_output.h"

#include "engine/audio_alsa.h"
#include "engine/audio_wav.h"
#include "settings/settings.h"

namespace engine {

std::unique_ptr<AudioOutput> NewAudioOutput() {
  if (settings::Text(settings::Setting::AudioBackend) == "wav") {
    return std::make_unique<WavAudioOutput>(settings::Text(settings::Setting::AudioWavPath));
  }
  return std::make_unique<AlsaAudioOutput>();
}

}  // namespace engine

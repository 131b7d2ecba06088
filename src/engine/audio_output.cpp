#include "engine/audio_output.h"

#include <string>

#include "engine/audio_alsa.h"
#include "engine/audio_wav.h"
#include "settings/settings.h"

namespace engine {

std::unique_ptr<AudioOutput> NewAudioOutput() {
  const std::string backend = settings::Text(settings::Setting::AudioBackend);
  if (backend == "wav") return std::make_unique<WavAudioOutput>(settings::Text(settings::Setting::AudioWavPath));
  if (backend == "alsa") return std::make_unique<AlsaAudioOutput>();
  return nullptr;  // a refused setting: no sound rather than a device nobody chose
}

}  // namespace engine

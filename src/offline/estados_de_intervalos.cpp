#include "offline/estados_de_intervalos.h"

#include <algorithm>
#include <cmath>

#include "processing/huecos_por_intervalo.h"
#include "recording/huecos.h"

namespace offline {

int64_t FrameDeOrigen(platform::DateTime inicio, platform::DateTime origen, float Fs) {
  // The origin is written truncated to 100 ns from a whole frame: the nearest frame.
  return std::llround(static_cast<double>(origen.Ticks() - inicio.Ticks()) * static_cast<double>(Fs) / 1e7);
}

std::vector<entities::ValueStatus> EstadosDeIntervalos(const std::filesystem::path& carpeta, float Fs, int32_t tactMs,
                                                       int64_t frameOrigen, int64_t desde, int64_t n) {
  std::vector<entities::ValueStatus> estados(static_cast<size_t>(std::max<int64_t>(0, n)), entities::ValueStatus::Ok);
  const auto registro = recording::LeerHuecos(carpeta);
  if (!registro || registro->empty() || !(Fs > 0) || tactMs <= 0) return estados;
  std::vector<processing::HuecosPorIntervalo::Hueco> huecos;
  huecos.reserve(registro->size());
  for (const auto& h : *registro) huecos.push_back({static_cast<int64_t>(h.Frame), int64_t{h.Frames}});
  const processing::HuecosPorIntervalo porIntervalo(Fs, tactMs, frameOrigen, std::move(huecos));
  for (size_t k = 0; k < estados.size(); ++k) {
    if (porIntervalo.EnIntervalo(desde + static_cast<int64_t>(k))) estados[k] = entities::ValueStatus::Gap;
  }
  return estados;
}

std::vector<entities::ValueStatus> EstadosPorBin(const std::vector<entities::ValueStatus>& estados, int64_t bins) {
  std::vector<entities::ValueStatus> porBin(static_cast<size_t>(std::max<int64_t>(0, bins)), entities::ValueStatus::Ok);
  const auto n = static_cast<int64_t>(estados.size());
  for (int64_t b = 0; b < bins; ++b) {
    const auto desde = estados.begin() + b * n / bins, hasta = estados.begin() + (b + 1) * n / bins;
    if (std::find(desde, hasta, entities::ValueStatus::Gap) != hasta) porBin[static_cast<size_t>(b)] = entities::ValueStatus::Gap;
  }
  return porBin;
}

}  // namespace offline

#include "processing/huecos_por_intervalo.h"

#include <algorithm>

#include "processing/modelo.h"
#include "processing/ticks.h"

namespace processing {

HuecosPorIntervalo::HuecosPorIntervalo(float Fs, int32_t tactMs, int64_t inicio, std::vector<Hueco> huecos)
    : inicio_(inicio), huecos_(std::move(huecos)) {
  const int64_t T = TicksPorMuestra(Fs);
  // An interval of whole frames, as the loop counts them at the rates that divide 24000.
  framesPorIntervalo_ = std::max<int64_t>(1, int64_t{tactMs} * kTicksPorSegundo / 1000 / T);
  latencia_ = (256 / T) * 15 - 15;
  guarda_ = TruncarEntero(static_cast<double>(Fs) * kGuardaDeHuecoMs / 1000);
}

bool HuecosPorIntervalo::EnIntervalo(int64_t k) const {
  const int64_t desde = inicio_ + k * framesPorIntervalo_;
  return EnTramo(desde, desde + framesPorIntervalo_);
}

bool HuecosPorIntervalo::EnTramo(int64_t desde, int64_t hasta) const {
  // Gaps whose results reach past the interval's start, the first that could touch it.
  auto it = std::lower_bound(huecos_.begin(), huecos_.end(), desde, [&](const Hueco& h, int64_t frame) {
    return h.Frame + h.Frames + latencia_ + guarda_ <= frame;
  });
  return it != huecos_.end() && it->Frame + latencia_ < hasta;
}

}  // namespace processing

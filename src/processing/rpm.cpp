/*
 * Converts the rates to ticks and restarts the edge count.
 */
#include "processing/rpm.h"

#include "processing/ticks.h"

namespace processing {

// TicksUltimoFlanco can stay stale: with Flancos 0, the next edge sets it. RpmMin 60 gives
// TicksMax 24000.
void Rpm::Init(float FsMuestras, float RpmMin) noexcept {
  Fs = FsMuestras;
  TicksPorMuestra = processing::TicksPorMuestra(FsMuestras);
  Flancos = 0;
  Ticks = 0;
  const int32_t limite = TruncarEntero(static_cast<double>(RpmMin) * 24000.0 / 60.0);
  TicksMax = static_cast<uint32_t>(limite < 0 ? 0 : limite);
}

}  // namespace processing

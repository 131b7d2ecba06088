/*
 * Works down a fixed ladder of checks and returns at the first that applies, so a gap hides a DC
 * fault and a DC fault hides a missing speed.
 */
#include "processing/estado_de_valor.h"

#include "processing/trk_filter.h"

namespace processing {

entities::ValueStatus EstadoDe(const PVar& var, bool hueco) noexcept {
  if (hueco) return entities::ValueStatus::Gap;
  const PPunto* punto = var.Fdo != nullptr ? var.Fdo->Punto : var.Punto;
  if (punto != nullptr) {
    const int32_t estado = punto->Estado.Load();
    if (estado == PPunto::TensionBaja || estado == PPunto::TensionAlta) return entities::ValueStatus::DcOutOfWindow;
  }
  // A tracked variable with a null Trk gets no trigger here, so it skips the speed test.
  const PTrigger* trigger = var.Tipo == PVar::kSeguimiento && var.Trk != nullptr ? var.Trk->Trg
                            : var.Tipo == PVar::kRpm                             ? var.Trigger
                                                                                 : nullptr;
  if (trigger != nullptr && !(trigger->Rpm.Load() > 0)) return entities::ValueStatus::NoSpeed;
  return entities::ValueStatus::Ok;
}

}  // namespace processing

/*
 * Keeps correlation references in fixed slots of one array, looked up by period and first-sample
 * offset, and computes one only when no slot holds enough samples.
 */
#include "processing/referencias_de_ciclo.h"

#include "processing/correlacion.h"

namespace processing {

void ReferenciasDeCiclo::Config() {
  claves_.fill(Clave{});
  valores_.assign(static_cast<size_t>(kGuardadas) * 2 * kMuestrasMaximas, 0.0);
  siguiente_ = 0;
}

const double* ReferenciasDeCiclo::Buscar(uint32_t ticksPrimera, int32_t P, int32_t n, double phi,
                                         double delta) noexcept {
  // Also null before Config, while the store is still empty.
  if (n > kMuestrasMaximas || valores_.empty()) return nullptr;
  int32_t slot = -1;
  for (int32_t k = 0; k < kGuardadas; ++k) {
    const Clave& c = claves_[static_cast<size_t>(k)];
    if (c.periodo == P && c.ticksPrimera == ticksPrimera) slot = k;
  }
  double* referencia = nullptr;
  if (slot >= 0) {
    referencia = valores_.data() + static_cast<size_t>(slot) * 2 * kMuestrasMaximas;
    // A longer revolution of the same start steps through the same phases first.
    if (n <= claves_[static_cast<size_t>(slot)].muestras) return referencia;
  } else {
    slot = siguiente_;
    // Hits don't move this on, so the sixteenth new key after this one overwrites the slot and
    // whatever a returned pointer shows.
    siguiente_ = (siguiente_ + 1) % kGuardadas;
    referencia = valores_.data() + static_cast<size_t>(slot) * 2 * kMuestrasMaximas;
  }
  // A match that is too short is recomputed whole in its own slot: with 500 samples held and 510
  // asked, all 510 are written.
  ReferenciaDeCorrelacion(phi, delta, n, referencia);
  claves_[static_cast<size_t>(slot)] = Clave{ticksPrimera, P, n};
  return referencia;
}

}  // namespace processing

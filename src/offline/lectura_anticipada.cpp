/*
 * Hands out the blocks of a run in order while a second thread reads one block ahead. Leer and
 * Siguiente keep in step through the counts of blocks read and taken, guarded by one mutex and
 * signalled through one condition variable.
 */
#include "offline/lectura_anticipada.h"

#include <algorithm>

#include "offline/archivos_derivados.h"

namespace offline {

LecturaAnticipada::LecturaAnticipada(platform::File& archivo, int64_t bytesPorFrame, int64_t bloque, int64_t cantidad,
                                     uint8_t* primero, uint8_t* segundo)
    : archivo_(archivo),
      bytesPorFrame_(bytesPorFrame),
      bloque_(bloque),
      cantidad_(cantidad),
      primero_(primero),
      segundo_(segundo),
      lector_([this] { Leer(); }) {}

LecturaAnticipada::~LecturaAnticipada() {
  {
    std::lock_guard guard(seccion_);
    salir_ = true;
  }
  cambio_.notify_all();
  lector_.join();
}

const uint8_t* LecturaAnticipada::Siguiente() {
  std::unique_lock lock(seccion_);
  const int64_t k = tomados_;
  // Rounded up to count a partial last block: 10 frames in blocks of 4 make 3.
  if (k >= (cantidad_ + bloque_ - 1) / bloque_) return nullptr;  // past the run
  ++tomados_;
  cambio_.notify_all();  // block k − 1's buffer is free for block k + 1
  cambio_.wait(lock, [&] { return leidos_ > k || fallo_; });
  // The count decides, not the failure flag, so a block read before a later one failed is still
  // delivered.
  return leidos_ > k ? Buffer(k) : nullptr;
}

void LecturaAnticipada::Leer() {
  for (int64_t k = 0; k * bloque_ < cantidad_; ++k) {
    {
      // Block k goes into block k − 2's buffer, which is free once block k − 1 is taken.
      std::unique_lock lock(seccion_);
      // Block 0 is read at once; block 1 waits for the first Siguiente call.
      cambio_.wait(lock, [&] { return salir_ || tomados_ >= k; });
      if (salir_) return;
    }
    const int64_t n = std::min(bloque_, cantidad_ - k * bloque_);
    // Read without the lock, so that Siguiente can take a finished block meanwhile.
    const bool bien = LeerExacto(archivo_, Buffer(k), n, bytesPorFrame_);
    {
      std::lock_guard guard(seccion_);
      if (bien) {
        ++leidos_;
      } else {
        fallo_ = true;
      }
    }
    cambio_.notify_all();
    if (!bien) return;
  }
}

}  // namespace offline

// LecturaAnticipada: the raw frames of a run read one block ahead on a thread of its
// own, so that reading block k + 1 overlaps processing block k. Two buffers, given by
// the caller and used in turn; one hand-over per block, nothing allocated after
// construction.
//
// Blocks are read in order from the file's current position: block k holds frames
// k · bloque .. of the run, the last one what is left of `cantidad`. A failed read ends
// the reading: that block and every later one are reported as not read. The destructor
// stops the thread (after the read under way, if any) and joins it, so a run that ends
// early, cancelled or failed, leaves no thread behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/file.h"

namespace offline {

class LecturaAnticipada {
 public:
  // buffers: two of `bloque` frames of `bytesPorFrame` each.
  LecturaAnticipada(platform::File& archivo, int64_t bytesPorFrame, int64_t bloque, int64_t cantidad,
                    uint8_t* primero, uint8_t* segundo);
  ~LecturaAnticipada();
  LecturaAnticipada(const LecturaAnticipada&) = delete;
  LecturaAnticipada& operator=(const LecturaAnticipada&) = delete;

  // The next block's frames, once read; nullptr when they could not be read. The
  // buffer stays the caller's until the following call, which hands it back for the
  // block after next.
  const uint8_t* Siguiente();

 private:
  void Leer();
  uint8_t* Buffer(int64_t bloque) const { return bloque % 2 == 0 ? primero_ : segundo_; }

  platform::File& archivo_;
  const int64_t bytesPorFrame_, bloque_, cantidad_;
  uint8_t* const primero_;
  uint8_t* const segundo_;
  std::mutex seccion_;
  std::condition_variable cambio_;
  // Under seccion_: blocks read (the first `leidos_`), whether the last read failed,
  // blocks taken by the caller, and the stop request.
  int64_t leidos_ = 0;
  bool fallo_ = false;
  int64_t tomados_ = 0;
  bool salir_ = false;
  std::thread lector_;  // last: it starts once the fields above are set
};

}  // namespace offline

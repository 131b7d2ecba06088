// The stream decoders' outputs in a live run: the engine's frame ring with its room
// check, the gap marks, the counters of gaps, retransmissions, dropped datagrams and
// seconds of frames, and the retransmission requests on the stream socket. Written by
// the stream thread only.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "drivers/ksn/ksn_program.h"
#include "drivers/link/byte_order.h"
#include "engine/engine.h"
#include "engine/frame_ring.h"

namespace drivers {

class KsnRingSink {
 public:
  KsnRingSink(const KsnTabla& t, int fd) noexcept : writer_(static_cast<uint32_t>(t.FrameSize)), T_(t.T), fd_(fd) {}

  bool HayLugar(uint32_t frames) noexcept { return writer_.HasRoomFor(frames); }
  uint8_t* Frame() noexcept { return writer_.NextFrame(); }
  void Commit() noexcept {
    writer_.Publish();
    ticks_ += T_;
    if (ticks_ >= kKsnTicksPorSegundo) {
      ticks_ -= kKsnTicksPorSegundo;
      engine::m_FrameSegCtr.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // Every gap is counted; its mark goes through the ring's own rule (dropped rather
  // than overwrite an unread one), with its frames once they are written.
  void MarcarHueco(uint32_t frames) noexcept {
    engine::m_FrameErrCtr.fetch_add(1, std::memory_order_relaxed);
    writer_.BeginGap(frames);
  }
  void Retransmitir(uint32_t id) noexcept {
    uint8_t request[4];
    StoreBe32(request, id);
    (void)send(fd_, request, sizeof request, MSG_NOSIGNAL | MSG_DONTWAIT);
    engine::m_FrameRtxCtr.fetch_add(1, std::memory_order_relaxed);
  }
  void Descartar() noexcept { engine::m_FrameDesCtr.fetch_add(1, std::memory_order_relaxed); }

 private:
  engine::FrameRingWriter writer_;
  uint32_t T_;
  uint32_t ticks_ = 0;
  int fd_;
};

}  // namespace drivers

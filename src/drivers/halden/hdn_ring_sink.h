// The Halden decoder's output in a live run: the engine's frame ring with its room
// check, the gap marks and the counters of gaps, completed bytes and seconds of frames.
// Written by the stream thread only.
#pragma once

#include <cstdint>

#include "drivers/halden/hdn_program.h"
#include "engine/engine.h"
#include "engine/frame_ring.h"

namespace halden {

class HdnRingSink {
 public:
  explicit HdnRingSink(const HdnTabla& t) noexcept : writer_(static_cast<uint32_t>(t.FrameSize)), T_(t.T) {}

  bool HayLugar(uint32_t frames) noexcept { return writer_.HasRoomFor(frames); }
  uint8_t* Frame() noexcept { return writer_.NextFrame(); }
  void Commit() noexcept {
    writer_.Publish();
    ticks_ += T_;
    if (ticks_ >= kHdnTicksPorSegundo) {
      ticks_ -= kHdnTicksPorSegundo;
      engine::m_FrameSegCtr.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // Counted, and marked with its zero frames once they are written.
  void MarcarHueco(uint32_t frames) noexcept {
    engine::m_FrameErrCtr.fetch_add(1, std::memory_order_relaxed);
    writer_.BeginGap(frames);
  }
  // Counted in bytes: those read to complete the last frame after a realignment
  // (the figure the facade shows as Retransmisiones).
  void SumarRetransmision(uint32_t n) noexcept {
    engine::m_FrameRtxCtr.fetch_add(static_cast<int32_t>(n), std::memory_order_relaxed);
  }

 private:
  engine::FrameRingWriter writer_;
  uint32_t T_;
  uint32_t ticks_ = 0;
};

}  // namespace halden

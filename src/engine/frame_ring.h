// The frame ring: frames travel from the stream motor (the only writer) to the
// processing loop (the only reader). Storage is room for 2^20 frames of the largest
// size, 80 bytes; frames of a run all have one size and lie back to back. Writer and
// reader each keep their own byte position and move it back to the start of the
// storage whenever their index is a multiple of 2^20, so the frame with index i lies at
// (i mod 2^20) × frame size whatever the frame size.
//
// Publication: the writer fills a frame, then advances m_FrameInIdx with release
// order; the reader reads m_FrameInIdx with acquire order before touching the frame,
// and advances m_FrameOutIdx with release order after it. The writer never lets more
// than 2^20 frames wait (a stream motor ends the run with OverRun instead).
//
// Gap marks: when the writer fills a gap of the stream with zero frames, it stores the
// index of the first zero frame at entry m_FrameErrInIdx mod 65536 of m_FrameErrBuf and
// then advances m_FrameErrInIdx (release); with 65536 marks unread it drops the mark
// instead. The reader takes a mark when it reaches that frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace engine {

inline constexpr uint32_t kRingFrames = 1u << 20;
inline constexpr uint32_t kRingMask = kRingFrames - 1;
inline constexpr size_t kMaxFrameBytes = 80;
inline constexpr size_t kFrameBufferBytes = size_t{kRingFrames} * kMaxFrameBytes;  // 83,886,080
inline constexpr uint32_t kGapMarks = 65536;
inline constexpr uint32_t kGapMask = kGapMarks - 1;

extern uint8_t m_FrameBuffer[kFrameBufferBytes];
extern uint32_t m_FrameErrBuf[kGapMarks];

// The stream motor's side. Created at the start of a stream motor's run, when the
// connect has set both indexes to 0.
class FrameRingWriter {
 public:
  explicit FrameRingWriter(uint32_t frameBytes) noexcept : frameBytes_(frameBytes) {}

  uint32_t FrameBytes() const noexcept { return frameBytes_; }

  // Frames written but not yet consumed.
  static uint32_t Waiting() noexcept {
    return m_FrameInIdx.load(std::memory_order_relaxed) - m_FrameOutIdx.load(std::memory_order_acquire);
  }
  // Whether `frames` more frames fit before the writer would overtake the reader.
  static bool HasRoomFor(uint32_t frames) noexcept {
    return static_cast<uint64_t>(Waiting()) + frames <= kRingFrames;
  }
  static bool Full() noexcept { return !HasRoomFor(1); }

  // Where the next frame goes; valid until Publish. The caller checks Full() first.
  uint8_t* NextFrame() noexcept {
    if ((m_FrameInIdx.load(std::memory_order_relaxed) & kRingMask) == 0) position_ = 0;
    return m_FrameBuffer + position_;
  }

  // The frame at NextFrame() is complete: hand it to the reader.
  void Publish() noexcept {
    position_ += frameBytes_;
    m_FrameInIdx.store(m_FrameInIdx.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // Marks that a gap begins at the next frame. With 65536 marks unread the mark is
  // dropped: that gap goes unlogged, where overwriting an unread mark would leave the
  // reader waiting for a frame that has passed.
  static void MarkGap() noexcept {
    const uint32_t mark = m_FrameErrInIdx.load(std::memory_order_relaxed);
    if (mark - m_FrameErrOutIdx.load(std::memory_order_acquire) >= kGapMarks) return;
    m_FrameErrBuf[mark & kGapMask] = m_FrameInIdx.load(std::memory_order_relaxed);
    m_FrameErrInIdx.store(mark + 1, std::memory_order_release);
  }

  // Fills a gap of `count` frames with zero frames and marks where it begins. Returns
  // the frames written, fewer when the ring fills up.
  uint32_t WriteZeroFrames(uint32_t count) noexcept {
    if (count == 0 || Full()) return 0;
    MarkGap();
    uint32_t written = 0;
    for (; written < count && !Full(); ++written) {
      std::memset(NextFrame(), 0, frameBytes_);
      Publish();
    }
    return written;
  }

 private:
  uint32_t frameBytes_;
  size_t position_ = 0;
};

// The processing loop's side. Created at the start of a run, with both indexes at 0.
class FrameRingReader {
 public:
  explicit FrameRingReader(uint32_t frameBytes) noexcept : frameBytes_(frameBytes) {}

  // A frame is waiting; its bytes are visible once this returned true.
  static bool FrameWaiting() noexcept {
    return m_FrameInIdx.load(std::memory_order_acquire) != m_FrameOutIdx.load(std::memory_order_relaxed);
  }

  // The frame at m_FrameOutIdx; call only while FrameWaiting().
  const uint8_t* CurrentFrame() noexcept {
    if ((m_FrameOutIdx.load(std::memory_order_relaxed) & kRingMask) == 0) position_ = 0;
    return m_FrameBuffer + position_;
  }

  // True, taking the marks, when a gap begins at the current frame. Marks of frames
  // already passed (a gap marked twice at one frame) go with it, so that none can hold
  // up the marks behind it.
  static bool TakeGapMark() noexcept { return TakeMarksThrough(m_FrameOutIdx.load(std::memory_order_relaxed)); }

  // Drops the pending gap marks of frames before the current one. Marks are taken as
  // their frames are reached, so this only clears marks left behind.
  static void DropGapMarksBeforeCurrentFrame() noexcept {
    TakeMarksThrough(m_FrameOutIdx.load(std::memory_order_relaxed) - 1);
  }

  // The current frame is consumed: its storage goes back to the writer.
  void Consumed() noexcept {
    position_ += frameBytes_;
    m_FrameOutIdx.store(m_FrameOutIdx.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

 private:
  // Takes the pending marks of frames up to ring index `last`; true when there was one.
  static bool TakeMarksThrough(uint32_t last) noexcept {
    const uint32_t in = m_FrameErrInIdx.load(std::memory_order_acquire);
    const uint32_t first = m_FrameErrOutIdx.load(std::memory_order_relaxed);
    uint32_t out = first;
    while (out != in && static_cast<int32_t>(m_FrameErrBuf[out & kGapMask] - last) <= 0) ++out;
    if (out == first) return false;
    m_FrameErrOutIdx.store(out, std::memory_order_release);
    return true;
  }

  uint32_t frameBytes_;
  size_t position_ = 0;
};

}  // namespace engine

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
// index of the first zero frame at entry m_FrameErrInIdx mod 65536 of m_FrameErrBuf,
// and the number of zero frames at the same entry of m_FrameErrLen, and then advances
// m_FrameErrInIdx (release); with 65536 marks unread it drops the mark instead. The
// zero frames of a gap reach the reader all at once, after their mark: the writer
// holds them back from m_FrameInIdx until the last is written, so that the reader
// knows from a gap's first frame how many frames it holds. The reader takes a mark
// when it reaches that frame.
#pragma once

#include <algorithm>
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
extern uint32_t m_FrameErrLen[kGapMarks];

// The stream motor's side. Created at the start of a stream motor's run, when the
// connect has set both indexes to 0.
class FrameRingWriter {
 public:
  explicit FrameRingWriter(uint32_t frameBytes) noexcept : frameBytes_(frameBytes) {}

  uint32_t FrameBytes() const noexcept { return frameBytes_; }

  // Frames written but not yet consumed, those of a gap held back included.
  uint32_t Waiting() const noexcept { return Written() - m_FrameOutIdx.load(std::memory_order_acquire); }
  // Whether `frames` more frames fit before the writer would overtake the reader.
  bool HasRoomFor(uint32_t frames) const noexcept { return static_cast<uint64_t>(Waiting()) + frames <= kRingFrames; }
  bool Full() const noexcept { return !HasRoomFor(1); }

  // Where the next frame goes; valid until Publish. The caller checks Full() first.
  uint8_t* NextFrame() noexcept {
    if ((Written() & kRingMask) == 0) position_ = 0;
    return m_FrameBuffer + position_;
  }

  // The frame at NextFrame() is complete: hand it to the reader, or, in a gap, hold it
  // back until the gap's last frame is written.
  void Publish() noexcept {
    position_ += frameBytes_;
    if (gapLeft_ > 0) {
      ++held_;
      if (--gapLeft_ == 0) EndGap();
      return;
    }
    m_FrameInIdx.store(m_FrameInIdx.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // The next `frames` frames fill a gap of the stream (zero frames): they are marked
  // and handed to the reader together once the last of them is published. A gap of no
  // frames (bytes lost between two frames) is marked at once.
  void BeginGap(uint32_t frames) noexcept {
    gapStart_ = Written();
    gapLeft_ = frames;
    if (frames == 0) Mark(0);
  }

  // Fills a gap of `count` frames with zero frames. Returns the frames written, fewer
  // when the ring fills up; then only those are marked and handed on.
  uint32_t WriteZeroFrames(uint32_t count) noexcept {
    if (count == 0) return 0;
    BeginGap(count);
    uint32_t written = 0;
    for (; written < count && !Full(); ++written) {
      std::memset(NextFrame(), 0, frameBytes_);
      Publish();
    }
    if (gapLeft_ > 0) EndGap();
    return written;
  }

 private:
  uint32_t Written() const noexcept { return m_FrameInIdx.load(std::memory_order_relaxed) + held_; }

  // Marks the gap held back and hands its frames to the reader. With 65536 marks unread
  // the mark is dropped: that gap goes unlogged, and its frames read as frames, where
  // overwriting an unread mark would leave the reader waiting for a frame that has
  // passed.
  void EndGap() noexcept {
    gapLeft_ = 0;
    if (held_ == 0) return;
    Mark(held_);
    m_FrameInIdx.store(m_FrameInIdx.load(std::memory_order_relaxed) + held_, std::memory_order_release);
    held_ = 0;
  }

  void Mark(uint32_t frames) noexcept {
    const uint32_t mark = m_FrameErrInIdx.load(std::memory_order_relaxed);
    if (mark - m_FrameErrOutIdx.load(std::memory_order_acquire) >= kGapMarks) return;
    m_FrameErrBuf[mark & kGapMask] = gapStart_;
    m_FrameErrLen[mark & kGapMask] = frames;
    m_FrameErrInIdx.store(mark + 1, std::memory_order_release);
  }

  uint32_t frameBytes_;
  size_t position_ = 0;
  uint32_t gapStart_ = 0;  // index of the gap's first frame
  uint32_t gapLeft_ = 0;   // frames of the gap still to be written
  uint32_t held_ = 0;      // frames of the gap written and held back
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

  // A gap mark at the current frame: whether one was taken, and the frames of its gap
  // (0 for bytes lost between frames).
  struct GapMark {
    bool taken = false;
    uint32_t frames = 0;
  };

  // The gap mark at the current frame, taking it. Marks of frames already passed go
  // with it, so that none can hold up the marks behind it.
  static GapMark TakeGapMark() noexcept { return TakeMarksThrough(m_FrameOutIdx.load(std::memory_order_relaxed)); }

  // Drops the pending gap marks of frames before the current one. Marks are taken as
  // their frames are reached, so this only clears marks left behind.
  static void DropGapMarksBeforeCurrentFrame() noexcept {
    TakeMarksThrough(m_FrameOutIdx.load(std::memory_order_relaxed) - 1);
  }

  // The current frame is consumed: its storage goes back to the writer.
  void Consumed() noexcept { Consumed(1); }

  // The current frame and the n − 1 after it are consumed; they must lie back to back
  // (n ≤ FramesInARow()).
  void Consumed(uint32_t n) noexcept {
    position_ += size_t{n} * frameBytes_;
    m_FrameOutIdx.store(m_FrameOutIdx.load(std::memory_order_relaxed) + n, std::memory_order_release);
  }

  // Frames from the current one on that are waiting, lie back to back in the storage
  // (before it wraps) and carry no gap mark after the current one; their bytes are
  // visible once this returned. At least 1 while FrameWaiting().
  static uint32_t FramesInARow() noexcept {
    const uint32_t out = m_FrameOutIdx.load(std::memory_order_relaxed);
    // Frames first, then marks: a frame's mark is stored before the frame is handed on.
    uint32_t n = std::min(m_FrameInIdx.load(std::memory_order_acquire) - out, kRingFrames - (out & kRingMask));
    const uint32_t in = m_FrameErrInIdx.load(std::memory_order_acquire);
    const uint32_t marca = m_FrameErrOutIdx.load(std::memory_order_relaxed);
    if (marca != in) {
      const auto hasta = static_cast<int32_t>(m_FrameErrBuf[marca & kGapMask] - out);
      if (hasta > 0) n = std::min(n, static_cast<uint32_t>(hasta));
    }
    return std::max(n, 1u);
  }

 private:
  // Takes the pending marks of frames up to ring index `last`; what there was at `last`.
  static GapMark TakeMarksThrough(uint32_t last) noexcept {
    const uint32_t in = m_FrameErrInIdx.load(std::memory_order_acquire);
    uint32_t out = m_FrameErrOutIdx.load(std::memory_order_relaxed);
    GapMark mark;
    for (; out != in && static_cast<int32_t>(m_FrameErrBuf[out & kGapMask] - last) <= 0; ++out) {
      mark.taken = true;
      mark.frames = std::max(mark.frames, m_FrameErrBuf[out & kGapMask] == last ? m_FrameErrLen[out & kGapMask] : 0);
    }
    m_FrameErrOutIdx.store(out, std::memory_order_release);
    return mark;
  }

  uint32_t frameBytes_;
  size_t position_ = 0;
};

}  // namespace engine

#include "engine/frame_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using engine::FrameRingReader;
using engine::FrameRingWriter;
using engine::kRingFrames;

// The frame with ring index i carries i in its first bytes (as far as they reach) and
// a byte pattern after; zero frames of a gap carry nothing.
void FillFrame(uint8_t* frame, uint32_t bytes, uint32_t index) {
  for (uint32_t b = 0; b < bytes; ++b) frame[b] = static_cast<uint8_t>(index * 7 + b);
}

bool FrameIs(const uint8_t* frame, uint32_t bytes, uint32_t index) {
  for (uint32_t b = 0; b < bytes; ++b) {
    if (frame[b] != static_cast<uint8_t>(index * 7 + b)) return false;
  }
  return true;
}

// Both frame indexes at `start`, as a connect leaves them at 0; no gap marks.
void ResetIndexes(uint32_t start) {
  engine::m_FrameInIdx = start;
  engine::m_FrameOutIdx = start;
  engine::m_FrameErrInIdx = 0;
  engine::m_FrameErrOutIdx = 0;
}

struct RingCase {
  uint32_t frameBytes;
  // Both indexes start here: 0, as after a connect, or deep into a run. Writer and reader
  // start their storage at the beginning, as the engine's do, so the start is a multiple
  // of 2^20 (where a run's indexes put the storage's beginning).
  uint32_t startIndex;
};

class FrameRingProducerConsumer : public testing::TestWithParam<RingCase> {};

// A writer and a reader on their own threads, the writer kept at most a full ring
// ahead by the ring's own room check (as the KSN sink keeps it), over more than one
// ring's worth of frames: every frame arrives whole, in order, at (index mod 2^20) ×
// frame size, and every gap mark is taken at its frame with the gap's length.
TEST_P(FrameRingProducerConsumer, FramesAndGapMarksArriveInOrderAcrossTheWrap) {
  const RingCase c = GetParam();
  const uint32_t total = kRingFrames + kRingFrames / 4;
  const uint32_t gapEvery = 100'003;  // a gap of 3 zero frames starts at these offsets
  ResetIndexes(c.startIndex);

  std::thread writer([&] {
    FrameRingWriter ring(c.frameBytes);
    for (uint32_t n = 0; n < total;) {
      if (!ring.HasRoomFor(3)) {  // room for a whole gap
        std::this_thread::yield();
        continue;
      }
      if (n % gapEvery == gapEvery - 1) {
        n += ring.WriteZeroFrames(3);
        continue;
      }
      FillFrame(ring.NextFrame(), c.frameBytes, c.startIndex + n);
      ring.Publish();
      ++n;
    }
  });

  FrameRingReader ring(c.frameBytes);
  uint32_t bad = 0, misplaced = 0, gaps = 0, gapsElsewhere = 0, wrongLength = 0;
  for (uint32_t n = 0; n < total;) {
    if (!FrameRingReader::FrameWaiting()) {
      std::this_thread::yield();
      continue;
    }
    const uint32_t index = c.startIndex + n;
    const uint8_t* frame = ring.CurrentFrame();
    const bool inGap = n >= gapEvery - 1 && (n + 1) % gapEvery < 3;
    if (const FrameRingReader::GapMark mark = FrameRingReader::TakeGapMark(); mark.taken) {
      ++gaps;
      if (n % gapEvery != gapEvery - 1) ++gapsElsewhere;
      if (mark.frames != 3) ++wrongLength;
    }
    if (!inGap && !FrameIs(frame, c.frameBytes, index)) ++bad;
    if (frame != engine::m_FrameBuffer + size_t{index & engine::kRingMask} * c.frameBytes) ++misplaced;
    ring.Consumed();
    ++n;
  }
  writer.join();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(misplaced, 0u);
  EXPECT_EQ(gaps, (total + 1) / gapEvery);
  EXPECT_EQ(gapsElsewhere, 0u);
  EXPECT_EQ(wrongLength, 0u);
  EXPECT_EQ(engine::m_FrameOutIdx.load(), c.startIndex + total);
  EXPECT_EQ(engine::m_FrameErrOutIdx.load(), engine::m_FrameErrInIdx.load());
}

INSTANTIATE_TEST_SUITE_P(
    FrameSizes, FrameRingProducerConsumer,
    testing::Values(RingCase{2, 0}, RingCase{24, 0}, RingCase{80, 0},
                    // One ring before the end of the 32-bit index range: the index wraps
                    // during the run.
                    RingCase{24, 0u - kRingFrames}),
    [](const auto& param) {
      return std::to_string(param.param.frameBytes) + "Bytes" + (param.param.startIndex == 0 ? "" : "IndexWrap");
    });

TEST(FrameRing, WriterNeverGoesPastAFullRing) {
  ResetIndexes(0);
  FrameRingWriter ring(4);
  EXPECT_EQ(ring.WriteZeroFrames(kRingFrames + 10), kRingFrames);
  EXPECT_TRUE(ring.Full());
  EXPECT_EQ(ring.Waiting(), kRingFrames);
  EXPECT_EQ(engine::m_FrameInIdx.load(), kRingFrames) << "the gap's frames went out with its mark";
  EXPECT_EQ(engine::m_FrameErrLen[0], kRingFrames);
  EXPECT_EQ(ring.WriteZeroFrames(1), 0u);  // no room, and no gap mark without frames
  EXPECT_EQ(engine::m_FrameErrInIdx.load(), 1u);
}

TEST(FrameRing, OpeningARecordingDropsOnlyTheGapMarksOfFramesAlreadyProcessed) {
  ResetIndexes(0);
  FrameRingWriter writer(4);
  writer.WriteZeroFrames(10);  // marks frame 0
  writer.WriteZeroFrames(10);  // marks frame 10
  writer.WriteZeroFrames(10);  // marks frame 20
  FrameRingReader reader(4);
  for (int n = 0; n < 12; ++n) reader.Consumed();  // marks 0 and 10 left behind
  FrameRingReader::DropGapMarksBeforeCurrentFrame();
  EXPECT_EQ(engine::m_FrameErrOutIdx.load(), 2u);
  for (int n = 12; n < 20; ++n) reader.Consumed();
  EXPECT_EQ(FrameRingReader::TakeGapMark().frames, 10u);  // frame 20's gap is still reported
}

// A gap's frames reach the reader only with its mark, so the reader knows the length
// from the first of them; the writer's own count runs on meanwhile.
TEST(FrameRing, AGapsFramesAreHeldBackUntilItsLastOneIsWritten) {
  ResetIndexes(0);
  FrameRingWriter writer(4);
  writer.BeginGap(3);
  for (int n = 0; n < 2; ++n) {
    std::memset(writer.NextFrame(), 0, 4);
    writer.Publish();
  }
  EXPECT_FALSE(FrameRingReader::FrameWaiting());
  EXPECT_EQ(writer.Waiting(), 2u);
  EXPECT_EQ(engine::m_FrameErrInIdx.load(), 0u);
  std::memset(writer.NextFrame(), 0, 4);
  writer.Publish();
  EXPECT_EQ(engine::m_FrameInIdx.load(), 3u);
  FillFrame(writer.NextFrame(), 4, 3);
  writer.Publish();
  writer.WriteZeroFrames(2);
  FrameRingReader reader(4);
  std::vector<uint32_t> lengths;
  for (uint32_t n = 0; n < 6; ++n) {
    lengths.push_back(FrameRingReader::TakeGapMark().frames);
    reader.Consumed();
  }
  EXPECT_EQ(lengths, (std::vector<uint32_t>{3, 0, 0, 0, 2, 0}));
  // Bytes lost between two frames: a mark of no frames, taken at the next frame.
  writer.BeginGap(0);
  FillFrame(writer.NextFrame(), 4, 6);
  writer.Publish();
  const FrameRingReader::GapMark mark = FrameRingReader::TakeGapMark();
  EXPECT_TRUE(mark.taken);
  EXPECT_EQ(mark.frames, 0u);
}

// More gaps waiting than there are marks: the marks beyond 65,536 are dropped, and every
// mark kept is taken at its own frame.
TEST(FrameRing, AFullMarkRingDropsNewMarksInsteadOfOverwritingUnreadOnes) {
  ResetIndexes(0);
  FrameRingWriter writer(4);
  constexpr uint32_t kGaps = engine::kGapMarks + 100;
  for (uint32_t g = 0; g < kGaps; ++g) writer.WriteZeroFrames(1);  // one gap per frame
  EXPECT_EQ(engine::m_FrameErrInIdx.load(), engine::kGapMarks);
  FrameRingReader reader(4);
  uint32_t takenAtTheirFrame = 0;
  for (uint32_t n = 0; n < kGaps; ++n) {
    if (FrameRingReader::TakeGapMark().frames == 1 && engine::m_FrameErrOutIdx.load() == n + 1) ++takenAtTheirFrame;
    reader.Consumed();
  }
  EXPECT_EQ(takenAtTheirFrame, engine::kGapMarks);
  EXPECT_EQ(engine::m_FrameErrOutIdx.load(), engine::m_FrameErrInIdx.load());
}

}  // namespace

// The Halden stream decoder over handmade byte streams: frame layout and calibration,
// the resynchronisation cases, independence from how the bytes are split into reads,
// and the receive buffer's bounds.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "drivers/link/byte_order.h"
#include "drivers/halden/hdn_program.h"
#include "stream_support.h"

namespace halden {
namespace {

// Points on channels 0 and 1 and a trigger on the trigger input (mask 0b111, F = 10),
// every field calibrated {0, 1} so that a field shows its count.
HdnTabla TablaTres() {
  const HdnEntradas in{{{0, false}, {1, false}}, {{false, 0, 0}}, 24000};
  HdnTabla t = HdnTablaDe(in, strSettingsFct{});
  for (auto& c : t.Triggers) c.Cal = {0, 1.0f};
  for (auto& c : t.Puntos) c.Cal = {0, 1.0f};
  return t;
}

constexpr size_t kCap = 256 * 1024;

struct Decoded {
  FeedResult r;
  TestSink sink;
};

Decoded Decode(const HdnTabla& t, const std::vector<uint8_t>& stream, std::vector<size_t> chunks = {1u << 30},
           size_t cap = kCap) {
  std::vector<uint8_t> buffer(cap);
  HdnDecoder dec(t, buffer.data(), cap);
  Decoded run{{}, TestSink(t.FrameSize)};
  run.r = Feed(dec, run.sink, stream, chunks);
  return run;
}

// The tag of a decoded frame (its first field holds 1000 + 2 * tag), -1 for a zero frame.
int Tag(const TestSink& s, uint32_t f) { return s.IsZero(f) ? -1 : static_cast<int>((s.Field(f, 0) - 1000) / 2); }

TEST(HdnLayout, SlotOffsetsFrameSizesAndFieldOrder) {
  struct Case {
    const char* name;
    HdnEntradas in;
    uint32_t mask;
    int F;
    std::vector<int32_t> triggerOffsets, pointOffsets;
    int frameSize;
  };
  const std::vector<Case> cases = {
      {"points on 0 and 1, trigger on the input", {{{0, false}, {1, false}}, {{false, 0, 0}}, 24000}, 0b111, 10, {7}, {1, 4}, 12},
      {"point on 1, EnCanal trigger on 0", {{{1, false}}, {{true, 0, 0}}, 24000}, 0b011, 7, {1}, {4}, 8},
      {"point on 1 alone", {{{1, false}}, {}, 24000}, 0b010, 4, {}, {1}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HdnSlotMask(c.in), c.mask);
    const HdnTabla t = HdnTablaDe(c.in, strSettingsFct{});
    EXPECT_EQ(t.F, c.F);
    EXPECT_EQ(t.FrameSize, c.frameSize);
    for (size_t i = 0; i < c.triggerOffsets.size(); ++i) EXPECT_EQ(t.Triggers[i].Desplazamiento, c.triggerOffsets[i]);
    for (size_t i = 0; i < c.pointOffsets.size(); ++i) EXPECT_EQ(t.Puntos[i].Desplazamiento, c.pointOffsets[i]);
  }
}

// Trigger first in the engine frame, each field with its own input's calibration.
TEST(HdnLayout, EngineFrameIsTriggersThenPointsCalibrated) {
  strSettingsFct fct;
  auto entry = [&](int i, int32_t offset, float gain) {
    drivers::StoreLe32(fct.Bytes + 4 + 8 * i, static_cast<uint32_t>(offset));
    uint32_t bits;
    std::memcpy(&bits, &gain, 4);
    drivers::StoreLe32(fct.Bytes + 8 + 8 * i, bits);
  };
  entry(0, -100, 0.5f);
  entry(1, 200, 0.25f);
  entry(2, 7, 2.0f);
  const HdnEntradas in{{{0, false}, {1, false}}, {{false, 0, 0}}, 24000};
  const HdnTabla t = HdnTablaDe(in, fct);
  // Counter 0; channel 0 = 1000, channel 1 = -2 (0xFFFFFE), trigger input = 0x800000.
  const uint8_t f[10] = {0, 0x00, 0x03, 0xE8, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00};
  uint8_t frame[12];
  HdnDecodificarFrame(t, f, frame);
  float v[3];
  std::memcpy(v, frame, 12);
  EXPECT_EQ(v[0], static_cast<float>(7 - 8388608) * 2.0f);  // the trigger, its input's entry
  EXPECT_EQ(v[1], (1000.0f - 100.0f) * 0.5f);
  EXPECT_EQ(v[2], (-2.0f + 200.0f) * 0.25f);
}

// Offset + count is formed without overflow, whatever the factory block says.
TEST(HdnLayout, CalibrationSumDoesNotOverflow) {
  const uint8_t top[3] = {0x7F, 0xFF, 0xFF}, bottom[3] = {0x80, 0x00, 0x00};
  EXPECT_EQ(HdnMilivoltios(top, {INT32_MAX, 1.0f}), static_cast<float>(int64_t{INT32_MAX} + 8388607));
  EXPECT_EQ(HdnMilivoltios(bottom, {INT32_MIN, 1.0f}), static_cast<float>(int64_t{INT32_MIN} - 8388608));
}

// Each event followed by at least 32 unbroken frames.
TEST(HdnResync, Cases) {
  const HdnTabla t = TablaTres();
  struct Case {
    std::string name;
    std::vector<uint8_t> stream;
    HdnFin fin;
    uint32_t shifts, marks, zeros, frames;  // frames: zero frames included
  };
  auto withEdit = [&](size_t n, size_t at, int drop, int insert) {
    std::vector<uint8_t> s = StreamOf(t, Counters(0, n));
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + drop));
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(insert), 0xEE);
    return s;
  };
  std::vector<uint8_t> jump = Counters(0, 12);  // 0 ... 11, then 14 ...
  for (uint8_t c = 14; c < 14 + 40; ++c) jump.push_back(c);
  std::vector<uint8_t> behind = Counters(0, 11);  // 0 ... 10, then 10 again ...
  for (uint8_t c = 10; c < 10 + 40; ++c) behind.push_back(c);
  const std::vector<Case> cases = {
      {"first counter 3: zero frames for 0, 1, 2", StreamOf(t, Counters(3, 40)), HdnFin::Seguir, 0, 1, 3, 43},
      {"counters 10, 11, 14: zero frames for 12, 13", StreamOf(t, jump), HdnFin::Seguir, 0, 1, 2, 54},
      {"a byte inserted inside frame 20", withEdit(60, 204, 0, 1), HdnFin::Seguir, 1, 1, 0, 60},
      {"a byte lost inside frame 20", withEdit(60, 204, 1, 0), HdnFin::Seguir, 9, 1, 1, 60},
      {"63 garbage bytes between frames", withEdit(60, 200, 0, 63), HdnFin::Seguir, 63, 1, 0, 60},
      {"64 garbage bytes between frames", withEdit(60, 200, 0, 64), HdnFin::Secuencia, 64, 0, 0, 20},
      // One frame behind cannot be told from 255 lost ones: 255 zero frames, as written.
      {"a counter one behind (a jump of 255)", StreamOf(t, behind), HdnFin::Seguir, 0, 1, 255, 51 + 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded run = Decode(t, c.stream);
    EXPECT_EQ(run.r.fin, c.fin);
    EXPECT_EQ(run.r.shifts, c.shifts);
    EXPECT_EQ(run.sink.marks.size(), c.marks);
    EXPECT_EQ(run.sink.ZeroFrames(), c.zeros);
    EXPECT_EQ(run.sink.Count(), c.frames);
  }
}

// After a resynchronisation the frames are the right ones, in order: a lost byte
// leaves frame 20 damaged and frame 21 a zero frame, then 22 onwards intact.
TEST(HdnResync, FramesAfterALostByteAreTheStreamsOwn) {
  const HdnTabla t = TablaTres();
  std::vector<uint8_t> s = StreamOf(t, Counters(0, 60));
  s.erase(s.begin() + 204);
  const Decoded run = Decode(t, s);
  ASSERT_EQ(run.sink.Count(), 60u);
  EXPECT_EQ(run.sink.marks, (std::vector<uint32_t>{21}));
  for (uint32_t f = 0; f < 60; ++f) {
    if (f == 20) continue;  // decoded from the shortened bytes
    EXPECT_EQ(Tag(run.sink, f), f == 21 ? -1 : static_cast<int>(f)) << f;
  }
  EXPECT_EQ(run.sink.completados, 9u);  // bytes read to complete the last frame
}

// A stream with every kind of event, split anywhere, or in chunks of 1, 7 and 4096
// bytes, decodes to the same frames and marks (all but the last 32 frames, which
// depend on how much of the tail had arrived).
TEST(HdnResync, AnySplitGivesTheSameFramesAndMarks) {
  const HdnTabla t = TablaTres();
  std::vector<uint8_t> s;
  uint32_t tag = 0;
  auto frames = [&](uint8_t first, int n) {
    for (int i = 0; i < n; ++i) AppendFrame(s, t, static_cast<uint8_t>(first + i), tag++);
  };
  // The stream is finite: every edit after the first keeps the length a whole number of
  // frames, so that each realigned tail can be completed.
  frames(0, 40);
  s.erase(s.end() - 5);                 // a byte lost inside frame 39
  frames(40, 40);
  frames(85, 40);                       // 80 ... 84 lost
  s.insert(s.end(), 30, 0xEE);          // garbage between frames
  frames(125, 40);
  s.insert(s.end() - 4, 10, 0xEE);      // garbage inside frame 164
  frames(165, 40);
  frames(2, 40);                        // a counter far behind
  const Decoded whole = Decode(t, s);
  ASSERT_EQ(whole.r.fin, HdnFin::Seguir);
  ASSERT_EQ(whole.sink.marks.size(), 5u);
  ASSERT_EQ(whole.sink.Count(), 6u * 40 - 1 + 5 + 1 + (2 + 256 - 205));
  const uint32_t compared = whole.sink.Count() - 32;

  auto same = [&](const Decoded& run, const std::string& how) {
    ASSERT_EQ(run.r.fin, HdnFin::Seguir) << how;
    ASSERT_GE(run.sink.Count(), compared) << how;
    EXPECT_TRUE(std::equal(whole.sink.frames.begin(), whole.sink.frames.begin() + compared * 12, run.sink.frames.begin()))
        << how;
    std::vector<uint32_t> marks;
    for (uint32_t m : run.sink.marks)
      if (m < compared) marks.push_back(m);
    std::vector<uint32_t> want;
    for (uint32_t m : whole.sink.marks)
      if (m < compared) want.push_back(m);
    EXPECT_EQ(marks, want) << how;
  };
  for (size_t split = 1; split < s.size(); ++split) {
    same(Decode(t, s, {split, s.size()}), "split at " + std::to_string(split));
    if (HasFatalFailure()) return;
  }
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}}) same(Decode(t, s, {chunk}), "chunks of " + std::to_string(chunk));
}

// The receive buffer: a backlog larger than the buffer is read in parts that fit; a
// resynchronisation near the end of a full buffer makes room instead of failing; only
// a buffer full from the resynchronisation's start fails.
TEST(HdnBounds, ReceiveBuffer) {
  const HdnTabla t = TablaTres();
  struct Case {
    std::string name;
    std::vector<uint8_t> stream;
    size_t cap;
    HdnFin fin;
    uint32_t frames;
  };
  std::vector<uint8_t> lateGlitch = StreamOf(t, Counters(0, 300));
  lateGlitch.insert(lateGlitch.begin() + 35 * 10 + 3, 0xEE);  // frame 35: among the last 32 of a 40-frame buffer
  std::vector<uint8_t> garbageFirst = StreamOf(t, Counters(0, 100));
  garbageFirst.insert(garbageFirst.begin(), 6, 0xEE);
  const std::vector<Case> cases = {
      {"a backlog of 25 buffers", StreamOf(t, Counters(0, 1000)), 400, HdnFin::Seguir, 1000},
      {"a glitch in the last frames of a full buffer", lateGlitch, 400, HdnFin::Seguir, 300},
      {"garbage first, buffer of 32.5 frames", garbageFirst, 325, HdnFin::Secuencia, 0},
      {"garbage first, buffer of 33 frames", garbageFirst, 330, HdnFin::Seguir, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer(c.cap + 64, 0xCD);  // a guard zone after the buffer
    HdnDecoder dec(t, buffer.data(), c.cap);
    TestSink sink(t.FrameSize);
    const FeedResult r = Feed(dec, sink, c.stream, {c.stream.size()});
    EXPECT_EQ(r.fin, c.fin);
    EXPECT_EQ(sink.Count(), c.frames);
    EXPECT_LE(dec.Pedir(1u << 30), c.cap);
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(c.cap), buffer.end(), [](uint8_t b) { return b == 0xCD; }));
  }
}

// The bytes that complete the last frame are read as soon as as many are waiting.
TEST(HdnBounds, CompletesTheLastFrameWithExactlyTheBytesNeeded) {
  const HdnTabla t = TablaTres();
  std::vector<uint8_t> s = StreamOf(t, Counters(0, 40));
  s.erase(s.begin() + 54);  // inside frame 5: the realigned tail lacks 9 bytes
  std::vector<uint8_t> buffer(kCap);
  HdnDecoder dec(t, buffer.data(), kCap);
  TestSink sink(t.FrameSize);
  // Everything but the last 9 bytes, then exactly those 9.
  const FeedResult r = Feed(dec, sink, s, {s.size() - 9, 9});
  EXPECT_EQ(r.fin, HdnFin::Seguir);
  EXPECT_EQ(sink.Count(), 40u);
  EXPECT_EQ(Tag(sink, 39), 39);
}

TEST(HdnBounds, AFullRingEndsTheRunWithOverRun) {
  const HdnTabla t = TablaTres();
  for (const auto& counters : {Counters(0, 50), Counters(5, 50)}) {  // real frames, then zero frames
    std::vector<uint8_t> buffer(kCap);
    HdnDecoder dec(t, buffer.data(), kCap);
    TestSink sink(t.FrameSize);
    sink.room = 3;
    const FeedResult r = Feed(dec, sink, StreamOf(t, counters), {1u << 30});
    EXPECT_EQ(r.fin, HdnFin::OverRun);
    EXPECT_EQ(sink.Count(), 3u);
  }
}

}  // namespace
}  // namespace halden

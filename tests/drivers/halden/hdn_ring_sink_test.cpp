// The decoder into the engine's frame ring, as a live run drives it: frames, gap marks
// and counters land in the ring and the engine's counters, and nothing is allocated
// per frame, resynchronisations included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../support/counting_allocator.h"
#include "drivers/halden/hdn_ring_sink.h"
#include "drivers/halden/hdn_stream.h"
#include "stream_support.h"

namespace halden {
namespace {

void ResetRing() {
  for (auto* i : {&engine::m_FrameInIdx, &engine::m_FrameOutIdx, &engine::m_FrameErrInIdx, &engine::m_FrameErrOutIdx})
    i->store(0);
  for (auto* c : {&engine::m_FrameErrCtr, &engine::m_FrameRtxCtr, &engine::m_FrameSegCtr}) c->store(0);
}

TEST(HdnRingSink, FramesMarksAndCountersWithoutAllocation) {
  ResetRing();
  const HdnEntradas in{{{0, false}, {1, false}}, {{false, 0, 0}}, 12000};  // T = 2
  HdnTabla t = HdnTablaDe(in, strSettingsFct{});
  for (auto& c : t.Triggers) c.Cal = {0, 1.0f};
  for (auto& c : t.Puntos) c.Cal = {0, 1.0f};
  // 30000 frames with a byte inserted inside frame 10000 and frames 20000 ... 20004 lost.
  std::vector<uint8_t> s;
  for (uint32_t f = 0; f < 30000; ++f)
    if (f < 20000 || f >= 20005) AppendFrame(s, t, static_cast<uint8_t>(f), f);
  s.insert(s.begin() + 10000 * 10 + 5, 0xEE);
  std::vector<uint8_t> buffer(256 * 1024);
  HdnDecoder dec(t, buffer.data(), buffer.size());
  HdnRingSink sink(t);
  const std::vector<size_t> transfers = {4096};
  test_support::StartCountingAllocationsOnThisThread();
  const FeedResult r = Feed(dec, sink, s, transfers);
  EXPECT_EQ(test_support::StopCountingAllocations(), 0u);
  EXPECT_EQ(r.fin, HdnFin::Seguir);
  EXPECT_EQ(engine::m_FrameInIdx.load(), 30000u);
  EXPECT_EQ(engine::m_FrameErrCtr.load(), 2);
  EXPECT_EQ(engine::m_FrameErrInIdx.load(), 2u);
  EXPECT_EQ(engine::m_FrameErrBuf[1], 20000u);  // the zero frames stand where the lost ones were
  EXPECT_EQ(engine::m_FrameSegCtr.load(), 2);   // 30000 frames at 12000 per second
  // Frame 25000 is the stream's frame 25000, trigger first.
  float v[3];
  std::memcpy(v, engine::m_FrameBuffer + 25000 * 12, 12);
  EXPECT_EQ(v[0], 1000.0f + 2 * 25000);
  ResetRing();
}

}  // namespace
}  // namespace halden

// The live decoder outputs on the engine's frame ring, with no processing loop reading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/ksn/ksn_ring_sink.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/link/byte_order.h"
#include "service/ksn_service.h"

namespace drivers {
namespace {

void ResetRing() {
  for (auto* index : {&engine::m_FrameInIdx, &engine::m_FrameOutIdx, &engine::m_FrameErrInIdx, &engine::m_FrameErrOutIdx})
    index->store(0);
  for (auto* counter : {&engine::m_FrameSegCtr, &engine::m_FrameErrCtr, &engine::m_FrameRtxCtr, &engine::m_FrameDesCtr})
    counter->store(0);
}

TEST(KsnRingSink, AStalledReaderEndsTheRunWithOverrunAtTheRingSize) {
  ResetRing();
  const KsnEntradas in = {{{0, false}, {2, false}, {5, false}}, {{false, 1, 0}}, 12000};  // T = 2, P = 64
  const KsnTabla t = Ksn1Tabla(in, tagStrCal{});
  KsnRingSink sink(t, -1);
  Ksn1Decoder decoder(t);
  std::vector<uint8_t> d(static_cast<size_t>(t.L), 0x11);
  KsnFin fin = KsnFin::Seguir;
  uint32_t id = 0;
  while (fin == KsnFin::Seguir) {
    id += id == 100 ? 2 : 1;  // one datagram lost on the way: one gap mark
    StoreBe32(d.data(), id);
    fin = decoder.Datagrama(d.data(), d.size(), sink);
  }
  EXPECT_EQ(fin, KsnFin::OverRun);
  EXPECT_EQ(engine::m_FrameInIdx.load(), 1u << 20);  // 16384 datagrams of 64 frames fit exactly
  EXPECT_EQ(engine::m_FrameErrCtr.load(), 1);
  EXPECT_EQ(engine::m_FrameErrInIdx.load(), 1u);
  EXPECT_EQ(engine::m_FrameErrBuf[0], 100u * 64u);
  EXPECT_EQ(engine::m_FrameSegCtr.load(), (1 << 20) * 2 / 24000);  // a second per 12000 frames
  // Reading frees room again.
  engine::m_FrameOutIdx.store(64);
  ++id;
  StoreBe32(d.data(), id);
  EXPECT_EQ(decoder.Datagrama(d.data(), d.size(), sink), KsnFin::Seguir);
  ResetRing();
}

// With every gap mark still unread, a further gap is counted but its mark is dropped:
// overwriting the oldest would leave the reader waiting for a frame long gone.
TEST(KsnRingSink, AGapBeyondTheUnreadMarksIsCountedNotMarked) {
  ResetRing();
  const KsnEntradas in = {{{0, false}}, {}, 24000};
  const KsnTabla t = Ksn2Tabla(in, strKsnSettings{});
  KsnRingSink sink(t, -1);
  // Gaps of one zero frame each: the mark is stored once its frame is written.
  const auto hueco = [&] {
    sink.MarcarHueco(1);
    std::memset(sink.Frame(), 0, static_cast<size_t>(t.FrameSize));
    sink.Commit();
  };
  for (uint32_t gap = 0; gap < engine::kGapMarks; ++gap) hueco();
  hueco();
  EXPECT_EQ(engine::m_FrameErrCtr.load(), static_cast<int32_t>(engine::kGapMarks) + 1);
  EXPECT_EQ(engine::m_FrameErrInIdx.load(), engine::kGapMarks);
  EXPECT_EQ(engine::m_FrameInIdx.load(), engine::kGapMarks + 1) << "the frames of the unmarked gap go on";
  EXPECT_EQ(engine::m_FrameErrBuf[0], 0u);  // the oldest unread mark is intact
  EXPECT_EQ(engine::m_FrameErrLen[0], 1u);
  ResetRing();
}

// Dropped datagrams, a late first-generation copy or a damaged far number, reach the
// facade's count and leave the ring as it was.
TEST(KsnRingSink, DroppedDatagramsAreCountedForTheFacade) {
  ResetRing();
  const KsnEntradas in = {{{0, false}}, {}, 24000};
  const KsnTabla t = Ksn1Tabla(in, tagStrCal{});
  KsnRingSink sink(t, -1);
  Ksn1Decoder decoder(t);
  std::vector<uint8_t> d(static_cast<size_t>(t.L), 0x11);
  for (const uint32_t id : {1u, 2u, 2u, 1u, 3u}) {
    StoreBe32(d.data(), id);
    ASSERT_EQ(decoder.Datagrama(d.data(), d.size(), sink), KsnFin::Seguir) << id;
  }
  EXPECT_EQ(engine::m_FrameInIdx.load(), 3u * static_cast<uint32_t>(t.P));
  EXPECT_EQ(Corvel::Brantel::Analyzer::Service::KSNService::DatagramasDescartados(), 2);
  EXPECT_EQ(engine::m_FrameErrCtr.load(), 0);
  ResetRing();
}

}  // namespace
}  // namespace drivers

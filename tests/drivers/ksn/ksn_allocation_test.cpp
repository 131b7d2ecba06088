// The stream decoders allocate nothing per datagram or per frame, gaps, reordering
// and retransmission requests included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../support/counting_allocator.h"
#include "drivers/ksn/ksn_ring_sink.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/link/byte_order.h"
#include "drivers/quorra/qra_program.h"

namespace drivers {
namespace {

// Runs the decoders over long made-up streams while allocations on the test's thread are counted,
// and expects the count to be zero. The table, sink, decoder and datagram template are built
// before counting starts, so their own allocations stay out of it. The sink writes to the engine's
// global ring, so each run resets the ring before and after and drains it as it goes.
KsnEntradas Inputs() {
  KsnEntradas in;
  for (int c = 0; c < 8; ++c) in.Puntos.push_back({c, false});
  in.Triggers.push_back({false, 0, 0});
  in.Fs = 24000;
  return in;
}

void ResetRing() {
  for (auto* i : {&engine::m_FrameInIdx, &engine::m_FrameOutIdx, &engine::m_FrameErrInIdx, &engine::m_FrameErrOutIdx})
    i->store(0);
  for (auto* c : {&engine::m_FrameErrCtr, &engine::m_FrameRtxCtr, &engine::m_FrameSegCtr}) c->store(0);
}
// Moves the read index up to the write index, as if every frame had been read. The
// second-generation run needs it: 20000 datagrams of 54 sets (486 div 9 slots) make 1,080,000
// frames, more than the 2^20 the ring holds.
void Drain() { engine::m_FrameOutIdx.store(engine::m_FrameInIdx.load()); }

TEST(KsnAllocation, FirstGenerationDecodingAllocatesNothing) {
  ResetRing();
  const KsnTabla t = Ksn1Tabla(Inputs(), tagStrCal{});
  KsnRingSink sink(t, -1);
  Ksn1Decoder decoder(t);
  std::vector<uint8_t> d(static_cast<size_t>(t.L), 0x5A);
  test_support::StartCountingAllocationsOnThisThread();
  // At a multiple of 97 the step is 3, so 97 is followed by 100; 98 and 99 are missing and must be
  // filled with zero frames.
  for (uint32_t id = 1; id < 20000; id += (id % 97 == 0) ? 3 : 1) {  // a gap now and then
    StoreBe32(d.data(), id);
    ASSERT_EQ(decoder.Datagrama(d.data(), d.size(), sink), KsnFin::Seguir);
    Drain();
  }
  EXPECT_EQ(test_support::StopCountingAllocations(), 0u);
  ResetRing();
}

// The reordered decoder of table t: swapped pairs and a late duplicate.
void ReorderedDecodingAllocatesNothing(const KsnTabla& t) {
  ResetRing();
  KsnRingSink sink(t, -1);  // requests go to no socket: the send fails, nothing else
  Ksn2Decoder decoder(t);
  decoder.Iniciar();
  std::vector<uint8_t> d(static_cast<size_t>(t.L), 0x5A);
  test_support::StartCountingAllocationsOnThisThread();
  for (uint32_t base = 0; base < 20000; base += 4) {
    // For base 0 the order is 1, 0, 3, 2, 1: 1 is parked until 0 arrives, 3 until 2 arrives, and
    // the last 1 is a late duplicate.
    for (uint32_t id : {base + 1, base, base + 3, base + 2, base + 1}) {
      // The buffer is asked for again each time, because the decoder may have kept the last one as
      // a parked datagram. The id goes in after the copy, which would overwrite it.
      std::memcpy(decoder.Buffer(), d.data(), d.size());
      StoreBe32(decoder.Buffer(), id);
      ASSERT_EQ(decoder.Recibido(d.size(), sink), KsnFin::Seguir);
    }
    Drain();
  }
  EXPECT_EQ(test_support::StopCountingAllocations(), 0u);
  // Requests above zero prove that the reordering path really ran; zero errors show that no
  // missing datagram was given up.
  EXPECT_GT(engine::m_FrameRtxCtr.load(), 0);
  EXPECT_EQ(engine::m_FrameErrCtr.load(), 0);
  ResetRing();
}

TEST(KsnAllocation, SecondGenerationDecodingAllocatesNothing) {
  ReorderedDecodingAllocatesNothing(Ksn2Tabla(Inputs(), strKsnSettings{}));
}

TEST(KsnAllocation, QuorraDecodingAllocatesNothing) {
  ReorderedDecodingAllocatesNothing(QraTabla(Inputs(), StrQraSettings{}));
}

}  // namespace
}  // namespace drivers

// The stream decoders over handmade datagrams: frame contents, and the sequence cases
// of both generations (lost, late, duplicated, abandoned, damaged datagrams).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "drivers/ksn/ksn_stream.h"
#include "drivers/link/byte_order.h"

namespace drivers {
namespace {

// Records what a decoder produces.
struct TestSink {
  int frameSize = 0;
  uint32_t room = 1u << 20;       // frames the ring could still take
  std::vector<uint8_t> frames;    // all frames, back to back
  std::vector<uint32_t> marks;    // frame index at each gap
  std::vector<uint32_t> lengths;  // zero frames announced for each gap
  std::vector<uint32_t> requests; // retransmission requests
  std::vector<uint8_t> current;

  explicit TestSink(int size) : frameSize(size), current(static_cast<size_t>(size)) {}
  uint32_t Count() const { return static_cast<uint32_t>(frames.size() / static_cast<size_t>(frameSize)); }
  bool HayLugar(uint32_t n) const { return n <= room; }
  uint8_t* Frame() { return current.data(); }
  void Commit() {
    frames.insert(frames.end(), current.begin(), current.end());
    --room;
  }
  void MarcarHueco(uint32_t n) { marks.push_back(Count()); lengths.push_back(n); }
  void Retransmitir(uint32_t id) { requests.push_back(id); }
  void Descartar() { ++dropped; }
  int dropped = 0;  // datagrams dropped
  float PointMv(uint32_t frame, int field, int triggerBytes = 0) const {
    float v;
    std::memcpy(&v, frames.data() + frame * static_cast<size_t>(frameSize) + triggerBytes + 4 * field, 4);
    return v;
  }
  bool IsZero(uint32_t frame) const {
    const auto* f = frames.data() + frame * static_cast<size_t>(frameSize);
    return std::all_of(f, f + frameSize, [](uint8_t b) { return b == 0; });
  }
  // The frames' ids: every test datagram stores (id * 1000 + set) in its first channel slot.
  std::vector<int> SetIds(int triggerBytes) const {
    std::vector<int> ids;
    for (uint32_t f = 0; f < Count(); ++f) ids.push_back(IsZero(f) ? -1 : static_cast<int>(PointMv(f, 0, triggerBytes)));
    return ids;
  }
};

// A datagram for table t: slot s of set p holds `value(p, s)` as a 24-bit count.
template <typename Value>
std::vector<uint8_t> Datagram(const KsnTabla& t, uint32_t id, Value value) {
  std::vector<uint8_t> d(static_cast<size_t>(t.L));
  StoreBe32(d.data(), id);
  for (int p = 0; p < t.P; ++p)
    for (int s = 0; s < t.n; ++s) {
      const uint32_t v = static_cast<uint32_t>(value(p, s)) & 0xFFFFFF;
      uint8_t* slot = d.data() + 4 + p * t.S + 3 * s;
      slot[0] = static_cast<uint8_t>(v >> 16);
      slot[1] = static_cast<uint8_t>(v >> 8);
      slot[2] = static_cast<uint8_t>(v);
    }
  return d;
}

// --- first generation ---

// Three points on channels 0, 2, 5 and a digital trigger on input 1 (the layout case).
class Ksn1Stream : public ::testing::Test {
 protected:
  Ksn1Stream() {
    in_ = {{{0, false}, {2, false}, {5, false}}, {{false, 1, 0}}, 24000};
    t_ = Ksn1Tabla(in_, tagStrCal{});  // zero offsets, gain 0 would zero every value: set 1
    for (auto& p : t_.Puntos) p.Cal = {0, 1.0f};
  }
  // Slot 0 carries both edge words; the channels carry id * 1000 + set.
  std::vector<uint8_t> Dg(uint32_t id) {
    return Datagram(t_, id, [id](int p, int s) {
      return s == 0 ? (0xABC << 12 | 0x003) : static_cast<int>(id) * 1000 + p + (s - 1) * 100;
    });
  }
  KsnEntradas in_;
  KsnTabla t_;
};

TEST_F(Ksn1Stream, FramesCarryEdgeWordAndCalibratedChannels) {
  TestSink sink(t_.FrameSize);
  Ksn1Decoder dec(t_);
  t_.Puntos[1].Cal = {-1000, 0.25f};
  const auto d = Dg(1);
  ASSERT_EQ(dec.Datagrama(d.data(), d.size(), sink), KsnFin::Seguir);
  ASSERT_EQ(sink.Count(), 64u);
  uint16_t word;
  std::memcpy(&word, sink.frames.data(), 2);
  EXPECT_EQ(word, 0x003);  // input 1: the low 12 bits
  EXPECT_EQ(sink.PointMv(5, 0, 2), 1005.0f);
  EXPECT_EQ(sink.PointMv(5, 1, 2), (1105.0f - 1000.0f) * 0.25f);
  EXPECT_EQ(sink.PointMv(5, 2, 2), 1205.0f);

  t_.Triggers[0].Desplazamiento = 0;  // input 0: the high 12 bits
  TestSink sink0(t_.FrameSize);
  Ksn1Decoder dec0(t_);
  ASSERT_EQ(dec0.Datagrama(d.data(), d.size(), sink0), KsnFin::Seguir);
  std::memcpy(&word, sink0.frames.data(), 2);
  EXPECT_EQ(word, 0xABC);
}

TEST_F(Ksn1Stream, AGapBecomesOneMarkAndZeroFrames) {
  TestSink sink(t_.FrameSize);
  Ksn1Decoder dec(t_);
  for (uint32_t id : {1u, 2u, 5u}) {
    const auto d = Dg(id);
    ASSERT_EQ(dec.Datagrama(d.data(), d.size(), sink), KsnFin::Seguir) << id;
  }
  ASSERT_EQ(sink.Count(), 5u * 64u);
  EXPECT_EQ(sink.marks, (std::vector<uint32_t>{128}));
  EXPECT_EQ(sink.lengths, (std::vector<uint32_t>{128}));
  for (uint32_t f = 0; f < 5 * 64; ++f) EXPECT_EQ(sink.IsZero(f), f >= 128 && f < 256) << f;
  EXPECT_EQ(sink.PointMv(256, 0, 2), 5000.0f);
}

// Jumps out of bounds end the run; a late duplicate (at or behind the last number
// handled) is dropped and counted, except as the very first datagram.
TEST_F(Ksn1Stream, SequenceErrorsAndLateDuplicates) {
  struct Case {
    std::vector<uint32_t> ids;
    KsnFin last;
    uint32_t datagrams;  // datagrams' worth of frames written
    int dropped;
  };
  const std::vector<Case> cases = {
      {{0}, KsnFin::Secuencia, 0, 0},                      // the unit's first datagram is 1
      {{1, 1}, KsnFin::Seguir, 1, 1},                      // a repeat
      {{1, 2, 1, 3}, KsnFin::Seguir, 3, 1},                // a late copy between
      {{1, 2, 3, 0, 4}, KsnFin::Seguir, 4, 1},
      {{1, 2, 2, 2, 3}, KsnFin::Seguir, 3, 2},
      {{1, 1 + 4097 + 1}, KsnFin::Secuencia, 1, 0},        // 4097 missing
      {{1, 1 + 4096 + 1}, KsnFin::Seguir, 4098, 0},        // 4096 missing: filled
      {{1, 3, 2, 4}, KsnFin::Seguir, 4, 1},                // 2 filled with zeros; the late 2 dropped
  };
  for (const Case& c : cases) {
    TestSink sink(t_.FrameSize);
    Ksn1Decoder dec(t_);
    KsnFin fin = KsnFin::Seguir;
    for (uint32_t id : c.ids) {
      const auto d = Dg(id);
      fin = dec.Datagrama(d.data(), d.size(), sink);
      if (fin != KsnFin::Seguir) break;
    }
    SCOPED_TRACE(testing::PrintToString(c.ids));
    EXPECT_EQ(fin, c.last);
    EXPECT_EQ(sink.Count(), c.datagrams * static_cast<uint32_t>(t_.P));
    EXPECT_EQ(sink.dropped, c.dropped);
  }
}

TEST_F(Ksn1Stream, EveryWrongLengthEndsTheRun) {
  auto d = Dg(1);
  d.resize(2 * d.size());  // two datagrams merged into one
  for (size_t len = 0; len <= d.size(); ++len) {
    if (len == static_cast<size_t>(t_.L)) continue;
    TestSink sink(t_.FrameSize);
    Ksn1Decoder dec(t_);
    ASSERT_EQ(dec.Datagrama(d.data(), len, sink), KsnFin::Longitud) << len;
    EXPECT_EQ(sink.Count(), 0u);
  }
}

TEST_F(Ksn1Stream, NoRoomIsAnOverrun) {
  TestSink sink(t_.FrameSize);
  sink.room = 64 + 63;  // one datagram, then not a whole second one
  Ksn1Decoder dec(t_);
  const auto d1 = Dg(1), d3 = Dg(3);
  EXPECT_EQ(dec.Datagrama(d1.data(), d1.size(), sink), KsnFin::Seguir);
  EXPECT_EQ(dec.Datagrama(d3.data(), d3.size(), sink), KsnFin::OverRun);  // the gap's zero frames do not fit
  EXPECT_EQ(sink.Count(), 64u);
}

// --- second generation ---

// Five slots (P = 96, W = 85): points on channels 0-3 and an analog trigger on input 0.
class Ksn2Stream : public ::testing::Test {
 protected:
  Ksn2Stream() { dec_.Iniciar(); }
  static KsnTabla Table() {
    const KsnEntradas in = {{{0, false}, {1, false}, {2, false}, {3, false}}, {{false, 0, 0}}, 24000};
    KsnTabla t = Ksn2Tabla(in, strKsnSettings{});
    for (auto& p : t.Puntos) p.Cal = {0, 1.0f};
    t.Triggers[0].Cal = {0, 1.0f};
    return t;
  }
  std::vector<uint8_t> Dg(uint32_t id) {
    return Datagram(t_, id, [id](int p, int s) { return s == 4 ? -5 : static_cast<int>(id) * 1000 + p; });
  }
  KsnFin Feed(uint32_t id) {
    const auto d = Dg(id);
    std::memcpy(dec_.Buffer(), d.data(), d.size());
    return dec_.Recibido(d.size(), sink_);
  }
  void FeedAll(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) ASSERT_EQ(Feed(id), KsnFin::Seguir) << id;
  }
  // Datagrams whose frames were produced, in order; -1 for a datagram of zero frames.
  std::vector<int> Datagrams() const {
    std::vector<int> out;
    const auto sets = sink_.SetIds(4);
    for (size_t f = 0; f < sets.size(); f += static_cast<size_t>(t_.P)) out.push_back(sets[f] < 0 ? -1 : sets[f] / 1000);
    return out;
  }
  static std::vector<int> Range(int from, int to) {
    std::vector<int> r;
    for (int i = from; i <= to; ++i) r.push_back(i);
    return r;
  }

  KsnTabla t_ = Table();
  Ksn2Decoder dec_{t_};
  TestSink sink_{4 + 4 * 4};
};

TEST_F(Ksn2Stream, FramesPutTheTriggerFirst) {
  FeedAll({0});
  ASSERT_EQ(sink_.Count(), 96u);
  EXPECT_EQ(sink_.PointMv(7, 0), -5.0f);     // the trigger's field, analog
  EXPECT_EQ(sink_.PointMv(7, 0, 4), 7.0f);   // the first point
}

TEST_F(Ksn2Stream, OneLostDatagramIsAskedForAndConsumedInOrder) {
  FeedAll({0, 1, 3});
  EXPECT_EQ(sink_.requests, (std::vector<uint32_t>{2}));
  FeedAll({2});
  EXPECT_EQ(Datagrams(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(sink_.marks.empty());
  EXPECT_EQ(m_RcvStackCount, 1);  // only the next receive buffer
}

TEST_F(Ksn2Stream, ANeverArrivingDatagramIsGivenUpAfterTwiceW) {
  for (uint32_t id = 0; id <= 10; ++id) ASSERT_EQ(Feed(id), KsnFin::Seguir);
  // 11 never comes: requests while d < W, a wait up to 2W, then zero frames.
  for (uint32_t id = 12; id <= 11 + 2 * 85; ++id) ASSERT_EQ(Feed(id), KsnFin::Seguir);
  EXPECT_EQ(sink_.requests, std::vector<uint32_t>(84, 11));  // d = 1 ... 84
  EXPECT_TRUE(sink_.marks.empty());
  ASSERT_EQ(Feed(11 + 2 * 85 + 1), KsnFin::Seguir);  // d = 171 > 2W
  EXPECT_EQ(sink_.marks, (std::vector<uint32_t>{11 * 96}));
  EXPECT_EQ(sink_.lengths, (std::vector<uint32_t>{96}));  // 11 alone, up to the parked 12
  ASSERT_EQ(Feed(183), KsnFin::Seguir);  // the parked datagrams follow
  std::vector<int> expected = Range(0, 10);
  expected.push_back(-1);
  for (int id : Range(12, 183)) expected.push_back(id);
  EXPECT_EQ(Datagrams(), expected);
}

// Mended case: 11 and 12 lost, 13 and 14 parked, a retransmitted 11 arrives. 12 is asked
// for again instead of being given up, and nothing is lost.
TEST_F(Ksn2Stream, TwoConsecutiveLossesAreBothRecovered) {
  for (uint32_t id = 0; id <= 10; ++id) ASSERT_EQ(Feed(id), KsnFin::Seguir);
  FeedAll({13, 14});
  EXPECT_EQ(sink_.requests, (std::vector<uint32_t>{11, 11}));
  FeedAll({11});
  EXPECT_TRUE(sink_.marks.empty());
  EXPECT_EQ(sink_.requests.back(), 12u);
  FeedAll({12});
  EXPECT_EQ(Datagrams(), Range(0, 14));
  EXPECT_TRUE(sink_.marks.empty());
}

// Mended case: a late duplicate of a consumed datagram while others wait. The missing
// datagram is asked for again, not abandoned.
TEST_F(Ksn2Stream, ALateDuplicateDuringAWaitLosesNothing) {
  FeedAll({0, 1, 3, 1});
  EXPECT_TRUE(sink_.marks.empty());
  EXPECT_EQ(sink_.requests, (std::vector<uint32_t>{2, 2}));
  FeedAll({2});
  EXPECT_EQ(Datagrams(), Range(0, 3));
}

TEST_F(Ksn2Stream, ALateDuplicateWithNothingParkedHasNoEffect) {
  FeedAll({0, 1, 2, 1, 0});
  EXPECT_TRUE(sink_.requests.empty());
  EXPECT_TRUE(sink_.marks.empty());
  EXPECT_EQ(m_RcvStackCount, 1);
  FeedAll({3});
  EXPECT_EQ(Datagrams(), Range(0, 3));
}

// Reordering and duplication within the window never change the frames.
TEST_F(Ksn2Stream, ShuffledAndDuplicatedInputGivesTheInOrderFrames) {
  std::mt19937 random(7);
  std::vector<uint32_t> order;
  for (uint32_t id = 0; id < 400; ++id) order.push_back(id);
  for (size_t i = 0; i + 8 < order.size(); i += 8) std::shuffle(order.begin() + i, order.begin() + i + 8, random);
  std::vector<uint32_t> fed;
  for (uint32_t id : order) {
    fed.push_back(id);
    if (random() % 10 == 0) fed.push_back(id);  // a duplicate right behind
  }
  for (uint32_t id : fed) ASSERT_EQ(Feed(id), KsnFin::Seguir) << id;
  // The last shuffled block may still hold a datagram back; everything before is in order.
  auto got = Datagrams();
  ASSERT_GE(got.size(), 392u);
  EXPECT_EQ(got, Range(0, static_cast<int>(got.size()) - 1));
  EXPECT_TRUE(sink_.marks.empty());
}

// A number further ahead than the ring holds (2^20 div P = 10922 datagrams here) is a
// damaged one unless the next datagram follows it within W: dropped and counted, and
// the stream goes on as if it never came.
TEST_F(Ksn2Stream, ADamagedFarNumberIsDroppedUnlessTheNextConfirmsIt) {
  const uint32_t span = (1u << 20) / static_cast<uint32_t>(t_.P);
  ASSERT_EQ(span, 10922u);
  FeedAll({0, 1, 2});
  for (const uint32_t far : {3 + span + 1, 2'000'000u, 3 + span + 500}) {
    ASSERT_EQ(Feed(far), KsnFin::Seguir) << far;
    EXPECT_EQ(sink_.Count(), 3u * 96u) << far;
  }
  FeedAll({3, 4});
  EXPECT_EQ(Datagrams(), Range(0, 4));
  EXPECT_TRUE(sink_.marks.empty());
  EXPECT_TRUE(sink_.requests.empty());
  EXPECT_EQ(sink_.dropped, 3);
  EXPECT_EQ(m_RcvStackCount, 1);  // only the next receive buffer
}

// A far number that the next datagram confirms (within W after it) is a real outage:
// the rule goes on as written, giving up everything before it (here into a sink with
// room for it, as when the processing keeps reading), and with the ring too full for
// the zeros the run ends with OverRun as before.
TEST_F(Ksn2Stream, AConfirmedFarNumberIsARealOutage) {
  const uint32_t span = (1u << 20) / static_cast<uint32_t>(t_.P);
  sink_.room = 1u << 21;
  FeedAll({0, 1});
  const uint32_t far = 2 + span + 1;
  ASSERT_EQ(Feed(far), KsnFin::Seguir);
  ASSERT_EQ(Feed(far + 2), KsnFin::Seguir);  // 2 ahead, inside W: confirmed, far + 1 missing
  // span + 1 datagrams given up, announced at once.
  EXPECT_EQ(sink_.marks, (std::vector<uint32_t>{2 * 96}));
  EXPECT_EQ(sink_.lengths, (std::vector<uint32_t>{(span + 1) * 96}));
  EXPECT_EQ(sink_.dropped, 0);
  // Datagrams 0 and 1, zeros for 2 to far - 1, then far itself (whose number no longer
  // fits the test's set ids, so it is told by its frames not being zero).
  ASSERT_EQ(sink_.Count(), (far + 1) * 96u);
  const auto got = Datagrams();
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 2), Range(0, 1));
  for (uint32_t f = 2 * 96; f < far * 96; f += 96) ASSERT_TRUE(sink_.IsZero(f)) << f / 96;
  EXPECT_FALSE(sink_.IsZero(far * 96));
  EXPECT_EQ(sink_.requests, (std::vector<uint32_t>{far + 1}));

  // A real jump of two million numbers (the test's set ids hold no more; the fuzz
  // corpus has one of 2^30) is announced whole, counted from the parked datagram in one
  // scan, and ends with OverRun once the ring is full.
  Ksn2Decoder small(t_);
  small.Iniciar();
  TestSink ring(4 + 4 * 4);
  ring.room = 100000;  // fewer frames than the outage's zeros
  for (const uint32_t id : {0u, 2'000'000u, 2'000'001u}) {
    const auto d = Dg(id);
    std::memcpy(small.Buffer(), d.data(), d.size());
    const KsnFin fin = small.Recibido(d.size(), ring);
    if (id == 2'000'001u) {
      EXPECT_EQ(fin, KsnFin::OverRun);
      EXPECT_EQ(ring.lengths, (std::vector<uint32_t>{(2'000'000u - 1) * 96}));
    } else {
      ASSERT_EQ(fin, KsnFin::Seguir) << id;
    }
  }
}

TEST_F(Ksn2Stream, ExhaustedStackEndsWithSequenceError) {
  FeedAll({0});
  KsnFin fin = KsnFin::Seguir;
  int fed = 0;
  while (fin == KsnFin::Seguir && fed < 1000) {  // 2 never comes; copies of 2 park
    fin = Feed(3);
    ++fed;
  }
  EXPECT_EQ(fin, KsnFin::Secuencia);
  EXPECT_EQ(fed, 256);  // all 256 buffers hold parked copies: none left for the next receive
  EXPECT_EQ(dec_.Buffer(), nullptr);
}

TEST_F(Ksn2Stream, WrongLengthsAndGarbage) {
  FeedAll({0});
  for (size_t len : {size_t{0}, size_t{3}, size_t{4}, static_cast<size_t>(t_.L) - 1, static_cast<size_t>(t_.L) + 1,
                     size_t{kRcvStackBufferSize}}) {
    std::memset(dec_.Buffer(), 0xEE, kRcvStackBufferSize);
    EXPECT_EQ(dec_.Recibido(len, sink_), KsnFin::Longitud) << len;
  }
  // Datagrams of the right length with random bytes: the decoder must not crash and
  // either keeps going, zero-fills a far jump until the ring refuses, or runs out of stack.
  std::mt19937 random(11);
  sink_.room = 200000;
  for (int i = 0; i < 2000; ++i) {
    for (int b = 0; b < t_.L; ++b) dec_.Buffer()[b] = static_cast<uint8_t>(random());
    const KsnFin fin = dec_.Recibido(static_cast<size_t>(t_.L), sink_);
    if (fin != KsnFin::Seguir) {
      EXPECT_TRUE(fin == KsnFin::OverRun || fin == KsnFin::Secuencia);
      break;
    }
  }
}

}  // namespace
}  // namespace drivers

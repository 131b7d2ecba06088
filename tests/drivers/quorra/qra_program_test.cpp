// The analyser's stream geometry, slot layout, time-out, check and decoding: the
// figures a test of each size gives, and the shared reordered decoder with the
// analyser's window and patience.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "drivers/link/byte_order.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/quorra/qra_program.h"

namespace drivers {
namespace {

KsnTrigger OnInput() { return {false, 0, 0}; }
KsnTrigger OnChannel(int32_t c) { return {true, 0, c}; }

// n slots: the trigger input and n - 1 channels.
KsnEntradas Slots(int n, float fs = 24000) {
  KsnEntradas in;
  for (int c = 0; c < n - 1; ++c) in.Puntos.push_back({c, false});
  in.Triggers.push_back(OnInput());
  in.Fs = fs;
  return in;
}

TEST(QraProgram, GeometryByNumberOfSlots) {
  struct Case {
    int n, P, L;
    uint32_t W, patience;
  };
  for (const Case& c : {Case{1, 486, 1462, 50, 100}, Case{3, 162, 1462, 50, 100}, Case{5, 97, 1459, 50, 100},
                        Case{7, 69, 1453, 50, 100}, Case{8, 60, 1444, 51, 102}, Case{9, 54, 1462, 50, 100}}) {
    const KsnTabla t = QraTabla(Slots(c.n), StrQraSettings{});
    EXPECT_EQ(t.n, c.n);
    EXPECT_EQ(t.P, c.P) << c.n;  // no adjustment for an odd slot total (5 * 97, 7 * 69)
    EXPECT_EQ(t.L, c.L) << c.n;
    EXPECT_EQ(QraDatagramLength(c.n), c.L) << c.n;
    EXPECT_EQ(t.W, c.W) << c.n;
    EXPECT_EQ(t.Paciencia, c.patience) << c.n;
    EXPECT_EQ(t.PrimerSeq, 0u);
    EXPECT_LE(t.L, 1462);
  }
}

// The trigger input first, then the channels in ascending order whatever the order of
// the points.
TEST(QraProgram, SlotOffsetsPutTheTriggerInputFirst) {
  KsnEntradas in;
  in.Puntos = {{3, false}, {0, false}};
  in.Triggers = {OnInput()};
  in.Fs = 24000;
  EXPECT_EQ(QraSlotMask(in), 0x800009u);
  EXPECT_EQ(QraGetIndexFromChn(in, 0), 3);
  EXPECT_EQ(QraGetIndexFromChn(in, 3), 6);
  const KsnTabla t = QraTabla(in, StrQraSettings{});
  EXPECT_EQ(t.Triggers[0].Desplazamiento, 0);
  EXPECT_EQ(t.Puntos[0].Desplazamiento, 6);
  EXPECT_EQ(t.Puntos[1].Desplazamiento, 3);
  EXPECT_TRUE(t.Triggers[0].Analogico);

  // A channel trigger takes its channel's slot; without a trigger-input trigger, the
  // channels start at 0.
  KsnEntradas channels;
  channels.Puntos = {{1, false}};
  channels.Triggers = {OnChannel(5)};
  EXPECT_EQ(QraSlotMask(channels), 0x22u);
  const KsnTabla c = QraTabla(channels, StrQraSettings{});
  EXPECT_EQ(c.Puntos[0].Desplazamiento, 0);
  EXPECT_EQ(c.Triggers[0].Desplazamiento, 3);
  EXPECT_TRUE(c.Triggers[0].Analogico);
}

TEST(QraProgram, StreamTimeoutIsClamped) {
  EXPECT_EQ(QraStreamTimeoutMs(5, 100), 4850);   // 5 * trunc(97 * 1000 / 100)
  EXPECT_EQ(QraStreamTimeoutMs(1, 24000), 2000);  // 5 * 20 -> at least 2000
  EXPECT_EQ(QraStreamTimeoutMs(1, 10), 15000);    // 5 * 48600 -> at most 15000
  EXPECT_EQ(QraStreamTimeoutMs(8, 150), 2000);    // 5 * 400
  EXPECT_EQ(QraStreamTimeoutMs(8, 75), 4000);     // 5 * 800
}

TEST(QraCheck, CasesThatFitAndCasesThatDoNot) {
  const float step = std::nextafter(12000.0f, 13000.0f);
  struct Case {
    const char* what;
    KsnEntradas in;
    int32_t channels;
    float fs, maxFs;
    bool fits;
  };
  auto with = [](std::vector<KsnPunto> p, std::vector<KsnTrigger> t, float fs = 12000) {
    return KsnEntradas{std::move(p), std::move(t), fs};
  };
  std::vector<KsnPunto> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back({i % 4, false});
  const std::vector<Case> cases = {
      {"analyser rate equal", with({{0, false}}, {OnInput()}), 4, 12000, 24000, true},
      {"analyser at 24000, test at 12000", with({{0, false}}, {OnInput()}), 4, 24000, 24000, false},
      {"analyser one float step off", with({{0, false}}, {OnInput()}), 4, step, 24000, false},
      {"test rate above the maximum", with({{0, false}}, {OnInput()}), 4, 12000, 8000, false},
      {"a rate that is no power-of-two division", with({{0, false}}, {}, 8000), 4, 8000, 24000, true},
      {"a rate that does not divide 24000", with({{0, false}}, {}, 10000), 4, 10000, 24000, false},
      {"rate 0", with({{0, false}}, {}, 0), 4, 0, 24000, false},
      {"rate below 0", with({{0, false}}, {}, -12000), 4, -12000, 24000, false},
      {"every channel of a QRA400", with({{0, false}, {1, false}, {2, false}, {3, false}}, {OnInput()}), 4, 12000,
       12000, true},
      {"channel 4 of a QRA400", with({{4, false}}, {}), 4, 12000, 24000, false},
      {"channel 8 of an analyser that claims 16", with({{8, false}}, {}), 16, 12000, 24000, false},
      {"trigger input 1 of one", with({{0, false}}, {{false, 1, 0}}), 4, 12000, 24000, false},
      {"two triggers on the one trigger input", with({{0, false}}, {OnInput(), OnInput()}), 4, 12000, 24000, true},
      {"a channel of two points", with({{1, false}, {1, false}}, {}), 4, 12000, 24000, false},
      {"a channel of a point and a trigger", with({{2, false}}, {OnChannel(2)}), 4, 12000, 24000, false},
      {"17 points", with(seventeen, {}), 8, 12000, 24000, false},
      {"5 triggers", with({}, {OnInput(), OnInput(), OnInput(), OnInput(), OnInput()}), 8, 12000, 24000, false},
  };
  for (const auto& c : cases) {
    const auto problem = QraCheckProblem(c.in, c.channels, 1, c.fs, c.maxFs);
    EXPECT_EQ(!problem, c.fits) << c.what << ": " << problem.value_or("fits");
    EXPECT_EQ(QraCheck(c.in, c.channels, 1, c.fs, c.maxFs), c.fits) << c.what;
  }
  EXPECT_EQ(QraCheckProblem(with({{0, false}}, {OnInput()}), 4, 1, 24000, 24000),
            "the rate of 12000.000000 samples/s is not the analyser's own, 24000.000000 samples/s");
}

// A settings block with entry `at` = (offset, gain), big-endian.
void PutEntry(StrQraSettings& s, int at, int32_t offset, float gain) {
  StoreBe32(s.Bytes + at, static_cast<uint32_t>(offset));
  StoreBe32(s.Bytes + at + 4, std::bit_cast<uint32_t>(gain));
}

// Big-endian counts through the big-endian calibration of the settings block: the
// trigger input's entry at 46, channel c's at 54 + 8c; the sum of offset and count
// does not overflow even at the extremes.
TEST(QraStream, FramesCarryCalibratedTriggerThenPoints) {
  KsnEntradas in;
  in.Puntos = {{7, false}, {2, false}};
  in.Triggers = {OnInput()};
  in.Fs = 24000;
  StrQraSettings sets;
  PutEntry(sets, 46, -100, 0.5f);
  PutEntry(sets, 54 + 8 * 2, std::numeric_limits<int32_t>::max(), 1.0f);
  PutEntry(sets, 54 + 8 * 7, 1000, 0.25f);
  PutEntry(sets, 54 + 8 * 3, 77, 9.0f);  // a channel not in the test
  const KsnTabla t = QraTabla(in, sets);
  ASSERT_EQ(t.n, 3);
  ASSERT_EQ(t.FrameSize, 12);

  std::vector<uint8_t> d(static_cast<size_t>(t.L));
  StoreBe32(d.data(), 0);
  for (int p = 0; p < t.P; ++p) {
    uint8_t* set = d.data() + 4 + p * t.S;
    const auto put24 = [](uint8_t* at, int32_t v) {
      at[0] = static_cast<uint8_t>(v >> 16);
      at[1] = static_cast<uint8_t>(v >> 8);
      at[2] = static_cast<uint8_t>(v);
    };
    put24(set, 300 + p);          // trigger input
    put24(set + 3, 0x7FFFFF);     // channel 2: the largest count
    put24(set + 6, -8388608);     // channel 7: the smallest
  }
  struct Sink {
    std::vector<float> values;
    uint8_t frame[12];
    bool HayLugar(uint32_t) { return true; }
    uint8_t* Frame() { return frame; }
    void Commit() {
      float f[3];
      std::memcpy(f, frame, sizeof f);
      values.insert(values.end(), f, f + 3);
    }
    void MarcarHueco(uint32_t) {}
    void Retransmitir(uint32_t) {}
    void Descartar() {}
  } sink;
  Ksn2Decoder decoder(t);
  decoder.Iniciar();
  std::memcpy(decoder.Buffer(), d.data(), d.size());
  ASSERT_EQ(decoder.Recibido(d.size(), sink), KsnFin::Seguir);
  ASSERT_EQ(sink.values.size(), 3u * static_cast<size_t>(t.P));
  EXPECT_EQ(sink.values[3 * 5 + 0], (305.0f - 100.0f) * 0.5f);                       // the trigger
  EXPECT_EQ(sink.values[0 + 1], static_cast<float>((-8388608.0 + 1000.0)) * 0.25f);  // point 0, channel 7
  EXPECT_EQ(sink.values[0 + 2], static_cast<float>(2147483647.0 + 8388607.0));      // point 1, channel 2
}

// The reordered decoder with the analyser's figures, n = 5: W = 50, patience 100. With
// datagram 11 missing, a datagram 49 ahead asks for it again, 50 and 100 ahead wait,
// 101 ahead gives it up.
TEST(QraStream, WindowAndPatienceOfFiveSlots) {
  const KsnTabla t = QraTabla(Slots(5), StrQraSettings{});
  ASSERT_EQ(t.W, 50u);
  struct Sink {
    uint32_t frames = 0;
    std::vector<uint32_t> requests, marks;
    uint8_t frame[32];
    bool HayLugar(uint32_t) { return true; }
    uint8_t* Frame() { return frame; }
    void Commit() { ++frames; }
    void MarcarHueco(uint32_t) { marks.push_back(frames); }
    void Retransmitir(uint32_t id) { requests.push_back(id); }
    void Descartar() {}
  } sink;
  Ksn2Decoder decoder(t);
  decoder.Iniciar();
  auto feed = [&](uint32_t id) {
    std::vector<uint8_t> d(static_cast<size_t>(t.L), 0);
    StoreBe32(d.data(), id);
    std::memcpy(decoder.Buffer(), d.data(), d.size());
    return decoder.Recibido(d.size(), sink);
  };
  for (uint32_t id = 0; id <= 10; ++id) ASSERT_EQ(feed(id), KsnFin::Seguir);
  ASSERT_EQ(feed(11 + 49), KsnFin::Seguir);
  EXPECT_EQ(sink.requests, (std::vector<uint32_t>{11}));
  ASSERT_EQ(feed(11 + 50), KsnFin::Seguir);
  ASSERT_EQ(feed(11 + 100), KsnFin::Seguir);
  EXPECT_EQ(sink.requests.size(), 1u);
  EXPECT_TRUE(sink.marks.empty());
  ASSERT_EQ(feed(11 + 101), KsnFin::Seguir);
  EXPECT_EQ(sink.marks, (std::vector<uint32_t>{11 * 97}));
  // 11 to 59 became zero frames; 60 and 61 follow with the next datagram.
  ASSERT_EQ(feed(62), KsnFin::Seguir);
  EXPECT_EQ(sink.frames, 63u * 97u);
}

}  // namespace
}  // namespace drivers

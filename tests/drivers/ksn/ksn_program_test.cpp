// Programming values, slot offsets, frame layout and the check of a test against a unit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/ksn/ksn_program.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"

namespace drivers {
namespace {

// Checks against values worked out by hand how a list of points and triggers turns into a slot
// mask, byte offsets, datagram and frame sizes, rate codes and timeouts, and whether it fits a
// unit. It also covers the settings block and the conversion of counts to millivolts. A slot is
// three bytes in both generations, but the first puts one shared trigger slot before the channels
// and the second puts one slot per trigger input after them. Nothing here needs a socket or the
// frame ring.
KsnEntradas Entradas(std::vector<KsnPunto> p, std::vector<KsnTrigger> t, float fs = 24000) {
  return {std::move(p), std::move(t), fs};
}
// The flag decides which index counts: false uses the second field as a trigger input, true uses
// the third as a channel. The unused index stays 0.
KsnTrigger Input(int32_t i) { return {false, i, 0}; }
KsnTrigger OnChannel(int32_t c) { return {true, 0, c}; }

TEST(KsnProgram, FirstGenerationLayout) {
  // Three points on channels 0, 2, 5 and a trigger on input 1.
  const auto in = Entradas({{0, true}, {2, false}, {5, true}}, {Input(1)});
  const uint32_t mask = KsnSlotMask(in, 1);
  // Channels 0, 2 and 5 give 0x25. The trigger adds bit 16 although it is on input 1, since both
  // inputs share one slot in this generation.
  EXPECT_EQ(mask, 0x10025u);
  EXPECT_EQ(KsnIepeMask(in), 0x21u);
  EXPECT_EQ(KsnSlotCount(mask), 4);
  EXPECT_EQ(KsnSetsPerDatagram(1, 4), 64);
  // 4 bytes of id plus 64 sets of 4 slots of 3 bytes: 4 + 768 = 772.
  EXPECT_EQ(KsnDatagramLength(1, 4), 772);
  // Bytes 0 to 2 of a set are the trigger slot. A channel's place depends on its rank among the
  // channels in use, not its number: channel 5 is third, so it starts at 9.
  EXPECT_EQ(Ksn1GetIndexFromChn(in, 0), 3);
  EXPECT_EQ(Ksn1GetIndexFromChn(in, 2), 6);
  EXPECT_EQ(Ksn1GetIndexFromChn(in, 5), 9);
  const KsnTabla t = Ksn1Tabla(in, tagStrCal{});
  // A 2-byte edge word, then one 4-byte float per point.
  EXPECT_EQ(t.FrameSize, 2 + 3 * 4);
  EXPECT_FALSE(t.Triggers[0].Analogico);
  EXPECT_EQ(t.Triggers[0].Desplazamiento, 1);  // the selector: input 1, bits 0-11
}

TEST(KsnProgram, SecondGenerationLayout) {
  // Channels first (1, 2 for the channel trigger, 3), then trigger inputs 0 and 1.
  const auto in = Entradas({{3, false}, {1, false}}, {Input(1), OnChannel(2), Input(0)});
  // Bits 1 to 3 are the channels (0xE) and bits 16 and 17 the two inputs (0x30000). The order in
  // which points and triggers are listed does not affect the offsets below.
  EXPECT_EQ(KsnSlotMask(in, 2), 0x3000Eu);
  EXPECT_EQ(Ksn2GetIndexFromChn(in, 1), 0);
  EXPECT_EQ(Ksn2GetIndexFromChn(in, 2), 3);
  EXPECT_EQ(Ksn2GetIndexFromChn(in, 3), 6);
  EXPECT_EQ(Ksn2GetIndexFromTrg(in, 0), 9);
  EXPECT_EQ(Ksn2GetIndexFromTrg(in, 1), 12);
  const KsnTabla t = Ksn2Tabla(in, strKsnSettings{});
  EXPECT_EQ(t.n, 5);
  EXPECT_EQ(t.P, 96);  // 486 div 5 = 97, but 97 * 5 is odd
  EXPECT_EQ(t.L, 1444);
  // Three 4-byte trigger values and two points. Channel 2 has a slot in the datagram but no point
  // field in the frame, as it serves only the trigger.
  EXPECT_EQ(t.FrameSize, 3 * 4 + 2 * 4);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.Triggers[i].Analogico);
  EXPECT_EQ(Ksn2Decoder(t).W(), 85u);
}

TEST(KsnProgram, SetsPerDatagramKeepAnEvenSlotCount) {
  struct Case {
    int n, P1, P2;
  };
  // Only the second generation rounds down to an even slot count: 7 slots give 486 div 7 = 69, but
  // 69 * 7 = 483 is odd, so 68. The first keeps 85 * 3 = 255.
  for (const Case& c : {Case{1, 256, 486}, Case{2, 128, 243}, Case{3, 85, 162}, Case{5, 51, 96}, Case{7, 36, 68},
                        Case{17, 15, 28}, Case{18, 14, 27}}) {
    EXPECT_EQ(KsnSetsPerDatagram(1, c.n), c.P1) << c.n;
    EXPECT_EQ(KsnSetsPerDatagram(2, c.n), c.P2) << c.n;
    EXPECT_EQ((c.P2 * c.n) % 2, 0) << c.n;
    // The largest datagram has 486 slots: 4 + 486 * 3 = 1462 bytes.
    EXPECT_LE(KsnDatagramLength(2, c.n), 1462);
  }
}

TEST(KsnProgram, RateCodes) {
  struct Case {
    float fs;
    uint32_t code;
  };
  // The code is k in 24000 / 2^k, so 750 gives 5. A rate off that ladder, such as 8000, gives 0,
  // the same as 24000; the code alone cannot show that a rate was refused.
  for (const Case& c : {Case{24000, 0}, Case{12000, 1}, Case{750, 5}, Case{8000, 0}, Case{23.4375f, 10}, Case{0, 0}})
    EXPECT_EQ(Ksn2GetFd(c.fs), c.code) << c.fs;
  EXPECT_EQ(Ksn1Divider(24000), 1u);
  EXPECT_EQ(Ksn1Divider(8000), 3u);
  EXPECT_EQ(Ksn1Divider(100), 240u);
}

TEST(KsnProgram, StreamTimeoutIsClamped) {
  struct Case {
    int generacion, n;
    float fs;
    int ms;
  };
  // The unclamped results equal five datagram periods: 64 sets at 100 Hz last 640 ms, giving 3200.
  // The 4850 corresponds to 97 sets, the count before rounding to even. The limits are 2000 and
  // 15000 ms.
  for (const Case& c : {Case{1, 4, 24000, 2000}, Case{1, 4, 100, 3200}, Case{1, 1, 10, 15000},
                        Case{2, 5, 100, 4850}, Case{2, 1, 24000, 2000}})
    EXPECT_EQ(KsnStreamTimeoutMs(c.generacion, c.n, c.fs), c.ms) << c.generacion << " " << c.n << " " << c.fs;
}

TEST(KsnCheck, CasesThatFitAndCasesThatDoNot) {
  std::vector<KsnPunto> nine;
  for (int c = 0; c < 9; ++c) nine.push_back({c, false});
  std::vector<KsnPunto> seventeen;
  // Channels wrap at 16 so that each one exists on the unit; the seventeenth point therefore
  // repeats channel 0.
  for (int c = 0; c < 17; ++c) seventeen.push_back({c % 16, false});
  struct Case {
    const char* what;
    KsnEntradas in;
    int generacion;
    bool fits;
  };
  // Two triggers may share an input only in the first generation, where each picks its edge word
  // from the common slot.
  const std::vector<Case> cases = {
      {"9 points + 2 triggers at 24 kHz", Entradas(nine, {Input(0), Input(1)}), 1, false},
      {"the same at 12 kHz", Entradas(nine, {Input(0), Input(1)}, 12000), 1, true},
      {"the same on the second generation", Entradas(nine, {Input(0), Input(1)}), 2, true},
      {"a point beyond the channels", Entradas({{16, false}}, {}), 1, false},
      {"a negative channel", Entradas({{-1, false}}, {}), 2, false},
      {"a channel trigger beyond the channels", Entradas({{0, false}}, {OnChannel(16)}), 2, false},
      {"a trigger input beyond the inputs", Entradas({{0, false}}, {Input(2)}), 2, false},
      {"two points on one channel", Entradas({{3, false}, {3, false}}, {}), 1, false},
      {"a point and a channel trigger on one channel", Entradas({{3, false}}, {OnChannel(3)}), 2, false},
      {"two second-generation triggers on one input", Entradas({{0, false}}, {Input(1), Input(1)}), 2, false},
      {"two first-generation triggers on one input", Entradas({{0, false}}, {Input(1), Input(1)}), 1, true},
      {"17 points", Entradas(seventeen, {}, 1000), 2, false},
      {"5 triggers", Entradas({{0, false}}, {Input(0), Input(1), Input(0), Input(1), Input(0)}), 1, false},
      {"a second-generation rate that is not 24000/2^k", Entradas({{0, false}}, {}, 8000), 2, false},
      {"a first-generation rate that does not divide 24000", Entradas({{0, false}}, {}, 7000), 1, false},
      {"a first-generation rate of 8000", Entradas({{0, false}}, {}, 8000), 1, true},
      {"a rate above 24000", Entradas({{0, false}}, {}, 48000), 2, false},
      {"a rate of 0", Entradas({{0, false}}, {}, 0), 1, false},
      {"nothing configured", Entradas({}, {}), 2, true},  // refused later, by the programming
  };
  for (const Case& c : cases) {
    // An empty result means that the test fits. In a message the list index counts from 0 but the
    // channel from 1, so channel 7 is reported as channel 8.
    const auto problem = KsnCheckProblem(c.in, c.generacion, 16, 2);
    EXPECT_EQ(!problem, c.fits) << c.what << ": " << problem.value_or("fits");
    EXPECT_EQ(c.generacion == 1 ? Ksn1Check(c.in, 16, 2) : Ksn2Check(c.in, 16, 2), c.fits) << c.what;
  }
  // The message says where.
  EXPECT_EQ(KsnCheckProblem(Entradas({{0, false}, {7, false}}, {}), 2, 4, 2),
            "Puntos[1]: channel 8 does not exist (the unit has 4 channels)");
}

TEST(KsnSettings, Validation) {
  auto Block = [](uint32_t id, uint32_t marca) {
    strKsnSettings s;
    StoreBe32(s.Bytes, id);
    StoreBe32(s.Bytes + 6, marca);
    // The checksum is stored last because it covers the id and mark written above.
    StoreBe16(s.Bytes + 4, ChkSum(s.Bytes, strKsnSettings::kSize));
    return s;
  };
  EXPECT_TRUE(KsnSettingsValid(Block(541400002, 1)));
  EXPECT_FALSE(KsnSettingsValid(Block(541400002, 0)));
  EXPECT_FALSE(KsnSettingsValid(Block(541400002, 0xFFFFFFFF)));
  // Block gives this id a matching checksum, so the refusal comes from the id itself. Only the
  // damaged block below tests the checksum.
  EXPECT_FALSE(KsnSettingsValid(Block(541400003, 1)));
  auto damaged = Block(541400002, 1);
  damaged.Bytes[100] ^= 1;
  EXPECT_FALSE(KsnSettingsValid(damaged));
}

TEST(KsnCalibration, CountsToMillivolts) {
  tagStrCal cal;
  // Little-endian layout: 4-byte offsets by channel, then the gains from byte 64. Channel 2 has
  // its offset at 8 and its gain at 72.
  StoreLe32(cal.Bytes + 4 * 2, static_cast<uint32_t>(-100));  // channel 2: offset -100
  const float gain = 0.5f;
  uint32_t bits;
  std::memcpy(&bits, &gain, 4);
  StoreLe32(cal.Bytes + 64 + 4 * 2, bits);
  const KsnCalibracion c = cal.Canal(2);
  EXPECT_EQ(c.Offset, -100);
  EXPECT_EQ(c.Ganancia, 0.5f);

  strKsnSettings sets;
  // Here the values are big-endian and each input has its offset and gain side by side, 8 bytes
  // per input from byte 16.
  StoreBe32(sets.Bytes + 16 + 8, 7);  // trigger input 1: offset 7
  StoreBe32(sets.Bytes + 16 + 8 + 4, bits);
  EXPECT_EQ(sets.CalTrigger(1).Offset, 7);
  EXPECT_EQ(sets.CalTrigger(1).Ganancia, 0.5f);

  struct Case {
    uint32_t raw;
    float mv;
  };
  // The count is sign-extended from 24 bits, then (count + offset) * gain: 0xC8 gives (200 - 100)
  // * 0.5 = 50, and 0xFFFFFF is -1, giving -50.5. These results are exact in a float, so equality
  // can be tested.
  for (const Case& k : {Case{0x000000, -50.0f}, Case{0x0000C8, 50.0f}, Case{0xFFFFFF, -50.5f},
                        Case{0x800000, -4194354.0f}, Case{0x7FFFFF, 4194253.5f}}) {
    uint8_t slot[3] = {static_cast<uint8_t>(k.raw >> 16), static_cast<uint8_t>(k.raw >> 8), static_cast<uint8_t>(k.raw)};
    EXPECT_EQ(KsnMilivoltios(slot, c), k.mv) << std::hex << k.raw;
  }
}

}  // namespace
}  // namespace drivers

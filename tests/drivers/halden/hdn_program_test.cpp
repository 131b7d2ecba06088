// The instrument's name and the check of a test against a Halden instrument.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/halden/hdn_program.h"

namespace halden {
namespace {

TEST(HdnProgram, Names) {
  // The last five decimal digits go behind the dash and the rest in front, padded with zeros to at
  // least four: 123400042 gives 1234 and 00042. The largest serial shows that the front part may
  // grow to five digits.
  const std::vector<std::pair<uint32_t, std::string>> cases = {
      {5, "HDN#0000-00005"}, {123400042, "HDN#1234-00042"}, {100000, "HDN#0001-00000"}, {4294967295u, "HDN#42949-67295"}};
  for (const auto& [serial, name] : cases) EXPECT_EQ(HdnNombre(serial), name) << serial;
}

TEST(HdnProgram, Check) {
  // The base that fits: points on channels 0 and 1, one trigger on the trigger input, full rate.
  // The cases below are told apart by what they change in it.
  const HdnEntradas good{{{0, true}, {1, false}}, {{false, 0, 0}}, 24000};
  struct Case {
    const char* name;
    HdnEntradas in;
    int32_t channels;
    bool ok;
  };
  // Changes a copy, so good stays intact and a refusal can be traced to the one change of its
  // case.
  auto with = [&](auto change) {
    HdnEntradas in = good;
    change(in);
    return in;
  };
  // Channels count from 0, so channel 2 is the third; it is refused even when the instrument
  // reports 3 channels. A rate has to divide 24000 into a whole number: 12000 gives 2 and fits,
  // 7000 gives 3.43 and does not.
  const std::vector<Case> cases = {
      {"points on 0 and 1, trigger on the input", good, 2, true},
      {"a point on channel 2 of a 2-channel instrument", with([](HdnEntradas& in) { in.Puntos[1].Canal = 2; }), 2, false},
      {"a point on channel 2 of a 3-channel instrument", with([](HdnEntradas& in) { in.Puntos[1].Canal = 2; }), 3, false},
      {"a point on channel -1", with([](HdnEntradas& in) { in.Puntos[0].Canal = -1; }), 2, false},
      {"a 1-channel instrument", good, 1, false},
      {"two points on one channel", with([](HdnEntradas& in) { in.Puntos[1].Canal = 0; }), 2, false},
      {"a point and an EnCanal trigger on one channel",
       with([](HdnEntradas& in) { in.Triggers[0] = {true, 0, 1}; }), 2, false},
      {"an EnCanal trigger on a free channel",
       with([](HdnEntradas& in) { in.Puntos.pop_back(); in.Triggers[0] = {true, 0, 1}; }), 2, true},
      {"trigger input 1 of 1", with([](HdnEntradas& in) { in.Triggers[0].TriggerIndex = 1; }), 2, false},
      {"two triggers on the one input", with([](HdnEntradas& in) { in.Triggers.push_back({false, 0, 0}); }), 2, true},
      {"5 triggers", with([](HdnEntradas& in) { in.Triggers.assign(5, {false, 0, 0}); }), 2, false},
      {"17 points", with([](HdnEntradas& in) { in.Puntos.assign(17, {0, false}); }), 2, false},
      {"rate 12000", with([](HdnEntradas& in) { in.Fs = 12000; }), 2, true},
      {"rate 0", with([](HdnEntradas& in) { in.Fs = 0; }), 2, false},
      {"rate -24000", with([](HdnEntradas& in) { in.Fs = -24000; }), 2, false},
      {"rate 24001", with([](HdnEntradas& in) { in.Fs = 24001; }), 2, false},
      {"rate 7000 (24000 / 3.43)", with([](HdnEntradas& in) { in.Fs = 7000; }), 2, false},
      {"rate not a number", with([](HdnEntradas& in) { in.Fs = std::nanf(""); }), 2, false},
  };
  for (const Case& c : cases) {
    // The last argument is the number of trigger inputs, so with 1 only TriggerIndex 0 exists.
    const auto problem = HdnCheckProblem(c.in, c.channels, 1);
    EXPECT_EQ(!problem, c.ok) << c.name << ": " << problem.value_or("fits");
  }
}

// The refusal says which inputs collide, numbered as the test description numbers them.
TEST(HdnProgram, ASharedChannelNamesBothUsers) {
  // The trigger sits on Canal 1, which the message calls channel 2: channels are shown from 1,
  // list positions from 0.
  const HdnEntradas in{{{0, false}, {1, false}}, {{true, 0, 1}}, 24000};
  const auto problem = HdnCheckProblem(in, 2, 1);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "Triggers[0] uses channel 2, already used by Puntos[1]");
}

TEST(HdnProgram, MasksAndDivider) {
  const HdnEntradas in{{{0, true}, {1, false}}, {{false, 0, 0}}, 3000};
  // One bit for the trigger and one for each of the two points. The IEPE mask below has a bit only
  // for the point on channel 0, whose flag is set.
  EXPECT_EQ(HdnSlotMask(in), 0b111u);
  EXPECT_EQ(HdnIepeMask(in), 0b001u);
  // 24000 / 3000 = 8.
  EXPECT_EQ(HdnDivisor(in.Fs), 8u);
  EXPECT_EQ(HdnSlotMask({{}, {}, 24000}), 0u);
}

}  // namespace
}  // namespace halden

// The machine model's signals against closed forms: the speed profile, the tachometer's
// edges and pulses, the probes' view of an orbit, and the truth figures.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/machine/machine_model.h"

namespace sim {
namespace {

MachineModel Constant(double rpm) {
  std::vector<TachModel> tachs(1);
  tachs[0].present = true;
  std::vector<ChannelModel> channels(1);
  channels[0] = {10, -500, {{1, 2, 30}}, 0.5};
  return MachineModel({SpeedProfile::Kind::Constant, rpm, rpm, 0}, channels, tachs, 1);
}

TEST(MachineModel, RampSpeedAndAngle) {
  const MachineModel m({SpeedProfile::Kind::Ramp, 600, 1200, 10}, {}, {}, 1);
  EXPECT_DOUBLE_EQ(m.RpmAt(5), 900);
  EXPECT_DOUBLE_EQ(m.RpmAt(20), 1200);
  EXPECT_DOUBLE_EQ(m.RevolutionsAt(10), 150);       // 10 s at a mean of 900 rpm
  EXPECT_DOUBLE_EQ(m.RevolutionsAt(11), 150 + 20);  // then 20 rev/s
  const MachineModel down({SpeedProfile::Kind::Ramp, 3000, 0, 6}, {}, {}, 1);
  EXPECT_DOUBLE_EQ(down.RevolutionsAt(6), 150);  // coast-down to a stop
  EXPECT_DOUBLE_EQ(down.RevolutionsAt(9), 150);
}

TEST(MachineModel, EdgeWordsMarkEveryRevolution) {
  const MachineModel m = Constant(3000);  // one revolution per 480 samples at 24 kHz
  int edges = 0;
  for (uint64_t i = 0; i < 4800; ++i) {
    const uint16_t w = m.EdgeWord(0, i, 24000);
    if (w == 0) continue;
    ++edges;
    EXPECT_EQ(i % 480, 0u) << i;
    EXPECT_EQ(w, 1);
  }
  EXPECT_EQ(edges, 9);  // marks at 480, 960, ... 4320 (the one at 0 has no sample before it)
  // At 12 kHz (2 ticks per sample), an edge 1.5 ticks before sample 241 gives word 2.
  const double rpm = 60 / (240.25 / 12000);
  const MachineModel slow = Constant(rpm);
  EXPECT_EQ(slow.EdgeWord(0, 240, 12000), 0);
  EXPECT_EQ(slow.EdgeWord(0, 241, 12000), 2);
  EXPECT_EQ(slow.EdgeWord(1, 241, 12000), 0);  // no tachometer on input 1
}

TEST(MachineModel, TachPulseCrossesHalfwayAtTheMark) {
  const MachineModel m = Constant(3000);
  const TachModel k;
  EXPECT_NEAR(m.TachMv(0, 0.02), (k.lowMv + k.highMv) / 2, 1e-6);  // the mark of revolution 1
  EXPECT_NEAR(m.TachMv(0, 0.02 + 0.05 * 0.02), k.highMv, 1e-9);  // inside the pulse
  EXPECT_NEAR(m.TachMv(0, 0.02 + 0.5 * 0.02), k.lowMv, 1e-9);    // between pulses
}

TEST(MachineModel, ChannelSignalAndNoise) {
  const MachineModel m = Constant(3000);
  // 10 mV per unit, -500 mV bias, 2 units at 1X lagging 30 degrees: peak at 30/360 rev.
  double sum = 0, sumSq = 0;
  const int n = 480 * 100;
  for (int i = 0; i < n; ++i) {
    const double v = m.ChannelMv(0, static_cast<uint64_t>(i), 24000);
    sum += v;
    sumSq += (v + 500) * (v + 500);
  }
  EXPECT_NEAR(sum / n, -500, 0.1);
  EXPECT_NEAR(std::sqrt(sumSq / n) / 10, MachineModel::Rms({{1, 2, 30}}, 0.5), 0.01);
  EXPECT_EQ(m.ChannelMv(0, 1234, 24000), m.ChannelMv(0, 1234, 24000));  // deterministic
  EXPECT_EQ(m.ChannelMv(5, 0, 24000), 0);                               // no such channel
}

TEST(MachineModel, ProbesSeeTheOrbitsProjection) {
  const OrbitOrder circle{1, 10, 0, 10, 90};  // a forward circular orbit
  for (double angle : {0.0, 45.0, 90.0, 200.0}) {
    const OrderComponent seen = ProbeView(circle, angle);
    EXPECT_NEAR(seen.amplitude, 10, 1e-9) << angle;
    EXPECT_NEAR(std::remainder(seen.phaseDeg - angle, 360), 0, 1e-9) << angle;  // the peak passes each probe in turn
  }
  const OrbitOrder line{1, 10, 0, 10, 0};  // a straight line at 45 degrees
  EXPECT_NEAR(ProbeView(line, 45).amplitude, 10 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(ProbeView(line, 135).amplitude, 0, 1e-9);
}

TEST(MachineModel, TruthFigures) {
  EXPECT_NEAR(MachineModel::Rms({{1, 3, 0}}), 3 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(MachineModel::Rms({{1, 3, 0}, {2, 4, 50}}, 1), std::sqrt(4.5 + 8 + 1), 1e-12);
  EXPECT_NEAR(MachineModel::PeakToPeak({{1, 3, 77}}), 6, 1e-6);
  // 3 cos x + cos 2x: 4 at x = 0, least -17/8 where cos x = -3/4.
  EXPECT_NEAR(MachineModel::PeakToPeak({{1, 3, 0}, {2, 1, 0}}), 4 + 17.0 / 8, 1e-6);
}

}  // namespace
}  // namespace sim

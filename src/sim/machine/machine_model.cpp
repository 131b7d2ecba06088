/*
 * Computes the signals of a simulated shaft as functions of time or sample number. The speed
 * profile is integrated into revolutions, and channel signals, tachometer pulse and edge word all
 * derive from that one angle, so their phases agree. Nothing is stored between calls, so a sample
 * comes out the same however often and in whatever order it is asked for.
 */
#include "sim/machine/machine_model.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace sim {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTicksPerSecond = 24000;

double Radians(double degrees) { return degrees * kPi / 180; }

// A counter-based generator: the same (seed, channel, sample) always gives the same
// number, whatever order samples are asked for in.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Keeps the top 53 bits, which a double holds exactly; the added half keeps the result above 0, so
// that Noise can take its logarithm.
double Uniform(uint64_t bits) { return (static_cast<double>(bits >> 11) + 0.5) / 9007199254740992.0; }

}  // namespace

// The lag comes back between -180 and 180 degrees. For a circular orbit, x = 1 at 0° and y = 1 at
// 90°, a probe at 45° sees amplitude 1 at 45°.
OrderComponent ProbeView(const OrbitOrder& orbit, double angleDeg) {
  // Phasors of A·cos(ωt − φ) are A·e^(−iφ); the projection adds them weighted.
  const std::complex<double> x = std::polar(orbit.xAmplitude, -Radians(orbit.xPhaseDeg));
  const std::complex<double> y = std::polar(orbit.yAmplitude, -Radians(orbit.yPhaseDeg));
  const std::complex<double> seen = x * std::cos(Radians(angleDeg)) + y * std::sin(Radians(angleDeg));
  return {orbit.order, std::abs(seen), -std::arg(seen) * 180 / kPi};
}

MachineModel::MachineModel(SpeedProfile speed, std::vector<ChannelModel> channels, std::vector<TachModel> tachs,
                           uint64_t seed)
    : speed_(speed), channels_(std::move(channels)), tachs_(std::move(tachs)), seed_(seed) {}

double MachineModel::RpmAt(double t) const {
  if (speed_.kind == SpeedProfile::Kind::Constant) return speed_.rpm0;
  if (t >= speed_.seconds) return speed_.rpm1;
  return speed_.rpm0 + (speed_.rpm1 - speed_.rpm0) * t / speed_.seconds;
}

// The integral of RpmAt, so the two must change together. A ramp from 0 to 3000 rev/min in 10 s
// gives 250 revolutions at its end, then 50 more per second.
double MachineModel::RevolutionsAt(double t) const {
  if (speed_.kind == SpeedProfile::Kind::Constant) return speed_.rpm0 / 60 * t;
  const double ramp = std::min(t, speed_.seconds);
  const double duringRamp = (speed_.rpm0 * ramp + (speed_.rpm1 - speed_.rpm0) * ramp * ramp / (2 * speed_.seconds)) / 60;
  return duringRamp + speed_.rpm1 / 60 * (t - ramp);
}

// Box-Muller: two uniform numbers make one normal value of RMS 1. Doubling i leaves key + 1 free
// for the second number.
double MachineModel::Noise(int channel, uint64_t i) const {
  const uint64_t key = seed_ ^ (static_cast<uint64_t>(channel) << 56) ^ (i * 2);
  const double u1 = Uniform(SplitMix(key)), u2 = Uniform(SplitMix(key + 1));
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2);
}

double MachineModel::ChannelMv(int channel, uint64_t i, double fs) const {
  if (channel < 0 || channel >= Channels()) return 0;
  const ChannelModel& c = channels_[static_cast<size_t>(channel)];
  const double revolutions = RevolutionsAt(static_cast<double>(i) / fs);
  double units = 0;
  for (const auto& o : c.orders) units += o.amplitude * std::cos(2 * kPi * o.order * revolutions - Radians(o.phaseDeg));
  if (c.noiseRms > 0) units += c.noiseRms * Noise(channel, i);
  return c.dcMv + c.sensitivity * units;
}

double MachineModel::TachMv(int input, double t) const {
  if (input < 0 || input >= static_cast<int>(tachs_.size()) || !tachs_[static_cast<size_t>(input)].present) return 0;
  const TachModel& k = tachs_[static_cast<size_t>(input)];
  const double revolutions = RevolutionsAt(t);
  const double x = revolutions - std::floor(revolutions);
  // Flanks straddle their nominal angles, so the level is halfway at the whole revolution. With
  // width 0.1 and ramp 0.01 the pulse rises from 0.995 to 0.005 and falls from 0.095 to 0.105. A
  // zero ramp never reaches the divisions.
  const double r = k.rampRev, half = k.rampRev / 2;
  double high;  // 0 low .. 1 high
  if (x >= 1 - half) high = (x - 1 + half) / r;
  else if (x < half) high = (x + half) / r;
  else if (x < k.widthRev - half) high = 1;
  else if (x < k.widthRev + half) high = 1 - (x - (k.widthRev - half)) / r;
  else high = 0;
  return k.lowMv + (k.highMv - k.lowMv) * high;
}

uint16_t MachineModel::EdgeWord(int input, uint64_t i, double fs) const {
  if (i == 0 || input < 0 || input >= static_cast<int>(tachs_.size()) || !tachs_[static_cast<size_t>(input)].present)
    return 0;
  const double tNow = static_cast<double>(i) / fs, tBefore = static_cast<double>(i - 1) / fs;
  const double now = RevolutionsAt(tNow), before = RevolutionsAt(tBefore);
  const double mark = std::floor(now);
  if (mark <= std::floor(before)) return 0;
  // The speed hardly changes within one sample: interpolate the mark's instant.
  const double tEdge = tBefore + (tNow - tBefore) * (mark - before) / (now - before);
  // At 3000 rev/min and 2560 samples/s, sample 51 lies at 0.99609375 revolutions and sample 52 at
  // 1.015625: the mark comes 0.2 into the period, 7.5 ticks before sample 52, whose word is 8.
  const double ticks = (tNow - tEdge) * kTicksPerSecond;
  const auto perSample = static_cast<uint16_t>(kTicksPerSecond / fs);
  return std::min<uint16_t>(static_cast<uint16_t>(std::floor(ticks) + 1), perSample);
}

// Adding powers holds for components of different orders: amplitudes 3 and 4 give sqrt(4.5 + 8) =
// 3.54.
double MachineModel::Rms(const std::vector<OrderComponent>& orders, double noiseRms) {
  double power = noiseRms * noiseRms;
  for (const auto& o : orders) power += o.amplitude * o.amplitude / 2;
  return std::sqrt(power);
}

double MachineModel::PeakToPeak(const std::vector<OrderComponent>& orders) {
  constexpr int kPoints = 100000;
  double highest = -1e300, lowest = 1e300;
  for (int p = 0; p < kPoints; ++p) {
    const double revolutions = static_cast<double>(p) / kPoints;
    double v = 0;
    for (const auto& o : orders) v += o.amplitude * std::cos(2 * kPi * o.order * revolutions - Radians(o.phaseDeg));
    highest = std::max(highest, v);
    lowest = std::min(lowest, v);
  }
  return highest - lowest;
}

}  // namespace sim

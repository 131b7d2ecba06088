// The machine signal model behind the simulated instruments: a shaft with a speed
// profile, sensors on channels that see orders of the shaft speed (1X, 2X, nX) with
// amplitudes and phases, a DC bias and noise, and tachometer inputs that mark every
// revolution. It is deterministic (the noise is a hash of the sample number) and knows
// its truth, so tests can compare what the system measures with what was put in.
//
// Conventions:
// - The shaft angle θ(t) counts revolutions from 0 at t = 0; the tachometer marks
//   every whole revolution (θ = 0, 1, 2, ...) with a rising edge.
// - An order component is A·cos(2π·k·θ − φ): φ [degrees] is the lag from the mark to the
//   component's positive peak, in the component's own cycle.
// - A channel's output [mV] is DC + sensitivity · (Σ components + noise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct SpeedProfile {
  enum class Kind { Constant, Ramp };  // Ramp: run-up (rpm1 > rpm0) or coast-down
  Kind kind = Kind::Constant;
  double rpm0 = 3000;   // [rev/min] at t = 0
  double rpm1 = 3000;   // [rev/min] at the end of the ramp and after
  double seconds = 0;   // [s] of the ramp
};

struct OrderComponent {
  double order = 1;      // multiple of the shaft speed
  double amplitude = 0;  // peak [sensor units]
  double phaseDeg = 0;   // lag from the once-per-revolution mark [degrees]
};

struct ChannelModel {
  double sensitivity = 1;  // [mV per sensor unit]
  double dcMv = 0;         // bias [mV]
  std::vector<OrderComponent> orders;
  double noiseRms = 0;     // [sensor units]
};

// A once-per-revolution pulse: low, then a short high with linear flanks.
struct TachModel {
  bool present = false;
  double lowMv = 0;
  double highMv = 5000;
  double widthRev = 0.1;  // [revolutions] of the high part
  double rampRev = 0.01;  // [revolutions] of each flank, centred on its nominal angle
};

// One order of a shaft orbit: the displacement along x (0°) and y (90°).
struct OrbitOrder {
  double order = 1;
  double xAmplitude = 0, xPhaseDeg = 0;  // [sensor units], [degrees]
  double yAmplitude = 0, yPhaseDeg = 0;
};

// What a proximity probe at `angleDeg` sees of the orbit: its projection on the
// probe's direction, x·cos(angle) + y·sin(angle).
OrderComponent ProbeView(const OrbitOrder& orbit, double angleDeg);

class MachineModel {
 public:
  MachineModel() = default;
  MachineModel(SpeedProfile speed, std::vector<ChannelModel> channels, std::vector<TachModel> tachs, uint64_t seed);

  // --- signals at time t [s] / sample i at rate fs [samples/s] ---
  double RpmAt(double t) const;
  double RevolutionsAt(double t) const;
  double ChannelMv(int channel, uint64_t i, double fs) const;
  double TachMv(int input, double t) const;
  // The edge word of sample i (0: no edge in the sample period ending at t_i; else one
  // more than the whole ticks [1/24000 s] by which the edge precedes t_i).
  uint16_t EdgeWord(int input, uint64_t i, double fs) const;

  // --- truth (at constant speed; in sensor units) ---
  int Channels() const { return static_cast<int>(channels_.size()); }
  // RMS of the AC part: orders and noise.
  static double Rms(const std::vector<OrderComponent>& orders, double noiseRms = 0);
  // Peak-to-peak of the sum of whole orders over one revolution (noise excluded).
  static double PeakToPeak(const std::vector<OrderComponent>& orders);

 private:
  double Noise(int channel, uint64_t i) const;

  SpeedProfile speed_;
  std::vector<ChannelModel> channels_;
  std::vector<TachModel> tachs_;
  uint64_t seed_ = 1;
};

}  // namespace sim

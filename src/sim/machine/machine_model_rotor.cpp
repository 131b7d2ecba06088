/*
 * Turns a rig description into a four-channel machine model: each orbit order is projected onto
 * both probe directions, while the accelerometer orders are taken as they are.
 */
#include "sim/machine/machine_model_rotor.h"

namespace sim {

RotorRig DefaultRotorRig() {
  RotorRig rig;
  // The y motion lags x by 90° in both orders, so each traces an ellipse.
  rig.orbit = {{1, 30, 20, 25, 110}, {2, 8, 60, 6, 150}};
  rig.accel[0] = {{1, 0.30, 40}, {2, 0.15, 100}, {3, 0.05, 250}};
  rig.accel[1] = {{1, 0.25, 130}, {2, 0.10, 190}};
  return rig;
}

MachineModel RotorMachine(const RotorRig& rig, uint64_t seed) {
  std::vector<ChannelModel> channels(4);
  for (int p = 0; p < 2; ++p) {
    ChannelModel& c = channels[static_cast<size_t>(p)];
    c.sensitivity = rig.probeSensitivity;
    c.dcMv = rig.probeBiasMv;
    c.noiseRms = rig.probeNoise;
    for (const auto& o : rig.orbit) c.orders.push_back(ProbeView(o, rig.probeAngles[p]));
  }
  for (int a = 0; a < 2; ++a)
    channels[static_cast<size_t>(2 + a)] = {rig.accelSensitivity, rig.accelBiasMv, rig.accel[a], rig.accelNoise};
  std::vector<TachModel> tachs(1);
  tachs[0].present = true;
  // Without a positive ramp time rampToRpm is ignored, which also keeps the model from dividing by
  // zero seconds.
  const SpeedProfile speed = rig.rampSeconds > 0
                                 ? SpeedProfile{SpeedProfile::Kind::Ramp, rig.rpm, rig.rampToRpm, rig.rampSeconds}
                                 : SpeedProfile{SpeedProfile::Kind::Constant, rig.rpm, rig.rpm, 0};
  return MachineModel(speed, channels, tachs, seed);
}

}  // namespace sim

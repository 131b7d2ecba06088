// A ready-made machine: a rotor rig with two proximity probes watching the shaft orbit
// (channels 0 and 1, at 45° and 135°), two accelerometers on the bearing housing
// (channels 2 and 3) and a once-per-revolution mark on trigger input 0. It matches the
// channels of examples/rotor-kit.json, so the demo and `simulate ksn` can measure it
// and compare with its truth.
#pragma once

#include <vector>

#include "sim/machine/machine_model.h"

namespace sim {

struct RotorRig {
  double rpm = 3000;               // [rev/min]; with rampSeconds, the speed at t = 0
  double rampToRpm = 0;            // a run-up (or coast-down) to this speed [rev/min] …
  double rampSeconds = 0;          // … over this time [s]; 0: constant speed
  double probeSensitivity = 7.87;  // [mV/um]
  double probeBiasMv = -9000;      // gap voltage [mV]
  double probeAngles[2] = {45, 135};  // [degrees]
  std::vector<OrbitOrder> orbit;      // shaft displacement [um]
  double accelSensitivity = 100;      // [mV/g]
  double accelBiasMv = 12000;         // IEPE bias [mV]
  std::vector<OrderComponent> accel[2];  // housing vibration [g]
  double probeNoise = 0.05;   // [um]
  double accelNoise = 0.001;  // [g]
};

RotorRig DefaultRotorRig();
MachineModel RotorMachine(const RotorRig& rig, uint64_t seed = 7);

}  // namespace sim

// brt.sim.KsnUnit: a simulated KSN unit of the rotor rig, started on loopback as it is
// made, which a live run can connect to.
#pragma once

#include <memory>
#include <string>

#include "sim/ksn/ksn_unit.h"

namespace brtpy {

class SimUnit {
 public:
  // rpm, or a run-up or coast-down from rpm to rampTo over rampSeconds [rev/min, s].
  SimUnit(int generation, double rpm, double rampTo, double rampSeconds, const std::string& address,
          const std::string& serial, bool realTime);
  ~SimUnit();
  SimUnit(const SimUnit&) = delete;
  SimUnit& operator=(const SimUnit&) = delete;

  void Stop();
  void DropLink() { unit_->DropLink(); }
  // Points the driver's settings (ports, discovery on loopback) at this unit.
  void PointSettingsHere() const;
  const sim::KsnUnit& Unit() const { return *unit_; }

 private:
  std::unique_ptr<sim::KsnUnit> unit_;
};

}  // namespace brtpy

// The Quorra analyser runs instrument kind kInstrumentQuorra.
#include "drivers/quorra/qra_driver.h"
#include "engine/engine.h"

namespace drivers {
namespace {
const engine::InstrumentRegistration kRegistro{engine::kInstrumentQuorra, QraRwpMotor, QraFdoMotor};
}  // namespace
}  // namespace drivers

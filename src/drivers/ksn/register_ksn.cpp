// The KSN unit runs instrument kind kInstrumentKsn.
#include "drivers/ksn/ksn_driver.h"
#include "engine/engine.h"

namespace drivers {
namespace {
const engine::InstrumentRegistration kRegistro{engine::kInstrumentKsn, KsnRwpMotor, KsnFdoMotor};
}  // namespace
}  // namespace drivers

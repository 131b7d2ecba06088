// The Halden instrument runs instrument kind kInstrumentHalden.
#include "drivers/halden/hdn_driver.h"
#include "engine/engine.h"

namespace halden {
namespace {
const engine::InstrumentRegistration kRegistro{engine::kInstrumentHalden, HdnRwcMotor, HdnFdoMotor};
}  // namespace
}  // namespace halden

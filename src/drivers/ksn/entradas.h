// The inputs of the configured test as the network drivers read them: each point's
// channel and IEPE supply, each trigger's source, and the acquisition rate.
#pragma once

#include "drivers/ksn/ksn_program.h"

namespace drivers {

// From the live measurement model (read on the instrument threads while it is idle).
KsnEntradas KsnLeerEntradas();

}  // namespace drivers

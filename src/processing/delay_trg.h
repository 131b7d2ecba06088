// DelayTrg: fixed delay line for trigger edge words (uint16), `Largo` samples long.
#pragma once

#include <cstdint>

#include "processing/retardo_fijo.h"

namespace processing {

class DelayTrg : public RetardoFijo<uint16_t> {};

}  // namespace processing

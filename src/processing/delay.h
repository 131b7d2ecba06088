// Delay: fixed delay line for analog values (f64), `Largo` samples long.
#pragma once

#include "processing/retardo_fijo.h"

namespace processing {

class Delay : public RetardoFijo<double> {};

}  // namespace processing

// The status of a variable's published value (entities/value_status.h lists them),
// from the model it belongs to: the DC supervision of its source point and the speed
// of the trigger it depends on. Reads single 32-bit results, as the facade's getters do.
#pragma once

#include "entities/value_status.h"
#include "processing/p_var.h"

namespace processing {

// DC outside the window of the source point (the waveform's point, or the point
// itself) comes first; then a speed or tracked order whose trigger sees no speed.
entities::ValueStatus EstadoDe(const PVar& var) noexcept;

}  // namespace processing

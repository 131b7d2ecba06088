// The status of a variable's published value (entities/value_status.h lists them),
// from the model it belongs to: the DC supervision of its source point and the speed
// of the trigger it depends on, and whether its update interval drew on a gap. Reads
// single 32-bit results, as the facade's getters do.
#pragma once

#include "entities/value_status.h"
#include "processing/p_var.h"

namespace processing {

// A gap in the update interval (`hueco`, Modelo::Hueco) comes first; then DC outside
// the window of the source point (the waveform's point, or the point itself); then a
// speed or tracked order whose trigger sees no speed.
entities::ValueStatus EstadoDe(const PVar& var, bool hueco) noexcept;

}  // namespace processing

// The vector records behind PLBService::GetVector and GetBode, whole (with their Tick),
// so that a reader can say which revolutions each one averaged.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/datetime.h"
#include "processing/trk_filter.h"

namespace offline {

// The record of tracking variable Var nearest to Fecha, within one update interval of
// it (a tie goes to the earlier record); nothing when there is none.
std::optional<processing::tagVector> VectorCercano(int32_t Var, platform::DateTime Fecha);

// The records from Desde to Hasta kept each time the speed moved DeltaRpm [rpm] or
// DeltaTiempo [ms] passed; nothing when none is in the range.
std::optional<std::vector<processing::tagVector>> RegistrosDeBode(int32_t Var, platform::DateTime Desde,
                                                                  platform::DateTime Hasta, float DeltaRpm,
                                                                  int32_t DeltaTiempo);

}  // namespace offline

// Date-times as the recording files store them: six uint16 fields, year, month, day,
// hour, minute, second, in UTC. The fraction of a second is dropped.
#pragma once

#include <cstdint>

#include "platform/datetime.h"

namespace recording {

struct CamposDeFecha {
  uint16_t Anio, Mes, Dia, Hora, Minuto, Segundo;
};
static_assert(sizeof(CamposDeFecha) == 12);

// A local time as the UTC fields of a file.
CamposDeFecha CamposDesdeLocal(platform::DateTime Local);

// The UTC fields of a file as local time; the default date-time when the fields do not
// form a date (a damaged record).
platform::DateTime LocalDesdeCampos(CamposDeFecha Campos);

}  // namespace recording

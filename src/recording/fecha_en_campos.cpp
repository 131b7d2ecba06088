/*
 * Converts between local date-times and the stored fields, passing through UTC both ways so that a
 * file does not depend on the time zone of the machine reading it.
 */
#include "recording/fecha_en_campos.h"

namespace recording {

CamposDeFecha CamposDesdeLocal(platform::DateTime Local) {
  const platform::DateParts p = Local.ToUtc().Parts();
  return {static_cast<uint16_t>(p.year),   static_cast<uint16_t>(p.month),
          static_cast<uint16_t>(p.day),    static_cast<uint16_t>(p.hour),
          static_cast<uint16_t>(p.minute), static_cast<uint16_t>(p.second)};
}

platform::DateTime LocalDesdeCampos(CamposDeFecha c) {
  platform::DateParts p;
  p.year = c.Anio;
  p.month = c.Mes;
  p.day = c.Dia;
  p.hour = c.Hora;
  p.minute = c.Minuto;
  p.second = c.Segundo;
  // Month 13, for example, yields no value here.
  const auto utc = platform::DateTime::FromParts(p);
  return utc ? utc->ToLocal() : platform::DateTime{};
}

}  // namespace recording

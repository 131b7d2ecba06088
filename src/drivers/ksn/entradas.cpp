/*
 * Copies the configured points, triggers and rate from the processing model into one KsnEntradas
 * value. The array sizes bound both loops, so a count larger than its array reads nothing past the
 * end.
 */
#include "drivers/ksn/entradas.h"

#include "processing/modelo.h"

namespace drivers {

KsnEntradas KsnLeerEntradas() {
  KsnEntradas in;
  const auto puntos = static_cast<size_t>(processing::m_CantPuntos.Load());
  const auto triggers = static_cast<size_t>(processing::m_CantTriggers.Load());
  for (size_t i = 0; i < puntos && i < processing::m_Pnt.size(); ++i)
    in.Puntos.push_back({processing::m_Pnt[i].Canal, processing::m_Pnt[i].Iepe});
  for (size_t i = 0; i < triggers && i < processing::m_Trg.size(); ++i) {
    const auto& t = processing::m_Trg[i];
    in.Triggers.push_back({t.EnCanal, t.TriggerIndex, t.Canal});
  }
  in.Fs = processing::m_Fs.Load();
  return in;
}

}  // namespace drivers

// What only the library may do with the entity classes: construct the ones whose
// constructors the front end cannot call (only the drivers describe instruments), and
// set a note's Id (its record's position, known once the note is stored or read).
#pragma once

#include <memory>

#include "boundary/entities.h"

namespace Corvel::Brantel::Analyzer::Entitys {

std::shared_ptr<Equipo> NewEquipo();
std::shared_ptr<KsnEty> NewKsnEty();
std::shared_ptr<QraEty> NewQraEty();
void SetNotaId(KSNNota& nota, int32_t id);

}  // namespace Corvel::Brantel::Analyzer::Entitys

// Construction of the entity classes whose constructors the front end cannot call:
// only the drivers create descriptions of instruments.
#pragma once

#include <memory>

#include "service/entities.h"

namespace Corvel::Brantel::Analyzer::Entitys {

std::shared_ptr<Equipo> NewEquipo();
std::shared_ptr<KsnEty> NewKsnEty();
std::shared_ptr<QraEty> NewQraEty();

}  // namespace Corvel::Brantel::Analyzer::Entitys

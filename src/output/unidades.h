// The unit of each quantity of a test description, as the pictures and the exports
// label them. A stand-in: once the library has its one unit function for every
// quantity, the pictures and exports take their units from it and this goes.
#pragma once

#include <string>

#include "entities/forma_de_onda.h"
#include "entities/punto.h"
#include "entities/variable.h"

namespace output {

// Accelerometer g, velocity sensor mm/s, proximity probe µm, any other sensor "unit".
std::string UnidadDePunto(const Corvel::Brantel::Analyzer::Entitys::Punto& punto);
// What the waveform shows: velocity mm/s, displacement µm, envelope g, where its
// point's sensor gives them; else the point's own unit.
std::string UnidadDeFormaDeOnda(const Corvel::Brantel::Analyzer::Entitys::FormaDeOnda& forma);
// A speed rpm; a tracked order its amplitude with the presentation ("µm pp", "µm",
// "µm rms"); any other variable the unit of its source.
std::string UnidadDeVariable(const Corvel::Brantel::Analyzer::Entitys::Variable& variable);

}  // namespace output

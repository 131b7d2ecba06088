// Test configuration: turns a test description (Ensayo) into the measurement model of
// modelo.h. KSNConfig builds the live engine's model, PLBConfig the offline reader's;
// both run one logic and differ only where the offline reader must (see Destino).
//
// The description is checked as a whole before anything changes, by the model's rules
// of the one table of rules (entities/description_rules.h). A description that breaks
// any of them is refused with one error that lists every fault with its list and
// position; the model in place then stays exactly as it was.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "entities/ensayo.h"
#include "processing/modelo.h"

namespace processing {

using Corvel::Brantel::Analyzer::Entitys::Ensayo;

// A refused configuration. what() is a readable list; Faltas() the faults one by one,
// each starting with where it is, e.g. "Variables[3].Ciclos: 0; ...".
class ErrorDeConfiguracion : public std::runtime_error {
 public:
  explicit ErrorDeConfiguracion(std::vector<std::string> faltas);
  const std::vector<std::string>& Faltas() const noexcept { return faltas_; }

 private:
  std::vector<std::string> faltas_;
};

// What differs between the live and the offline model.
enum class Destino {
  EnVivo,       // channels 0-based for the drivers; DC supervision as described
  FueraDeLinea  // channels kept 1-based; no DC supervision; `Analogico` from TipoDeTrg
};

// Checks the description and builds a new model from it; throws ErrorDeConfiguracion.
Modelo ConstruirModelo(const Ensayo& Esy, Destino destino);

// Live configuration (none: no change). Must run while the engine is idle: the
// processing thread uses the arrays without a lock. Also stops the three capture
// requests and sets them to the new acquisition rate. Throws ErrorDeConfiguracion.
void KSNConfig(const Ensayo* Esy);

// Offline configuration (none: no change). Throws ErrorDeConfiguracion.
void PLBConfig(const Ensayo* Esy);

}  // namespace processing

// The test description a recording folder stores (recording/archivos_laterales.h), as
// the commands on finished recordings and the Python module read it when none is given.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "entities/ensayo.h"

namespace offline {

struct DescripcionGuardada {
  std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::Ensayo> Ensayo;
  std::string Origen;  // for messages: "<folder>/Ensayo.json (stored with the recording)"
};

// With `ParaDerivados`, the description of the start record (what the derived files
// were made with) when there is one, else the one the recording was made with;
// nothing when the folder holds neither. A stored description that does not load
// throws TestDescriptionError.
std::optional<DescripcionGuardada> LeerDescripcionGuardada(const std::filesystem::path& Carpeta, bool ParaDerivados);

}  // namespace offline

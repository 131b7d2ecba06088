/*
 * Finds the test description stored in a recording folder and loads it together with a text naming
 * its source. The start record is tried first when asked for, then the recording's own
 * description.
 */
#include "offline/descripcion_guardada.h"

#include "entities/ensayo_json.h"
#include "recording/archivos_laterales.h"

namespace offline {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

std::optional<DescripcionGuardada> LeerDescripcionGuardada(const std::filesystem::path& Carpeta, bool ParaDerivados) {
  if (ParaDerivados) {
    std::string error;  // an unreadable start record: the stored description
    const auto inicio = recording::LeerInicio(Carpeta, &error);
    // A start record without a description counts as having none, and the search goes on to the
    // stored one. A description that is present but does not load throws instead of falling back.
    if (inicio && !inicio->Descripcion.empty()) {
      const std::string origen = (Carpeta / recording::kArchivoDeInicio).string();
      return DescripcionGuardada{Entitys::EnsayoFromJson(inicio->Descripcion, origen),
                                 origen + " (the derived files' description)"};
    }
  }
  if (const auto texto = recording::LeerDescripcion(Carpeta)) {
    const std::string origen = (Carpeta / recording::kArchivoDeDescripcion).string();
    return DescripcionGuardada{Entitys::EnsayoFromJson(*texto, origen), origen + " (stored with the recording)"};
  }
  return std::nullopt;
}

}  // namespace offline

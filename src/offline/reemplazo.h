// Offline processing leaves the recording folder alone until it has succeeded: the
// derived files are written into a staging folder inside it, "Proceso.tmp" (a name no
// derived file uses), and moved over the folder's own files only when the run has
// ended well. A failed or cancelled run leaves the folder as it was; a staging folder
// left by a crash is removed by the next run.
#pragma once

#include <filesystem>
#include <string>

namespace processing {
class GrupoDeHilos;
}

namespace offline {

inline constexpr const char* kCarpetaDeProceso = "Proceso.tmp";

// A derived file of a recording folder: ".wf", ".tr", ".trv", ".vr" (also the
// phase files "Nf.vr") and ".vc".
bool EsArchivoDerivado(const std::filesystem::path& archivo);

class Reemplazo {
 public:
  explicit Reemplazo(std::filesystem::path carpeta);
  ~Reemplazo();  // removes the staging folder unless Confirmar moved what it held
  Reemplazo(const Reemplazo&) = delete;
  Reemplazo& operator=(const Reemplazo&) = delete;

  // Where the run writes: the staging folder.
  const std::filesystem::path& Destino() const { return destino_; }
  // Creates the folder if needed and a fresh, empty staging folder; false with `error`.
  bool Preparar(std::string& error);
  // Moves the staged files over the folder's. First removes the folder's start record
  // (archivos_laterales.h: a folder that a crash leaves half-replaced has none rather
  // than a wrong one) and, with `limpiar`, its derived files that this run did not
  // write. False with `error` naming the first file that could not be moved; the others
  // are moved all the same. With `grupo`, the moves are its tasks.
  bool Confirmar(bool limpiar, std::string& error, processing::GrupoDeHilos* grupo = nullptr);

 private:
  std::filesystem::path carpeta_, destino_;
  bool preparado_ = false;
};

}  // namespace offline

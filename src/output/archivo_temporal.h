// A file written under a temporary name beside its destination and moved onto it only
// when complete, so that a failed plot or export never leaves a half-written file and
// never destroys the file that was there before.
#pragma once

#include <filesystem>
#include <string>

namespace output {

class ArchivoTemporal {
 public:
  // Creates the temporary file (empty); throws ErrorDeSalida naming the destination.
  explicit ArchivoTemporal(std::filesystem::path destino);
  ~ArchivoTemporal();  // removes the temporary file unless Publicar succeeded
  ArchivoTemporal(const ArchivoTemporal&) = delete;
  ArchivoTemporal& operator=(const ArchivoTemporal&) = delete;

  const std::filesystem::path& Ruta() const { return temporal_; }
  const std::filesystem::path& Destino() const { return destino_; }
  // Moves the temporary file onto the destination; throws ErrorDeSalida on failure.
  void Publicar();

 private:
  std::filesystem::path destino_, temporal_;
  bool publicado_ = false;
};

}  // namespace output

/*
 * Reserves a uniquely named hidden file in the destination's own folder, which the caller fills
 * through its path and then publishes by renaming. Until a publish succeeds, the destructor
 * deletes the temporary file and the destination stays untouched.
 */
#include "output/archivo_temporal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "output/error_de_salida.h"

namespace output {

ArchivoTemporal::ArchivoTemporal(std::filesystem::path destino) : destino_(std::move(destino)) {
  if (destino_.filename().empty()) throw ErrorDeSalida(destino_.string() + ": not a file name");
  const auto carpeta = destino_.has_parent_path() ? destino_.parent_path() : std::filesystem::path(".");
  // Appended, not written "." + name: g++ 12 flags that prepend at -O3 with a false -Wrestrict.
  std::string oculto(".");
  // For "plot.png" the pattern is ".plot.png.XXXXXX"; mkstemp overwrites the six X's in place,
  // hence the writable, null-terminated buffer below.
  oculto += destino_.filename().string();
  oculto += ".XXXXXX";
  std::string patron = (carpeta / oculto).string();
  std::vector<char> nombre(patron.begin(), patron.end());
  nombre.push_back('\0');
  const int fd = ::mkstemp(nombre.data());
  if (fd < 0) {
    throw ErrorDeSalida(destino_.string() + ": cannot create a file in " + carpeta.string() + ": " +
                        std::strerror(errno));
  }
  ::close(fd);
  temporal_ = nombre.data();
}

ArchivoTemporal::~ArchivoTemporal() {
  if (publicado_) return;
  std::error_code ignorado;
  std::filesystem::remove(temporal_, ignorado);
}

void ArchivoTemporal::Publicar() {
  // mkstemp makes the file private (0600); a finished export is an ordinary file.
  std::error_code e;
  std::filesystem::permissions(temporal_,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                               e);
  // Both names share a folder, so the rename replaces the destination in one step. If it fails,
  // publicado_ stays false and the destructor still removes the temporary file.
  if (std::rename(temporal_.c_str(), destino_.c_str()) != 0) {
    throw ErrorDeSalida(destino_.string() + ": cannot replace it with the new file: " + std::strerror(errno));
  }
  publicado_ = true;
}

}  // namespace output

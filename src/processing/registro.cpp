#include "processing/registro.h"

#include <bit>
#include <cmath>
#include <string>

namespace processing {

// Record files are little-endian; entries are written straight from memory.
static_assert(std::endian::native == std::endian::little);

size_t EntradasPorSegundo(float Fs) noexcept {
  // 24000 is the finest rate; the cap only keeps a garbage rate from a huge allocation.
  if (!(Fs > 0.0f) || Fs > 1.0e6f) return 0;
  return static_cast<size_t>(std::ceil(static_cast<double>(Fs))) + 1;
}

std::filesystem::path NombreDeArchivo(const std::filesystem::path& Carpeta, int32_t Idx,
                                      const char* Extension) {
  return Carpeta / (std::to_string(Idx) + Extension);
}

bool CrearArchivo(platform::File& Archivo, const std::filesystem::path& Nombre) {
  return Archivo.Open(Nombre, platform::File::Access::Write, platform::File::Disposition::CreateAlways,
                      platform::File::Share::Read);
}

}  // namespace processing

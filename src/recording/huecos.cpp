/*
 * Reads and writes whole gap records in one go, and keeps the live record of a run. Live gaps
 * collect in a fixed array and go to the open file when HuecosWrite runs, the array is full or the
 * record closes. The live functions share this state without a lock.
 */
#include "recording/huecos.h"

#include <array>
#include <cstring>

#include "platform/file.h"

namespace recording {

using platform::File;

namespace {

// The open record of the live run and the gaps waiting for the next write.
File m_HuecosHnd;
std::array<tagKSNFileHueco, 1024> m_HuecosPendientes;
size_t m_CantPendientes = 0;
bool m_HuecosOk = true;

// The count is cleared before the write, so a failed write drops its gaps and the array has room
// again either way.
bool VolcarPendientes() noexcept {
  const size_t bytes = m_CantPendientes * sizeof(tagKSNFileHueco);
  m_CantPendientes = 0;
  if (bytes == 0) return true;
  return m_HuecosHnd.IsOpen() && m_HuecosHnd.Write(m_HuecosPendientes.data(), bytes) == static_cast<int64_t>(bytes);
}

}  // namespace

std::optional<std::vector<tagKSNFileHueco>> LeerHuecos(const std::filesystem::path& Carpeta) {
  File archivo;
  if (!archivo.Open(Carpeta / kArchivoDeHuecos, File::Access::Read, File::Disposition::OpenExisting,
                    File::Share::ReadWrite)) {
    return std::nullopt;
  }
  // Only whole records count: 30 bytes give 2 records, and the last 6 bytes are not read.
  const int64_t tamano = archivo.Size();
  std::vector<tagKSNFileHueco> huecos(tamano > 0 ? static_cast<size_t>(tamano) / sizeof(tagKSNFileHueco) : 0);
  const auto bytes = static_cast<int64_t>(huecos.size() * sizeof(tagKSNFileHueco));
  if (bytes > 0 && archivo.Read(huecos.data(), static_cast<size_t>(bytes)) != bytes) return std::nullopt;
  return huecos;
}

bool EscribirHuecos(const std::filesystem::path& Carpeta, const std::vector<tagKSNFileHueco>& Huecos) {
  File archivo;
  if (!archivo.Open(Carpeta / kArchivoDeHuecos, File::Access::Write, File::Disposition::CreateAlways,
                    File::Share::Read)) {
    return false;
  }
  const auto bytes = static_cast<int64_t>(Huecos.size() * sizeof(tagKSNFileHueco));
  return bytes == 0 || archivo.Write(Huecos.data(), static_cast<size_t>(bytes)) == bytes;
}

bool HuecosOpen(const std::filesystem::path& Carpeta) {
  // Gaps still waiting go to the previous file or are dropped, so none reach the new record.
  HuecosClose();
  m_HuecosOk = m_HuecosHnd.Open(Carpeta / kArchivoDeHuecos, File::Access::Write, File::Disposition::CreateAlways,
                                File::Share::Read);
  return m_HuecosOk;
}

void AnotarHueco(uint64_t Frame, uint32_t Frames) noexcept {
  // Even a failed flush leaves the count at 0, which keeps the index below in range.
  if (m_CantPendientes == m_HuecosPendientes.size() && !VolcarPendientes()) m_HuecosOk = false;
  m_HuecosPendientes[m_CantPendientes++] = {Frame, Frames};
}

bool HuecosWrite() noexcept {
  // One failure keeps m_HuecosOk false until the next HuecosOpen, so later successful writes still
  // return false.
  if (!VolcarPendientes()) m_HuecosOk = false;
  return m_HuecosOk;
}

void HuecosClose() noexcept {
  if (m_HuecosHnd.IsOpen()) VolcarPendientes();
  m_HuecosHnd.Close();
  m_CantPendientes = 0;
}

}  // namespace recording

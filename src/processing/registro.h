// What the recording processors (PTrigger, PFdo) share: a one-second record buffer that
// is filled per sample and flushed to its file once per update interval.
//
// An update interval longer than the buffer would overrun it. Entries that find no room
// are dropped and the buffer remembers it, so that the next flush reports failure: the
// engine then ends the recording with its write error instead of leaving a file whose
// entries silently no longer line up in time with the other files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/file.h"

namespace processing {

// Entries for one second of samples at Fs [samples/s] and one more: ⌈Fs⌉ + 1;
// 0 when Fs is not a usable rate.
size_t EntradasPorSegundo(float Fs) noexcept;

// "<Carpeta>/<Idx><Extension>", e.g. "rec/1.tr".
std::filesystem::path NombreDeArchivo(const std::filesystem::path& Carpeta, int32_t Idx,
                                      const char* Extension);

// Creates (replacing) a record file for writing, shared for reading.
bool CrearArchivo(platform::File& Archivo, const std::filesystem::path& Nombre);

// Writes `Cant` entries of `Buffer`; false when the file is not open or the write fails
// or is short.
template <typename T>
bool EscribirEntradas(platform::File& Archivo, const std::vector<T>& Buffer, int32_t Cant) {
  if (!Archivo.IsOpen()) return false;
  if (Cant <= 0) return true;
  const size_t bytes = static_cast<size_t>(Cant) * sizeof(T);
  return Archivo.Write(Buffer.data(), bytes) == static_cast<int64_t>(bytes);
}

// Appends one entry while recording (`Buffer` not empty). Lock- and allocation-free.
template <typename T>
void AnotarEntrada(std::vector<T>& Buffer, int32_t& Cant, bool& Desbordado, T Entrada) noexcept {
  if (Buffer.empty()) return;
  if (static_cast<size_t>(Cant) < Buffer.size()) {
    Buffer[static_cast<size_t>(Cant++)] = Entrada;
  } else {
    Desbordado = true;
  }
}

// AnotarEntrada of each of Entradas[0 .. n−1] converted to T, in one pass (a copy when
// they are of type T already).
template <typename T, typename U>
void AnotarEntradas(std::vector<T>& Buffer, int32_t& Cant, bool& Desbordado, const U* Entradas, int32_t n) noexcept {
  if (Buffer.empty() || n <= 0) return;
  const size_t libres = Buffer.size() - static_cast<size_t>(Cant);
  const size_t caben = libres < static_cast<size_t>(n) ? libres : static_cast<size_t>(n);
  T* destino = Buffer.data() + Cant;
  for (size_t k = 0; k < caben; ++k) destino[k] = static_cast<T>(Entradas[k]);
  Cant += static_cast<int32_t>(caben);
  if (caben < static_cast<size_t>(n)) Desbordado = true;
}

// Frees a record buffer entirely (clear() would keep its memory).
template <typename T>
void LiberarBuffer(std::vector<T>& Buffer) noexcept {
  std::vector<T>().swap(Buffer);
}

}  // namespace processing

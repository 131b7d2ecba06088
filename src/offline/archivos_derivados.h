// Reading the derived files of a recording folder (the per-object files that
// PTrigger, PFdo, PVar and TrkFilter write; no header, entry k at byte k × entry size),
// and the time reference that maps an instant to an entry.
//
// The files are opened for reading with read and write sharing, so a file that the
// recorder or Procesar is still writing can be read; whatever has been written when a
// read happens is what is seen, and a truncated last entry is not an entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/datetime.h"
#include "platform/file.h"

namespace offline {

// (int64)(v) truncated toward 0, saturating; 0 for NaN.
int64_t Truncar(double v) noexcept;

// Instants measured from FechaInicial of the test description, the instant of entry 0
// of every derived file; each index is Δ [100 ns] scaled in double precision and
// truncated toward 0.
struct Referencia {
  // From the description of the last Init; nothing without one, or when its rate is
  // not above 0 and at most 24000 samples/s.
  static std::optional<Referencia> DelEnsayo();

  int64_t Muestra(platform::DateTime X) const;                   // acquisition sample a(X)
  int64_t MuestraFdo(platform::DateTime X, float FsFdo) const;   // waveform sample w(X)
  int64_t Intervalo(platform::DateTime X) const;                 // update interval u(X); Tact > 0
  int64_t Tick(platform::DateTime X) const;                      // [1/24000 s]
  // Acquisition samples per update interval (Q); 0 when Tact is not above 0.
  int64_t MuestrasPorIntervalo() const;
  // The instant `Muestras` acquisition samples after X.
  platform::DateTime MasMuestras(platform::DateTime X, int64_t Muestras) const;

  int64_t Origen = 0;  // FechaInicial [100 ns]
  float Fs = 0;        // acquisition rate [samples/s]
  int32_t Tact = 0;    // update interval [ms]
  int32_t T = 1;       // ticks per acquisition sample
};

// "<folder>/<Indice + 1><Extension>" in the folder of the last Init.
std::filesystem::path ArchivoDerivado(int32_t Indice, const char* Extension);

// Opens a derived file for reading; false when it does not exist or cannot be opened.
bool AbrirDerivado(platform::File& Archivo, const std::filesystem::path& Nombre);

// Whole entries of `Bytes` bytes in the file; -1 when it cannot be sized.
int64_t EntradasEnArchivo(const platform::File& Archivo, int64_t Bytes);

// Positions the file at entry `Desde` of `Bytes` bytes; false for a negative entry or
// a failed seek.
bool IrAEntrada(platform::File& Archivo, int64_t Desde, int64_t Bytes);

// Reads exactly `Cant` entries of `Bytes` bytes at the current position.
bool LeerExacto(platform::File& Archivo, void* Destino, int64_t Cant, int64_t Bytes);

// Reads `Cant` floats from entry `Desde`; nothing on any failure.
std::optional<std::vector<float>> LeerFloats(platform::File& Archivo, int64_t Desde, int64_t Cant);

// A trigger edge: acquisition sample index and edge word (1 … ticks per sample).
struct Flanco {
  int64_t Muestra;
  uint16_t Palabra;
};

// The first `Cantidad` edges of trigger Trg's edge-word file from sample `Desde` on,
// read in blocks. Nothing when the file is missing, a read fails, the file ends first
// (also when Desde is past its end), or `Silencio` samples in a row pass without an
// edge.
std::optional<std::vector<Flanco>> BuscarFlancos(int32_t Trg, int64_t Desde, int64_t Cantidad, int64_t Silencio);

}  // namespace offline

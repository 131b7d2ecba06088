// The side files of a recording folder: what the folder says about itself beside the
// derived files, under names and extensions that no derived file uses, so that
// deleting the derived files (`ProcesarDelete`, `process --clean`) keeps them.
//
// - "Ensayo.json": the test description the recording was made with, in the JSON form
//   of a test file (entities/ensayo_json.h). Written when the live recording's files
//   open; offline processing never changes it.
// - "Derivados.json": the start record of the derived files, written by whoever wrote
//   them last (the live recording, or offline processing once it succeeded):
//       { "format": 1,
//         "origin": "2024-03-18T09:30:05+01:00",   entry 0 of every derived file,
//                                                   ISO-8601 with its UTC offset
//         "written_by": "live" | "process",
//         "from": ..., "to": ...,                   process over a range only
//         "first_frame": 48000,                     the raw file's frame that entry 0
//                                                   starts at (absent in older folders)
//         "description": { ... } }                  the description they were made with,
//                                                   or null when it could not be written
// Both are replaced whole (a new file renamed over the old one), never patched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/datetime.h"

namespace recording {

inline constexpr const char* kArchivoDeDescripcion = "Ensayo.json";
inline constexpr const char* kArchivoDeInicio = "Derivados.json";

struct InicioDeDerivados {
  enum class Autor { EnVivo, Proceso };
  platform::DateTime Origen;                  // entry 0 of every derived file (local time)
  Autor EscritosPor = Autor::EnVivo;
  std::optional<platform::DateTime> Desde, Hasta;  // the range of a ranged process
  // The raw file's frame at entry 0, which a reader without the raw file needs to place
  // the gap record's frames; not known in folders written before it was kept.
  std::optional<int64_t> PrimerFrame;
  std::string Descripcion;  // JSON text of the description they were made with; empty: not known
};

// Replace the side file; false (with `error` naming the file and the reason) on failure.
bool EscribirDescripcion(const std::filesystem::path& Carpeta, const std::string& Texto, std::string* error);
bool EscribirInicio(const std::filesystem::path& Carpeta, const InicioDeDerivados& Inicio, std::string* error);

// The stored description's text; nothing when the folder has none.
std::optional<std::string> LeerDescripcion(const std::filesystem::path& Carpeta);
// The start record; nothing when the folder has none, or (with `error` saying why) when
// it cannot be read.
std::optional<InicioDeDerivados> LeerInicio(const std::filesystem::path& Carpeta, std::string* error);

// Removes the start record (before its derived files are replaced, so that a folder
// left half-written by a crash has none rather than a wrong one); failures ignored.
void BorrarInicio(const std::filesystem::path& Carpeta);
// Removes both side files, for a new recording into an old folder; failures ignored.
void BorrarArchivosLaterales(const std::filesystem::path& Carpeta);

}  // namespace recording

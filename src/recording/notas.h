// Notas.dat: the notes of a recording, in its folder. No header; record k (0-based)
// starts at byte k × 580 and is note k, its Id. Little-endian, packed.
//
// tagKSNFileNota (580 bytes):
//   0   6 × uint16  year, month, day, hour, minute, second of the note's time, UTC
//   12  int32       0 (not read)
//   16  char[51]    Titulo: 8-bit text padded with NUL bytes; a title of 51 bytes or
//                   more fills the field without a NUL
//   67  char[513]   Descripcion: likewise
//
// A reader takes each text up to its first NUL or the end of its field. The file only
// grows by whole records, or is overwritten in place; a partial last record (a write
// cut short) is not a note and is not returned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "boundary/entities.h"
#include "recording/fecha_en_campos.h"

namespace recording {

struct __attribute__((packed)) tagKSNFileNota {
  CamposDeFecha Fecha;
  int32_t Reservado;
  char Titulo[51];
  char Descripcion[513];
};
static_assert(sizeof(tagKSNFileNota) == 580);

// Stores `Nota` in the notes file `NotaName`: a new note (Id negative) at the end, else
// over record Id. Sets the note's Id to the record written. False when the file cannot
// be opened, positioned or written.
bool InsertarNota(const std::filesystem::path& NotaName,
                  Corvel::Brantel::Analyzer::Entitys::KSNNota& Nota);

// Every whole record of `NotaName`, in file order; empty when the file cannot be opened.
std::vector<std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::KSNNota>> LeerNotas(
    const std::filesystem::path& NotaName);

}  // namespace recording

#include "recording/notas.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "boundary/entity_factory.h"
#include "platform/file.h"

namespace recording {

using Corvel::Brantel::Analyzer::Entitys::KSNNota;
using Corvel::Brantel::Analyzer::Entitys::SetNotaId;
using platform::File;

namespace {

constexpr int64_t kNotaBytes = sizeof(tagKSNFileNota);

// Copies text into a fixed field, cut at the field's size and padded with NUL bytes.
template <size_t N>
void CopiarTexto(char (&campo)[N], const std::optional<std::string>& texto) {
  std::memset(campo, 0, N);
  if (texto) std::memcpy(campo, texto->data(), std::min(texto->size(), N));
}

// The text of a field: up to its first NUL or its end.
template <size_t N>
std::string LeerTexto(const char (&campo)[N]) {
  const char* fin = std::find(campo, campo + N, '\0');
  return std::string(campo, fin);
}

tagKSNFileNota RegistroDe(const KSNNota& nota) {
  tagKSNFileNota r{};
  r.Fecha = CamposDesdeLocal(nota.Fecha());
  r.Reservado = 0;
  CopiarTexto(r.Titulo, nota.Titulo());
  CopiarTexto(r.Descripcion, nota.Descripcion());
  return r;
}

// Where a new note goes: after the last whole record. A partial last record (a write
// cut short) is not a note; a note written after it would stand unaligned and read
// back under another Id, so the new note takes its place. -1 when the file cannot be
// sized.
int64_t FinDeRegistros(const File& archivo) {
  const int64_t bytes = archivo.Size();
  return bytes < 0 ? -1 : bytes / kNotaBytes * kNotaBytes;
}

}  // namespace

bool InsertarNota(const std::filesystem::path& NotaName, KSNNota& Nota) {
  const tagKSNFileNota registro = RegistroDe(Nota);
  File archivo;
  if (!archivo.Open(NotaName, File::Access::Write, File::Disposition::OpenAlways, File::Share::Read)) {
    return false;
  }
  const int64_t destino = archivo.Seek(Nota.Id() < 0 ? FinDeRegistros(archivo) : int64_t{Nota.Id()} * kNotaBytes,
                                       File::From::Begin);
  if (destino < 0 || archivo.Write(&registro, sizeof registro) != kNotaBytes) return false;
  const int64_t posicion = archivo.Seek(0, File::From::Current);
  if (posicion < 0) return false;
  SetNotaId(Nota, static_cast<int32_t>(posicion / kNotaBytes - 1));
  return true;
}

std::vector<std::shared_ptr<KSNNota>> LeerNotas(const std::filesystem::path& NotaName) {
  std::vector<std::shared_ptr<KSNNota>> notas;
  File archivo;
  if (!archivo.Open(NotaName, File::Access::Read, File::Disposition::OpenExisting, File::Share::ReadWrite)) {
    return notas;
  }
  tagKSNFileNota r{};
  while (archivo.Read(&r, sizeof r) == kNotaBytes) {
    auto nota = std::make_shared<KSNNota>();
    nota->Titulo(LeerTexto(r.Titulo));
    nota->Descripcion(LeerTexto(r.Descripcion));
    nota->Fecha(LocalDesdeCampos(r.Fecha));
    SetNotaId(*nota, static_cast<int32_t>(notas.size()));
    notas.push_back(std::move(nota));
  }
  return notas;
}

}  // namespace recording

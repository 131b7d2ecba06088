#include "recording/loggs.h"

#include "platform/file.h"

namespace recording {

using Corvel::Brantel::Analyzer::Entitys::KSNLogg;
using platform::File;

namespace {
constexpr int64_t kLoggBytes = sizeof(tagKSNFileLogg);

// Where a new record goes: after the last whole one. A partial last record (a write cut
// short) is no entry; one written after it would stand unaligned and every later entry
// would read back as parts of two, so the new record takes its place. -1 when the file
// cannot be sized.
int64_t FinDeRegistros(const File& archivo) {
  const int64_t bytes = archivo.Size();
  return bytes < 0 ? -1 : bytes / kLoggBytes * kLoggBytes;
}
}  // namespace

bool AnexarLogg(const std::filesystem::path& LoggName, const tagKSNFileLogg& Registro) {
  File archivo;
  if (!archivo.Open(LoggName, File::Access::Write, File::Disposition::OpenAlways, File::Share::Read)) return false;
  const int64_t destino = FinDeRegistros(archivo);
  return destino >= 0 && archivo.Seek(destino, File::From::Begin) >= 0 &&
         archivo.Write(&Registro, sizeof Registro) == kLoggBytes;
}

std::optional<ListaDeLoggs> LeerLoggs(const std::filesystem::path& LoggName, int32_t Inicio, int32_t Len) {
  ListaDeLoggs loggs;
  File archivo;
  if (!archivo.Open(LoggName, File::Access::Read, File::Disposition::OpenExisting, File::Share::ReadWrite)) {
    return loggs;
  }
  const uint32_t inicio = static_cast<uint32_t>(Inicio) * static_cast<uint32_t>(kLoggBytes);
  if (archivo.Seek(int64_t{inicio}, File::From::Begin) < 0) return std::nullopt;
  for (int32_t i = 0; i < Len; ++i) {
    tagKSNFileLogg r{};
    // A partial or failed read adds nothing. Nothing can follow it either: past the end
    // every read comes back empty (so a huge Len must not spin on), and a record being
    // appended meanwhile would be read from the middle.
    if (archivo.Read(&r, sizeof r) != kLoggBytes) break;
    auto logg = std::make_shared<KSNLogg>();
    logg->Logg(static_cast<KSNLogg::TipoDeLogg>(r.Logg));
    logg->Punto(r.Punto);
    logg->Canal(r.Canal);
    logg->Fecha(LocalDesdeCampos(r.Fecha));
    loggs.push_back(std::move(logg));
  }
  return loggs;
}

int32_t ContarLoggs(const std::filesystem::path& LoggName) {
  File archivo;
  if (!archivo.Open(LoggName, File::Access::Read, File::Disposition::OpenExisting, File::Share::ReadWrite)) {
    return 0;
  }
  const int64_t tamano = archivo.Size();
  return tamano < 0 ? 0 : static_cast<int32_t>(tamano / kLoggBytes);
}

}  // namespace recording

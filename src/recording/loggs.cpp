#include "recording/loggs.h"

#include "platform/file.h"

namespace recording {

using Corvel::Brantel::Analyzer::Entitys::KSNLogg;
using platform::File;

namespace {
constexpr int64_t kLoggBytes = sizeof(tagKSNFileLogg);
}

bool AnexarLogg(const std::filesystem::path& LoggName, const tagKSNFileLogg& Registro) {
  File archivo;
  return archivo.Open(LoggName, File::Access::Write, File::Disposition::OpenAlways, File::Share::Read) &&
         archivo.Seek(0, File::From::End) >= 0 && archivo.Write(&Registro, sizeof Registro) == kLoggBytes;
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

/*
 * Writes, reads and deletes the two JSON side files of a recording folder. Both writers end in
 * Reemplazar, which does the disk work, and both readers start from Leer, which hands over a whole
 * file's text or nothing. The description passes through as plain text, while the start record is
 * built and checked field by field. Failures come back as false or an empty optional, with a
 * reason in `error` where the caller gave one; the deleting functions report nothing.
 */
#include "recording/archivos_laterales.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/file.h"

namespace recording {

namespace {

using Json = nlohmann::ordered_json;

// LeerInicio refuses any other number, so raising it makes the existing records unreadable.
constexpr int kFormato = 1;  // of the start record

// A new file beside the old one, flushed and renamed over it: a reader sees the old
// file or the new one, never a part.
bool Reemplazar(const std::filesystem::path& archivo, const std::string& texto, std::string* error) {
  std::filesystem::path nuevo = archivo;
  // Appended to the full name, as in "Derivados.json.nuevo", so the rename stays within one
  // folder.
  nuevo += ".nuevo";
  platform::File f;
  // A short write counts as a failure, and the flush comes before the rename so that the new name
  // does not get unwritten contents.
  bool bien = f.Open(nuevo, platform::File::Access::Write, platform::File::Disposition::CreateAlways,
                     platform::File::Share::None) &&
              f.Write(texto.data(), texto.size()) == static_cast<int64_t>(texto.size()) && f.Flush();
  // Opened without sharing, the file must be closed before the rename or the removal can touch it
  // on Windows.
  f.Close();
  std::error_code ec;
  if (bien) std::filesystem::rename(nuevo, archivo, ec);
  if (bien && !ec) return true;
  std::filesystem::remove(nuevo, ec);
  if (error) *error = archivo.string() + ": cannot be written";
  return false;
}

std::optional<std::string> Leer(const std::filesystem::path& archivo) {
  std::ifstream in(archivo, std::ios::binary);
  if (!in) return std::nullopt;
  std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return texto;
}

// Absent, not a string and unparsable all give nothing; the caller decides whether that matters,
// as it does for "origin" but not for "from" and "to".
std::optional<platform::DateTime> Instante(const Json& j, const char* clave) {
  const auto it = j.find(clave);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return platform::DateTime::ParseIso(it->get<std::string>());
}

}  // namespace

bool EscribirDescripcion(const std::filesystem::path& Carpeta, const std::string& Texto, std::string* error) {
  return Reemplazar(Carpeta / kArchivoDeDescripcion, Texto, error);
}

bool EscribirInicio(const std::filesystem::path& Carpeta, const InicioDeDerivados& Inicio, std::string* error) {
  Json j;
  j["format"] = kFormato;
  j["origin"] = Inicio.Origen.ToIsoWithOffset();
  j["written_by"] = Inicio.EscritosPor == InicioDeDerivados::Autor::EnVivo ? "live" : "process";
  if (Inicio.Desde) j["from"] = Inicio.Desde->ToIsoWithOffset();
  if (Inicio.Hasta) j["to"] = Inicio.Hasta->ToIsoWithOffset();
  if (Inicio.PrimerFrame) j["first_frame"] = *Inicio.PrimerFrame;
  try {
    // Stored as nested JSON, not as a quoted string. A parse failure returns before Reemplazar, so
    // the previous record stays.
    j["description"] = Inicio.Descripcion.empty() ? Json() : Json::parse(Inicio.Descripcion);
  } catch (const Json::exception& e) {
    if (error) *error = (Carpeta / kArchivoDeInicio).string() + ": the description is not JSON (" + e.what() + ")";
    return false;
  }
  return Reemplazar(Carpeta / kArchivoDeInicio, j.dump(2) + "\n", error);
}

std::optional<std::string> LeerDescripcion(const std::filesystem::path& Carpeta) {
  return Leer(Carpeta / kArchivoDeDescripcion);
}

std::optional<InicioDeDerivados> LeerInicio(const std::filesystem::path& Carpeta, std::string* error) {
  const std::filesystem::path archivo = Carpeta / kArchivoDeInicio;
  const auto texto = Leer(archivo);
  // `error` is left untouched here, unlike in the refusals below.
  if (!texto) return std::nullopt;
  auto falla = [&](const std::string& por) -> std::optional<InicioDeDerivados> {
    if (error) *error = archivo.string() + ": " + por;
    return std::nullopt;
  };
  Json j;
  try {
    j = Json::parse(*texto);
  } catch (const Json::exception&) {
    return falla("not a start record (not JSON)");
  }
  // The object test comes first because value() throws on other JSON types. A missing "format"
  // reads as 0 and is refused.
  if (!j.is_object() || j.value("format", 0) != kFormato) return falla("not a start record of format 1");
  InicioDeDerivados inicio;
  const auto origen = Instante(j, "origin");
  if (!origen) return falla("\"origin\" is not an ISO-8601 date-time");
  inicio.Origen = *origen;
  const std::string autor = j.value("written_by", "");
  if (autor != "live" && autor != "process") return falla("\"written_by\" is neither \"live\" nor \"process\"");
  inicio.EscritosPor = autor == "live" ? InicioDeDerivados::Autor::EnVivo : InicioDeDerivados::Autor::Proceso;
  inicio.Desde = Instante(j, "from");
  inicio.Hasta = Instante(j, "to");
  if (const auto frame = j.find("first_frame"); frame != j.end()) {
    // The parser keeps whole numbers from 0 as unsigned: 48000 passes, while -1, 48000.5 and
    // "48000" are refused.
    if (!frame->is_number_unsigned()) return falla("\"first_frame\" is not a frame number (a whole number from 0)");
    inicio.PrimerFrame = frame->get<int64_t>();
  }
  const auto descripcion = j.find("description");
  // A null description leaves the text empty. Otherwise the text is laid out anew, so it may
  // differ in spacing from what was given.
  if (descripcion != j.end() && descripcion->is_object()) inicio.Descripcion = descripcion->dump(2) + "\n";
  return inicio;
}

void BorrarInicio(const std::filesystem::path& Carpeta) {
  std::error_code ignorado;
  std::filesystem::remove(Carpeta / kArchivoDeInicio, ignorado);
}

void BorrarArchivosLaterales(const std::filesystem::path& Carpeta) {
  std::error_code ignorado;
  std::filesystem::remove(Carpeta / kArchivoDeInicio, ignorado);
  std::filesystem::remove(Carpeta / kArchivoDeDescripcion, ignorado);
}

}  // namespace recording

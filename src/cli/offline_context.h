// What the commands on finished recordings share: the recording's folder and raw file,
// the test description that goes with it, instants as options give them and the spans
// they must lie in, the output of tables with their units (CSV or JSON), the progress
// bar of long operations, and the derived files' time reference.
//
// Without --test a command uses the description the folder stores: that of its start
// record (what the derived files were made with), else the one the recording was made
// with. The derived files' entry 0 is where the start record says (--origin overrides
// it, for folders written before records were kept).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/progreso.h"
#include "entities/ensayo.h"
#include "entities/quantities.h"
#include "platform/datetime.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using platform::DateTime;
using Json = nlohmann::ordered_json;

// The folder beside raw file `recording`: its directory joined with its name without
// the extension.
std::filesystem::path CarpetaDe(const std::string& recording);

// A span of time [Desde, Hasta] and what it is the span of, for messages.
struct Tramo {
  DateTime Desde, Hasta;
  std::string Que;  // "the recording rotor.ksn", ".../1.vr"
};
// "the recording R runs from 2024-03-18T09:30:05+01:00 to ... (0 to 14 s)"; seconds
// count from `inicio`.
std::string Describir(const Tramo& t, DateTime inicio);

// The raw file opened through PLBService (it stays open), or CommandError saying why it
// cannot be.
struct Grabacion {
  std::string raw;
  std::filesystem::path carpeta;
  DateTime inicio;     // its first frame
  int64_t frames = 0;  // whole frames
  float fs = 0;        // [samples/s]
  DateTime Fin() const;  // the instant after its last frame
  Tramo Entera() const;
};
Grabacion AbrirGrabacion(const std::string& raw);

// "12.5" (seconds after `inicio`) or an ISO-8601 date-time, local or with a UTC offset;
// CommandError (exit 2) naming the option otherwise.
DateTime Instante(const std::string& opcion, const std::string& texto, DateTime inicio);
// CommandError (exit 2) unless Desde < Hasta and both lie within `tramo`; the message
// names the real reason and states the span.
void ExigirRango(const std::string& desdeOpcion, DateTime desde, const std::string& hastaOpcion, DateTime hasta,
                 const Tramo& tramo, DateTime inicio);
// CommandError (exit 2) unless `x` lies within `tramo`.
void ExigirDentro(const std::string& opcion, DateTime x, const Tramo& tramo, DateTime inicio);

// The description a command uses, and where it came from (for messages).
struct Descripcion {
  std::shared_ptr<Entitys::Ensayo> esy;
  std::string origen;  // the file given, or "<folder>/Ensayo.json (stored with the recording)"
};
// The file given with --test; CommandError with the loader's message.
Descripcion CargarDescripcion(const std::string& archivo);
std::shared_ptr<Entitys::Ensayo> CargarEnsayo(const std::string& archivo);
// Without --test: the start record's description (what the derived files were made
// with) when `paraDerivados` and the folder has one, else the stored description;
// CommandError (exit 2) when the folder has neither.
Descripcion DescripcionGuardada(const std::filesystem::path& carpeta, bool paraDerivados);

// Shortest text that reads back as the same double; NumeroSimple the same for a float.
std::string Numero(double v);
std::string NumeroSimple(float v);
// The double nearest to the shortest decimal of `v`: 0.1f becomes 0.1, not
// 0.10000000149011612, and still reads back as `v` (for texts people read).
double Corto(float v);
inline std::vector<double> Doubles(const std::vector<float>& x) { return std::vector<double>(x.begin(), x.end()); }

// --- output: named values and equal-length columns, each with its unit ---
//
// CSV: every named value as a "# key: value [unit]" comment line, then one header line
// of "key [unit]" cells and one row per entry. JSON: the named values and the columns
// (as arrays) under their keys, and a "units" object giving the unit of every field
// that has one. Keys and units come from entities/quantities.h.
class Salida {
 public:
  explicit Salida(bool json) : json_(json) {}

  void Valor(const std::string& key, const Json& v, const std::string& unit = "");
  void Valor(entities::Quantity q, const Json& v, const std::string& unit = "");
  void Columna(const std::string& key, std::vector<double> datos, const std::string& unit = "");
  void Columna(entities::Quantity q, const std::string& unit, std::vector<double> datos);
  // Single-precision data: JSON holds each float's exact value, CSV its shortest decimal
  // that reads back as the same float.
  void Columna(const std::string& key, const std::vector<float>& datos, const std::string& unit = "");
  void Columna(entities::Quantity q, const std::string& unit, const std::vector<float>& datos);
  void ColumnaDeTexto(const std::string& key, std::vector<std::string> datos);
  void ColumnaDeTexto(entities::Quantity q, std::vector<std::string> datos);

  void Imprimir() const;

 private:
  struct Col {
    std::string key, unit;
    std::vector<double> numeros;
    std::vector<std::string> textos;
    bool texto = false, simple = false;
  };
  bool json_;
  Json valores_ = Json::object();
  Json unidades_ = Json::object();
  std::vector<Col> columnas_;
};

// The options of every command on a recording's derived files.
struct RecordingOptions {
  std::string recording, test, origin;
  bool json = false;
};

// A sub-command of `parent` taking RECORDING, --test, --origin and --json.
CLI::App* RecordingCommand(CLI::App* parent, const char* nombre, const char* ayuda, RecordingOptions& o);

// The description the derived files are read with, their start, and the output.
struct Contexto {
  std::shared_ptr<Entitys::Ensayo> esy;
  std::filesystem::path carpeta;
  DateTime inicio;  // the recording's start, which seconds count from
  DateTime origen;  // entry 0 of every derived file
  Salida salida;
  int64_t frameOrigen = 0;  // the raw file's frame at entry 0, which the gap record counts from

  DateTime Instante(const std::string& opcion, const std::string& texto) const {
    if (texto.empty()) throw CommandError(opcion + " is required", 2);
    return cli::Instante(opcion, texto, inicio);
  }
  // Seconds of an instant from the recording's start.
  double Segundos(DateTime x) const { return static_cast<double>(x.Ticks() - inicio.Ticks()) / 1e7; }
  // "<folder>/<indice + 1><extension>".
  std::filesystem::path Archivo(int32_t indice, const char* extension) const;
  // The span of a derived file of entries of `bytes` bytes, `periodo` seconds apart;
  // CommandError when it is missing.
  Tramo TramoDe(const std::filesystem::path& archivo, int64_t bytes, double periodo) const;
  Tramo TramoDeVariable(int32_t var, bool fase) const;
  Tramo TramoDeTrigger(int32_t trg, const char* extension, int64_t bytes) const;
  Tramo TramoDeFdo(int32_t fdo) const;
  std::string Unidad(entities::Quantity q, entities::Entry::List lista, int32_t indice) const;
};

template <typename Lista>
void Indice(const char* opcion, int32_t i, const Lista& lista, const char* nombre) {
  if (i < 0 || static_cast<size_t>(i) >= lista.size()) {
    throw CommandError(std::string(opcion) + " " + std::to_string(i) + ": the description's " + nombre + " list has " +
                           std::to_string(lista.size()) + " entries (0-based)",
                       2);
  }
}

// The description (--test, else the stored one) with its time reference set to the
// derived files' entry 0, and the offline reader set to the recording's folder.
Contexto Preparar(const RecordingOptions& o);

[[noreturn]] void SinResultado(const std::string& que, const std::string& porque);

}  // namespace cli

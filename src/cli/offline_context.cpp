/*
 * Resolves what a command on a finished recording needs (description, time origin, folder, output)
 * and turns bad arguments or absent files into CommandError. Preparar ties it together: it probes
 * the raw file for its start, reads the folder's start record, picks the description, derives the
 * origin from these, then hands description and folder to PLBService. PLBService is reached
 * through static calls, so the open recording and the reader's setup are shared by the whole
 * process. Option texts become instants through Instante and are then held against a Tramo by the
 * Exigir functions. Salida gathers values and columns and writes nothing until Imprimir.
 */
#include "cli/offline_context.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "entities/ensayo_json.h"
#include "offline/descripcion_guardada.h"
#include "offline/estados_de_intervalos.h"
#include "offline/plb_service.h"
#include "recording/archivos_laterales.h"

namespace cli {

namespace fs = std::filesystem;
using Corvel::Brantel::Analyzer::Service::PLBService;

namespace {

// Rounds to milliseconds, so instants closer than that can print alike. The result is negative
// when `x` comes before `inicio`. "%.3f" guarantees a decimal point, which stops the trimming
// loop: "100.000" ends as "100", not "1".
std::string Segundos(DateTime x, DateTime inicio) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.3f", static_cast<double>(x.Ticks() - inicio.Ticks()) / platform::kTicksPerSecond);
  std::string s = texto;
  // "14.000" reads better as "14"; "0.500" as "0.5".
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The description's lists, the fields that place things in time, and nothing of the
// offline run (ProcesarDesde, Duracion ...): what must agree between two descriptions.
nlohmann::json Comparable(const Entitys::Ensayo& e) {
  // Going through the serialised form makes layout and key order of the source JSON irrelevant;
  // only values count.
  auto j = nlohmann::json::parse(Entitys::EnsayoToJson(e));
  // Erasing a key that is absent does nothing, so optional fields need no test.
  for (const char* campo : {"FechaInicial", "ProcesarTodo", "ProcesarDesde", "ProcesarHasta", "Duracion"}) j.erase(campo);
  return j;
}

// Only warns; the command goes on with `dada`. A record without a description is passed over in
// silence, while one that no longer parses counts as different, because the exception falls
// through to the message.
void AvisarSiDifiere(const Entitys::Ensayo& dada, const recording::InicioDeDerivados& registro, const fs::path& carpeta) {
  if (registro.Descripcion.empty()) return;
  try {
    const auto hecha = Entitys::EnsayoFromJson(registro.Descripcion, "start record");
    if (Comparable(*hecha) == Comparable(dada)) return;
  } catch (const std::exception&) {
  }
  std::fprintf(stderr,
               "brt-analyzer: note: --test differs from the description the derived files were made with (%s); "
               "their entries are read with --test\n",
               (carpeta / recording::kArchivoDeInicio).string().c_str());
}

// The derived files' start: --origin, else the start record, else (a folder written
// before records were kept) the raw file's start, said once.
DateTime Origen(const RecordingOptions& o, const Contexto& c, bool conRaw,
                const std::optional<recording::InicioDeDerivados>& registro) {
  if (!o.origin.empty()) {
    // With the raw file there is a start to count from, so --origin may be plain seconds such as
    // "2.5"; without it only a full date-time has a meaning.
    if (conRaw) return cli::Instante("--origin", o.origin, c.inicio);
    const auto fecha = DateTime::ParseIso(o.origin);
    if (!fecha) throw CommandError("--origin '" + o.origin + "': without the raw file, a date-time", 2);
    return *fecha;
  }
  if (registro) return registro->Origen;
  if (!conRaw) {
    throw CommandError(PLBService::UltimoError() + "; without the raw file, and with no start record in " +
                           c.carpeta.string() + ", give the derived files' start with --origin",
                       2);
  }
  std::fprintf(stderr,
               "brt-analyzer: note: %s has no start record (%s): its derived files are taken to start with the raw "
               "file; give --origin if 'process' wrote them\n",
               c.carpeta.string().c_str(), recording::kArchivoDeInicio);
  return c.inicio;
}

}  // namespace

// Only the last extension goes: "data/rotor.ksn" gives "data/rotor", and "a.b.ksn" gives "a.b".
std::filesystem::path CarpetaDe(const std::string& recording) {
  const std::filesystem::path p(recording);
  return p.parent_path() / p.stem();
}

std::string Describir(const Tramo& t, DateTime inicio) {
  return t.Que + " runs from " + t.Desde.ToIsoWithOffset() + " to " + t.Hasta.ToIsoWithOffset() + " (" +
         Segundos(t.Desde, inicio) + " to " + Segundos(t.Hasta, inicio) + " s)";
}

// Multiplies before dividing and rounds once, so no error builds up per frame: 1000 frames at 500
// samples/s end exactly 2 s after `inicio`. `fs` must be nonzero, which a default-made Grabacion
// does not yet satisfy.
DateTime Grabacion::Fin() const {
  return inicio.AddTicks(static_cast<int64_t>(std::llround(static_cast<double>(frames) * platform::kTicksPerSecond / fs)));
}

Tramo Grabacion::Entera() const { return {inicio, Fin(), "the recording " + raw}; }

Grabacion AbrirGrabacion(const std::string& raw) {
  if (!PLBService::Open(raw)) throw CommandError(PLBService::UltimoError());
  Grabacion g;
  g.raw = raw;
  g.carpeta = CarpetaDe(raw);
  g.inicio = PLBService::FechaInicial();
  g.fs = PLBService::Fs();
  g.frames = PLBService::Frames();
  return g;
}

// "12.5" (seconds after `inicio`) or an ISO-8601 local date-time.
namespace {

// The last instant a date-time holds.
DateTime UltimoInstante() {
  return *DateTime::FromParts({9999, 12, 31, 23, 59, 59, platform::kTicksPerSecond - 1});
}

}  // namespace

// Tries a number first, then a date-time. Negative seconds are accepted here and give an instant
// before `inicio`; whether that is allowed is left to ExigirDentro and ExigirRango.
DateTime Instante(const std::string& opcion, const std::string& texto, DateTime inicio) {
  try {
    size_t usados = 0;
    const double segundos = std::stod(texto, &usados);
    // stod stops at the first character it can't use, so "2024-03-18" would pass as 2024 without
    // the length check. It also accepts "inf" and "nan", which isfinite turns away.
    if (usados == texto.size() && std::isfinite(segundos)) {
      // In double precision first: far from the start the ticks would overflow.
      const double ticks = static_cast<double>(inicio.Ticks()) + segundos * platform::kTicksPerSecond;
      if (ticks >= 0.0 && ticks <= static_cast<double>(UltimoInstante().Ticks())) {
        // Rounds the offset alone and adds it to the integer start. `ticks` is good enough for the
        // range test, but at present-day dates it is beyond 2^53, where doubles can't hold every
        // integer.
        return inicio.AddTicks(static_cast<int64_t>(std::llround(segundos * platform::kTicksPerSecond)));
      }
      throw CommandError(opcion + " '" + texto + "': " + texto + " s from the recording's start lies outside the dates " +
                             "0001-01-01 to 9999-12-31", 2);
    }
  } catch (const std::logic_error&) {  // no number, or one out of double's range
  }
  if (const auto fecha = DateTime::ParseIso(texto)) return *fecha;
  throw CommandError(opcion + " '" + texto + "': expected seconds from the recording's start (12.5) or a date-time "
                     "(2024-03-18T09:30:05, or with its UTC offset 2024-03-18T09:30:05+01:00)", 2);
}

// Both ends of the span are accepted, so an instant equal to `Hasta` passes.
void ExigirDentro(const std::string& opcion, DateTime x, const Tramo& tramo, DateTime inicio) {
  if (x < tramo.Desde || x > tramo.Hasta) {
    throw CommandError(opcion + " " + Segundos(x, inicio) + " s lies " + (x < tramo.Desde ? "before" : "after") +
                           " the data: " + Describir(tramo, inicio), 2);
  }
}

void ExigirRango(const std::string& desdeOpcion, DateTime desde, const std::string& hastaOpcion, DateTime hasta,
                 const Tramo& tramo, DateTime inicio) {
  // Checked before the span, so a reversed range is reported as such even when its ends also lie
  // outside the data. Equal ends are refused too.
  if (hasta <= desde) {
    throw CommandError("the range is reversed or empty: " + hastaOpcion + " " + Segundos(hasta, inicio) +
                           " s is not after " + desdeOpcion + " " + Segundos(desde, inicio) + " s; " +
                           Describir(tramo, inicio), 2);
  }
  ExigirDentro(desdeOpcion, desde, tramo, inicio);
  ExigirDentro(hastaOpcion, hasta, tramo, inicio);
}

Descripcion CargarDescripcion(const std::string& archivo) {
  try {
    return {Entitys::LoadEnsayo(archivo), archivo};
  } catch (const Entitys::TestDescriptionError& e) {
    throw CommandError(e.what());
  }
}

// Two failures are kept apart: a stored description that can't be loaded passes on the loader's
// message, while a folder with none gives exit code 2 and asks for --test.
Descripcion DescripcionGuardada(const std::filesystem::path& carpeta, bool paraDerivados) {
  std::optional<offline::DescripcionGuardada> d;
  try {
    d = offline::LeerDescripcionGuardada(carpeta, paraDerivados);
  } catch (const Entitys::TestDescriptionError& e) {
    throw CommandError(e.what());
  }
  if (d) return {d->Ensayo, d->Origen};
  throw CommandError("no --test given, and " + carpeta.string() + " holds no stored description (" +
                         recording::kArchivoDeDescripcion + "); give the test description with --test", 2);
}

std::shared_ptr<Entitys::Ensayo> CargarEnsayo(const std::string& archivo) { return CargarDescripcion(archivo).esy; }

// --- output ---

std::string Numero(double v) {
  char texto[32];
  // Without a precision argument to_chars writes the shortest text that round-trips, at most 24
  // characters for a double, so the buffer can't run out. It adds no terminator; the length comes
  // from `fin.ptr`.
  const auto fin = std::to_chars(texto, texto + sizeof texto, v);
  return std::string(texto, fin.ptr);
}

std::string NumeroSimple(float v) {
  char texto[32];
  const auto fin = std::to_chars(texto, texto + sizeof texto, v);
  return std::string(texto, fin.ptr);
}

double Corto(float v) {
  double d = 0;
  const std::string texto = NumeroSimple(v);
  std::from_chars(texto.data(), texto.data() + texto.size(), d);
  return d;
}

// A repeated key replaces the value but keeps its place in the output. An empty unit doesn't clear
// an earlier one: ("x", 1, "s") followed by ("x", 2) still prints "x: 2 [s]".
void Salida::Valor(const std::string& key, const Json& v, const std::string& unit) {
  valores_[key] = v;
  if (!unit.empty()) unidades_[key] = unit;
}

void Salida::Valor(entities::Quantity q, const Json& v, const std::string& unit) { Valor(entities::KeyOf(q), v, unit); }

void Salida::Columna(const std::string& key, std::vector<double> datos, const std::string& unit) {
  columnas_.push_back({key, unit, std::move(datos), {}, false, false});
}

void Salida::Columna(entities::Quantity q, const std::string& unit, std::vector<double> datos) {
  Columna(entities::KeyOf(q), std::move(datos), unit);
}

void Salida::Columna(const std::string& key, const std::vector<float>& datos, const std::string& unit) {
  // The last flag marks single-precision origin. Widening to double is exact, so Imprimir can cast
  // back to the same float and print its short form.
  columnas_.push_back({key, unit, Doubles(datos), {}, false, true});
}

void Salida::Columna(entities::Quantity q, const std::string& unit, const std::vector<float>& datos) {
  Columna(entities::KeyOf(q), datos, unit);
}

void Salida::ColumnaDeTexto(const std::string& key, std::vector<std::string> datos) {
  columnas_.push_back({key, "", {}, std::move(datos), true, false});
}

void Salida::ColumnaDeTexto(entities::Quantity q, std::vector<std::string> datos) {
  ColumnaDeTexto(entities::KeyOf(q), std::move(datos));
}

// In JSON a column replaces a named value with the same key, and "units" is written last, so that
// key is reserved. Non-finite numbers come out as null in JSON but as "nan" or "inf" in CSV. Text
// cells are written as they are, without quoting, so they must hold no commas or line breaks.
void Salida::Imprimir() const {
  if (json_) {
    Json j = valores_;
    Json unidades = unidades_;
    for (const auto& c : columnas_) {
      if (c.texto) {
        j[c.key] = c.textos;
      } else {
        j[c.key] = c.numeros;
      }
      if (!c.unit.empty()) unidades[c.key] = c.unit;
    }
    j["units"] = unidades;
    std::cout << j.dump(2) << "\n";
    return;
  }
  for (const auto& [key, v] : valores_.items()) {
    std::cout << "# " << key << ": " << (v.is_string() ? v.get<std::string>() : v.dump());
    // The contains test is required: on a const JSON object, operator[] must not be given an
    // absent key.
    if (unidades_.contains(key)) std::cout << " [" << unidades_[key].get<std::string>() << "]";
    std::cout << "\n";
  }
  if (columnas_.empty()) return;
  for (size_t i = 0; i < columnas_.size(); ++i) {
    const auto& c = columnas_[i];
    std::cout << (i ? "," : "") << c.key << (c.unit.empty() ? "" : " [" + c.unit + "]");
  }
  std::cout << "\n";
  // The first column sets the row count, so every other column must have at least as many entries.
  const size_t filas = columnas_[0].texto ? columnas_[0].textos.size() : columnas_[0].numeros.size();
  for (size_t f = 0; f < filas; ++f) {
    for (size_t i = 0; i < columnas_.size(); ++i) {
      const auto& c = columnas_[i];
      std::cout << (i ? "," : "");
      if (c.texto) {
        std::cout << c.textos[f];
      } else {
        std::cout << (c.simple ? NumeroSimple(static_cast<float>(c.numeros[f])) : Numero(c.numeros[f]));
      }
    }
    std::cout << "\n";
  }
}

// --- the recording's context ---

CLI::App* RecordingCommand(CLI::App* parent, const char* nombre, const char* ayuda, RecordingOptions& o) {
  auto* cmd = parent->add_subcommand(nombre, ayuda);
  cmd->add_option("RECORDING", o.recording, "raw recording file")->required();
  cmd->add_option("--test", o.test,
                  "test description (JSON) the derived files were made with (default: the one their start record names)");
  cmd->add_option("--origin", o.origin, "instant of the derived files' first entry, for folders without a start record");
  cmd->add_flag("--json", o.json, "JSON instead of CSV");
  return cmd;
}

// Indices are 0-based in the code and 1-based on disk: index 0 with ".vr" gives "1.vr".
fs::path Contexto::Archivo(int32_t indice, const char* extension) const {
  return carpeta / (std::to_string(indice + 1) + extension);
}

Tramo Contexto::TramoDe(const fs::path& archivo, int64_t bytes, double periodo) const {
  std::error_code ec;
  const auto tamano = fs::file_size(archivo, ec);
  if (ec) throw CommandError(archivo.string() + ": missing (" + ec.message() + ")");
  // Integer division drops a trailing partial entry: 4003 bytes of 4-byte entries count as 1000,
  // which at 0.1 s apart span 100 s from `origen`. `bytes` must be nonzero.
  const auto entradas = static_cast<double>(tamano / static_cast<uint64_t>(bytes));
  return {origen, origen.AddTicks(std::llround(entradas * periodo * 1e7)), archivo.string()};
}

Tramo Contexto::TramoDeVariable(int32_t var, bool fase) const {
  // TiempoDeActualizacion is divided by 1000 to give the period in seconds.
  return TramoDe(Archivo(var, fase ? "f.vr" : ".vr"), 4, esy->TiempoDeActualizacion() / 1000.0);
}

Tramo Contexto::TramoDeTrigger(int32_t trg, const char* extension, int64_t bytes) const {
  return TramoDe(Archivo(trg, extension), bytes, 1.0 / esy->Fs());
}

Tramo Contexto::TramoDeFdo(int32_t fdo) const {
  // Uses the waveform's own rate, not the description's. The index is not checked here, so callers
  // must do that first, for instance with Indice.
  return TramoDe(Archivo(fdo, ".wf"), 4, 1.0 / esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs());
}

std::string Contexto::Unidad(entities::Quantity q, entities::Entry::List lista, int32_t indice) const {
  return entities::UnitOf(q, esy.get(), {lista, static_cast<size_t>(indice)});
}

Contexto Preparar(const RecordingOptions& o) {
  Contexto c{nullptr, CarpetaDe(o.recording), {}, {}, Salida(o.json)};
  const bool conRaw = PLBService::Open(o.recording);
  // Must be set before Origen runs, which counts a --origin in seconds from it. The raw file is
  // optional and is opened only for this start.
  if (conRaw) c.inicio = PLBService::FechaInicial();
  PLBService::Close();
  std::string error;
  const auto registro = recording::LeerInicio(c.carpeta, &error);
  if (!registro && !error.empty()) throw CommandError(error + "; give the derived files' start with --origin");
  const Descripcion d = o.test.empty() ? DescripcionGuardada(c.carpeta, true) : CargarDescripcion(o.test);
  if (!o.test.empty() && registro) AvisarSiDifiere(*d.esy, *registro, c.carpeta);
  c.esy = d.esy;
  c.origen = Origen(o, c, conRaw, registro);
  if (!conRaw) c.inicio = c.origen;  // seconds then count from the derived files' start
  // With the raw file the frame follows from the distance between its start and the origin;
  // without it, from the start record, or from a null pointer when there is none.
  c.frameOrigen = conRaw ? offline::FrameDeOrigen(c.inicio, c.origen, c.esy->Fs())
                         : offline::FrameDeOrigen(registro ? &*registro : nullptr, c.origen, c.esy->Fs());
  // Replaces the description's own start date, so instants worked out from it refer to entry 0 of
  // the derived files.
  c.esy->FechaInicial(c.origen);
  PLBService::Init(c.esy, c.carpeta.string());
  c.salida.Valor("origin", c.origen.ToIsoWithOffset());
  return c;
}

[[noreturn]] void SinResultado(const std::string& que, const std::string& porque) {
  throw CommandError(que + ": no result (" + porque + ")");
}

}  // namespace cli

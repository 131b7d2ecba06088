#include "cli/offline_context.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "entities/ensayo_json.h"
#include "offline/plb_service.h"

namespace cli {

using Corvel::Brantel::Analyzer::Service::PLBService;

std::filesystem::path CarpetaDe(const std::string& recording) {
  const std::filesystem::path p(recording);
  return p.parent_path() / p.stem();
}

std::shared_ptr<Entitys::Ensayo> CargarEnsayo(const std::string& file) {
  try {
    return Entitys::LoadEnsayo(file);
  } catch (const Entitys::TestDescriptionError& e) {
    throw CommandError(e.what());
  }
}

// Opens the raw file, or explains why not.
void AbrirGrabacion(const std::string& recording) {
  if (!PLBService::Open(recording)) throw CommandError(PLBService::UltimoError());
}

// "12.5" (seconds after `inicio`) or an ISO-8601 local date-time.
namespace {

// The last instant a date-time holds.
DateTime UltimoInstante() {
  return *DateTime::FromParts({9999, 12, 31, 23, 59, 59, platform::kTicksPerSecond - 1});
}

}  // namespace

DateTime Instante(const std::string& opcion, const std::string& texto, DateTime inicio) {
  try {
    size_t usados = 0;
    const double segundos = std::stod(texto, &usados);
    if (usados == texto.size() && std::isfinite(segundos)) {
      // In double precision first: far from the start the ticks would overflow.
      const double ticks = static_cast<double>(inicio.Ticks()) + segundos * platform::kTicksPerSecond;
      if (ticks >= 0.0 && ticks <= static_cast<double>(UltimoInstante().Ticks())) {
        return inicio.AddTicks(static_cast<int64_t>(std::llround(segundos * platform::kTicksPerSecond)));
      }
      throw CommandError(opcion + " '" + texto + "': " + texto + " s from the recording's start lies outside the dates " +
                             "0001-01-01 to 9999-12-31", 2);
    }
  } catch (const std::logic_error&) {  // no number, or one out of double's range
  }
  if (const auto fecha = DateTime::ParseIso(texto)) return *fecha;
  throw CommandError(opcion + " '" + texto + "': expected seconds from the recording's start (12.5) or a local "
                     "date-time (2024-03-18T09:30:05)", 2);
}

std::string Numero(double v) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.9g", v);
  return texto;
}

void Salida::Imprimir() const {
  if (json_) {
    Json j = valores_;
    for (const auto& [nombre, datos] : columnas_) j[nombre] = datos;
    for (const auto& [nombre, datos] : texto_) j[nombre] = datos;
    std::cout << j.dump(2) << "\n";
    return;
  }
  for (const auto& [nombre, v] : valores_.items()) std::cout << "# " << nombre << ": " << (v.is_string() ? v.get<std::string>() : v.dump()) << "\n";
  std::vector<std::string> cabecera;
  for (const auto& c : texto_) cabecera.push_back(c.first);
  for (const auto& c : columnas_) cabecera.push_back(c.first);
  if (cabecera.empty()) return;
  for (size_t i = 0; i < cabecera.size(); ++i) std::cout << (i ? "," : "") << cabecera[i];
  std::cout << "\n";
  const size_t filas = !columnas_.empty() ? columnas_[0].second.size() : texto_[0].second.size();
  for (size_t f = 0; f < filas; ++f) {
    bool primero = true;
    for (const auto& c : texto_) std::cout << (std::exchange(primero, false) ? "" : ",") << c.second[f];
    for (const auto& c : columnas_) std::cout << (std::exchange(primero, false) ? "" : ",") << Numero(c.second[f]);
    std::cout << "\n";
  }
}

CLI::App* RecordingCommand(CLI::App* parent, const char* nombre, const char* ayuda, RecordingOptions& o) {
  auto* cmd = parent->add_subcommand(nombre, ayuda);
  cmd->add_option("RECORDING", o.recording, "raw recording file")->required();
  cmd->add_option("--test", o.test, "test description (JSON) the derived files were made with")->required();
  cmd->add_flag("--reprocessed", o.reprocessed, "the folder was written by 'process': its files start after the settling time");
  cmd->add_option("--origin", o.origin, "instant of the derived files' first entry, when neither default fits");
  cmd->add_flag("--json", o.json, "JSON instead of CSV");
  return cmd;
}

Contexto Preparar(const RecordingOptions& o) {
  Contexto c{CargarEnsayo(o.test), {}, {}, Salida(o.json)};
  const bool conRaw = PLBService::Open(o.recording);
  if (conRaw) {
    c.inicio = PLBService::FechaInicial();
    PLBService::Init(c.esy, CarpetaDe(o.recording).string());
  }
  if (!o.origin.empty()) {
    if (conRaw) {
      c.origen = cli::Instante("--origin", o.origin, c.inicio);
    } else {
      const auto fecha = DateTime::ParseIso(o.origin);
      if (!fecha) throw CommandError("--origin '" + o.origin + "': without the raw file, a local date-time", 2);
      c.origen = c.inicio = *fecha;  // seconds count from it
    }
  } else if (!conRaw) {
    throw CommandError(PLBService::UltimoError() + "; without the raw file give the derived files' start with --origin", 2);
  } else if (o.reprocessed) {
    c.origen = PLBService::InicioDeDerivados().value_or(c.inicio);
  } else {
    c.origen = c.inicio;  // recorded live: the derived files start with the raw file
  }
  PLBService::Close();
  c.esy->FechaInicial(c.origen);
  PLBService::Init(c.esy, CarpetaDe(o.recording).string());
  c.salida.Valor("origin", c.origen.ToIso());
  return c;
}

[[noreturn]] void SinResultado(const std::string& que, const std::string& porque) {
  throw CommandError(que + ": no result (" + porque + ")");
}

}  // namespace cli

// What the commands on finished recordings share: the recording's folder, its test
// description, instants as options give them, the output of tables (CSV or JSON), the
// progress bar of long operations, and the time reference of the derived files.
#pragma once

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "entities/ensayo.h"
#include "offline/process_event.h"
#include "platform/datetime.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using platform::DateTime;
using Json = nlohmann::ordered_json;

// The folder of the derived files: the raw file's path without its extension.
std::filesystem::path CarpetaDe(const std::string& recording);
// Loads a test description, or explains why not.
std::shared_ptr<Entitys::Ensayo> CargarEnsayo(const std::string& file);
// Opens the raw file, or explains why not.
void AbrirGrabacion(const std::string& recording);
// "12.5" (seconds after `inicio`) or an ISO-8601 local date-time.
DateTime Instante(const std::string& opcion, const std::string& texto, DateTime inicio);
// A number to 9 significant digits.
std::string Numero(double v);

// --- output: named values and equal-length columns, as CSV (values as # comments) or JSON ---

class Salida {
 public:
  explicit Salida(bool json) : json_(json) {}
  void Valor(const std::string& nombre, const Json& v) { valores_[nombre] = v; }
  void Columna(const std::string& nombre, std::vector<double> datos) { columnas_.emplace_back(nombre, std::move(datos)); }
  void ColumnaDeTexto(const std::string& nombre, std::vector<std::string> datos) {
    texto_.emplace_back(nombre, std::move(datos));
  }

  void Imprimir() const;

 private:
  bool json_;
  Json valores_ = Json::object();
  std::vector<std::pair<std::string, std::vector<double>>> columnas_;
  std::vector<std::pair<std::string, std::vector<std::string>>> texto_;
};

inline std::vector<double> Doubles(const std::vector<float>& x) { return std::vector<double>(x.begin(), x.end()); }

// --- long operations: a progress bar on stderr, Ctrl-C cancels ---

class Progreso {
 public:
  Progreso() : evento_(std::make_shared<Entitys::ProcessEvent>()) {
    BlockInterrupts();
    evento_->AddOnAdvance([this](float v) { Dibujar(v); });
    vigia_ = std::thread([this] {
      while (!terminado_.load()) {
        if (WaitForInterrupt(100)) evento_->Cancel(true);
      }
    });
  }
  ~Progreso() {
    terminado_ = true;
    vigia_.join();
    if (dibujado_ >= 0) std::fputc('\n', stderr);
  }
  Progreso(const Progreso&) = delete;
  Progreso& operator=(const Progreso&) = delete;

  const std::shared_ptr<Entitys::ProcessEvent>& Evento() const { return evento_; }

 private:
  void Dibujar(float v) {
    const int porcentaje = static_cast<int>(v);
    // A bar of carriage returns only makes sense on a terminal; logs get none.
    if (!enTerminal_ || porcentaje == dibujado_) return;
    dibujado_ = porcentaje;
    constexpr int kAncho = 40;
    const int lleno = porcentaje * kAncho / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", lleno, "########################################", kAncho - lleno, "",
                 porcentaje);
    std::fflush(stderr);
  }

  std::shared_ptr<Entitys::ProcessEvent> evento_;
  std::atomic<bool> terminado_{false};
  std::thread vigia_;
  const bool enTerminal_ = isatty(STDERR_FILENO) != 0;
  int dibujado_ = -1;
};


// The options of every command on a recording's derived files.
struct RecordingOptions {
  std::string recording, test, origin;
  bool reprocessed = false, json = false;
};

// A sub-command of `parent` taking RECORDING, --test, --reprocessed, --origin and --json.
CLI::App* RecordingCommand(CLI::App* parent, const char* nombre, const char* ayuda, RecordingOptions& o);

// The description with its time reference set, and the recording's start that
// seconds count from.
struct Contexto {
  std::shared_ptr<Entitys::Ensayo> esy;
  DateTime inicio;   // the recording's start
  DateTime origen;   // entry 0 of the derived files
  Salida salida;

  DateTime Instante(const std::string& opcion, const std::string& texto) const {
    if (texto.empty()) throw CommandError(opcion + " is required", 2);
    return cli::Instante(opcion, texto, inicio);
  }
  // Seconds of an instant from the recording's start.
  double Segundos(DateTime x) const { return static_cast<double>(x.Ticks() - inicio.Ticks()) / 1e7; }
};

template <typename Lista>
void Indice(const char* opcion, int32_t i, const Lista& lista, const char* nombre) {
  if (i < 0 || static_cast<size_t>(i) >= lista.size()) {
    throw CommandError(std::string(opcion) + " " + std::to_string(i) + ": the description's " + nombre + " list has " +
                       std::to_string(lista.size()) + " entries (0-based)", 2);
  }
}

// Loads the description, sets its time reference to the derived files' entry 0 and the
// offline reader to the recording's folder.
Contexto Preparar(const RecordingOptions& o);

[[noreturn]] void SinResultado(const std::string& que, const std::string& porque);

}  // namespace cli

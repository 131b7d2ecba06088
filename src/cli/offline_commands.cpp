// info, process, copy and extract: finished recordings through PLBService.
//
// RECORDING is the raw file; its folder (the derived files, notes and log) is beside it,
// named after it without the extension. Instants are ISO-8601 local date-times
// ("2024-03-18T09:30:05.5") or seconds from the recording's start ("12.5"). Indices
// (--fdo, --var, --trigger) are 0-based positions in the test description's lists.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/offline_context.h"
#include "entities/ensayo_json.h"
#include "offline/plb_service.h"

namespace cli {
namespace {

using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;

// The result's name; a copy's file results are those of its destination.
std::string TextoDeResultado(RProcces r, bool copia = false) {
  switch (r) {
    case RProcces::Bien: return "Bien";
    case RProcces::Cancelado: return "Cancelado";
    case RProcces::ErrorCfg: return "ErrorCfg";
    case RProcces::FileOpen: return copia ? "FileDstOpen" : "FileOpen";
    case RProcces::FileRead: return "FileRead";
    case RProcces::FileWrite: return copia ? "FileDstWrite" : "FileWrite";
  }
  return std::to_string(static_cast<int32_t>(r));
}

// --- info ---

std::string DescribirTrigger(int32_t i) {
  const int32_t n = PLBService::TriggerEntrada(i);
  if (PLBService::TriggerFromChannel(i)) return "from channel " + std::to_string(n) + " (analog samples)";
  return "input " + std::to_string(n) + (PLBService::TriggerAnalogico(i) ? " (analog samples)" : " (edge words)");
}

// Every entry of the recording's event log, read a block at a time so that memory stays
// bounded however long the log is.
template <typename Uso>
void PorCadaLogg(int32_t cantidad, Uso&& uso) {
  static const char* kLoggs[] = {"Normal", "TensionBaja", "TensionAlta", "ErrorDeComunicacion", "ReparacionDeTacometro"};
  constexpr int32_t kBloque = 16384;
  for (int32_t inicio = 0; inicio < cantidad; inicio += kBloque) {
    const auto bloque = PLBService::GetLoggs(inicio, std::min(kBloque, cantidad - inicio));
    for (const auto& l : bloque.value_or(std::vector<std::shared_ptr<Entitys::KSNLogg>>{})) {
      const auto tipo = static_cast<int32_t>(l->Logg());
      uso(Json{{"Fecha", l->Fecha().ToIso()},
               {"Logg", tipo >= 0 && tipo < 5 ? kLoggs[tipo] : std::to_string(tipo)},
               {"Punto", l->Punto()},
               {"Canal", l->Canal()}});
    }
  }
}

void Info(const std::string& recording, bool json) {
  AbrirGrabacion(recording);
  int64_t bytesPorFrame = 4 * int64_t{PLBService::CantCanales()};
  for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) bytesPorFrame += PLBService::TriggerAnalogico(i) ? 4 : 2;
  const int64_t datos = static_cast<int64_t>(std::filesystem::file_size(recording)) - 30 -
                        2 * (PLBService::CantTriggers() + PLBService::CantCanales());
  const int64_t frames = datos / bytesPorFrame;
  const DateTime inicio = PLBService::FechaInicial(), fin = PLBService::FechaFinal();
  PLBService::Close();
  PLBService::Init(std::make_shared<Entitys::Ensayo>(), CarpetaDe(recording).string());
  const auto notas = PLBService::GetNotas();
  const int32_t cantidadDeLoggs = PLBService::CantidadDeLoggs();

  Json j;
  j["file"] = recording;
  j["folder"] = CarpetaDe(recording).string();
  j["Fs"] = PLBService::Fs();
  j["start"] = inicio.ToIso();
  j["end"] = fin.ToIso();
  j["frames"] = frames;
  j["seconds"] = static_cast<double>(frames) / PLBService::Fs();
  j["frame_bytes"] = bytesPorFrame;
  j["partial_frame_bytes"] = datos % bytesPorFrame;
  j["triggers"] = Json::array();
  for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) j["triggers"].push_back(DescribirTrigger(i));
  j["channels"] = Json::array();
  for (int32_t i = 0; i < PLBService::CantCanales(); ++i) j["channels"].push_back(PLBService::CanalEntrada(i));
  j["notes"] = Json::array();
  for (const auto& n : notas) {
    j["notes"].push_back({{"Id", n->Id()}, {"Fecha", n->Fecha().ToIso()}, {"Titulo", n->Titulo().value_or("")},
                          {"Descripcion", n->Descripcion().value_or("")}});
  }
  if (json) {
    // The log goes out as it is read: a log may hold millions of entries.
    std::string cabecera = j.dump(2);
    cabecera.resize(cabecera.rfind('}'));
    std::cout << cabecera << ",\n  \"log\": [";
    bool primero = true;
    PorCadaLogg(cantidadDeLoggs, [&](const Json& l) {
      std::cout << (primero ? "\n    " : ",\n    ") << l.dump();
      primero = false;
    });
    std::cout << (primero ? "]\n}\n" : "\n  ]\n}\n");
    return;
  }
  std::printf("recording  %s\nfolder     %s\nrate       %g samples/s\nstart      %s\nend        %s (last whole second)\n"
              "frames     %lld of %lld bytes (%.3f s)%s\n",
              recording.c_str(), CarpetaDe(recording).string().c_str(), static_cast<double>(PLBService::Fs()),
              inicio.ToIso().c_str(), fin.ToIso().c_str(), static_cast<long long>(frames),
              static_cast<long long>(bytesPorFrame), j["seconds"].get<double>(),
              datos % bytesPorFrame != 0 ? ", a partial last frame ignored" : "");
  for (size_t i = 0; i < j["triggers"].size(); ++i) {
    std::printf("trigger %zu  %s\n", i, j["triggers"][i].get<std::string>().c_str());
  }
  for (size_t i = 0; i < j["channels"].size(); ++i) std::printf("channel %zu  %d\n", i, j["channels"][i].get<int>());
  std::printf("notes      %zu\n", notas.size());
  for (const auto& n : j["notes"]) {
    std::printf("  %d  %s  %s: %s\n", n["Id"].get<int>(), n["Fecha"].get<std::string>().c_str(),
                n["Titulo"].get<std::string>().c_str(), n["Descripcion"].get<std::string>().c_str());
  }
  std::printf("log        %d entries\n", cantidadDeLoggs);
  PorCadaLogg(cantidadDeLoggs, [](const Json& l) {
    std::printf("  %s  %s  point %d, channel %d\n", l["Fecha"].get<std::string>().c_str(),
                l["Logg"].get<std::string>().c_str(), l["Punto"].get<int>(), l["Canal"].get<int>());
  });
}

// --- process and copy ---

struct ProcessOptions {
  std::string recording, test, from, to;
  bool clean = false;
};

void Process(const ProcessOptions& o) {
  auto esy = CargarEnsayo(o.test);
  PLBService::Init(esy, CarpetaDe(o.recording).string());
  AbrirGrabacion(o.recording);
  const DateTime inicio = PLBService::FechaInicial();
  if (!o.from.empty() || !o.to.empty()) {
    if (o.from.empty() || o.to.empty()) throw CommandError("process: --from and --to go together", 2);
    esy->ProcesarTodo(false);
    esy->ProcesarDesde(Instante("--from", o.from, inicio));
    esy->ProcesarHasta(Instante("--to", o.to, inicio));
    if (esy->ProcesarHasta() <= esy->ProcesarDesde())
      throw CommandError("process: --to (" + o.to + ") is not after --from (" + o.from + ")", 2);
  }
  // The derived files open only after the settling time; a range that ends first
  // would write nothing, which must not read as success.
  const auto derivados = PLBService::InicioDeDerivados();
  const DateTime fin = esy->ProcesarTodo() ? PLBService::FechaFinal().AddSeconds(1)
                                           : std::min(esy->ProcesarHasta(), PLBService::FechaFinal().AddSeconds(1));
  if (!derivados || *derivados >= fin) {
    throw CommandError("process: " + o.recording + ": the range ends before the derived files would open (after " +
                       std::to_string(esy->TiempoDeEstablecimiento()) +
                       " s of settling and the next update interval); nothing was processed");
  }
  if (o.clean) PLBService::ProcesarDelete();
  RProcces r;
  {
    Progreso progreso;
    r = PLBService::Procesar(progreso.Evento());
  }
  if (r == RProcces::Cancelado) throw CommandError("process: cancelled; the derived files hold what was written", 130);
  if (r != RProcces::Bien) throw CommandError("process: " + TextoDeResultado(r) + ": " + PLBService::UltimoError());
  std::printf("processed %s into %s\n", o.recording.c_str(), CarpetaDe(o.recording).string().c_str());
  std::printf("the derived files start at %s, %.3f s after the recording's start (extract them with --reprocessed)\n",
              derivados->ToIso().c_str(), static_cast<double>(derivados->Ticks() - inicio.Ticks()) / 1e7);
}

struct CopyOptions {
  std::string recording, out, from, to, test;
  int32_t settling = -1;
};

void Copy(const CopyOptions& o) {
  auto esy = o.test.empty() ? std::make_shared<Entitys::Ensayo>() : CargarEnsayo(o.test);
  if (o.settling >= 0) esy->TiempoDeEstablecimiento(o.settling);
  PLBService::Init(esy, CarpetaDe(o.recording).string());
  AbrirGrabacion(o.recording);
  const DateTime inicio = PLBService::FechaInicial();
  const DateTime desde = Instante("--from", o.from, inicio), hasta = Instante("--to", o.to, inicio);
  RProcces r;
  {
    Progreso progreso;
    r = PLBService::CopiarKSN(o.out, desde, hasta, progreso.Evento());
  }
  if (r == RProcces::Cancelado) throw CommandError("copy: cancelled; the partial copy was removed", 130);
  if (r != RProcces::Bien) throw CommandError("copy: " + TextoDeResultado(r, true) + ": " + PLBService::UltimoError());
  std::printf("copied %s from %s (the settling time of %d s before --from) to %s into %s\n", o.recording.c_str(),
              desde.AddSeconds(-esy->TiempoDeEstablecimiento()).TruncatedToSecond().ToIso().c_str(),
              esy->TiempoDeEstablecimiento(), hasta.ToIso().c_str(), o.out.c_str());
}

// --- extract ---

struct ExtractOptions : RecordingOptions {
  int32_t fdo = -1, var = -1, trigger = -1;
  std::string at, from, to;
  double time = -1;
  int32_t cycles = 0, averages = 1;
  std::string mode = "envelope";
  int32_t max = 1000;
  bool phase = false;
  float displayFs = 0;
  bool seekFirst = false, route = false;
  float rpmFrom = 0, rpmTo = 0;
  int32_t count = 0, first = -1;
  float deltaRpm = 10;
  int32_t deltaMs = 1000;
};

// A tracked order's vector file, which must exist.
void ExigirVectores(const ExtractOptions& o) {
  const auto archivo = CarpetaDe(o.recording) / (std::to_string(o.var + 1) + ".vc");
  if (!std::filesystem::exists(archivo)) {
    throw CommandError(archivo.string() + ": missing; is Variables[" + std::to_string(o.var) + "] a tracked order?");
  }
}

void Waveform(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--fdo", o.fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
  const float fs = c.esy->FormasDeOnda()[static_cast<size_t>(o.fdo)]->Fs();
  const std::string archivo = (CarpetaDe(o.recording) / (std::to_string(o.fdo + 1) + ".wf")).string();
  float xmin = 0, xmax = 0, xint = 0;
  std::optional<std::vector<float>> x;
  if (o.first >= 0) {
    x = PLBService::GetFdo(o.fdo, o.first, o.count);
    if (!x) SinResultado("waveform samples", archivo + " is missing or holds fewer samples");
    std::vector<double> i(x->size());
    for (size_t k = 0; k < i.size(); ++k) i[k] = o.first + static_cast<double>(k);
    c.salida.Columna("sample", i);
    c.salida.Columna("value", Doubles(*x));
    c.salida.Imprimir();
    return;
  }
  if (!o.from.empty()) {
    const DateTime desde = c.Instante("--from", o.from), hasta = c.Instante("--to", o.to);
    std::shared_ptr<Entitys::CurvaLiviana> curva;
    {
      Progreso progreso;
      curva = PLBService::GetFormaDeOnda(o.fdo, desde, hasta, progreso.Evento());
    }
    if (!curva) SinResultado("waveform envelope", "cancelled, " + archivo + " missing, or the range lies outside it");
    const double t0 = c.Segundos(desde);
    if (curva->Valores()) {
      std::vector<double> t(curva->Valores()->size());
      for (size_t k = 0; k < t.size(); ++k) t[k] = t0 + static_cast<double>(k) / fs;
      c.salida.Columna("t", t);
      c.salida.Columna("value", Doubles(*curva->Valores()));
    } else if (curva->Maximo()) {
      const auto n = static_cast<double>(std::llround((c.Segundos(hasta) - t0) * fs) - 1);
      std::vector<double> t(curva->Maximo()->size());
      for (size_t b = 0; b < t.size(); ++b) t[b] = t0 + std::floor(static_cast<double>(b) * n / 2000) / fs;
      c.salida.Columna("t", t);
      c.salida.Columna("min", Doubles(*curva->Minimo()));
      c.salida.Columna("max", Doubles(*curva->Maximo()));
    }
    c.salida.Imprimir();
    return;
  }
  const DateTime at = c.Instante("--at", o.at);
  if (o.cycles > 0) {
    Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
    x = PLBService::GetFormaDeOnda(o.fdo, o.trigger, o.cycles, o.averages, at, xmin, xmax, xint);
    if (!x) SinResultado("waveform by cycles", "too few edges after --at, a silence of two seconds, or " + archivo + " too short");
    c.salida.Valor("Xint", xint);
  } else {
    if (o.time < 0) throw CommandError("waveform: give --time S, --cycles C, --from/--to or --first/--count", 2);
    if (o.averages > 1) Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
    x = PLBService::GetFormaDeOnda(o.fdo, o.trigger, static_cast<float>(o.time), o.averages, at, xmin, xmax);
    if (!x) SinResultado("waveform by time", archivo + " missing or too short, or too few edges to average");
  }
  c.salida.Valor("Xmin", xmin);
  c.salida.Valor("Xmax", xmax);
  std::vector<double> t(x->size());
  for (size_t k = 0; k < t.size(); ++k) t[k] = xmin + static_cast<double>(k) / fs;
  c.salida.Columna("t_rel", t);
  c.salida.Columna("value", Doubles(*x));
  c.salida.Imprimir();
}

void Trend(const ExtractOptions& o, bool fase) {
  Contexto c = Preparar(o);
  Indice("--var", o.var, c.esy->Variables(), "Variables");
  const double tact = c.esy->TiempoDeActualizacion() / 1000.0;
  if (!(tact > 0)) throw CommandError(o.test + ": TiempoDeActualizacion must be above 0 to read variables", 2);
  const std::string archivo = (CarpetaDe(o.recording) / (std::to_string(o.var + 1) + (fase ? "f.vr" : ".vr"))).string();
  const DateTime desde = c.Instante("--from", o.from), hasta = c.Instante("--to", o.to);
  const double u0 = std::trunc(static_cast<double>(desde.Ticks() - c.origen.Ticks()) / (tact * 1e7));
  const double n = std::trunc(static_cast<double>(hasta.Ticks() - c.origen.Ticks()) / (tact * 1e7)) - u0;
  const double t0 = c.Segundos(c.origen) + u0 * tact;
  const std::string columna = fase ? "phase" : "value";
  if (o.mode == "raw") {
    const auto x = PLBService::GetVariable(o.var, fase, desde, static_cast<int32_t>(std::max(0.0, n)));
    if (!x) SinResultado("trend", archivo + " missing, or the range lies outside it");
    std::vector<double> t(x->size());
    for (size_t k = 0; k < t.size(); ++k) t[k] = t0 + static_cast<double>(k) * tact;
    c.salida.Columna("t", t);
    c.salida.Columna(columna, Doubles(*x));
  } else if (o.mode == "averaged") {
    if (fase) throw CommandError("phase: averaged trends are of values only; use --mode raw or envelope", 2);
    const auto x = PLBService::GetVariable(o.var, desde, hasta, o.max);
    if (!x) SinResultado("averaged trend", "fewer than 10 values, " + archivo + " missing, or the range lies outside it");
    const bool medias = n > 2.0 * o.max;
    std::vector<double> t(x->size());
    for (size_t k = 0; k < t.size(); ++k) {
      t[k] = t0 + (medias ? std::floor(static_cast<double>(k) * n / o.max) : static_cast<double>(k)) * tact;
    }
    c.salida.Valor("averaged", medias);
    c.salida.Columna("t", t);
    c.salida.Columna(columna, Doubles(*x));
  } else if (o.mode == "envelope") {
    std::shared_ptr<Entitys::CurvaLiviana> curva;
    {
      Progreso progreso;
      curva = fase ? PLBService::GetFase(o.var, desde, hasta, progreso.Evento())
                   : PLBService::GetVariable(o.var, desde, hasta, progreso.Evento());
    }
    if (!curva) SinResultado("envelope", "cancelled, " + archivo + " missing, or the range lies outside it");
    if (curva->Valores()) {
      std::vector<double> t(curva->Valores()->size());
      for (size_t k = 0; k < t.size(); ++k) t[k] = t0 + static_cast<double>(k) * tact;
      c.salida.Columna("t", t);
      c.salida.Columna(columna, Doubles(*curva->Valores()));
    } else if (curva->Maximo()) {
      std::vector<double> t(curva->Maximo()->size());
      for (size_t b = 0; b < t.size(); ++b) t[b] = t0 + std::floor(static_cast<double>(b) * n / 2000) * tact;
      c.salida.Columna("t", t);
      c.salida.Columna("min", Doubles(*curva->Minimo()));
      c.salida.Columna("max", Doubles(*curva->Maximo()));
    }
  } else {
    throw CommandError("--mode " + o.mode + ": expected raw, averaged or envelope", 2);
  }
  c.salida.Imprimir();
}

void TriggerWindow(const ExtractOptions& o, bool speed) {
  Contexto c = Preparar(o);
  Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
  if (o.time < 0) throw CommandError("--time S is required", 2);
  const DateTime at = c.Instante("--at", o.at);
  const float fs = o.displayFs > 0 ? o.displayFs : c.esy->Fs();
  const auto tiempo = static_cast<float>(o.time);
  if (speed) {
    c.salida.Valor("rpm", PLBService::GetTriggerRpm(o.trigger, fs, tiempo, at, o.seekFirst));
    c.salida.Imprimir();
    return;
  }
  const auto t = o.route ? PLBService::GetTriggerRout(o.trigger, fs, tiempo, at, o.seekFirst)
                         : PLBService::GetTrigger(o.trigger, fs, tiempo, at, o.seekFirst);
  if (!t) {
    SinResultado("trigger times", std::string("the window runs past the edge file, no edge within the search") +
                                      (o.route ? ", or fewer than ten display samples per edge" : ""));
  }
  c.salida.Columna("t_rel", Doubles(*t));
  c.salida.Imprimir();
}

void SpeedProfile(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
  const auto t = PLBService::GetTiemposDeRpm(o.trigger, o.rpmFrom, o.rpmTo, o.count, c.Instante("--from", o.from),
                                             c.Instante("--to", o.to));
  if (!t) SinResultado("speed profile", "the edge file is missing or the range lies outside it");
  std::vector<std::string> iso;
  std::vector<double> s;
  for (const DateTime& x : *t) {
    iso.push_back(x.ToIso());
    s.push_back(c.Segundos(x));
  }
  c.salida.ColumnaDeTexto("instant", iso);
  c.salida.Columna("t", s);
  c.salida.Imprimir();
}

void Vector(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--var", o.var, c.esy->Variables(), "Variables");
  ExigirVectores(o);
  float amp = 0, fase = 0, rpm = 0;
  if (!PLBService::GetVector(o.var, c.Instante("--at", o.at), amp, fase, rpm)) {
    SinResultado("vector", "no vector record within one update interval of --at");
  }
  c.salida.Valor("Amp", amp);
  c.salida.Valor("Fase", fase);
  c.salida.Valor("Rpm", rpm);
  c.salida.Imprimir();
}

void Bode(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--var", o.var, c.esy->Variables(), "Variables");
  ExigirVectores(o);
  std::vector<float> amp, fase, rpm;
  if (!PLBService::GetBode(amp, fase, rpm, o.var, c.Instante("--from", o.from), c.Instante("--to", o.to), o.deltaRpm,
                           o.deltaMs)) {
    SinResultado("Bode", "no vector record in the range");
  }
  c.salida.Columna("rpm", Doubles(rpm));
  c.salida.Columna("amp", Doubles(amp));
  c.salida.Columna("phase", Doubles(fase));
  c.salida.Imprimir();
}

void TriggerSignal(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
  float xmin = 0, xmax = 0;
  const auto x = PLBService::GetTrgAnalogSignal(o.trigger, static_cast<float>(std::max(0.0, o.time)),
                                                c.Instante("--at", o.at), xmin, xmax);
  if (!x) SinResultado("trigger signal", "no analog trigger file, or the window runs past it");
  std::vector<double> t(x->size());
  for (size_t k = 0; k < t.size(); ++k) t[k] = static_cast<double>(k) / c.esy->Fs();
  c.salida.Columna("t_rel", t);
  c.salida.Columna("mV", Doubles(*x));
  c.salida.Imprimir();
}

}  // namespace

void AddOfflineCommands(CLI::App& app) {
  auto info = std::make_shared<std::pair<std::string, bool>>();
  auto* infoCmd = app.add_subcommand("info", "a recording's header, inputs, start and end, notes and log");
  infoCmd->add_option("RECORDING", info->first, "raw recording file")->required();
  infoCmd->add_flag("--json", info->second, "JSON instead of text");
  infoCmd->callback([info] { Info(info->first, info->second); });

  auto process = std::make_shared<ProcessOptions>();
  auto* processCmd = app.add_subcommand("process", "rerun a test description over a recording, rewriting its derived files");
  processCmd->add_option("RECORDING", process->recording, "raw recording file")->required();
  processCmd->add_option("--test", process->test, "test description (JSON)")->required();
  processCmd->add_option("--from", process->from, "process from this instant (the settling time before it too)");
  processCmd->add_option("--to", process->to, "process up to this instant");
  processCmd->add_flag("--clean", process->clean, "delete every derived file of the folder first");
  processCmd->callback([process] { Process(*process); });

  auto copy = std::make_shared<CopyOptions>();
  auto* copyCmd = app.add_subcommand("copy", "cut a time range of a recording into a new raw file");
  copyCmd->add_option("RECORDING", copy->recording, "raw recording file")->required();
  copyCmd->add_option("OUT", copy->out, "the new raw file")->required();
  copyCmd->add_option("--from", copy->from, "first instant (the settling time before it is copied too)")->required();
  copyCmd->add_option("--to", copy->to, "last instant")->required();
  copyCmd->add_option("--test", copy->test, "test description whose settling time applies");
  copyCmd->add_option("--settling", copy->settling, "settling time [s] (default: the test's, else 0)");
  copyCmd->callback([copy] { Copy(*copy); });

  auto* extract = app.add_subcommand("extract", "waveforms, trends, edges, speeds, vectors and Bode data of a recording");
  extract->require_subcommand(1);
  auto o = std::make_shared<ExtractOptions>();

  auto* waveform = RecordingCommand(extract, "waveform", "a block at an instant (by time or by cycles, averaged), an envelope, or samples", *o);
  waveform->add_option("--fdo", o->fdo, "waveform index")->required();
  waveform->add_option("--at", o->at, "instant of the block");
  waveform->add_option("--time", o->time, "block length [s]");
  waveform->add_option("--cycles", o->cycles, "block length [revolutions of --trigger]");
  waveform->add_option("--averages", o->averages, "revolutions averaged synchronously (needs --trigger)");
  waveform->add_option("--trigger", o->trigger, "trigger index");
  waveform->add_option("--from", o->from, "envelope from");
  waveform->add_option("--to", o->to, "envelope to");
  waveform->add_option("--first", o->first, "raw samples from this sample index");
  waveform->add_option("--count", o->count, "raw samples: how many");
  waveform->callback([o] { Waveform(*o); });

  for (const bool fase : {false, true}) {
    auto* trend = RecordingCommand(extract, fase ? "phase" : "trend",
                                   fase ? "a tracked order's phase over a range" : "a variable over a range", *o);
    trend->add_option("--var", o->var, "variable index")->required();
    trend->add_option("--from", o->from, "range start")->required();
    trend->add_option("--to", o->to, "range end")->required();
    trend->add_option("--mode", o->mode, fase ? "raw or envelope (default)" : "raw, averaged or envelope (default)");
    if (!fase) trend->add_option("--max", o->max, "averaged: at most this many means");
    trend->callback([o, fase] { Trend(*o, fase); });
  }

  for (const bool speed : {false, true}) {
    auto* trg = RecordingCommand(extract, speed ? "speed" : "trigger-times",
                          speed ? "mean speed [rpm] over the edges of a window" : "edge times in a window", *o);
    trg->add_option("--trigger", o->trigger, "trigger index")->required();
    trg->add_option("--at", o->at, "window start")->required();
    trg->add_option("--time", o->time, "window length [s]")->required();
    trg->add_option("--display-fs", o->displayFs, "display rate the window is made of [samples/s] (default: acquisition)");
    trg->add_flag("--seek-first", o->seekFirst, "start one display sample before the first edge after --at");
    if (!speed) trg->add_flag("--route", o->route, "route display: at least ten display samples per edge");
    trg->callback([o, speed] { TriggerWindow(*o, speed); });
  }

  auto* profile = RecordingCommand(extract, "speed-profile", "when a run-up or coast-down passed a list of speeds", *o);
  profile->add_option("--trigger", o->trigger, "trigger index")->required();
  profile->add_option("--rpm-from", o->rpmFrom, "first speed [rpm]")->required();
  profile->add_option("--rpm-to", o->rpmTo, "last speed [rpm]")->required();
  profile->add_option("--count", o->count, "speeds from --rpm-from to --rpm-to")->required();
  profile->add_option("--from", o->from, "range start")->required();
  profile->add_option("--to", o->to, "range end")->required();
  profile->callback([o] { SpeedProfile(*o); });

  auto* vector = RecordingCommand(extract, "vector", "the vector record of a tracked order nearest to an instant", *o);
  vector->add_option("--var", o->var, "tracking variable index")->required();
  vector->add_option("--at", o->at, "instant")->required();
  vector->callback([o] { Vector(*o); });

  auto* bode = RecordingCommand(extract, "bode", "amplitude and phase against speed over a range", *o);
  bode->add_option("--var", o->var, "tracking variable index")->required();
  bode->add_option("--from", o->from, "range start")->required();
  bode->add_option("--to", o->to, "range end")->required();
  bode->add_option("--delta-rpm", o->deltaRpm, "keep a record each time the speed moved this much [rpm]");
  bode->add_option("--delta-ms", o->deltaMs, "or this much time passed [ms]");
  bode->callback([o] { Bode(*o); });

  auto* signal = RecordingCommand(extract, "trigger-signal", "an analog trigger's signal from an instant", *o);
  signal->add_option("--trigger", o->trigger, "trigger index")->required();
  signal->add_option("--at", o->at, "instant")->required();
  signal->add_option("--time", o->time, "length [s]")->required();
  signal->callback([o] { TriggerSignal(*o); });
}

}  // namespace cli

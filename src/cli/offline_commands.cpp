// info, process and copy: finished recordings through PLBService (extract is in
// extract_commands.cpp).
//
// RECORDING is the raw file; its folder (the derived files, notes, log and side files)
// is beside it, named after it without the extension. Instants are seconds from the
// recording's start ("12.5") or ISO-8601 date-times, local or with a UTC offset. Without
// --test, process uses the description stored with the recording.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/offline_context.h"
#include "entities/ensayo_json.h"
#include "offline/plb_service.h"
#include "platform/clock.h"
#include "recording/archivos_laterales.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;

// The result's name; a copy's file results are those of its destination.
std::string TextoDeResultado(RProcces r, bool copia = false) {
  // A result without a name here leaves the switch and is given as its number, so an error message
  // still identifies it.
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

// Gives the offset of x from inicio in seconds with three decimals, so 12.5 s reads "12.500"; an x
// before inicio comes out negative.
std::string Segundos(DateTime x, DateTime inicio) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.3f", static_cast<double>(x.Ticks() - inicio.Ticks()) / platform::kTicksPerSecond);
  return texto;
}

// --- info ---

std::string DescribirTrigger(int32_t i) {
  // Describes a trigger of the recording PLBService has open, so InfoJson calls it between
  // AbrirGrabacion and Close. A trigger taken from a channel is tested first, because its number
  // is then a channel and not an input.
  const int32_t n = PLBService::TriggerEntrada(i);
  if (PLBService::TriggerFromChannel(i)) return "from channel " + std::to_string(n) + " (analog samples)";
  return "input " + std::to_string(n) + (PLBService::TriggerAnalogico(i) ? " (analog samples)" : " (edge words)");
}

// The description stored with the recording, in one line.
Json DescripcionGuardadaEnBreve(const fs::path& carpeta) {
  // Null means that no description is stored, which ImprimirInfo tells apart from one that cannot
  // be read.
  const auto texto = recording::LeerDescripcion(carpeta);
  if (!texto) return nullptr;
  const std::string archivo = (carpeta / recording::kArchivoDeDescripcion).string();
  Json j = {{"file", archivo}};
  try {
    const auto e = Entitys::EnsayoFromJson(*texto, archivo);
    char resumen[160];
    std::snprintf(resumen, sizeof resumen, "%g samples/s, %zu points, %zu triggers, %zu waveforms, %zu variables",
                  static_cast<double>(e->Fs()), e->Puntos().size(), e->Triggers().size(), e->FormasDeOnda().size(),
                  e->Variables().size());
    j["summary"] = resumen;
  } catch (const Entitys::TestDescriptionError& error) {
    // An unreadable description does not stop info: the reason takes the place of the summary, and
    // the rest of the recording is still shown.
    j["summary"] = std::string("unreadable: ") + error.what();
  }
  return j;
}

// Where the derived files start, as the start record says.
Json RegistroDeInicio(const fs::path& carpeta, DateTime inicio) {
  // Three outcomes leave here, and ImprimirInfo tells them apart: null when there is no record, an
  // object with just "error" when reading it failed, and the record itself otherwise.
  std::string error;
  const auto registro = recording::LeerInicio(carpeta, &error);
  if (!registro) return error.empty() ? Json(nullptr) : Json{{"error", error}};
  Json j = {{"origin", registro->Origen.ToIsoWithOffset()},
            {"time", static_cast<double>(registro->Origen.Ticks() - inicio.Ticks()) / platform::kTicksPerSecond},
            {"written_by",
             registro->EscritosPor == recording::InicioDeDerivados::Autor::EnVivo ? "live" : "process"}};
  // The limits are added when the record holds them; the text form reads a missing "from" as a run
  // over the whole recording.
  if (registro->Desde) j["from"] = registro->Desde->ToIsoWithOffset();
  if (registro->Hasta) j["to"] = registro->Hasta->ToIsoWithOffset();
  return j;
}

// Needs PLBService::Init to have been called for the recording's folder, as InfoJson does just
// before. A missing title or description becomes empty text, so the printing code can read both as
// strings.
Json Notas() {
  Json notas = Json::array();
  for (const auto& n : PLBService::GetNotas()) {
    notas.push_back({{"id", n->Id()},
                     {"instant", n->Fecha().ToIsoWithOffset()},
                     {"title", n->Titulo().value_or("")},
                     {"description", n->Descripcion().value_or("")}});
  }
  return notas;
}

// Every entry of the recording's event log, read a block at a time so that memory stays
// bounded however long the log is.
template <typename Uso>
void PorCadaLogg(int32_t cantidad, Uso&& uso) {
  // The position in this table is the event's number, so the order matters, and a further name
  // also needs the bound of 5 below raised.
  static const char* kLoggs[] = {"Normal", "TensionBaja", "TensionAlta", "ErrorDeComunicacion", "ReparacionDeTacometro"};
  constexpr int32_t kBloque = 16384;
  for (int32_t inicio = 0; inicio < cantidad; inicio += kBloque) {
    // The last block is cut to what remains: 40000 entries are read as 16384, 16384 and 7232. A
    // block that comes back without a value contributes no entries and the loop goes on with the
    // next.
    const auto bloque = PLBService::GetLoggs(inicio, std::min(kBloque, cantidad - inicio));
    for (const auto& l : bloque.value_or(std::vector<std::shared_ptr<Entitys::KSNLogg>>{})) {
      const auto tipo = static_cast<int32_t>(l->Logg());
      uso(Json{{"instant", l->Fecha().ToIsoWithOffset()},
               {"event", tipo >= 0 && tipo < 5 ? kLoggs[tipo] : std::to_string(tipo)},
               {"point", l->Punto()},
               {"channel", l->Canal()}});
    }
  }
}

// Gathers what both output forms show, except the log entries, of which it keeps just the count.
// It leaves PLBService initialised on the recording's folder, and the printing functions depend on
// that when they read the log afterwards.
Json InfoJson(const std::string& raw) {
  const Grabacion g = AbrirGrabacion(raw);
  // A frame takes 4 bytes per channel, 4 per analog trigger and 2 per trigger stored as edge
  // words: two channels and one edge-word trigger make 10 bytes.
  int64_t bytesPorFrame = 4 * int64_t{PLBService::CantCanales()};
  for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) bytesPorFrame += PLBService::TriggerAnalogico(i) ? 4 : 2;
  // What comes before the frames is 30 bytes plus 2 for each trigger and channel. With two
  // channels and one trigger that is 36, so a file of 1041 bytes holds 1005 bytes of frames; at 10
  // bytes a frame, 5 are left over as a partial frame.
  const int64_t datos = static_cast<int64_t>(fs::file_size(raw)) - 30 -
                        2 * (PLBService::CantTriggers() + PLBService::CantCanales());
  Json j;
  j["file"] = raw;
  j["folder"] = g.carpeta.string();
  j["rate"] = g.fs;
  j["start"] = g.inicio.ToIsoWithOffset();
  j["end"] = PLBService::FechaFinal().ToIsoWithOffset();
  j["frames"] = g.frames;
  // Counted from the frames, so it keeps the fraction of a second that the end instant, a whole
  // second, does not show.
  j["duration"] = static_cast<double>(g.frames) / g.fs;
  j["frame_bytes"] = bytesPorFrame;
  j["partial_frame_bytes"] = datos % bytesPorFrame;
  j["triggers"] = Json::array();
  for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) j["triggers"].push_back(DescribirTrigger(i));
  j["channels"] = Json::array();
  for (int32_t i = 0; i < PLBService::CantCanales(); ++i) j["channels"].push_back(PLBService::CanalEntrada(i));
  // The header's values are read above, while the recording is open; what follows needs just the
  // folder and the start already held in g.
  PLBService::Close();
  j["description"] = DescripcionGuardadaEnBreve(g.carpeta);
  j["derived"] = RegistroDeInicio(g.carpeta, g.inicio);
  // Notes and log are reached through a new Init on the folder. An Ensayo with nothing set is
  // enough, since no processing follows.
  PLBService::Init(std::make_shared<Entitys::Ensayo>(), g.carpeta.string());
  j["notes"] = Notas();
  j["log_entries"] = PLBService::CantidadDeLoggs();
  j["units"] = {{"rate", "samples/s"}, {"duration", "s"}, {"time", "s"}};
  return j;
}

// Reads the keys InfoJson writes, with the types it gives them; a key renamed or retyped there
// must be changed here too, as the JSON library reports a wrong type at run time and not when
// compiling.
void ImprimirInfo(const Json& j) {
  std::printf("recording    %s\nfolder       %s\nrate         %g samples/s\nstart        %s\n"
              "end          %s (last whole second)\nframes       %lld of %lld bytes (%.3f s)%s\n",
              j["file"].get<std::string>().c_str(), j["folder"].get<std::string>().c_str(), j["rate"].get<double>(),
              j["start"].get<std::string>().c_str(), j["end"].get<std::string>().c_str(),
              static_cast<long long>(j["frames"].get<int64_t>()), static_cast<long long>(j["frame_bytes"].get<int64_t>()),
              j["duration"].get<double>(), j["partial_frame_bytes"].get<int64_t>() != 0 ? ", a partial last frame ignored" : "");
  for (size_t i = 0; i < j["triggers"].size(); ++i)
    std::printf("trigger %zu    %s\n", i, j["triggers"][i].get<std::string>().c_str());
  for (size_t i = 0; i < j["channels"].size(); ++i) std::printf("channel %zu    %d\n", i, j["channels"][i].get<int>());
  const Json& d = j["description"];
  std::printf("description  %s\n", d.is_null() ? "none stored (process and extract need --test)"
                                                : (d["file"].get<std::string>() + ": " + d["summary"].get<std::string>()).c_str());
  const Json& r = j["derived"];
  // Null has to be ruled out first: the last branch looks up keys, which a null value does not
  // have.
  if (r.is_null()) {
    std::printf("derived      no start record (extract takes them to start with the raw file)\n");
  } else if (r.contains("error")) {
    std::printf("derived      %s\n", r["error"].get<std::string>().c_str());
  } else {
    const std::string por = r["written_by"] == "live"
                                ? std::string("written live")
                                : "written by process" + (r.contains("from") ? " from " + r["from"].get<std::string>() + " to " +
                                                                                    r["to"].get<std::string>()
                                                                              : std::string(" over the whole recording"));
    std::printf("derived      start at %s (%.3f s after the start), %s\n", r["origin"].get<std::string>().c_str(),
                r["time"].get<double>(), por.c_str());
  }
  std::printf("notes        %zu\n", j["notes"].size());
  for (const auto& n : j["notes"]) {
    std::printf("  %d  %s  %s: %s\n", n["id"].get<int>(), n["instant"].get<std::string>().c_str(),
                n["title"].get<std::string>().c_str(), n["description"].get<std::string>().c_str());
  }
  std::printf("log          %d entries\n", j["log_entries"].get<int>());
  // The entries are not in j, so they are read now from the folder that InfoJson left initialised.
  PorCadaLogg(j["log_entries"].get<int32_t>(), [](const Json& l) {
    std::printf("  %s  %s  point %d, channel %d\n", l["instant"].get<std::string>().c_str(),
                l["event"].get<std::string>().c_str(), l["point"].get<int>(), l["channel"].get<int>());
  });
}

// The JSON form, its log written as it is read: a log may hold millions of entries.
void ImprimirInfoJson(Json j) {
  // The count is taken out of the object, which is this function's own copy, because the log array
  // written below replaces it.
  const int32_t entradas = j["log_entries"].get<int32_t>();
  j.erase("log_entries");
  std::string cabecera = j.dump(2);
  // Cuts the closing brace off the finished text so that one more member can be appended by hand;
  // the brace is written back at the end. The object already has members, so the leading comma
  // below is valid.
  cabecera.resize(cabecera.rfind('}'));
  std::cout << cabecera << ",\n  \"log\": [";
  bool primero = true;
  PorCadaLogg(entradas, [&](const Json& l) {
    // The separator goes before an entry rather than after it, since the loop does not know which
    // entry is the last.
    std::cout << (primero ? "\n    " : ",\n    ") << l.dump();
    primero = false;
  });
  // With no entries the bracket closes directly, giving "[]"; otherwise it goes on a line of its
  // own.
  std::cout << (primero ? "]\n}\n" : "\n  ]\n}\n");
}

// --- process ---

struct ProcessOptions {
  // Empty text means that the option was not given: no test selects the stored description, and no
  // range selects the whole recording.
  std::string recording, test, from, to;
  bool clean = false;
  int32_t threads = 0;  // 0: as many as pay, see Process
};

// The range of a process: the whole recording, or --from/--to inside it, with the
// settling time before --from inside it too.
void FijarRango(const ProcessOptions& o, const Grabacion& g, Entitys::Ensayo& esy) {
  // Refuses one limit without the other, so from here on testing --from alone tells whether there
  // is a range.
  if (o.from.empty() != o.to.empty()) throw CommandError("process: --from and --to go together", 2);
  esy.ProcesarTodo(o.from.empty());
  if (o.from.empty()) return;
  const DateTime desde = Instante("--from", o.from, g.inicio), hasta = Instante("--to", o.to, g.inicio);
  ExigirRango("--from", desde, "--to", hasta, g.Entera(), g.inicio);
  const int32_t test = esy.TiempoDeEstablecimiento();
  // With 10 s of settling, --from 8 would start 2 s before the recording and is refused, while
  // --from 10 starts exactly on its first instant and is accepted.
  if (desde.AddSeconds(-test) < g.inicio) {
    throw CommandError("--from " + o.from + " lies within the first " + std::to_string(test) +
                           " s of the recording: processing starts the settling time (TiempoDeEstablecimiento " +
                           std::to_string(test) + " s) before --from, so --from must be at least " +
                           std::to_string(test) + " s; " + Describir(g.Entera(), g.inicio),
                       2);
  }
  // The limits reach the Ensayo after the checks have passed. Process handed this same object to
  // PLBService::Init before calling here.
  esy.ProcesarDesde(desde);
  esy.ProcesarHasta(hasta);
}

// Runs in a fixed order: find the description, initialise the service with it, open the recording,
// set the range, adapt the triggers, check that the range yields output, then process. The checks
// come before Procesar, so a refused range ends the command before any processing starts.
void Process(const ProcessOptions& o) {
  const fs::path carpeta = CarpetaDe(o.recording);
  const Descripcion d = o.test.empty() ? DescripcionGuardada(carpeta, false) : CargarDescripcion(o.test);
  if (o.test.empty()) std::printf("using the description %s\n", d.origen.c_str());
  PLBService::Init(d.esy, carpeta.string());
  const Grabacion g = AbrirGrabacion(o.recording);
  FijarRango(o, g, *d.esy);
  std::string notas;
  // Joins the notes with "; " so that they are reported in one line.
  for (const std::string& nota : PLBService::AdaptarTriggers()) notas += (notas.empty() ? "" : "; ") + nota;
  if (!notas.empty()) std::printf("note: %s\n", notas.c_str());

  // The derived files open only after the settling time and the next update interval;
  // a range that ends first would write nothing, which must not read as success.
  const auto derivados = PLBService::InicioDeDerivados();
  // The end is limited to the recording's own, so a later --to cannot make an empty run pass the
  // check below.
  const DateTime fin = d.esy->ProcesarTodo() ? g.Fin() : std::min(d.esy->ProcesarHasta(), g.Fin());
  // An opening instant equal to the end is refused too: files that would open at 12 s need a range
  // ending after 12 s. The test for a value comes first because the comparison dereferences it.
  if (!derivados || *derivados >= fin) {
    throw CommandError("the derived files would open at " +
                           (derivados ? Segundos(*derivados, g.inicio) + " s" : std::string("no instant")) +
                           " (after " + std::to_string(d.esy->TiempoDeEstablecimiento()) +
                           " s of settling and the next update interval), but the range ends at " +
                           Segundos(fin, g.inicio) + " s; nothing was processed (" + Describir(g.Entera(), g.inicio) +
                           ")",
                       2);
  }
  // A thread pays only where a core is idle: on a busy machine a worker is scheduled
  // late and the block waits for its chain, which makes the run slower than one thread.
  PLBService::Hilos(o.threads > 0 ? o.threads : static_cast<int32_t>(platform::ProcessorsIdle()));
  RProcces r;
  {
    // The progress display lives in this inner block, so it is destroyed before a result is
    // printed or an exception thrown.
    Progreso progreso;
    r = PLBService::Procesar(progreso.Evento(), o.clean);
  }
  // 130 is the shell's usual exit code for a program stopped by Ctrl-C, which lets scripts tell a
  // cancelled run from a failed one.
  if (r == RProcces::Cancelado) throw CommandError("process: cancelled; the folder is as it was", 130);
  if (r != RProcces::Bien) {
    // The assurance that the folder is unchanged is left out for FileWrite, the one failure here
    // that does not allow it.
    throw CommandError("process: " + TextoDeResultado(r) + ": " + PLBService::UltimoError() +
                       (r == RProcces::FileWrite ? "" : "; the folder is as it was"));
  }
  std::printf("processed %s into %s%s\n", o.recording.c_str(), carpeta.string().c_str(),
              o.clean ? " (derived files of objects no longer described removed)" : "");
  // The instant worked out before the run is reported; the check above has ensured that it holds a
  // value.
  std::printf("the derived files start at %s, %s s after the recording's start\n", derivados->ToIsoWithOffset().c_str(),
              Segundos(*derivados, g.inicio).c_str());
}

// --- copy ---

struct CopyOptions {
  std::string recording, out, from, to, test;
  // Negative means not given, because 0 is a real choice: copy nothing before --from.
  int32_t settling = -1;
  bool force = false;
};

// The settling time copied before --from: --settling, else the description's (--test,
// else the stored one), else none.
int32_t Establecimiento(const CopyOptions& o, const fs::path& carpeta) {
  // Accepting 0 here lets --settling 0 override a description that asks for a settling time.
  if (o.settling >= 0) return o.settling;
  if (!o.test.empty()) return CargarDescripcion(o.test).esy->TiempoDeEstablecimiento();
  // Whether a description is stored is asked first, so that a recording without one gives 0 and
  // can still be copied.
  if (recording::LeerDescripcion(carpeta)) return DescripcionGuardada(carpeta, false).esy->TiempoDeEstablecimiento();
  return 0;
}

void ExigirDestinoLibre(const CopyOptions& o) {
  std::error_code ec;
  // Compares the files themselves and not their names, so another path or a link to the recording
  // is caught as well, and --force does not get past this. With the error code argument, an OUT
  // that does not exist yet gives false instead of an exception.
  if (fs::equivalent(o.out, o.recording, ec)) throw CommandError("copy: OUT " + o.out + " is the recording itself", 2);
  if (fs::exists(o.out, ec) && !o.force)
    throw CommandError("copy: " + o.out + " exists; give --force to replace it (nothing was written)", 2);
}

// The copy is written beside OUT under another name and takes OUT's place only when
// complete, so that a failed copy replaces nothing.
void Copy(const CopyOptions& o) {
  ExigirDestinoLibre(o);
  const fs::path carpeta = CarpetaDe(o.recording);
  auto esy = std::make_shared<Entitys::Ensayo>();
  // The settling time is the one value set on this otherwise default Ensayo; cutting a time range
  // needs no description of points or variables from the user.
  esy->TiempoDeEstablecimiento(Establecimiento(o, carpeta));
  PLBService::Init(esy, carpeta.string());
  const Grabacion g = AbrirGrabacion(o.recording);
  const DateTime desde = Instante("--from", o.from, g.inicio), hasta = Instante("--to", o.to, g.inicio);
  ExigirRango("--from", desde, "--to", hasta, g.Entera(), g.inicio);
  const int32_t test = esy->TiempoDeEstablecimiento();
  // The start is rounded down to a whole second: for a recording begun at 10:00:00, --from 12.5
  // with 5 s of settling gives 10:00:07.5 and so 10:00:07. The value serves the check below and
  // the final message; CopiarKSN is given --from itself.
  const DateTime inicioCopia = desde.AddSeconds(-test).TruncatedToSecond();
  if (inicioCopia < g.inicio) {
    throw CommandError("--from " + o.from + " less the settling time of " + std::to_string(test) +
                           " s (copied before it, so that the copy can be processed) lies before the recording's "
                           "start; give a later --from or a shorter --settling; " + Describir(g.Entera(), g.inicio),
                       2);
  }
  // Adding a suffix to OUT keeps the partial file in the same folder, so putting it in place is a
  // rename and not a second copy.
  const std::string parcial = o.out + ".copying";
  RProcces r;
  {
    Progreso progreso;
    r = PLBService::CopiarKSN(parcial, desde, hasta, progreso.Evento());
  }
  PLBService::Close();
  std::error_code ec;
  if (r != RProcces::Bien) {
    // The error code form does not throw, so a failed removal cannot hide the reason why the copy
    // failed.
    fs::remove(parcial, ec);
    if (r == RProcces::Cancelado) throw CommandError("copy: cancelled; nothing was written", 130);
    throw CommandError("copy: " + TextoDeResultado(r, true) + ": " + PLBService::UltimoError() + "; nothing was written");
  }
  // A rename takes the place of an existing file, which is how --force replaces OUT without first
  // deleting it.
  fs::rename(parcial, o.out, ec);
  if (ec) {
    fs::remove(parcial, ec);
    throw CommandError("copy: " + o.out + ": cannot be written (" + ec.message() + "); nothing was written");
  }
  // The copy carries the description too.
  if (const auto texto = recording::LeerDescripcion(carpeta)) {
    // The raw file is already in place by now, so trouble with the folder or the description gives
    // a note on standard error and the command still succeeds.
    fs::create_directories(CarpetaDe(o.out), ec);
    std::string error;
    if (ec || !recording::EscribirDescripcion(CarpetaDe(o.out), *texto, &error))
      std::fprintf(stderr, "brt-analyzer: note: the copy's folder %s did not take the description%s\n",
                   CarpetaDe(o.out).string().c_str(), error.empty() ? "" : (": " + error).c_str());
  }
  std::printf("copied %s from %s (the settling time of %d s before --from) to %s into %s\n", o.recording.c_str(),
              inicioCopia.ToIsoWithOffset().c_str(), test, hasta.ToIsoWithOffset().c_str(), o.out.c_str());
}

}  // namespace

// Registers the subcommands. The parser keeps references to the option variables and fills them
// after this function has returned, so they live in shared objects that the callbacks hold by
// value; plain locals would be gone by then.
void AddOfflineCommands(CLI::App& app) {
  // The pair holds the recording's path and the --json flag, which starts as false.
  auto info = std::make_shared<std::pair<std::string, bool>>();
  auto* infoCmd = app.add_subcommand("info", "a recording's header, inputs, start and end, description, notes and log");
  infoCmd->add_option("RECORDING", info->first, "raw recording file")->required();
  infoCmd->add_flag("--json", info->second, "JSON instead of text");
  infoCmd->callback([info] {
    // The facts are gathered before anything is printed, so a recording that cannot be opened
    // gives an error and no partial output.
    const Json j = InfoJson(info->first);
    if (info->second) {
      ImprimirInfoJson(j);
    } else {
      ImprimirInfo(j);
    }
  });

  auto process = std::make_shared<ProcessOptions>();
  auto* processCmd = app.add_subcommand("process", "rerun a test description over a recording, rewriting its derived files");
  processCmd->add_option("RECORDING", process->recording, "raw recording file")->required();
  processCmd->add_option("--test", process->test, "test description (JSON); default: the one stored with the recording");
  processCmd->add_option("--from", process->from, "process from this instant (the settling time before it too)");
  processCmd->add_option("--to", process->to, "process up to this instant");
  processCmd->add_flag("--clean", process->clean,
                       "once the run has succeeded, also remove the derived files of objects no longer described");
  // The check refuses 0 on the command line, which leaves 0 to mean that the option was not given.
  processCmd->add_option("--threads", process->threads, "threads for the objects of each processing stage (default: the idle cores, 1 on a busy machine; never more than a stage has objects); the results do not depend on it")
      ->check(CLI::Range(1, 256));
  processCmd->callback([process] { Process(*process); });

  auto copy = std::make_shared<CopyOptions>();
  auto* copyCmd = app.add_subcommand("copy", "cut a time range of a recording into a new raw file");
  copyCmd->add_option("RECORDING", copy->recording, "raw recording file")->required();
  copyCmd->add_option("OUT", copy->out, "the new raw file")->required();
  // Both limits are required here, so Copy does not need the check for a lone limit that
  // FijarRango makes.
  copyCmd->add_option("--from", copy->from, "first instant (the settling time before it is copied too)")->required();
  copyCmd->add_option("--to", copy->to, "last instant")->required();
  copyCmd->add_option("--test", copy->test, "test description whose settling time applies");
  copyCmd->add_option("--settling", copy->settling,
                      "settling time [s] (default: the test's, else the stored description's, else 0)");
  copyCmd->add_flag("--force", copy->force, "replace OUT if it exists");
  copyCmd->callback([copy] { Copy(*copy); });

  // Registered from here, so the main program gets extract together with the other commands for
  // recordings.
  AddExtractCommands(app);
}

}  // namespace cli

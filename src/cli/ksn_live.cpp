/*
 * Runs a live measurement from connection to closing message and puts the engine's failures into
 * words. ConfigureLiveTest loads a test and configures the engine with it, and must come before
 * RunLive, which connects, prints update intervals and disconnects. Engine callbacks arrive on
 * other threads: connection and end events go into a Reported guarded by its mutex, and finished
 * intervals into an Intervalos that the main loop empties about every 100 ms. Failures leave as
 * CommandError, with the state of the recording added when a run ends badly.
 */
#include "cli/ksn_live.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "cli/commands.h"
#include "cli/live_output.h"
#include "cli/offline_context.h"
#include "drivers/halden/hdn_driver.h"
#include "drivers/ksn/entradas.h"
#include "drivers/quorra/qra_program.h"
#include "entities/ensayo_json.h"
#include "platform/file.h"
#include "processing/configuracion.h"
#include "recording/archivos_laterales.h"
#include "recording/ksn_file.h"
#include "settings/settings.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using TipoDeError = KSNService::TipoDeError;
using TipoDeFalla = KSNService::TipoDeFalla;

namespace {

// What the callbacks reported; they arrive on engine threads.
struct Reported {
  // Guards the fields below. Writers change them under it and then notify changed, so a waiter
  // that tests its condition under the lock misses no event.
  std::mutex m;
  std::condition_variable changed;
  std::optional<TipoDeError> error;
  // errorEquipo may be null when an error comes without an equipment; the text functions allow for
  // that.
  std::shared_ptr<Entitys::Equipo> errorEquipo, connected;
  // Empty while the run goes on. Ninguna is a real value here: it means an end without a failure.
  std::optional<TipoDeFalla> ended;
};

// Subscribes for the lifetime of one run.
class Subscription {
 public:
  // Both arguments are kept by reference inside the callbacks, so they must outlive this object.
  // RunLive declares them before it, which means they are destroyed after it.
  Subscription(Reported& r, Intervalos& intervalos) {
    ready_ = KSNService::AddOnVariableReady([&intervalos] { intervalos.Tomar(); });
    // Applies a change under the lock and notifies after releasing it, so a woken thread does not
    // at once block on the mutex. The callbacks copy this helper because it is a local of the
    // constructor.
    auto note = [&r](auto change) {
      {
        std::lock_guard lock(r.m);
        change();
      }
      r.changed.notify_all();
    };
    error_ = KSNService::AddOnConnectError([&r, note](TipoDeError e, std::shared_ptr<Entitys::Equipo> eqp) {
      note([&] {
        r.error = e;
        r.errorEquipo = std::move(eqp);
      });
    });
    connected_ = KSNService::AddOnConnected([&r, note](std::shared_ptr<Entitys::Equipo> eqp) { note([&] { r.connected = std::move(eqp); }); });
    ended_ = KSNService::AddOnDisconnected([&r, note](TipoDeFalla f) { note([&] { r.ended = f; }); });
    // The recording starts as soon as the engine offers it.
    saveInit_ = KSNService::AddOnSaveInit([](platform::DateTime) { KSNService::SaveFechaDeGrabacion(true); });
  }
  ~Subscription() {
    KSNService::RemoveOnConnectError(error_);
    KSNService::RemoveOnConnected(connected_);
    KSNService::RemoveOnDisconnected(ended_);
    KSNService::RemoveOnSaveInit(saveInit_);
    KSNService::RemoveOnVariableReady(ready_);
  }

 private:
  KSNService::CallbackHandle error_, connected_, ended_, saveInit_, ready_;
};

// Gives the zero-based place of the first equal item: the second entry of Puntos becomes
// "Puntos[1]". An item that is not in the list gives "[?]" instead of an error.
template <typename List, typename Item>
std::string PositionIn(const List& list, const Item& item, const char* name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == item) return std::string(name) + "[" + std::to_string(i) + "]";
  return std::string(name) + "[?]";
}

// A Configs error carries no explanation for network instruments, so the fit check is repeated
// here on the reported equipment to get its wording. If the repeated check finds nothing wrong, a
// general phrase is used.
std::string CheckProblem(const Entitys::Equipo& eqp) {
  const auto in = drivers::KsnLeerEntradas();
  if (eqp.TipoDeEquipo() == Entitys::Equipo::TipoDeEquipos::Quorra)
    return drivers::QraCheckProblem(in, eqp.Channels(), eqp.Triggers(), eqp.Fs(), eqp.MaxFs())
        .value_or("it does not fit the analyser");
  // The generation is read off the trigger type: Digital means the first, anything else the
  // second.
  const int generacion = eqp.TipoDeTrigger() == Entitys::Equipo::TipoDeTriggers::Digital ? 1 : 2;
  return drivers::KsnCheckProblem(in, generacion, eqp.Channels(), eqp.Triggers()).value_or("it does not fit the unit");
}

// What the command line calls each kind of instrument, and what it is found by.
struct Kind {
  const char* name;         // "KSN unit"
  const char* option;       // "--ksn"
  std::optional<settings::Setting> port;  // of its register link (none for the USB instrument)
  const char* causes;       // what a failed connection may mean
};

Kind KindOf(Instrumento i) {
  if (i == Instrumento::Halden)
    return {"Halden instrument", "--halden", std::nullopt, "the device did not answer"};
  if (i == Instrumento::Quorra)
    return {"Quorra analyser", "--quorra", settings::Setting::QraControlPort,
            "no answer, not a Quorra analyser, unreadable settings or rates, or a register write refused"};
  return {"KSN unit", "--ksn", settings::Setting::KsnControlPort,
          "no answer, not a KSN unit, unreadable calibration, or a register write refused"};
}

}  // namespace

int32_t ParseAddress(const std::string& text, const std::string& what) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) throw CommandError(what + " " + text + ": not a dotted IPv4 address", 2);
  return static_cast<int32_t>(ntohl(a.s_addr));
}

// Builds a label such as "RMS of FormasDeOnda[0]". An index past the end throws std::out_of_range
// from at().
std::string DescribeVariable(const Ensayo& e, size_t index) {
  const auto& v = *e.Variables().at(index);
  std::string kind;
  switch (v.Tipo()) {
    case Entitys::TipoDeVariable::Rms: kind = "RMS"; break;
    case Entitys::TipoDeVariable::Pico: kind = "peak"; break;
    case Entitys::TipoDeVariable::PicoAPico: kind = "peak-to-peak"; break;
    case Entitys::TipoDeVariable::Orden: kind = "order " + std::to_string(v.Orden()) + "X"; break;
    case Entitys::TipoDeVariable::Velocidad: kind = "speed"; break;
    case Entitys::TipoDeVariable::Media: kind = "mean"; break;
    default: kind = "kind " + std::to_string(static_cast<int>(v.Tipo()));
  }
  std::string source = "no source";
  // The first reference that is set decides, in the order waveform, point, trigger; a variable
  // with none keeps "no source".
  if (v.Fdo()) source = PositionIn(e.FormasDeOnda(), v.Fdo(), "FormasDeOnda");
  else if (v.Punto()) source = PositionIn(e.Puntos(), v.Punto(), "Puntos");
  else if (v.Trigger()) source = PositionIn(e.Triggers(), v.Trigger(), "Triggers");
  return kind + " of " + source;
}

namespace {

// Where the Halden instrument was looked for.
std::string HaldenWhere() {
  using settings::Setting;
  const std::string backend = settings::Text(Setting::FtdiBackend);
  if (backend == "socket") return "the FTDI stand-in at " + settings::Text(Setting::FtdiSocketPath);
  if (backend == "sim") return "the simulated FTDI device";
  return "FTDI device 0 (libftdi)";
}

std::string HaldenConnectErrorText(TipoDeError error, const Entitys::Equipo* eqp) {
  const std::string where = HaldenWhere();
  // The driver's own account of its latest problem. It may be empty, and then the messages that
  // use because end without a colon.
  const std::string why = halden::HdnUltimoProblema();
  const std::string because = why.empty() ? "" : ": " + why;
  switch (error) {
    case TipoDeError::UsbOpen: return "the Halden instrument could not be opened at " + where + because;
    case TipoDeError::UsbDriver:
      return "the FTDI driver check failed for " + where + because + " (settings FtdiLibrary, FtdiMinVersion)";
    case TipoDeError::UsbConnect: return "the Halden instrument at " + where + " could not be set up" + because;
    case TipoDeError::Configs:
      return "the test does not fit the instrument " + (eqp && eqp->Nombre() ? *eqp->Nombre() : where) + ": " + why;
    case TipoDeError::Start: return "the Halden instrument at " + where + " did not start" + because;
    default: return "connecting to " + where + " failed (error " + std::to_string(static_cast<int>(error)) + ")";
  }
}

// What a connect error or the end of a run means, in words.
std::string ConnectErrorText(TipoDeError error, const Kind& kind, const std::string& address,
                             const Entitys::Equipo* eqp) {
  // Dereferencing the port is valid only for kinds that have one. Conectar sends Halden errors to
  // HaldenConnectErrorText, so the kind without a port does not get here.
  const std::string where = address + " (register port " + std::to_string(settings::Port(*kind.port)) + ")";
  const std::string name = kind.name;
  switch (error) {
    case TipoDeError::NetOpen: return "cannot open a network socket for the " + name + " at " + where;
    case TipoDeError::NetConnect:
      return "no " + name + " could be connected, identified and programmed at " + where + " (" + kind.causes + ")";
    case TipoDeError::Configs:
      return "the test does not fit the " + name + " " +
             (eqp && eqp->Nombre() ? *eqp->Nombre() : std::string("at ") + where) + ": " +
             (eqp ? CheckProblem(*eqp) : std::string("its channels or trigger inputs do not match"));
    case TipoDeError::Start: return "the " + name + " at " + where + " refused the start command";
    default: return "connecting to " + where + " failed (error " + std::to_string(static_cast<int>(error)) + ")";
  }
}

// The Halden cases come first because the same reason has another cause on USB: a time-out there
// is 500 ms without data, not a missing datagram. Reasons without a Halden wording fall through to
// the shared texts.
std::string EndText(TipoDeFalla falla, bool halden) {
  if (halden && falla == TipoDeFalla::TimeOut) return "no data came from the instrument within 500 ms";
  if (halden && falla == TipoDeFalla::KeepAlive) return "the keep-alive byte could not be written (the USB device is gone)";
  if (halden && falla == TipoDeFalla::Secuencia)
    return "the instrument's stream could not be realigned within 64 bytes";
  switch (falla) {
    case TipoDeFalla::Ninguna: return "the measurement was stopped";
    case TipoDeFalla::Secuencia: return "the sample stream lost its sequence (a jump too large, or too many datagrams out of order)";
    case TipoDeFalla::TimeOut: return "no sample datagram arrived within the stream time-out";
    case TipoDeFalla::OverRun: return "processing fell behind: the frame ring overflowed";
    case TipoDeFalla::KeepAlive: return "the instrument stopped answering on its register link (link lost)";
    case TipoDeFalla::FileOpen: return "the recording could not be opened";
    case TipoDeFalla::FileWrite: return "writing the recording failed";
  }
  // Reached only by a value outside the cases above, which is then shown as its number.
  return "the run ended (reason " + std::to_string(static_cast<int>(falla)) + ")";
}

}  // namespace

std::shared_ptr<Ensayo> ConfigureLiveTest(const std::string& path) {
  try {
    // Loading and configuring fail with different exception types. The loader's message is passed
    // on as it is, while a configuration error gets the path put in front.
    auto ensayo = Entitys::LoadEnsayo(path);
    KSNService::Config(ensayo);
    return ensayo;
  } catch (const Entitys::TestDescriptionError& e) {
    throw CommandError(e.what());
  } catch (const processing::ErrorDeConfiguracion& e) {
    throw CommandError(path + ": " + e.what());
  }
}

namespace {

// Where the run's messages go: beside the table, or out of the way of the data.
std::FILE* Mensajes(const LiveOptions& o) { return o.formato == FormatoEnVivo::Tabla ? stdout : stderr; }

// The recording opened once its folder holds its start record: a new recording
// removes the old one and writes its own when every file is open.
bool GrabacionAbierta(const LiveOptions& o) {
  return o.record && std::filesystem::exists(CarpetaDe(*o.record) / recording::kArchivoDeInicio);
}

// Connects and waits for the outcome; CommandError for a failure, said in words.
std::shared_ptr<Entitys::Equipo> Conectar(const LiveOptions& o, const Kind& kind, const std::string& where, Reported& r) {
  const bool halden = o.instrumento == Instrumento::Halden;
  // Parsed before any connect call, so a bad address leaves the engine untouched. The Halden
  // instrument has no address and its 0 is not used.
  const int32_t ip = halden ? 0 : ParseAddress(o.address, kind.option);
  const bool started = halden ? KSNService::ConnectHdn()
                       : o.instrumento == Instrumento::Quorra ? KSNService::ConnectQra(ip)
                                                              : KSNService::ConnectKsn(ip);
  if (!started) throw CommandError("the engine is still busy with an earlier run");
  if (o.record) KSNService::Save(*o.record);
  std::unique_lock lock(r.m);
  // The condition is tested before sleeping, so an outcome that arrived between the connect call
  // and this lock is still seen.
  if (!r.changed.wait_for(lock, std::chrono::seconds(8), [&] { return r.connected || r.error; })) {
    // Released before Disconnect because the callbacks take this mutex too; an engine thread
    // blocked on it could otherwise hold up the disconnection.
    lock.unlock();
    KSNService::Disconnect(3000);
    throw CommandError(std::string("no connection outcome from the ") + kind.name + " at " + where + " within 8 s");
  }
  if (r.error) {
    // Worded while the lock is still held, since it reads the error and equipment the callbacks
    // write. An error is tested first, so it wins if a connection was reported as well.
    const std::string text = halden ? HaldenConnectErrorText(*r.error, r.errorEquipo.get())
                                    : ConnectErrorText(*r.error, kind, o.address, r.errorEquipo.get());
    lock.unlock();
    KSNService::Disconnect(3000);
    throw CommandError(text);
  }
  return r.connected;
}

// What the recording holds at the end, in words, for the last line or the error.
std::string LoQueSeGrabo(const Ensayo& e, const LiveOptions& o) {
  // The caller must have checked that a recording was asked for, because the path is dereferenced
  // here without a test.
  if (!GrabacionAbierta(o)) {
    return "nothing was recorded (the recording had not opened; " + *o.record +
           (std::filesystem::exists(*o.record) ? " holds no frames)" : " was not created)");
  }
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.1f s", SegundosGrabados(e, *o.record));
  return std::string(texto) + " recorded into " + *o.record + " and its folder " + CarpetaDe(*o.record).string();
}

}  // namespace

// Measures the length from the files on disk, so it can be called while a run is going on. It
// tries the raw file, then the first variable's file, then the first trigger's file, and gives 0
// if none can tell.
double SegundosGrabados(const Ensayo& e, const std::string& raw) {
  platform::File file;
  if (file.Open(raw, platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                platform::File::Share::ReadWrite)) {
    recording::DisposicionKSN layout;
    std::string error;
    // Whole frames divided by the rate: 48000 frames at 24000 per second are 2 s. A rate of 0 in
    // the header would make the division meaningless, so it goes on to the derived files.
    if (recording::LeerDisposicion(file, layout, error) && layout.Encabezado.Fs > 0)
      return static_cast<double>(recording::FramesCompletos(file.Size(), layout)) / layout.Encabezado.Fs;
  }
  // No raw frames to count (none recorded, or the recorder holds the file): the derived
  // files say how long.
  std::error_code ec;
  const auto carpeta = CarpetaDe(raw);
  if (!e.Variables().empty() && e.TiempoDeActualizacion() > 0) {
    // Counts 4 bytes per value and one value per update interval in milliseconds: 40 bytes at 500
    // ms are 10 values, or 5 s. The integer division drops a value that is half written.
    const auto bytes = std::filesystem::file_size(carpeta / "1.vr", ec);
    if (!ec) return static_cast<double>(bytes / 4) * e.TiempoDeActualizacion() / 1000.0;
  }
  if (!e.Triggers().empty() && e.Fs() > 0) {
    // Counts 2 bytes per sample at the test's rate: 96000 bytes at 24000 per second are 2 s.
    const auto bytes = std::filesystem::file_size(carpeta / "1.tr", ec);
    if (!ec) return static_cast<double>(bytes / 2) / e.Fs();
  }
  return 0;
}

// Connects, prints intervals until a limit, a signal or the engine ends the run, then disconnects
// and reports. All printing happens on the calling thread; the callbacks only store what they
// bring.
void RunLive(const Ensayo& e, const LiveOptions& o) {
  const Kind kind = KindOf(o.instrumento);
  const bool halden = o.instrumento == Instrumento::Halden;
  const std::string where = halden ? HaldenWhere() : o.address;
  Reported r;
  Intervalos intervalos(e);
  // Must exist before Conectar, or an early connection outcome would find nobody listening.
  Subscription subscription(r, intervalos);
  const auto eqp = Conectar(o, kind, where, r);
  std::FILE* const mensajes = Mensajes(o);
  const std::string nombre = eqp->Nombre().value_or(kind.name);
  std::fprintf(mensajes, "connected to %s at %s: %d channels, %d trigger inputs, up to %.0f samples/s\n", nombre.c_str(),
               where.c_str(), eqp->Channels(), eqp->Triggers(), eqp->MaxFs());
  std::fflush(mensajes);

  const bool terminal = isatty(STDOUT_FILENO) == 1;
  Impresor impresor(e, o.formato, stdout, terminal);
  const std::string cabecera = terminal ? nombre + " at " + where + ": connected, measuring (Ctrl-C stops)" : "";
  bool anunciada = false;
  // Prints what has gathered since the last call, with one recorded length for the whole batch.
  // The recording is announced once, on the first turn that finds its start record.
  auto imprimir = [&] {
    uint64_t perdidos = 0;
    const auto nuevos = intervalos.Sacar(perdidos);
    if (perdidos > 0) {
      std::fprintf(stderr, "brt-analyzer: %llu update intervals came faster than they could be printed\n",
                   static_cast<unsigned long long>(perdidos));
    }
    const double grabado = o.record ? SegundosGrabados(e, *o.record) : 0;
    for (const Intervalo& i : nuevos) impresor.Imprimir(i, cabecera, grabado);
    if (!anunciada && GrabacionAbierta(o)) {
      anunciada = true;
      std::fprintf(mensajes, "recording into %s (folder %s)\n", o.record->c_str(), CarpetaDe(*o.record).string().c_str());
      std::fflush(mensajes);
    }
  };

  // The clock starts after the connection is made, so --duration does not include the time spent
  // connecting.
  const auto start = std::chrono::steady_clock::now();
  auto elapsedS = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto acabado = [&] {
    // Either limit ends the run, and a limit of 0 is switched off. The recorded length is tested
    // apart from elapsed time because a recording may start later than the measurement.
    if (o.recordS > 0 && o.record && SegundosGrabados(e, *o.record) >= o.recordS) return true;
    return o.durationS > 0 && elapsedS() >= o.durationS;
  };
  int senal = 0;
  while (!acabado()) {
    // Also paces the loop: each turn waits up to 100 ms, so a run may pass its limit by about that
    // much.
    senal = WaitForInterrupt(100);
    if (senal != 0) break;
    {
      std::lock_guard check(r.m);
      // Leaves without printing; the call after the disconnection prints what remains.
      if (r.ended) break;
    }
    imprimir();
  }
  KSNService::Disconnect(3000);
  {
    std::unique_lock lock(r.m);
    // Waits for the end event so its reason can be reported. If none comes within 3 s, the run
    // counts as a plain stop.
    r.changed.wait_for(lock, std::chrono::seconds(3), [&] { return r.ended.has_value(); });
  }
  // Fetches the intervals that finished after the last turn of the loop, including those completed
  // during the disconnection.
  imprimir();
  const TipoDeFalla falla = r.ended.value_or(TipoDeFalla::Ninguna);
  const std::string grabado = o.record ? "; " + LoQueSeGrabo(e, o) : "";
  // A failure is thrown together with what was recorded, so the user still learns which data was
  // kept.
  if (falla != TipoDeFalla::Ninguna) throw CommandError("the measurement ended: " + EndText(falla, halden) + grabado);
  // The temporary strings behind these c_str() calls live until the whole call has finished, so
  // the pointers are valid while it prints.
  std::fprintf(mensajes, "%s%s%s\n", EndText(falla, halden).c_str(),
               senal != 0 ? (std::string(" (") + SignalName(senal) + ")").c_str() : "", grabado.c_str());
}

}  // namespace cli

#include "cli/ksn_live.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "cli/commands.h"
#include "drivers/halden/hdn_driver.h"
#include "drivers/ksn/entradas.h"
#include "drivers/quorra/qra_program.h"
#include "entities/ensayo_json.h"
#include "processing/configuracion.h"
#include "settings/settings.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using TipoDeError = KSNService::TipoDeError;
using TipoDeFalla = KSNService::TipoDeFalla;

namespace {

// What the callbacks reported; they arrive on engine threads.
struct Reported {
  std::mutex m;
  std::condition_variable changed;
  std::optional<TipoDeError> error;
  std::shared_ptr<Entitys::Equipo> errorEquipo, connected;
  std::optional<TipoDeFalla> ended;
};

// Subscribes for the lifetime of one run.
class Subscription {
 public:
  explicit Subscription(Reported& r) {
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
  }

 private:
  KSNService::CallbackHandle error_, connected_, ended_, saveInit_;
};

const char* Estado(KSNService::PuntoStatus s) {
  switch (s) {
    case KSNService::PuntoStatus::NoMedido: return "not yet measured";
    case KSNService::PuntoStatus::Bien: return "ok";
    case KSNService::PuntoStatus::TensionBaja: return "DC too low";
    case KSNService::PuntoStatus::TensionAlta: return "DC too high";
  }
  return "?";
}

template <typename List, typename Item>
std::string PositionIn(const List& list, const Item& item, const char* name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == item) return std::string(name) + "[" + std::to_string(i) + "]";
  return std::string(name) + "[?]";
}

std::string CheckProblem(const Entitys::Equipo& eqp) {
  const auto in = drivers::KsnLeerEntradas();
  if (eqp.TipoDeEquipo() == Entitys::Equipo::TipoDeEquipos::Quorra)
    return drivers::QraCheckProblem(in, eqp.Channels(), eqp.Triggers(), eqp.Fs(), eqp.MaxFs())
        .value_or("it does not fit the analyser");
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

void PrintStatusLine(std::FILE* out) {
  std::fprintf(out, "  %3d s measured, %3d s received, %d communication errors, %d retransmissions, buffer %d %%\n",
               KSNService::TiempoDeMedicion(), KSNService::TiempoDeComunicacion(),
               KSNService::ErroresDeComunicacion(), KSNService::Retransmisiones(), KSNService::UsoBufferMedicion());
  std::fflush(out);
}

}  // namespace

int32_t ParseAddress(const std::string& text, const std::string& what) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) throw CommandError(what + " " + text + ": not a dotted IPv4 address", 2);
  return static_cast<int32_t>(ntohl(a.s_addr));
}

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
  if (v.Fdo()) source = PositionIn(e.FormasDeOnda(), v.Fdo(), "FormasDeOnda");
  else if (v.Punto()) source = PositionIn(e.Puntos(), v.Punto(), "Puntos");
  else if (v.Trigger()) source = PositionIn(e.Triggers(), v.Trigger(), "Triggers");
  return kind + " of " + source;
}

namespace {

// The live table: connection figures, points, triggers, variables.
void PrintTable(const Ensayo& e, std::FILE* out) {
  std::fprintf(out, "measured %d s, received %d s, recorded %.1f s\n", KSNService::TiempoDeMedicion(),
               KSNService::TiempoDeComunicacion(), static_cast<double>(KSNService::TiempoDeGrabacion()) / 1000);
  for (size_t i = 0; i < e.Puntos().size(); ++i)
    std::fprintf(out, "  Puntos[%zu]    channel %-2d  DC %8.3f V  %s\n", i, e.Puntos()[i]->Canal(),
                 KSNService::GetPuntoVdc(static_cast<int32_t>(i)), Estado(KSNService::GetPuntoEstado(static_cast<int32_t>(i))));
  for (size_t i = 0; i < e.Triggers().size(); ++i)
    std::fprintf(out, "  Triggers[%zu]  %9.2f rpm\n", i, KSNService::GetTriggerRpm(static_cast<int32_t>(i)));
  for (size_t i = 0; i < e.Variables().size(); ++i) {
    const auto idx = static_cast<int32_t>(i);
    std::fprintf(out, "  Variables[%-2zu] %-34s %11.4f", i, DescribeVariable(e, i).c_str(), KSNService::GetVariableValor(idx));
    if (e.Variables()[i]->Tipo() == Entitys::TipoDeVariable::Orden)
      std::fprintf(out, "  phase %8.2f deg  %9.2f cpm", KSNService::GetVariableFase(idx), KSNService::GetVariableRpm(idx));
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "  communication errors %d, retransmissions %d, buffer use %d %%, log entries %d\n",
               KSNService::ErroresDeComunicacion(), KSNService::Retransmisiones(), KSNService::UsoBufferMedicion(),
               KSNService::ContadorDeLoggs());
  std::fflush(out);
}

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
  return "the run ended (reason " + std::to_string(static_cast<int>(falla)) + ")";
}

}  // namespace

std::shared_ptr<Ensayo> ConfigureLiveTest(const std::string& path) {
  try {
    auto ensayo = Entitys::LoadEnsayo(path);
    KSNService::Config(ensayo);
    return ensayo;
  } catch (const Entitys::TestDescriptionError& e) {
    throw CommandError(e.what());
  } catch (const processing::ErrorDeConfiguracion& e) {
    throw CommandError(path + ": " + e.what());
  }
}

void RunLive(const Ensayo& e, const LiveOptions& o) {
  const Kind kind = KindOf(o.instrumento);
  const bool halden = o.instrumento == Instrumento::Halden;
  const int32_t ip = halden ? 0 : ParseAddress(o.address, kind.option);
  const std::string where = halden ? HaldenWhere() : o.address;
  Reported r;
  Subscription subscription(r);
  const bool started = halden ? KSNService::ConnectHdn()
                       : o.instrumento == Instrumento::Quorra ? KSNService::ConnectQra(ip)
                                                              : KSNService::ConnectKsn(ip);
  if (!started) throw CommandError("the engine is still busy with an earlier run");
  if (o.record) KSNService::Save(*o.record);

  std::unique_lock lock(r.m);
  if (!r.changed.wait_for(lock, std::chrono::seconds(8), [&] { return r.connected || r.error; })) {
    lock.unlock();
    KSNService::Disconnect(3000);
    throw CommandError(std::string("no connection outcome from the ") + kind.name + " at " + where + " within 8 s");
  }
  if (r.error) {
    const std::string text = halden ? HaldenConnectErrorText(*r.error, r.errorEquipo.get())
                                    : ConnectErrorText(*r.error, kind, o.address, r.errorEquipo.get());
    lock.unlock();
    KSNService::Disconnect(3000);
    throw CommandError(text);
  }
  const auto eqp = r.connected;
  lock.unlock();
  std::printf("connected to %s at %s: %d channels, %d trigger inputs, up to %.0f samples/s\n",
              eqp->Nombre().value_or(kind.name).c_str(), where.c_str(), eqp->Channels(), eqp->Triggers(),
              eqp->MaxFs());
  if (o.record) std::printf("recording into %s\n", o.record->c_str());
  std::fflush(stdout);

  const bool tty = isatty(STDOUT_FILENO) == 1;
  const auto intervalMs = static_cast<uint32_t>(e.TiempoDeActualizacion() > 0 ? e.TiempoDeActualizacion() : 1000);
  const auto start = std::chrono::steady_clock::now();
  auto elapsedS = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  bool interrupted = false;
  while (o.durationS <= 0 || elapsedS() < o.durationS) {
    if (WaitForInterrupt(intervalMs)) {
      interrupted = true;
      break;
    }
    {
      std::lock_guard check(r.m);
      if (r.ended) break;
    }
    if (tty) {
      std::printf("\033[H\033[J%s at %s: connected, measuring (Ctrl-C stops)\n", eqp->Nombre().value_or(kind.name).c_str(),
                  where.c_str());
      PrintTable(e, stdout);
    } else {
      PrintStatusLine(stdout);
    }
  }
  KSNService::Disconnect(3000);
  lock.lock();
  r.changed.wait_for(lock, std::chrono::seconds(3), [&] { return r.ended.has_value(); });
  const TipoDeFalla falla = r.ended.value_or(TipoDeFalla::Ninguna);
  lock.unlock();
  PrintTable(e, stdout);
  if (falla == TipoDeFalla::FileOpen || falla == TipoDeFalla::FileWrite)
    throw CommandError("the measurement ended: " + EndText(falla, halden) + " (" + o.record.value_or("?") + ")");
  if (falla != TipoDeFalla::Ninguna) throw CommandError("the measurement ended: " + EndText(falla, halden));
  std::printf("%s%s\n", EndText(falla, halden).c_str(), interrupted ? " (Ctrl-C)" : "");
}

}  // namespace cli

// _brt.LiveRun: one live measurement through KSNService: configure the test, connect to
// a KSN unit (an address, or a brt.sim.KsnUnit on loopback), optionally record, and
// hand Python one snapshot of every value per update interval.
//
// The engine raises its callbacks on its own threads. They never touch Python: they
// put what they report (the connection's outcome, a snapshot of the values, the end of
// the run) into a queue under a lock, and the Python thread that iterates takes it
// from there. Waiting for the queue, connecting and disconnecting release the GIL, so
// the GIL is held only while Python code runs and a disconnect cannot deadlock with
// an engine thread. The waits come back every 100 ms to let Ctrl-C through.
#include <pybind11/stl.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "conversion.h"
#include "description.h"
#include "entities/quantities.h"
#include "entities/value_status.h"
#include "errors.h"
#include "processing/configuracion.h"
#include "service/ksn_service.h"
#include "sim_unit.h"

namespace brtpy {
namespace {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::KSNService;
using TipoDeError = KSNService::TipoDeError;
using TipoDeFalla = KSNService::TipoDeFalla;
using namespace pybind11::literals;
using namespace std::chrono_literals;

// The values of one update interval, read on the processing thread as it raises
// OnVariableReady (once per interval: the copy allocates, no frame waits on Python).
struct Snapshot {
  DateTime time;  // of the data, local
  int32_t measuredS = 0, receivedS = 0;
  int64_t recordedMs = 0;
  int32_t errors = 0, retransmissions = 0, bufferPercent = 0, logEntries = 0;
  std::vector<std::pair<float, KSNService::PuntoStatus>> points;  // DC [V], status
  std::vector<float> triggers;                                    // [rev/min]
  struct Var {
    float value, phase, rpm;
    entities::ValueStatus status;
  };
  std::vector<Var> variables;
  uint64_t missed = 0;  // snapshots dropped before this one because Python lagged
};

Snapshot Take(size_t points, size_t triggers, size_t variables) {
  Snapshot s;
  s.time = KSNService::HoraDeMedicion();
  s.measuredS = KSNService::TiempoDeMedicion();
  s.receivedS = KSNService::TiempoDeComunicacion();
  s.recordedMs = KSNService::TiempoDeGrabacion();
  s.errors = KSNService::ErroresDeComunicacion();
  s.retransmissions = KSNService::Retransmisiones();
  s.bufferPercent = KSNService::UsoBufferMedicion();
  s.logEntries = KSNService::ContadorDeLoggs();
  for (size_t i = 0; i < points; ++i) {
    const auto idx = static_cast<int32_t>(i);
    s.points.emplace_back(KSNService::GetPuntoVdc(idx), KSNService::GetPuntoEstado(idx));
  }
  for (size_t i = 0; i < triggers; ++i) s.triggers.push_back(KSNService::GetTriggerRpm(static_cast<int32_t>(i)));
  for (size_t i = 0; i < variables; ++i) {
    const auto idx = static_cast<int32_t>(i);
    s.variables.push_back({KSNService::GetVariableValor(idx), KSNService::GetVariableFase(idx),
                           KSNService::GetVariableRpm(idx), KSNService::GetVariableEstado(idx)});
  }
  return s;
}

const char* PointStatus(KSNService::PuntoStatus s) {
  switch (s) {
    case KSNService::PuntoStatus::NoMedido: return "not measured";
    case KSNService::PuntoStatus::Bien: return "ok";
    case KSNService::PuntoStatus::TensionBaja: return "DC too low";
    case KSNService::PuntoStatus::TensionAlta: return "DC too high";
  }
  return "?";
}

// The variables' units, named as measure names them: each variable's value its own,
// phase and frequency the fixed ones.
std::vector<std::string> VariableUnits(const Ensayo& e) {
  std::vector<std::string> units;
  for (size_t v = 0; v < e.Variables().size(); ++v)
    units.push_back(entities::UnitOf(entities::Quantity::Value, &e, {entities::Entry::List::Variables, v}));
  return units;
}

py::dict ToPython(const Snapshot& s, const std::vector<std::string>& units) {
  py::list points, variables;
  for (const auto& [vdc, status] : s.points) points.append(py::dict("vdc"_a = vdc, "status"_a = PointStatus(status)));
  for (size_t i = 0; i < s.variables.size(); ++i) {
    const auto& v = s.variables[i];
    variables.append(py::dict("value"_a = v.value, "phase"_a = v.phase, "frequency"_a = v.rpm,
                              "status"_a = entities::KeyOf(v.status), "unit"_a = i < units.size() ? units[i] : ""));
  }
  return py::dict("time"_a = brtpy::ToPython(s.time), "measured_s"_a = s.measuredS, "received_s"_a = s.receivedS,
                  "recorded_ms"_a = s.recordedMs, "communication_errors"_a = s.errors,
                  "retransmissions"_a = s.retransmissions, "buffer_percent"_a = s.bufferPercent,
                  "log_entries"_a = s.logEntries, "points"_a = points, "triggers"_a = s.triggers,
                  "variables"_a = variables, "missed"_a = s.missed);
}

std::string ConnectErrorText(TipoDeError e, const std::string& address) {
  switch (e) {
    case TipoDeError::NetOpen: return "cannot open a network socket for the unit at " + address;
    case TipoDeError::NetConnect:
      return "no KSN unit could be connected, identified and programmed at " + address;
    case TipoDeError::Configs: return "the test does not fit the unit at " + address;
    case TipoDeError::Start: return "the unit at " + address + " refused the start command";
    default: return "connecting to " + address + " failed (error " + std::to_string(static_cast<int>(e)) + ")";
  }
}

const char* EndName(TipoDeFalla f) {
  switch (f) {
    case TipoDeFalla::Ninguna: return "Ninguna";
    case TipoDeFalla::Secuencia: return "Secuencia";
    case TipoDeFalla::TimeOut: return "TimeOut";
    case TipoDeFalla::OverRun: return "OverRun";
    case TipoDeFalla::KeepAlive: return "KeepAlive";
    case TipoDeFalla::FileOpen: return "FileOpen";
    case TipoDeFalla::FileWrite: return "FileWrite";
  }
  return "?";
}

std::string EndText(TipoDeFalla f) {
  switch (f) {
    case TipoDeFalla::Ninguna: return "the measurement was stopped";
    case TipoDeFalla::Secuencia: return "the sample stream lost its sequence";
    case TipoDeFalla::TimeOut: return "no sample datagram arrived within the stream time-out";
    case TipoDeFalla::OverRun: return "processing fell behind: the frame ring overflowed";
    case TipoDeFalla::KeepAlive: return "the unit stopped answering on its register link";
    case TipoDeFalla::FileOpen: return "the recording could not be opened";
    case TipoDeFalla::FileWrite: return "writing the recording failed";
  }
  return "the run ended";
}

// What the engine's callbacks report, shared with them for as long as any may run.
struct Reports {
  std::mutex m;
  std::condition_variable changed;
  bool connected = false;
  std::optional<TipoDeError> error;
  std::optional<TipoDeFalla> ended;
  std::string instrument;  // the connected unit's name
  int32_t channels = 0, triggerInputs = 0;
  std::deque<Snapshot> updates;
  uint64_t missed = 0;
  // Snapshots held for a reader that lags: an hour at one per second. Beyond that the
  // oldest go, and the next snapshot says how many went.
  static constexpr size_t kKept = 3600;

  template <typename F>
  void Note(F&& change) {
    {
      std::lock_guard lock(m);
      change();
    }
    changed.notify_all();
  }
};

class LiveRun {
 public:
  LiveRun(const py::object& test, const py::object& instrument, const py::object& record, double connectTimeoutS)
      : esy_(DescriptionOf(test)),
        units_(VariableUnits(*esy_)),
        reports_(std::make_shared<Reports>()),
        connectTimeout_(connectTimeoutS) {
    if (py::isinstance<SimUnit>(instrument)) {
      unit_ = instrument;
      address_ = instrument.cast<const SimUnit&>().Unit().Config().address;
    } else if (py::isinstance<py::str>(instrument)) {
      address_ = instrument.cast<std::string>();
    } else {
      throw py::type_error("instrument: expected a dotted IPv4 address or a brt.sim.KsnUnit");
    }
    in_addr a{};
    if (inet_pton(AF_INET, address_.c_str(), &a) != 1) throw py::value_error(address_ + ": not a dotted IPv4 address");
    ip_ = static_cast<int32_t>(ntohl(a.s_addr));
    if (!record.is_none()) record_ = py::str(py::module_::import("os").attr("fspath")(record)).cast<std::string>();
  }

  ~LiveRun() { Stop(); }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  // Configures the engine with the test, connects and waits for the outcome. A failure
  // (or Ctrl-C) disconnects before it is raised.
  void Start() {
    if (started_) throw py::value_error("this live run was started already; make a new one");
    started_ = true;
    Description(esy_).ValidateForMeasurement();  // a faulty description is the description's fault ...
    try {
      KSNService::Config(esy_);
    } catch (const processing::ErrorDeConfiguracion& e) {  // ... anything else the engine's
      throw Error(ErrorKind::Connect, e.what());
    }
    if (!unit_.is_none()) unit_.cast<const SimUnit&>().PointSettingsHere();
    Subscribe();
    if (!KSNService::ConnectKsn(ip_)) {
      Unsubscribe();
      throw Error(ErrorKind::Connect, "the engine is still busy with another live run in this process");
    }
    running_ = true;
    if (record_) KSNService::Save(*record_);
    bool decided = false;
    try {
      decided = Wait([this] { return reports_->connected || reports_->error.has_value(); },
                     Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(connectTimeout_)));
    } catch (...) {
      Stop();
      throw;
    }
    std::optional<TipoDeError> error;
    {
      std::lock_guard lock(reports_->m);
      error = reports_->error;
    }
    if (!decided || error) {
      Stop();
      throw Error(ErrorKind::Connect, error ? ConnectErrorText(*error, address_)
                                            : "no connection outcome from the unit at " + address_ + " within " +
                                                  py::str(py::float_(connectTimeout_)).cast<std::string>() + " s");
    }
  }

  // The next snapshot as a dict; None after `timeout` [s] without one (negative: no
  // limit); StopIteration once the run has ended and every snapshot was taken.
  py::object Next(double timeout) {
    if (!started_) throw py::value_error("the live run was not started");
    std::optional<Clock::time_point> limit;
    if (timeout >= 0) {
      limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    }
    const bool stopped = !running_;
    if (!Wait([this, stopped] { return !reports_->updates.empty() || reports_->ended || stopped; }, limit)) {
      return py::none();
    }
    std::unique_lock lock(reports_->m);
    if (reports_->updates.empty()) throw py::stop_iteration();
    Snapshot s = std::move(reports_->updates.front());
    reports_->updates.pop_front();
    lock.unlock();
    return ToPython(s, units_);
  }

  // Disconnects (if connected) and waits up to 3 s for the run to end; idempotent.
  void Stop() {
    if (running_) {
      running_ = false;
      py::gil_scoped_release release;
      KSNService::Disconnect(3000);
      std::unique_lock lock(reports_->m);
      reports_->changed.wait_for(lock, std::chrono::seconds(3),
                                 [this] { return reports_->ended.has_value() || reports_->error.has_value(); });
    }
    Unsubscribe();
  }

  // How the run ended: None while it runs; else its failure name ("Ninguna" when it was
  // stopped) and the same in words.
  py::object End() const {
    std::lock_guard lock(reports_->m);
    if (!reports_->ended) return py::none();
    const TipoDeFalla f = *reports_->ended;
    return py::dict("name"_a = EndName(f), "text"_a = EndText(f), "failure"_a = f != TipoDeFalla::Ninguna);
  }

  py::dict Instrument() const {
    std::lock_guard lock(reports_->m);
    return py::dict("name"_a = reports_->instrument, "address"_a = address_, "channels"_a = reports_->channels,
                    "trigger_inputs"_a = reports_->triggerInputs);
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Waits without the GIL until `ready` holds (tested under the reports' lock) or until
  // `limit`; every 100 ms it takes the GIL to let Python's signal handlers run, and
  // raises what they raise. False when the limit passed first.
  template <typename Ready>
  bool Wait(Ready ready, std::optional<Clock::time_point> limit) {
    for (;;) {
      bool ok = false;
      {
        py::gil_scoped_release release;
        std::unique_lock lock(reports_->m);
        auto until = Clock::now() + std::chrono::milliseconds(100);
        if (limit && *limit < until) until = *limit;
        ok = reports_->changed.wait_until(lock, until, ready);
      }
      if (ok) return true;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (limit && Clock::now() >= *limit) return false;
    }
  }

  void Subscribe() {
    const std::shared_ptr<Reports> r = reports_;
    const size_t points = esy_->Puntos().size(), triggers = esy_->Triggers().size(),
                 variables = esy_->Variables().size();
    onError_ = KSNService::AddOnConnectError([r](TipoDeError e, const std::shared_ptr<Entitys::Equipo>&) {
      r->Note([&] { r->error = e; });
    });
    onConnected_ = KSNService::AddOnConnected([r](const std::shared_ptr<Entitys::Equipo>& eqp) {
      r->Note([&] {
        r->connected = true;
        if (!eqp) return;
        r->instrument = eqp->Nombre().value_or("KSN");
        r->channels = eqp->Channels();
        r->triggerInputs = eqp->Triggers();
      });
    });
    onDisconnected_ = KSNService::AddOnDisconnected([r](TipoDeFalla f) { r->Note([&] { r->ended = f; }); });
    onReady_ = KSNService::AddOnVariableReady([r, points, triggers, variables] {
      Snapshot s = Take(points, triggers, variables);
      r->Note([&] {
        if (r->updates.size() >= Reports::kKept) {
          r->updates.pop_front();
          ++r->missed;
        }
        s.missed = r->missed;
        r->updates.push_back(std::move(s));
      });
    });
    // The recording starts as soon as the engine offers it.
    onSaveInit_ = KSNService::AddOnSaveInit([](DateTime) { KSNService::SaveFechaDeGrabacion(true); });
    subscribed_ = true;
  }

  void Unsubscribe() {
    if (!subscribed_) return;
    subscribed_ = false;
    KSNService::RemoveOnConnectError(onError_);
    KSNService::RemoveOnConnected(onConnected_);
    KSNService::RemoveOnDisconnected(onDisconnected_);
    KSNService::RemoveOnVariableReady(onReady_);
    KSNService::RemoveOnSaveInit(onSaveInit_);
  }

  std::shared_ptr<Ensayo> esy_;
  std::vector<std::string> units_;  // of each variable's value
  std::shared_ptr<Reports> reports_;
  double connectTimeout_;  // [s]
  py::object unit_ = py::none();
  std::string address_;
  int32_t ip_ = 0;
  std::optional<std::string> record_;
  bool started_ = false, running_ = false, subscribed_ = false;
  KSNService::CallbackHandle onError_ = 0, onConnected_ = 0, onDisconnected_ = 0, onReady_ = 0, onSaveInit_ = 0;
};

}  // namespace

void BindLive(py::module_& m) {
  py::class_<LiveRun>(m, "LiveRun")
      .def(py::init<const py::object&, const py::object&, const py::object&, double>(), py::arg("test"),
           py::arg("instrument"), py::arg("record"), py::arg("connect_timeout"))
      .def("start", &LiveRun::Start)
      .def("next", &LiveRun::Next, py::arg("timeout"))
      .def("stop", &LiveRun::Stop)
      .def("end", &LiveRun::End)
      .def("instrument", &LiveRun::Instrument);
}

}  // namespace brtpy

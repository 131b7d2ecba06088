// _brt.Recording: a finished recording (its raw file and the folder of derived files
// beside it) through the library's PLBService, as the command line's info, process and
// extract use it. Every call takes the process's reader for its length (reader.h) and
// releases the GIL while the library works. Results are the library's own arrays,
// handed over without a copy, with what the brt package needs to draw their axes the
// way the command line does.
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bindings.h"
#include "conversion.h"
#include "description.h"
#include "errors.h"
#include "offline/plb_service.h"
#include "output/grabacion.h"
#include "progress.h"
#include "reader.h"
#include "spectrum.h"

namespace brtpy {
namespace {

namespace fs = std::filesystem;
namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;
using namespace pybind11::literals;

std::string ResultName(RProcces r) {
  switch (r) {
    case RProcces::Bien: return "Bien";
    case RProcces::Cancelado: return "Cancelado";
    case RProcces::ErrorCfg: return "ErrorCfg";
    case RProcces::FileOpen: return "FileOpen";
    case RProcces::FileRead: return "FileRead";
    case RProcces::FileWrite: return "FileWrite";
  }
  return std::to_string(static_cast<int32_t>(r));
}

[[noreturn]] void NoResult(const std::string& what, const std::string& why) {
  throw Error(ErrorKind::NoResult, what + ": no result (" + why + ")");
}

template <typename List>
void CheckIndex(const char* name, int32_t i, const List& list, const char* listName) {
  if (i < 0 || static_cast<size_t>(i) >= list.size()) {
    throw py::index_error(std::string(name) + " " + std::to_string(i) + ": the description's " + listName +
                          " list has " + std::to_string(list.size()) + " entries (0-based)");
  }
}

class Recording {
 public:
  Recording(const std::string& path, const py::object& test, const py::object& origin)
      : raw_(path), folder_(raw_.parent_path() / raw_.stem()) {
    {
      ReaderTurn turn("Recording");
      turn.Open(raw_);
      start_ = PLBService::FechaInicial();
    }
    if (!test.is_none()) test_ = DescriptionOf(test);
    if (!origin.is_none()) origin_ = Instant(origin, start_, "origin");
  }

  py::dict Info() const {
    ReaderTurn turn("info");
    turn.Open(raw_);
    int64_t frameBytes = 4 * int64_t{PLBService::CantCanales()};
    for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) frameBytes += PLBService::TriggerAnalogico(i) ? 4 : 2;
    const int64_t data = static_cast<int64_t>(fs::file_size(raw_)) - 30 -
                         2 * (PLBService::CantTriggers() + PLBService::CantCanales());
    const int64_t frames = data / frameBytes;
    py::list triggers, channels;
    for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) {
      triggers.append(py::dict("input"_a = PLBService::TriggerEntrada(i), "analog"_a = PLBService::TriggerAnalogico(i),
                               "from_channel"_a = PLBService::TriggerFromChannel(i)));
    }
    for (int32_t i = 0; i < PLBService::CantCanales(); ++i) channels.append(PLBService::CanalEntrada(i));
    return py::dict("file"_a = raw_.string(), "folder"_a = folder_.string(), "Fs"_a = PLBService::Fs(),
                    "start"_a = ToPython(PLBService::FechaInicial()), "end"_a = ToPython(PLBService::FechaFinal()),
                    "frames"_a = frames, "seconds"_a = static_cast<double>(frames) / PLBService::Fs(),
                    "frame_bytes"_a = frameBytes, "partial_frame_bytes"_a = data % frameBytes, "triggers"_a = triggers,
                    "channels"_a = channels);
  }

  py::list Notes() const {
    ReaderTurn turn("notes");
    PLBService::Init(std::make_shared<Ensayo>(), folder_.string());
    py::list out;
    for (const auto& n : PLBService::GetNotas()) {
      out.append(py::dict("id"_a = n->Id(), "time"_a = ToPython(n->Fecha()), "title"_a = n->Titulo().value_or(""),
                          "text"_a = n->Descripcion().value_or("")));
    }
    return out;
  }

  py::list Log() const {
    ReaderTurn turn("log");
    PLBService::Init(std::make_shared<Ensayo>(), folder_.string());
    static const char* kinds[] = {"Normal", "TensionBaja", "TensionAlta", "ErrorDeComunicacion"};
    py::list out;
    const auto entries = PLBService::GetLoggs(0, PLBService::CantidadDeLoggs());
    for (const auto& l : entries.value_or(std::vector<std::shared_ptr<Entitys::KSNLogg>>{})) {
      const auto kind = static_cast<int32_t>(l->Logg());
      out.append(py::dict("time"_a = ToPython(l->Fecha()),
                          "kind"_a = kind >= 0 && kind < 4 ? std::string(kinds[kind]) : std::to_string(kind),
                          "point"_a = l->Punto(), "channel"_a = l->Canal()));
    }
    return out;
  }

  py::dict Process(const py::object& test, const py::object& from, const py::object& to, const py::object& progress,
                   bool clean) {
    const std::shared_ptr<Ensayo> given = test.is_none() ? Test("process") : DescriptionOf(test);
    const auto esy = CopyOf(*given);
    ReaderTurn turn("process");
    PLBService::Init(esy, folder_.string());
    turn.Open(raw_);
    const DateTime start = PLBService::FechaInicial();
    const DateTime last = PLBService::FechaFinal().AddSeconds(1);
    if (!from.is_none() || !to.is_none()) {
      // A missing end of the range is the recording's own: its start after the
      // settling time, or its end.
      esy->ProcesarTodo(false);
      esy->ProcesarDesde(from.is_none() ? start.AddSeconds(esy->TiempoDeEstablecimiento()) : Instant(from, start, "start"));
      esy->ProcesarHasta(to.is_none() ? last : Instant(to, start, "end"));
      if (esy->ProcesarHasta() <= esy->ProcesarDesde()) {
        throw py::value_error("process: the end (" + esy->ProcesarHasta().ToIso() + ") is not after the start (" +
                              esy->ProcesarDesde().ToIso() + ")");
      }
    }
    const auto derived = PLBService::InicioDeDerivados();
    const DateTime end = esy->ProcesarTodo() ? last : std::min(esy->ProcesarHasta(), last);
    if (!derived || *derived >= end) {
      throw Error(ErrorKind::Process,
                  "process: " + raw_.string() + ": the range ends before the derived files would open (after " +
                      std::to_string(esy->TiempoDeEstablecimiento()) +
                      " s of settling and the next update interval); nothing was processed",
                  {}, "ErrorCfg");
    }
    if (clean) PLBService::ProcesarDelete();
    Progress advance(progress);
    RProcces r;
    {
      py::gil_scoped_release release;
      r = PLBService::Procesar(advance.Event());
    }
    advance.RaisePending();
    if (r != RProcces::Bien) {
      throw Error(ErrorKind::Process, "process: " + ResultName(r) + ": " + PLBService::UltimoError(), {},
                  ResultName(r));
    }
    test_ = given;
    origin_ = *derived;
    return py::dict("origin"_a = ToPython(*derived), "duration_ms"_a = esy->Duracion(), "folder"_a = folder_.string());
  }

  // --- extraction ---

  py::dict WaveformByTime(int32_t fdo, const py::object& at, double time, int32_t averages,
                          const py::object& trigger) {
    Context c(*this, "waveform");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    const int32_t trg = trigger.is_none() ? -1 : trigger.cast<int32_t>();
    if (averages > 1) CheckIndex("trigger", trg, c.esy->Triggers(), "Triggers");
    if (time < 0) throw py::value_error("waveform: time must not be negative");
    const DateTime x = Instant(at, c.start, "at");
    float xmin = 0, xmax = 0;
    std::optional<std::vector<float>> v;
    {
      py::gil_scoped_release release;
      v = PLBService::GetFormaDeOnda(fdo, trg, static_cast<float>(time), averages, x, xmin, xmax);
    }
    if (!v) NoResult("waveform by time", DerivedFile(fdo, ".wf") + " missing or too short, or too few edges to average");
    return py::dict("values"_a = TakeOver(std::move(*v)), "xmin"_a = xmin, "xmax"_a = xmax,
                    "fs"_a = c.esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs());
  }

  py::dict WaveformByCycles(int32_t fdo, int32_t trigger, const py::object& at, int32_t cycles, int32_t averages) {
    Context c(*this, "waveform");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    if (cycles < 1 || averages < 1) throw py::value_error("waveform: cycles and averages must be at least 1");
    const DateTime x = Instant(at, c.start, "at");
    float xmin = 0, xmax = 0, xint = 0;
    std::optional<std::vector<float>> v;
    {
      py::gil_scoped_release release;
      v = PLBService::GetFormaDeOnda(fdo, trigger, cycles, averages, x, xmin, xmax, xint);
    }
    if (!v) {
      NoResult("waveform by cycles",
               "too few edges after the instant, a silence of two seconds, or " + DerivedFile(fdo, ".wf") + " too short");
    }
    return py::dict("values"_a = TakeOver(std::move(*v)), "xmin"_a = xmin, "xmax"_a = xmax, "xint"_a = xint,
                    "fs"_a = c.esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs());
  }

  py::dict WaveformEnvelope(int32_t fdo, const py::object& from, const py::object& to, const py::object& progress) {
    Context c(*this, "waveform envelope");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    Progress advance(progress);
    std::shared_ptr<Entitys::CurvaLiviana> curve;
    {
      py::gil_scoped_release release;
      curve = PLBService::GetFormaDeOnda(fdo, desde, hasta, advance.Event());
    }
    advance.RaisePending();
    if (!curve) NoResult("waveform envelope", DerivedFile(fdo, ".wf") + " missing, or the range lies outside it");
    const float fs = c.esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs();
    const double t0 = c.Seconds(desde);
    py::dict out = Curve(*curve);
    out["t0"] = t0;
    out["fs"] = fs;
    out["n"] = static_cast<double>(std::llround((c.Seconds(hasta) - t0) * fs) - 1);
    return out;
  }

  py::array_t<float> WaveformSamples(int32_t fdo, int32_t first, int32_t count) {
    Context c(*this, "waveform samples");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    std::optional<std::vector<float>> v;
    {
      py::gil_scoped_release release;
      v = PLBService::GetFdo(fdo, first, count);
    }
    if (!v) NoResult("waveform samples", DerivedFile(fdo, ".wf") + " is missing or holds fewer samples");
    return TakeOver(std::move(*v));
  }

  // mode: "raw", "averaged" or "envelope"; phase: the phase file of a tracked order.
  py::dict Trend(int32_t var, const py::object& from, const py::object& to, const std::string& mode, int32_t maxValues,
                 bool phase, const py::object& progress) {
    const char* what = phase ? "phase" : "trend";
    Context c(*this, what);
    CheckIndex("var", var, c.esy->Variables(), "Variables");
    const double tact = c.esy->TiempoDeActualizacion() / 1000.0;
    if (!(tact > 0)) throw py::value_error(std::string(what) + ": the description's TiempoDeActualizacion must be above 0");
    const std::string file = DerivedFile(var, phase ? "f.vr" : ".vr");
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    const double u0 = std::trunc(static_cast<double>(desde.Ticks() - c.origin.Ticks()) / (tact * 1e7));
    const double n = std::trunc(static_cast<double>(hasta.Ticks() - c.origin.Ticks()) / (tact * 1e7)) - u0;
    py::dict out("t0"_a = c.Seconds(c.origin) + u0 * tact, "step"_a = tact, "n"_a = n);
    if (mode == "raw") {
      std::optional<std::vector<float>> v;
      {
        py::gil_scoped_release release;
        v = PLBService::GetVariable(var, phase, desde, static_cast<int32_t>(std::max(0.0, n)));
      }
      if (!v) NoResult(what, file + " missing, or the range lies outside it");
      out["values"] = TakeOver(std::move(*v));
    } else if (mode == "averaged") {
      if (phase) throw py::value_error("phase: averaged trends are of values only; use mode 'raw' or 'envelope'");
      std::optional<std::vector<float>> v;
      {
        py::gil_scoped_release release;
        v = PLBService::GetVariable(var, desde, hasta, maxValues);
      }
      if (!v) NoResult("averaged trend", "fewer than 10 values, " + file + " missing, or the range lies outside it");
      out["values"] = TakeOver(std::move(*v));
      out["averaged"] = n > 2.0 * maxValues;
      out["max_values"] = maxValues;
    } else if (mode == "envelope") {
      Progress advance(progress);
      std::shared_ptr<Entitys::CurvaLiviana> curve;
      {
        py::gil_scoped_release release;
        curve = phase ? PLBService::GetFase(var, desde, hasta, advance.Event())
                      : PLBService::GetVariable(var, desde, hasta, advance.Event());
      }
      advance.RaisePending();
      if (!curve) NoResult("envelope", file + " missing, or the range lies outside it");
      for (auto item : Curve(*curve)) out[item.first] = item.second;
    } else {
      throw py::value_error("mode '" + mode + "': expected 'raw', 'averaged' or 'envelope'");
    }
    return out;
  }

  py::array_t<float> TriggerTimes(int32_t trigger, const py::object& at, double time, float displayFs, bool seekFirst,
                                  bool route) {
    Context c(*this, "trigger times");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    if (time < 0) throw py::value_error("trigger times: time must not be negative");
    const DateTime x = Instant(at, c.start, "at");
    const float fs = displayFs > 0 ? displayFs : c.esy->Fs();
    std::optional<std::vector<float>> v;
    {
      py::gil_scoped_release release;
      v = route ? PLBService::GetTriggerRout(trigger, fs, static_cast<float>(time), x, seekFirst)
                : PLBService::GetTrigger(trigger, fs, static_cast<float>(time), x, seekFirst);
    }
    if (!v) {
      NoResult("trigger times", std::string("the window runs past the edge file, no edge within the search") +
                                    (route ? ", or fewer than ten display samples per edge" : ""));
    }
    return TakeOver(std::move(*v));
  }

  float Speed(int32_t trigger, const py::object& at, double time, float displayFs, bool seekFirst) {
    Context c(*this, "speed");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    if (time < 0) throw py::value_error("speed: time must not be negative");
    const DateTime x = Instant(at, c.start, "at");
    const float fs = displayFs > 0 ? displayFs : c.esy->Fs();
    py::gil_scoped_release release;
    return PLBService::GetTriggerRpm(trigger, fs, static_cast<float>(time), x, seekFirst);
  }

  py::dict SpeedProfile(int32_t trigger, float rpmFrom, float rpmTo, int32_t count, const py::object& from,
                        const py::object& to) {
    Context c(*this, "speed profile");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    std::optional<std::vector<DateTime>> v;
    {
      py::gil_scoped_release release;
      v = PLBService::GetTiemposDeRpm(trigger, rpmFrom, rpmTo, count, desde, hasta);
    }
    if (!v) NoResult("speed profile", "the edge file is missing or the range lies outside it");
    std::vector<double> seconds;
    py::list instants;
    for (const DateTime& x : *v) {
      seconds.push_back(c.Seconds(x));
      instants.append(ToPython(x));
    }
    return py::dict("t"_a = py::array_t<double>(static_cast<py::ssize_t>(seconds.size()), seconds.data()),
                    "instants"_a = instants);
  }

  py::tuple Vector(int32_t var, const py::object& at) {
    Context c(*this, "vector");
    CheckIndex("var", var, c.esy->Variables(), "Variables");
    RequireVectors(var);
    const DateTime x = Instant(at, c.start, "at");
    float amp = 0, phase = 0, rpm = 0;
    bool found = false;
    {
      py::gil_scoped_release release;
      found = PLBService::GetVector(var, x, amp, phase, rpm);
    }
    if (!found) NoResult("vector", "no vector record within one update interval of the instant");
    return py::make_tuple(amp, phase, rpm);
  }

  py::dict Bode(int32_t var, const py::object& from, const py::object& to, float deltaRpm, int32_t deltaMs) {
    Context c(*this, "Bode");
    CheckIndex("var", var, c.esy->Variables(), "Variables");
    RequireVectors(var);
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    std::vector<float> amp, phase, rpm;
    bool found = false;
    {
      py::gil_scoped_release release;
      found = PLBService::GetBode(amp, phase, rpm, var, desde, hasta, deltaRpm, deltaMs);
    }
    if (!found) NoResult("Bode", "no vector record in the range");
    return py::dict("rpm"_a = TakeOver(std::move(rpm)), "amp"_a = TakeOver(std::move(amp)),
                    "phase"_a = TakeOver(std::move(phase)));
  }

  py::dict TriggerSignal(int32_t trigger, const py::object& at, double time) {
    Context c(*this, "trigger signal");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    const DateTime x = Instant(at, c.start, "at");
    float xmin = 0, xmax = 0;
    std::optional<std::vector<float>> v;
    {
      py::gil_scoped_release release;
      v = PLBService::GetTrgAnalogSignal(trigger, static_cast<float>(std::max(0.0, time)), x, xmin, xmax);
    }
    if (!v) NoResult("trigger signal", "no analog trigger file, or the window runs past it");
    return py::dict("values"_a = TakeOver(std::move(*v)), "fs"_a = c.esy->Fs());
  }

  // The averaged spectrum of waveform fdo from the sample at or before `at`, as
  // extract spectrum computes it.
  py::dict Spectrum(int32_t fdo, const py::object& at, int points, const std::string& window,
                    const std::string& scale, bool db, double reference, int averages, double overlap,
                    double maxFrequency) {
    Context c(*this, "spectrum");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    analysis::AnalizadorDeEspectro analyzer = [&] {
      try {
        return analysis::AnalizadorDeEspectro(SpectrumConfig(points, window, scale, db, reference, averages, overlap));
      } catch (const std::invalid_argument& e) {
        throw py::value_error(std::string("spectrum: ") + e.what());
      }
    }();
    const output::Grabacion g(c.esy, folder_, c.start, raw_.filename().string());
    const DateTime x = Instant(at, c.start, "at");
    std::optional<output::Grabacion::Bloque> block;
    {
      py::gil_scoped_release release;
      block = g.FormaDeOnda(fdo, x, static_cast<int64_t>(analyzer.MuestrasNecesarias()));
    }
    if (!block) {
      NoResult("spectrum", DerivedFile(fdo, ".wf") + " is missing or holds fewer than " +
                               std::to_string(analyzer.MuestrasNecesarias()) + " samples from the instant");
    }
    py::dict out = brtpy::Spectrum(analyzer, block->valores.data(), block->valores.size(), block->fs, maxFrequency);
    out["t0"] = block->t0;
    out["unit"] = g.UnidadDeForma(fdo);
    return out;
  }

  std::string Path() const { return raw_.string(); }
  std::string Folder() const { return folder_.string(); }
  py::object Start() const { return ToPython(start_); }
  py::object Origin() const { return ToPython(origin_.value_or(start_)); }
  py::object TestObject() const { return test_ ? py::cast(Description(test_)) : py::none(); }

 private:
  // What an extraction works with: the reader's turn, the description with its time
  // reference set to the derived files' first entry, and the recording's start that
  // seconds count from.
  class Context {
   public:
    Context(const Recording& r, const char* what)
        : turn(what), esy(CopyOf(*r.Test(what))), start(r.start_), origin(r.origin_.value_or(r.start_)) {
      esy->FechaInicial(origin);
      PLBService::Init(esy, r.folder_.string());
    }
    double Seconds(DateTime x) const { return static_cast<double>(x.Ticks() - start.Ticks()) / 1e7; }

    ReaderTurn turn;
    std::shared_ptr<Ensayo> esy;
    DateTime start, origin;
  };

  std::shared_ptr<Ensayo> Test(const char* what) const {
    if (!test_) {
      throw Error(ErrorKind::Description, std::string(what) + ": " + raw_.string() +
                                              ": no test description; give one to Recording(path, test=...) or "
                                              "process(test=...)");
    }
    return test_;
  }

  std::string DerivedFile(int32_t index, const char* extension) const {
    return (folder_ / (std::to_string(index + 1) + extension)).string();
  }

  // A tracked order's vector file, which must exist.
  void RequireVectors(int32_t var) const {
    const std::string file = DerivedFile(var, ".vc");
    if (!fs::exists(file)) {
      throw Error(ErrorKind::NoResult,
                  file + ": missing; is Variables[" + std::to_string(var) + "] a tracked order?");
    }
  }

  static py::dict Curve(const Entitys::CurvaLiviana& curve) {
    py::dict out;
    if (curve.Valores()) out["values"] = TakeOver(std::vector<float>(*curve.Valores()));
    if (curve.Maximo()) {
      out["min"] = TakeOver(std::vector<float>(*curve.Minimo()));
      out["max"] = TakeOver(std::vector<float>(*curve.Maximo()));
    }
    return out;
  }

  fs::path raw_, folder_;
  DateTime start_;
  std::shared_ptr<Ensayo> test_;
  std::optional<DateTime> origin_;
};

}  // namespace

void BindRecording(py::module_& m) {
  py::class_<Recording>(m, "Recording")
      .def(py::init<const std::string&, const py::object&, const py::object&>(), py::arg("path"),
           py::arg("test") = py::none(), py::arg("origin") = py::none())
      .def_property_readonly("path", &Recording::Path)
      .def_property_readonly("folder", &Recording::Folder)
      .def_property_readonly("start", &Recording::Start)
      .def_property_readonly("origin", &Recording::Origin)
      .def_property_readonly("test", &Recording::TestObject)
      .def("info", &Recording::Info)
      .def("notes", &Recording::Notes)
      .def("log", &Recording::Log)
      .def("process", &Recording::Process, py::arg("test"), py::arg("start"), py::arg("end"), py::arg("progress"),
           py::arg("clean"))
      .def("waveform_by_time", &Recording::WaveformByTime)
      .def("waveform_by_cycles", &Recording::WaveformByCycles)
      .def("waveform_envelope", &Recording::WaveformEnvelope)
      .def("waveform_samples", &Recording::WaveformSamples)
      .def("trend", &Recording::Trend)
      .def("trigger_times", &Recording::TriggerTimes)
      .def("speed", &Recording::Speed)
      .def("speed_profile", &Recording::SpeedProfile)
      .def("vector", &Recording::Vector)
      .def("bode", &Recording::Bode)
      .def("trigger_signal", &Recording::TriggerSignal)
      .def("spectrum", &Recording::Spectrum);
}

}  // namespace brtpy

// _brt.Recording: a finished recording (its raw file and the folder of derived files
// beside it) through the library's PLBService, as the command line's info, process and
// extract use it. Every call takes the process's reader for its length (reader.h) and
// releases the GIL while the library works. Results are the library's own arrays,
// handed over without a copy, under the keys of the command line's JSON and with its
// "units" object, and with what the brt package needs to draw their axes the way the
// command line does.
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "bindings.h"
#include "conversion.h"
#include "description.h"
#include "errors.h"
#include "analysis/angulo_de_eje.h"
#include "analysis/cascada.h"
#include "analysis/mapa_de_ordenes.h"
#include "entities/ensayo_json.h"
#include "entities/quantities.h"
#include "entities/value_status.h"
#include "offline/descripcion_guardada.h"
#include "offline/estados_de_intervalos.h"
#include "offline/plb_service.h"
#include "offline/registros_de_vectores.h"
#include "output/grabacion.h"
#include "progress.h"
#include "recording/archivos_laterales.h"
#include "reader.h"
#include "spectrum.h"

namespace brtpy {
namespace {

namespace fs = std::filesystem;
namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;
using entities::Entry;
using entities::Quantity;
using namespace pybind11::literals;

// The fixed unit of a quantity (seconds, degrees, cpm ...).
std::string Fixed(Quantity q) { return entities::UnitOf(q); }

// Statuses as the outputs write them ("ok", "gap", ...).
py::list StatusKeys(const std::vector<entities::ValueStatus>& estados) {
  py::list keys;
  for (const auto e : estados) keys.append(entities::KeyOf(e));
  return keys;
}

// Gives the name that ProcessError carries in `result` and in its message. Callers compare against
// these strings, so renaming one changes what Python code sees.
std::string ResultName(RProcces r) {
  switch (r) {
    case RProcces::Bien: return "Bien";
    case RProcces::Cancelado: return "Cancelado";
    case RProcces::ErrorCfg: return "ErrorCfg";
    case RProcces::FileOpen: return "FileOpen";
    case RProcces::FileRead: return "FileRead";
    case RProcces::FileWrite: return "FileWrite";
  }
  // A value outside the named ones is reported as its number, so the error still tells which
  // result came back.
  return std::to_string(static_cast<int32_t>(r));
}

// Raises NoResultError with the same wording for every extraction. Because it is marked noreturn
// and always throws, a caller may dereference its optional or pointer right after `if (!v)
// NoResult(...)`.
[[noreturn]] void NoResult(const std::string& what, const std::string& why) {
  throw Error(ErrorKind::NoResult, what + ": no result (" + why + ")");
}

// Raises IndexError unless i is a valid 0-based index of the list, so callers can index the
// description directly afterwards. With 3 entries, 0 to 2 pass, while 3 and -1 are refused; the -1
// that stands for "no trigger" is therefore refused as well.
template <typename List>
void CheckIndex(const char* name, int32_t i, const List& list, const char* listName) {
  if (i < 0 || static_cast<size_t>(i) >= list.size()) {
    throw py::index_error(std::string(name) + " " + std::to_string(i) + ": the description's " + listName +
                          " list has " + std::to_string(list.size()) + " entries (0-based)");
  }
}

// Speed steps from `from` to `to`, `step` apart, in the direction of the run.
std::vector<double> SpeedSteps(double from, double to, double step) {
  // Written as !(step > 0) and not as step <= 0 so that NaN is refused too: every comparison with
  // NaN is false. The same holds for the two speeds below.
  if (!(step > 0)) throw py::value_error("rpm_step must be above 0");
  if (!(from > 0) || !(to > 0)) throw py::value_error("rpm_from and rpm_to must be above 0");
  const double direction = to >= from ? 1 : -1;
  // Counts both ends: 1000 to 1300 in steps of 100 is 3 + 1 = 4 speeds. The 1e-9 keeps the last
  // step when the division falls just short, as with 2.9999999999999996, which would otherwise be
  // floored to 2.
  const auto steps = static_cast<int64_t>(std::floor(std::fabs(to - from) / step + 1e-9)) + 1;
  if (steps > 100000) throw py::value_error("rpm_step: more than 100000 speed steps");
  std::vector<double> r;
  // Each speed is computed from `from` and not from the speed before it, so rounding errors do not
  // add up over a long run. From 3000 down to 2800 in steps of 100, direction is -1 and the values
  // are 3000, 2900, 2800.
  for (int64_t i = 0; i < steps; ++i) r.push_back(from + direction * static_cast<double>(i) * step);
  return r;
}

// One recording as Python sees it. The object itself keeps only paths, the start, the description
// and the origin; the reader is borrowed anew for each call that needs it, through ReaderTurn or
// Context, and given back when the call ends. Process replaces the description and the origin, and
// later extractions work with the new pair.
class Recording {
 public:
  // The folder is the raw path without its extension: data/run1.raw goes with data/run1. The raw
  // file must open even if only derived files will be read later, because start_ is taken from it
  // and all seconds are counted from there.
  Recording(const std::string& path, const py::object& test, const py::object& origin)
      : raw_(path), folder_(raw_.parent_path() / raw_.stem()) {
    {
      // The turn ends with this block, so the reader is closed and free again before the folder's
      // records and the description are read.
      ReaderTurn turn("Recording");
      turn.Open(raw_);
      start_ = PLBService::FechaInicial();
    }
    // What the folder says of itself: the description its derived files were made with
    // (else the one it was recorded with) and where they start.
    std::string error;
    // An empty result without an error text means that the folder records no start. origin_ then
    // stays empty, and start_ is used in its place wherever an origin is needed.
    const auto registro = recording::LeerInicio(folder_, &error);
    if (!error.empty()) throw Error(ErrorKind::Recording, error + "; give Recording(path, origin=...)", {}, "");
    if (registro) origin_ = registro->Origen;
    if (!test.is_none()) {
      test_ = DescriptionOf(test);
      given_ = true;
    } else if (const auto stored = Stored(true)) {
      // given_ stays false here. Process relies on that to tell a description the caller chose
      // from one merely found in the folder.
      test_ = stored->Ensayo;
    }
    // Comes last so that an origin passed by the caller replaces the one read from the folder.
    if (!origin.is_none()) origin_ = Instant(origin, start_, "origin");
  }

  // Describes the raw file from its header values and its size. The frame count is worked out here
  // from the bytes, so a file that stops in the middle of a frame still gives a whole number of
  // frames, with the rest reported separately.
  py::dict Info() const {
    ReaderTurn turn("info");
    turn.Open(raw_);
    // A frame takes 4 bytes for each channel, 4 for each analog trigger and 2 for each other
    // trigger. Two channels, one analog and one other trigger make 8 + 4 + 2 = 14 bytes.
    int64_t frameBytes = 4 * int64_t{PLBService::CantCanales()};
    for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) frameBytes += PLBService::TriggerAnalogico(i) ? 4 : 2;
    // Leaves out the bytes that are not frames: 30, plus 2 for each trigger and channel. With two
    // triggers and two channels that is 38, so a file of 1443 bytes holds 1405 bytes of data: at
    // 14 bytes a frame, 100 frames and a partial one of 5 bytes.
    const int64_t data = static_cast<int64_t>(fs::file_size(raw_)) - 30 -
                         2 * (PLBService::CantTriggers() + PLBService::CantCanales());
    const int64_t frames = data / frameBytes;
    py::list triggers, channels;
    for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) {
      triggers.append(py::dict("input"_a = PLBService::TriggerEntrada(i), "analog"_a = PLBService::TriggerAnalogico(i),
                               "from_channel"_a = PLBService::TriggerFromChannel(i)));
    }
    for (int32_t i = 0; i < PLBService::CantCanales(); ++i) channels.append(PLBService::CanalEntrada(i));
    return py::dict("file"_a = raw_.string(), "folder"_a = folder_.string(), "rate"_a = PLBService::Fs(),
                    "start"_a = ToPython(PLBService::FechaInicial()), "end"_a = ToPython(PLBService::FechaFinal()),
                    "frames"_a = frames, "duration"_a = static_cast<double>(frames) / PLBService::Fs(),
                    "frame_bytes"_a = frameBytes, "partial_frame_bytes"_a = data % frameBytes, "triggers"_a = triggers,
                    "channels"_a = channels);
  }

  // Notes belong to the folder, so the reader is set up with an empty description and the raw file
  // is not opened. Unlike the extractions, which go through Context, this also works when no
  // description is known.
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

  // Like Notes, needs only the folder and no description. It asks for all entries, from 0 up to
  // the count the reader reports.
  py::list Log() const {
    ReaderTurn turn("log");
    PLBService::Init(std::make_shared<Ensayo>(), folder_.string());
    // Indexed by the numeric value of the entry's kind, so the order must follow the library's
    // enumeration. A number outside 0 to 3 is written as digits instead.
    static const char* kinds[] = {"Normal", "TensionBaja", "TensionAlta", "ErrorDeComunicacion"};
    py::list out;
    const auto entries = PLBService::GetLoggs(0, PLBService::CantidadDeLoggs());
    // An absent answer from the reader is treated as an empty log and gives an empty list, not an
    // error.
    for (const auto& l : entries.value_or(std::vector<std::shared_ptr<Entitys::KSNLogg>>{})) {
      const auto kind = static_cast<int32_t>(l->Logg());
      out.append(py::dict("time"_a = ToPython(l->Fecha()),
                          "kind"_a = kind >= 0 && kind < 4 ? std::string(kinds[kind]) : std::to_string(kind),
                          "point"_a = l->Punto(), "channel"_a = l->Canal()));
    }
    return out;
  }

  // Makes the derived files and, on success, moves this object over to them. The order matters:
  // the description is chosen and copied first, then the reader is set up with the copy and
  // opened, then the range is written into the copy, and only then is the start of the derived
  // files asked for. Each check before Procesar leaves test_ and origin_ as they were.
  py::dict Process(const py::object& test, const py::object& from, const py::object& to, const py::object& progress,
                   bool clean) {
    // As the command line's process: the description given (here or to the
    // constructor), else the one the recording was made with, not the one its derived
    // files were last made with.
    std::shared_ptr<Ensayo> given;
    if (!test.is_none()) {
      given = DescriptionOf(test);
    } else if (given_) {
      given = test_;
    } else if (const auto stored = Stored(false)) {
      given = stored->Ensayo;
    } else {
      // Reached when the caller gave no description and Stored(false) found none. test_ may still
      // hold what the constructor read with Stored(true); if it is null too, Test throws the error
      // that asks for a description.
      given = Test("process");
    }
    // The run works on a copy because the range is written into it below. `given` stays as the
    // caller supplied it, and it is what test_ keeps afterwards.
    const auto esy = CopyOf(*given);
    ReaderTurn turn("process");
    PLBService::Init(esy, folder_.string());
    turn.Open(raw_);
    const DateTime start = PLBService::FechaInicial();
    // The upper limit of any run, one second past the recorded end. An omitted end takes this
    // value, and the check below cuts a later requested end down to it.
    const DateTime last = PLBService::FechaFinal().AddSeconds(1);
    const std::vector<std::string> notes = PLBService::AdaptarTriggers();
    // With both ends None the description's own ProcesarTodo and range stand. Giving just one end
    // is enough to switch to an explicit range.
    if (!from.is_none() || !to.is_none()) {
      // A missing end of the range is the recording's own: its start after the
      // settling time, or its end.
      esy->ProcesarTodo(false);
      esy->ProcesarDesde(from.is_none() ? start.AddSeconds(esy->TiempoDeEstablecimiento()) : Instant(from, start, "start"));
      esy->ProcesarHasta(to.is_none() ? last : Instant(to, start, "end"));
      // An empty range is refused as well as a reversed one. This can also happen when only the
      // end is given: with 10 s of settling, an end 8 s after the start lies before the default
      // beginning.
      if (esy->ProcesarHasta() <= esy->ProcesarDesde()) {
        throw py::value_error("process: the end (" + esy->ProcesarHasta().ToIso() + ") is not after the start (" +
                              esy->ProcesarDesde().ToIso() + ")");
      }
    }
    const auto derived = PLBService::InicioDeDerivados();
    const DateTime end = esy->ProcesarTodo() ? last : std::min(esy->ProcesarHasta(), last);
    // Tested before the run, so that a range too short to open a derived file is reported as an
    // error and the folder is left alone. "ErrorCfg" is set by hand here, since Procesar has not
    // been called and has given no result of its own.
    if (!derived || *derived >= end) {
      throw Error(ErrorKind::Process,
                  "process: " + raw_.string() + ": the range ends before the derived files would open (after " +
                      std::to_string(esy->TiempoDeEstablecimiento()) +
                      " s of settling and the next update interval); nothing was processed",
                  {}, "ErrorCfg");
    }
    // Built while the GIL is still held, because it takes a Python object. It must outlive the
    // call below, as the event's handler points back to it.
    Progress advance(progress);
    RProcces r;
    {
      // The folder changes only once the run has succeeded; `clean` then also removes
      // the files of objects no longer described.
      py::gil_scoped_release release;
      r = PLBService::Procesar(advance.Event(), clean);
    }
    // Must come before the result is looked at. An exception from the callback or Ctrl-C cancels
    // the run, and without this line the caller would get a ProcessError about the cancellation in
    // place of the exception that caused it.
    advance.RaisePending();
    if (r != RProcces::Bien) {
      throw Error(ErrorKind::Process, "process: " + ResultName(r) + ": " + PLBService::UltimoError(), {},
                  ResultName(r));
    }
    // Set only after a successful run, so that a failed or cancelled one leaves the object
    // matching the derived files it had. From here on Context uses this description and origin for
    // every extraction.
    test_ = given;
    origin_ = *derived;
    py::list adapted;
    for (const std::string& note : notes) adapted.append(note);
    return py::dict("origin"_a = ToPython(*derived), "duration_ms"_a = esy->Duracion(), "folder"_a = folder_.string(),
                    "notes"_a = adapted);
  }

  // --- extraction ---

  py::dict WaveformByTime(int32_t fdo, const py::object& at, double time, int32_t averages,
                          const py::object& trigger) {
    // Takes the reader for the whole method and throws if no description is known, both before any
    // argument is checked. The turn ends when c goes out of scope, on a throw as well as on a
    // return. The other extractions begin in the same way.
    Context c(*this, "waveform");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    // None becomes -1, which is accepted as long as nothing is averaged. With averages above 1 the
    // check below refuses it, because averaging lines the blocks up by the edges of a trigger.
    const int32_t trg = trigger.is_none() ? -1 : trigger.cast<int32_t>();
    if (averages > 1) CheckIndex("trigger", trg, c.esy->Triggers(), "Triggers");
    if (time < 0) throw py::value_error("waveform: time must not be negative");
    const DateTime x = Instant(at, c.start, "at");
    float xmin = 0, xmax = 0;
    std::optional<std::vector<float>> v;
    {
      // Released only around the library call. Python arguments are converted before it, and the
      // end of the block takes the GIL back before the result is built from Python objects. The
      // other extractions keep the same pattern.
      py::gil_scoped_release release;
      v = PLBService::GetFormaDeOnda(fdo, trg, static_cast<float>(time), averages, x, xmin, xmax);
    }
    if (!v) NoResult("waveform by time", DerivedFile(fdo, ".wf") + " missing or too short, or too few edges to average");
    return py::dict("value"_a = TakeOver(std::move(*v)), "first_offset"_a = xmin, "last_offset"_a = xmax,
                    "fs"_a = c.esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs(), "units"_a = BlockUnits(c, fdo, false));
  }

  // Differs from WaveformByTime in that the length is a number of cycles of the trigger, so a
  // valid trigger is required even without averaging. The time those cycles took is returned as
  // cycles_time.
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
    return py::dict("value"_a = TakeOver(std::move(*v)), "first_offset"_a = xmin, "last_offset"_a = xmax,
                    "cycles_time"_a = xint, "fs"_a = c.esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs(),
                    "units"_a = BlockUnits(c, fdo, true));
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
    // Before the null check, so that a Python exception which cancelled the read is raised as
    // itself and is not mistaken for a missing file.
    advance.RaisePending();
    if (!curve) NoResult("waveform envelope", DerivedFile(fdo, ".wf") + " missing, or the range lies outside it");
    const float fs = c.esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs();
    const double t0 = c.Seconds(desde);
    py::dict out = Curve(*curve, Quantity::Value, c.Unit(Quantity::Value, Entry::List::FormasDeOnda, fdo));
    out["t0"] = t0;
    out["fs"] = fs;
    // The number of samples in the range less one: 2 s at 1000 samples per second give 2000 - 1 =
    // 1999. Rounding first keeps a product such as 1999.9999 from losing a sample.
    out["n"] = static_cast<double>(std::llround((c.Seconds(hasta) - t0) * fs) - 1);
    return out;
  }

  // Addresses the waveform by sample number, not by instant, so the result has no time offsets.
  // first and count go to the reader as given, and an absent answer becomes NoResultError.
  py::dict WaveformSamples(int32_t fdo, int32_t first, int32_t count) {
    Context c(*this, "waveform samples");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    std::optional<std::vector<float>> v;
    {
      py::gil_scoped_release release;
      v = PLBService::GetFdo(fdo, first, count);
    }
    if (!v) NoResult("waveform samples", DerivedFile(fdo, ".wf") + " is missing or holds fewer samples");
    return py::dict("value"_a = TakeOver(std::move(*v)),
                    "units"_a = Units({{Quantity::Value, c.Unit(Quantity::Value, Entry::List::FormasDeOnda, fdo)}}));
  }

  // mode: "raw", "averaged" or "envelope"; phase: the phase file of a tracked order.
  py::dict Trend(int32_t var, const py::object& from, const py::object& to, const std::string& mode, int32_t maxValues,
                 bool phase, const py::object& progress) {
    const char* what = phase ? "phase" : "trend";
    Context c(*this, what);
    CheckIndex("var", var, c.esy->Variables(), "Variables");
    // The description gives the update interval in milliseconds and the axis is in seconds: 500
    // becomes 0.5. An interval of zero is refused next, since the interval numbers are found by
    // dividing by it.
    const double tact = c.esy->TiempoDeActualizacion() / 1000.0;
    if (!(tact > 0)) throw py::value_error(std::string(what) + ": the description's TiempoDeActualizacion must be above 0");
    const std::string file = DerivedFile(var, phase ? "f.vr" : ".vr");
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    // The number of the interval that holds `from`, counted from the origin; there are 1e7 ticks
    // in a second. With 0.5 s intervals and a start 1.7 s after the origin, 3.4 is cut to interval
    // 3.
    const double u0 = std::trunc(static_cast<double>(desde.Ticks() - c.origin.Ticks()) / (tact * 1e7));
    // Each end is cut to its interval before subtracting. For 1.7 s to 4.1 s in 0.5 s intervals
    // this gives 8 - 3 = 5, while dividing the length of 2.4 s alone would give 4.
    const double n = std::trunc(static_cast<double>(hasta.Ticks() - c.origin.Ticks()) / (tact * 1e7)) - u0;
    const Quantity quantity = phase ? Quantity::Phase : Quantity::Value;
    const std::string unit = phase ? Fixed(Quantity::Phase) : c.Unit(Quantity::Value, Entry::List::Variables, var);
    const char* key = entities::KeyOf(quantity);
    // t0 is the start of the first interval, not the instant asked for, and counts from the start
    // of the recording. With an origin 5 s after that start, interval 3 of 0.5 s begins at 5 + 1.5
    // = 6.5 s.
    py::dict out("t0"_a = c.Seconds(c.origin) + u0 * tact, "step"_a = tact, "n"_a = n,
                 "units"_a = Units({{Quantity::Time, Fixed(Quantity::Time)}, {quantity, unit}}));
    // The status of every interval of the range, as extract gives it: `gap` where the
    // gap record says the interval drew on one.
    const float fs = c.esy->Fs();
    // A range that ends before it starts makes n negative; it is cut to 0 so that no negative
    // count is passed on.
    const auto estados = offline::EstadosDeIntervalos(folder_, fs, c.esy->TiempoDeActualizacion(),
                                                      offline::FrameDeOrigen(c.start, c.origin, fs),
                                                      static_cast<int64_t>(u0), static_cast<int64_t>(std::max(0.0, n)));
    if (mode == "raw") {
      std::optional<std::vector<float>> v;
      {
        py::gil_scoped_release release;
        v = PLBService::GetVariable(var, phase, desde, static_cast<int32_t>(std::max(0.0, n)));
      }
      if (!v) NoResult(what, file + " missing, or the range lies outside it");
      // The file may hold fewer values than the range has intervals, so the statuses are cut to
      // the values read: 5 statuses and 4 values leave 4. This must precede the next statement,
      // which moves the vector away and with it its size.
      out["status"] = StatusKeys({estados.begin(), estados.begin() + static_cast<std::ptrdiff_t>(std::min(v->size(), estados.size()))});
      out[key] = TakeOver(std::move(*v));
    } else if (mode == "averaged") {
      // The averaging overload of GetVariable has no phase argument, so going on would return the
      // values of the variable under the key of the phase.
      if (phase) throw py::value_error("phase: averaged trends are of values only; use mode 'raw' or 'envelope'");
      std::optional<std::vector<float>> v;
      {
        py::gil_scoped_release release;
        v = PLBService::GetVariable(var, desde, hasta, maxValues);
      }
      if (!v) NoResult("averaged trend", "fewer than 10 values, " + file + " missing, or the range lies outside it");
      out[key] = TakeOver(std::move(*v));
      // Tells the caller whether the values are bins or single intervals. With maxValues 1000, a
      // range of 2000 intervals counts as not averaged and one of 2001 as averaged. The test has
      // to agree with the reader's own rule, or the flag and the statuses would not fit the
      // values.
      out["averaged"] = n > 2.0 * maxValues;
      // Statuses are grouped under the same condition as the flag above, so that each one stands
      // beside its value.
      out["status"] = StatusKeys(n > 2.0 * maxValues ? offline::EstadosPorBin(estados, maxValues) : estados);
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
      // The curve holds either plain values, which take one status per interval, or an envelope,
      // which takes one status per bin. The number of bins is read from the curve itself, since
      // the reader chooses it. A curve with neither gets no status.
      if (curve->Valores()) {
        out["status"] = StatusKeys(estados);
      } else if (curve->Maximo()) {
        out["status"] = StatusKeys(offline::EstadosPorBin(estados, static_cast<int64_t>(curve->Maximo()->size())));
      }
      // Copies the curve's entries over those already in out. This replaces "units" on
      // purpose-built terms: for an envelope the new object names min and max in place of the
      // single value.
      for (auto item : Curve(*curve, quantity, unit)) out[item.first] = item.second;
    } else {
      throw py::value_error("mode '" + mode + "': expected 'raw', 'averaged' or 'envelope'");
    }
    return out;
  }

  // Returns the edges as offsets. `route` selects a second library call with the same arguments,
  // which has one more way to give no result, named in the message below.
  py::dict TriggerTimes(int32_t trigger, const py::object& at, double time, float displayFs, bool seekFirst,
                                  bool route) {
    Context c(*this, "trigger times");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    if (time < 0) throw py::value_error("trigger times: time must not be negative");
    const DateTime x = Instant(at, c.start, "at");
    // Zero or a negative display rate means the rate of the description.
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
    return py::dict("offset"_a = TakeOver(std::move(*v)), "units"_a = Units({{Quantity::Offset, Fixed(Quantity::Offset)}}));
  }

  // A window without speed is a normal answer here and not an error: the caller gets speed 0 with
  // the no-speed status. Code that uses the value must look at the status first.
  py::dict Speed(int32_t trigger, const py::object& at, double time, float displayFs, bool seekFirst) {
    Context c(*this, "speed");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    if (time < 0) throw py::value_error("speed: time must not be negative");
    const DateTime x = Instant(at, c.start, "at");
    const float fs = displayFs > 0 ? displayFs : c.esy->Fs();
    float rpm = 0;
    {
      py::gil_scoped_release release;
      rpm = PLBService::GetTriggerRpm(trigger, fs, static_cast<float>(time), x, seekFirst);
    }
    // The reader gives 0 for a window without speed (no two edges, or below its limit).
    const auto status = rpm > 0 ? entities::ValueStatus::Ok : entities::ValueStatus::NoSpeed;
    return py::dict("speed"_a = rpm, "status"_a = entities::KeyOf(status),
                    "units"_a = Units({{Quantity::Speed, Fixed(Quantity::Speed)}}));
  }

  // Finds when the run passed speeds between rpmFrom and rpmTo. Each instant is returned twice, as
  // seconds from the start of the recording and as a Python time, with equal indexes in both
  // lists.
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
    // The array copies the numbers, since `seconds` ends with this method. An empty but present
    // answer gives empty lists; only an absent one was turned into NoResultError above.
    return py::dict("time"_a = py::array_t<double>(static_cast<py::ssize_t>(seconds.size()), seconds.data()),
                    "instant"_a = instants, "units"_a = Units({{Quantity::Time, Fixed(Quantity::Time)}}));
  }

  // Gives the vector record nearest to one instant. RequireVectors runs before the read, so a
  // variable that has no vector file gets a message saying so, and not the one about no record
  // near the instant.
  py::dict Vector(int32_t var, const py::object& at) {
    Context c(*this, "vector");
    CheckIndex("var", var, c.esy->Variables(), "Variables");
    RequireVectors(var);
    const DateTime x = Instant(at, c.start, "at");
    std::optional<processing::tagVector> r;
    {
      py::gil_scoped_release release;
      // Receives neither folder nor description, so it depends on the reader state that Context
      // set up through Init and must run while c holds the turn.
      r = offline::VectorCercano(var, x);
    }
    if (!r) NoResult("vector", "no vector record within one update interval of the instant");
    const auto estado = VectorStatuses(*c.esy, c.start, c.origin, var, {*r}).front();
    return py::dict("amplitude"_a = r->Amp, "phase"_a = r->Fase, "frequency"_a = r->Rpm,
                    "status"_a = entities::KeyOf(estado), "units"_a = OrderUnits(c, var));
  }

  py::dict Bode(int32_t var, const py::object& from, const py::object& to, float deltaRpm, int32_t deltaMs) {
    Context c(*this, "Bode");
    CheckIndex("var", var, c.esy->Variables(), "Variables");
    RequireVectors(var);
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    std::optional<std::vector<processing::tagVector>> registros;
    {
      py::gil_scoped_release release;
      registros = offline::RegistrosDeBode(var, desde, hasta, deltaRpm, deltaMs);
    }
    if (!registros) NoResult("Bode", "no vector record in the range");
    std::vector<float> amp, phase, rpm;
    // Splits the records into columns in a single pass, so that entry i of the frequency,
    // amplitude and phase arrays comes from record i. The statuses are made from the same list, in
    // the same order.
    for (const auto& r : *registros) {
      amp.push_back(r.Amp);
      phase.push_back(r.Fase);
      rpm.push_back(r.Rpm);
    }
    return py::dict("frequency"_a = TakeOver(std::move(rpm)), "amplitude"_a = TakeOver(std::move(amp)),
                    "phase"_a = TakeOver(std::move(phase)), "status"_a = StatusKeys(VectorStatuses(*c.esy, c.start, c.origin, var, *registros)),
                    "units"_a = OrderUnits(c, var));
  }

  // The status of vector records of tracked variable var: `gap` where the revolutions
  // averaged into one drew on a gap of the folder's gap record.
  std::vector<entities::ValueStatus> VectorStatuses(const Ensayo& esy, DateTime start, DateTime origin, int32_t var,
                                                    const std::vector<processing::tagVector>& registros) const {
    const float fs = esy.Fs();
    // Indexes without a check: callers must have passed var through CheckIndex, as Vector and Bode
    // do.
    const auto& v = *esy.Variables()[static_cast<size_t>(var)];
    return offline::EstadosDeVectores(folder_, fs, offline::FrameDeOrigen(start, origin, fs), v.Orden(), v.Ciclos(),
                                      registros);
  }

  py::dict TriggerSignal(int32_t trigger, const py::object& at, double time) {
    Context c(*this, "trigger signal");
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    const DateTime x = Instant(at, c.start, "at");
    float xmin = 0, xmax = 0;
    std::optional<std::vector<float>> v;
    {
      py::gil_scoped_release release;
      // A negative time is raised to 0 here, where the other extractions that take a time refuse
      // it.
      v = PLBService::GetTrgAnalogSignal(trigger, static_cast<float>(std::max(0.0, time)), x, xmin, xmax);
    }
    if (!v) NoResult("trigger signal", "no analog trigger file, or the window runs past it");
    return py::dict("signal"_a = TakeOver(std::move(*v)), "fs"_a = c.esy->Fs(),
                    "units"_a = Units({{Quantity::Offset, Fixed(Quantity::Offset)}, {Quantity::Signal, Fixed(Quantity::Signal)}}));
  }

  // The averaged spectrum of waveform fdo from the sample at or before `at`, as
  // extract spectrum computes it.
  py::dict Spectrum(int32_t fdo, const py::object& at, int points, const std::string& window,
                    const std::string& scale, bool db, double reference, int averages, double overlap,
                    double maxFrequency) {
    Context c(*this, "spectrum");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    // Built before the waveform is read, because the analyzer decides how many samples the block
    // needs. Faulty settings are therefore reported before any file is touched by this method.
    analysis::AnalizadorDeEspectro analyzer = Configured("spectrum", [&] {
      return analysis::AnalizadorDeEspectro(SpectrumConfig(points, window, scale, db, reference, averages, overlap));
    });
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
    // The namespace is needed: inside the class the plain name finds this method, not the free
    // function that computes the result.
    py::dict out = brtpy::Spectrum(analyzer, block->valores.data(), block->valores.size(), block->fs, maxFrequency);
    out["t0"] = block->t0;
    out["unit"] = g.UnidadDeForma(fdo);
    return out;
  }

  // Spectra of waveform fdo in rows: every `step` seconds from `from` to `to`, or where
  // the speed of `trigger` passed each speed step, as extract waterfall makes them.
  py::dict Waterfall(int32_t fdo, const py::object& from, const py::object& to, double step, int32_t trigger,
                     double rpmFrom, double rpmTo, double rpmStep, const analysis::ConfigDeEspectro& config,
                     double maxFrequency) {
    Context c(*this, "waterfall");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    if (hasta <= desde) throw py::value_error("waterfall: the end is not after the start");
    const output::Grabacion g(c.esy, folder_, c.start, raw_.filename().string());
    const auto signal = g.SenalDeForma(fdo);
    if (!signal) NoResult("waterfall", DerivedFile(fdo, ".wf") + " is missing or empty");
    // Stays empty when trigger is negative. It serves two purposes: finding the rows at speed
    // steps, and being passed on to the calculation, which gets a null pointer when there is none.
    std::optional<analysis::AnguloDeEje> shaft;
    if (trigger >= 0) shaft = Shaft(c, g, trigger, desde, hasta);
    std::vector<double> instants;
    // Speed steps win if both rpm_step and step are above 0; step is then not used at all.
    if (rpmStep > 0) {
      if (!shaft) throw py::value_error("waterfall: rows at speed steps need the trigger");
      for (const double r : SpeedSteps(rpmFrom, rpmTo, rpmStep)) {
        // A speed the run never reached gives no row, so there may be fewer rows than steps. The
        // crossing is found in revolutions of the shaft and then turned into a time.
        if (const auto v = shaft->VueltasDeCruce(r)) instants.push_back(shaft->Tiempo(*v));
      }
    } else if (step > 0) {
      const double t0 = c.Seconds(desde), t1 = c.Seconds(hasta);
      // Checked before the loop, so that a tiny step cannot fill the memory with instants.
      if ((t1 - t0) / step > 100000) throw py::value_error("waterfall: step " + std::to_string(step) + ": more than 100000 rows");
      // Each instant is computed from t0, so errors do not add up. The 1e-9 keeps the row at the
      // end of the range: from 0 to 0.3 in steps of 0.1, the last product is 0.30000000000000004
      // and would otherwise be dropped, leaving 3 rows, not 4.
      for (int64_t i = 0; t0 + static_cast<double>(i) * step <= t1 + 1e-9; ++i) instants.push_back(t0 + static_cast<double>(i) * step);
    } else {
      throw py::value_error("waterfall: give step (rows in time) or the trigger with rpm_step (rows at speeds)");
    }
    // The GIL is released inside the lambda, so it is held again by the time an exception from the
    // calculation reaches Configured.
    analysis::Cascada w = Configured("waterfall", [&] {
      py::gil_scoped_release release;
      return analysis::CalcularCascada(*signal, instants, config, shaft ? &*shaft : nullptr);
    });
    if (w.Filas() == 0) NoResult("waterfall", "no row's blocks fit in the waveform file, or the speed never passed a step");
    const size_t bins = BinsUpTo(maxFrequency, w.df, w.bins);
    std::vector<double> kept;
    for (size_t row = 0; row < w.Filas(); ++row) {
      // The amplitudes lie row after row, w.bins apart, and only the first `bins` of each row are
      // kept. With 2 rows of 5 bins and 3 to keep, elements 0 to 2 and 5 to 7 are copied, which
      // makes the 2 by 3 array returned below.
      const auto first = w.amplitud.begin() + static_cast<std::ptrdiff_t>(row * w.bins);
      kept.insert(kept.end(), first, first + static_cast<std::ptrdiff_t>(bins));
    }
    // Read before the vectors are moved out below, because the order in which the arguments of the
    // dict are evaluated is not fixed.
    const size_t rows = w.Filas();
    return py::dict("amplitude"_a = TakeOver(std::move(kept), rows, bins), "t"_a = TakeOver(std::move(w.t)),
                    "rpm"_a = TakeOver(std::move(w.rpm)), "df"_a = w.df, "unit"_a = g.UnidadDeForma(fdo));
  }

  // The order map of waveform fdo over the speed steps of the run of `trigger`, as
  // extract order-map makes it.
  py::dict OrderMap(int32_t fdo, int32_t trigger, const py::object& from, const py::object& to, double rpmFrom,
                    double rpmTo, double rpmStep, const analysis::ConfigDeMapaDeOrdenes& config) {
    // Follows the same path as Waterfall at speed steps, except that the trigger is required: the
    // map is computed over the shaft angle, so there is no variant without one.
    Context c(*this, "order map");
    CheckIndex("fdo", fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
    const DateTime desde = Instant(from, c.start, "start"), hasta = Instant(to, c.start, "end");
    if (hasta <= desde) throw py::value_error("order map: the end is not after the start");
    const output::Grabacion g(c.esy, folder_, c.start, raw_.filename().string());
    const auto signal = g.SenalDeForma(fdo);
    if (!signal) NoResult("order map", DerivedFile(fdo, ".wf") + " is missing or empty");
    const analysis::AnguloDeEje shaft = Shaft(c, g, trigger, desde, hasta);
    // Throws ValueError for a step or speed that is not above 0, so unlike in Waterfall a zero
    // rpm_step does not select another kind of row.
    const auto steps = SpeedSteps(rpmFrom, rpmTo, rpmStep);
    analysis::MapaDeOrdenes map = Configured("order map", [&] {
      py::gil_scoped_release release;
      return analysis::CalcularMapaDeOrdenes(*signal, shaft, steps, config);
    });
    if (map.Filas() == 0) {
      NoResult("order map", "the speed of trigger " + std::to_string(trigger) + " passed no step in the range with " +
                                std::to_string(config.revoluciones) + " revolutions of waveform around it");
    }
    // Taken before the moves in the next statement, as in Waterfall, so that the shape does not
    // depend on a vector that has already been emptied.
    const size_t rows = map.Filas();
    return py::dict("amplitude"_a = TakeOver(std::move(map.amplitud), rows, map.bins),
                    "rpm"_a = TakeOver(std::move(map.rpm)), "rpm_measured"_a = TakeOver(std::move(map.rpmMedida)),
                    "t"_a = TakeOver(std::move(map.t)), "order_bin"_a = map.dOrden, "unit"_a = g.UnidadDeForma(fdo));
  }

  std::string Path() const { return raw_.string(); }
  std::string Folder() const { return folder_.string(); }
  py::object Start() const { return ToPython(start_); }
  // Falls back to the start of the recording when neither the folder, the caller nor a run has
  // given an origin. Context applies the same rule.
  py::object Origin() const { return ToPython(origin_.value_or(start_)); }
  py::object TestObject() const { return test_ ? py::cast(Description(test_)) : py::none(); }

 private:
  // What an extraction works with: the reader's turn, the description with its time
  // reference set to the derived files' first entry, and the recording's start that
  // seconds count from.
  class Context {
   public:
    // Prepares the reader for one extraction. The description is copied, so setting its time
    // reference does not alter the one the Recording keeps, and the reference is set before Init
    // hands the copy to the reader. The raw file is not opened. If no description is known, Test
    // throws and the turn already taken is released.
    Context(const Recording& r, const char* what)
        : turn(what), esy(CopyOf(*r.Test(what))), start(r.start_), origin(r.origin_.value_or(r.start_)) {
      esy->FechaInicial(origin);
      PLBService::Init(esy, r.folder_.string());
    }
    // Ticks are 1e-7 s, so 15,000,000 ticks after the start are 1.5 s. The difference is taken in
    // whole ticks before the conversion, which keeps its precision; an instant before the start
    // gives a negative number.
    double Seconds(DateTime x) const { return static_cast<double>(x.Ticks() - start.Ticks()) / 1e7; }
    std::string Unit(Quantity q, Entry::List list, int32_t index) const {
      return entities::UnitOf(q, esy.get(), {list, static_cast<size_t>(index)});
    }

    // Must stay the first member. Members are built in the order of declaration and destroyed in
    // reverse, so the reader is held before the description is copied and until everything else
    // here is gone.
    ReaderTurn turn;
    std::shared_ptr<Ensayo> esy;
    DateTime start, origin;
  };

  // Reads the description kept in the folder, or gives nothing if there is none. The library's own
  // exception is turned into the module's Error, which the translator knows; its whole message
  // becomes the single entry of `faults`.
  std::optional<offline::DescripcionGuardada> Stored(bool forDerived) const {
    try {
      return offline::LeerDescripcionGuardada(folder_, forDerived);
    } catch (const Corvel::Brantel::Analyzer::Entitys::TestDescriptionError& e) {
      throw Error(ErrorKind::Description, e.what(), {e.what()}, "");
    }
  }

  // Returns the shared description itself, not a copy, and never null. Context and Process both
  // copy it before changing anything; new callers must do the same, or later extractions would see
  // the change.
  std::shared_ptr<Ensayo> Test(const char* what) const {
    if (!test_) {
      throw Error(ErrorKind::Description, std::string(what) + ": " + raw_.string() +
                                              ": no test description given, and " + folder_.string() +
                                              " holds no stored description (" + recording::kArchivoDeDescripcion +
                                              "); give one to Recording(path, test=...) or process(test=...)");
    }
    return test_;
  }

  // Files are numbered from 1 while indexes count from 0: waveform 0 is 1.wf, and the phase of
  // variable 2, with the extension "f.vr", is 3f.vr.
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

  // The shaft angle from the exact edge times of `trigger` between two instants.
  analysis::AnguloDeEje Shaft(const Context& c, const output::Grabacion& g, int32_t trigger, DateTime desde,
                              DateTime hasta) const {
    // Checked here on behalf of both callers. Waterfall calls this only for a trigger of 0 or
    // more, but OrderMap passes on whatever it was given, so a -1 from there ends as an
    // IndexError.
    CheckIndex("trigger", trigger, c.esy->Triggers(), "Triggers");
    const auto marks = g.Marcas(trigger, desde, hasta);
    if (!marks) NoResult("trigger " + std::to_string(trigger), DerivedFile(trigger, ".tr") + " is missing or cannot be read");
    if (marks->size() < 2) {
      NoResult("trigger " + std::to_string(trigger),
               std::to_string(marks->size()) + " edges in the range; at least 2 are needed");
    }
    return analysis::AnguloDeEje(*marks);
  }

  // The units object of a result, keyed as the command line's JSON keys its fields;
  // a field without a unit is left out, as there.
  static py::dict Units(std::initializer_list<std::pair<Quantity, std::string>> fields) {
    py::dict units;
    for (const auto& [q, unit] : fields)
      if (!unit.empty()) units[entities::KeyOf(q)] = unit;
    return units;
  }

  // The first and last offsets and the cycle time are added by name, because they are further
  // fields of the same quantities and Units has one key per quantity. cycles_time is included only
  // for the result that has that field.
  static py::dict BlockUnits(const Context& c, int32_t fdo, bool cycles) {
    py::dict units = Units({{Quantity::Offset, Fixed(Quantity::Offset)},
                            {Quantity::Value, c.Unit(Quantity::Value, Entry::List::FormasDeOnda, fdo)}});
    units["first_offset"] = Fixed(Quantity::Offset);
    units["last_offset"] = Fixed(Quantity::Offset);
    if (cycles) units["cycles_time"] = Fixed(Quantity::Time);
    return units;
  }

  static py::dict OrderUnits(const Context& c, int32_t var) {
    return Units({{Quantity::Frequency, Fixed(Quantity::Frequency)},
                  {Quantity::Amplitude, c.Unit(Quantity::Amplitude, Entry::List::Variables, var)},
                  {Quantity::Phase, Fixed(Quantity::Phase)}});
  }

  // A light curve: its values under the key of `quantity`, or its envelope's min and
  // max, with their units and that of the time axis.
  static py::dict Curve(const Entitys::CurvaLiviana& curve, Quantity quantity, const std::string& unit) {
    // Plain values are looked for first, then the envelope; a curve with neither gives only an
    // empty units object.
    py::dict out;
    if (curve.Valores()) {
      // Copied because the curve is const here and TakeOver needs a vector it can own. The
      // envelope's two vectors are copied for the same reason.
      out[entities::KeyOf(quantity)] = TakeOver(std::vector<float>(*curve.Valores()));
      out["units"] = Units({{Quantity::Time, Fixed(Quantity::Time)}, {quantity, unit}});
    } else if (curve.Maximo()) {
      out["min"] = TakeOver(std::vector<float>(*curve.Minimo()));
      out["max"] = TakeOver(std::vector<float>(*curve.Maximo()));
      out["units"] = Units({{Quantity::Time, Fixed(Quantity::Time)}, {Quantity::Minimum, unit}, {Quantity::Maximum, unit}});
    } else {
      out["units"] = py::dict();
    }
    return out;
  }

  // raw_ must be declared before folder_, since the constructor derives the folder from it and
  // members are initialised in this order.
  fs::path raw_, folder_;
  // The zero of every time in seconds that the extractions return. It is set once in the
  // constructor and does not move when a run changes the origin.
  DateTime start_;
  // Null until a description is given, found in the folder or used by a successful run.
  std::shared_ptr<Ensayo> test_;
  bool given_ = false;  // test_ was given, rather than read from the folder
  // Where the derived files begin; empty if unknown, in which case start_ is used.
  std::optional<DateTime> origin_;
};

}  // namespace

// Only the constructor and process name their arguments here. The extractions are bound without
// names or defaults, so Python must pass every argument by position, and changing the order of
// parameters in a method changes the call on the Python side as well.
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
      .def("spectrum", &Recording::Spectrum)
      .def("waterfall",
           [](Recording& r, int32_t fdo, const py::object& from, const py::object& to, double step, int32_t trigger,
              double rpmFrom, double rpmTo, double rpmStep, int points, const std::string& window,
              const std::string& scale, bool db, double reference, int averages, double overlap,
              double maxFrequency) {
             // Python passes the settings flat and they are gathered into the config here.
             // SpectrumConfig runs before Waterfall is entered, so a setting it refuses is
             // reported without taking the reader.
             return r.Waterfall(fdo, from, to, step, trigger, rpmFrom, rpmTo, rpmStep,
                                SpectrumConfig(points, window, scale, db, reference, averages, overlap), maxFrequency);
           })
      .def("order_map", [](Recording& r, int32_t fdo, int32_t trigger, const py::object& from, const py::object& to,
                           double rpmFrom, double rpmTo, double rpmStep, int revolutions, double maxOrder,
                           const std::string& window, const std::string& scale, bool db, double reference) {
        // The window and scale names are checked as a spectrum's are.
        const analysis::ConfigDeEspectro s = SpectrumConfig(4096, window, scale, db, reference, 1, 0.5);
        analysis::ConfigDeMapaDeOrdenes c;
        c.revoluciones = revolutions;
        c.ordenMaximo = maxOrder;
        // Only the window and the scale are taken from s. The 4096 points, the single average and
        // the 0.5 overlap it was made with are fixed arguments and do not reach the map.
        c.ventana = s.ventana;
        c.escala = s.escala;
        c.db = db;
        c.referencia = reference;
        return r.OrderMap(fdo, trigger, from, to, rpmFrom, rpmTo, rpmStep, c);
      });
}

}  // namespace brtpy

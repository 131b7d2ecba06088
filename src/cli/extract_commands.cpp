// extract: waveforms, trends, phases, edges, speeds, speed profiles, vectors, Bode data
// and analog trigger signals of a recording's derived files, as CSV or JSON with their
// units.
//
// Every instant is checked against the derived file it is read from; an instant outside
// it, or a reversed range, is refused (exit 2) stating the file's first and last instant.
// The derived files' start comes from the folder's start record (--origin overrides it,
// for folders written before records were kept); the description from --test, else the
// one the derived files were made with. Indices (--fdo, --var, --trigger) are 0-based
// positions in the description's lists; seconds count from the recording's start.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/ksn_live.h"
#include "cli/offline_context.h"
#include "entities/ensayo_json.h"
#include "entities/quantities.h"
#include "entities/value_status.h"
#include "offline/estados_de_intervalos.h"
#include "offline/plb_service.h"
#include "offline/registros_de_vectores.h"

namespace cli {
namespace {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
namespace fs = std::filesystem;
using Corvel::Brantel::Analyzer::Service::PLBService;
using entities::Entry;
using entities::Quantity;

// One object is bound by every extract subcommand, each to the fields it needs, so a default has
// to suit all the subcommands that read the field. Exactly one of them runs per call.
struct ExtractOptions : RecordingOptions {
  // -1 stands for an index that was not given. A trigger of -1 may still reach the library from
  // Waveform, when a block by time is not averaged.
  int32_t fdo = -1, var = -1, trigger = -1;
  std::string at, from, to;
  // Negative means not given, so 0 remains a real length. Waveform and TriggerWindow refuse a
  // negative value, while TriggerSignal takes it as 0.
  double time = -1;
  // Any cycles above 0 make Waveform cut the block by revolutions, and --time is then not looked
  // at.
  int32_t cycles = 0, averages = 1;
  std::string mode = "envelope";
  int32_t max = 1000;
  // 0 or less makes TriggerWindow use the acquisition rate instead.
  float displayFs = 0;
  bool seekFirst = false, route = false;
  float rpmFrom = 0, rpmTo = 0;
  // A first of 0 or more selects raw samples in Waveform. The count is a number of samples there
  // and a number of speeds in SpeedProfile; its default 0 is refused by both.
  int32_t count = 0, first = -1;
  float deltaRpm = 10;
  int32_t deltaMs = 1000;
};

// Phases, vectors and Bode data are those of a tracked order.
void ExigirOrden(const Contexto& c, int32_t var, const char* que) {
  // There is no range check here, so callers run Indice on --var first; a -1 cast to size_t would
  // become a huge index.
  const auto& v = *c.esy->Variables()[static_cast<size_t>(var)];
  if (v.Tipo() == Entitys::TipoDeVariable::Orden) return;
  throw CommandError(std::string(que) + ": Variables[" + std::to_string(var) + "] is the " +
                         DescribeVariable(*c.esy, static_cast<size_t>(var)) +
                         "; only a tracked order (Tipo 4) has a phase, vectors and Bode data",
                     2);
}

// The time between entries: a period [s], or a rate [entries/s] divided into, as each
// file's entries are counted (so that the times are those of the library's readers).
struct Paso {
  // Seconds per entry when tasa is false, entries per second when it is true.
  double valor;
  bool tasa;
  // Paso{1000, true} puts entry 500 at 500 / 1000 = 0.5 s, and Paso{0.5, false} puts entry 3 at 3
  // · 0.5 = 1.5 s.
  double De(double entradas) const { return tasa ? entradas / valor : entradas * valor; }
};

std::vector<double> Tiempos(size_t n, double t0, Paso paso) {
  std::vector<double> t(n);
  for (size_t k = 0; k < n; ++k) t[k] = t0 + paso.De(static_cast<double>(k));
  return t;
}

// The status of trend entries u0 … u0 + n − 1: `gap` where the folder's gap record
// says the interval drew on one.
std::vector<entities::ValueStatus> EstadosDeTendencia(const Contexto& c, int64_t u0, int64_t n) {
  // u0 counts update intervals from c.origen, as Trend computes it; a count from any other start
  // would mark the wrong entries.
  const float fs = c.esy->Fs();
  return offline::EstadosDeIntervalos(c.carpeta, fs, c.esy->TiempoDeActualizacion(), c.frameOrigen, u0, n);
}

// The status of vector records of tracked variable var: `gap` where the revolutions
// averaged into one drew on a gap.
std::vector<entities::ValueStatus> EstadosDeVectores(const Contexto& c, int32_t var,
                                                     const std::vector<processing::tagVector>& registros) {
  // The order and cycles are read from the variable itself, so var must already have passed Indice
  // and ExigirOrden, as it has in Vector and Bode.
  const auto& v = *c.esy->Variables()[static_cast<size_t>(var)];
  return offline::EstadosDeVectores(c.carpeta, c.esy->Fs(), c.frameOrigen, v.Orden(), v.Ciclos(), registros);
}

// Writes one key per status in the order given, so the list has to match the value columns beside
// it row by row. Callers cut it or reduce it to bins before passing it.
void ColumnaDeEstados(Contexto& c, const std::vector<entities::ValueStatus>& estados) {
  std::vector<std::string> keys;
  keys.reserve(estados.size());
  for (const auto e : estados) keys.emplace_back(entities::KeyOf(e));
  c.salida.ColumnaDeTexto(Quantity::Status, std::move(keys));
}

// A curve's values, or its 2000-bin envelope whose bin b starts at entry b·n/2000;
// `estados`: the status of each of its n entries, when it has them.
void Curva(Contexto& c, const Entitys::CurvaLiviana& curva, double t0, Paso paso, double n, Quantity valor,
           const std::string& unidad, const std::vector<entities::ValueStatus>* estados = nullptr) {
  // The form follows what the library filled in: plain values give one row per entry, otherwise
  // minimum and maximum give one row per bin. If neither is present, no column is added.
  if (curva.Valores()) {
    c.salida.Columna(Quantity::Time, "s", Tiempos(curva.Valores()->size(), t0, paso));
    c.salida.Columna(valor, unidad, *curva.Valores());
    if (estados) ColumnaDeEstados(c, *estados);
  } else if (curva.Maximo()) {
    std::vector<double> t(curva.Maximo()->size());
    // The floor puts a bin's time on a whole entry: with n = 5000, bin 3 starts at floor(3 · 5000
    // / 2000) = floor(7.5) = entry 7. The fixed 2000 has to stay equal to the curve's number of
    // bins, or the times drift away from the values.
    for (size_t b = 0; b < t.size(); ++b) t[b] = t0 + paso.De(std::floor(static_cast<double>(b) * n / 2000));
    c.salida.Columna(Quantity::Time, "s", t);
    c.salida.Columna(Quantity::Minimum, unidad, *curva.Minimo());
    c.salida.Columna(Quantity::Maximum, unidad, *curva.Maximo());
    // The statuses come per entry, so they are reduced to one per bin to line up with the minimum
    // and maximum columns.
    if (estados) ColumnaDeEstados(c, offline::EstadosPorBin(*estados, static_cast<int64_t>(t.size())));
  }
}

// Reads by sample index, without any instant. The caller has checked --fdo and that first is not
// negative; the upper end is checked here.
void Muestras(Contexto& c, const ExtractOptions& o, const fs::path& archivo, const std::string& unidad) {
  // Samples take 4 bytes each, and the integer division drops an incomplete one at the end: 4003
  // bytes count as 1000 samples.
  const int64_t entradas = static_cast<int64_t>(fs::file_size(archivo) / 4);
  // The sum is made in 64 bits because two large 32-bit options could overflow. In a file of 1000
  // samples, first 990 with count 10 just fits, and count 11 is refused.
  if (o.count < 1 || o.first + int64_t{o.count} > entradas) {
    throw CommandError("--first " + std::to_string(o.first) + " --count " + std::to_string(o.count) + ": " +
                           archivo.string() + " holds samples 0 to " + std::to_string(entradas - 1),
                       2);
  }
  const auto x = PLBService::GetFdo(o.fdo, o.first, o.count);
  // The pointer is dereferenced right below, so this relies on SinResultado not returning; the
  // same holds wherever it follows a null test in these commands.
  if (!x) SinResultado("waveform samples", archivo.string() + " cannot be read");
  // A step of 1 turns the time helper into an index column: first 500 with three samples gives
  // 500, 501 and 502.
  c.salida.Columna(Quantity::Sample, "", Tiempos(x->size(), o.first, Paso{1, false}));
  c.salida.Columna(Quantity::Value, unidad, *x);
}

// Picks one of several ways of reading by the options given, in this order: --first, then --from,
// then --at with --cycles, and last --at with --time. Options of a later way are ignored without
// an error.
void Waveform(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--fdo", o.fdo, c.esy->FormasDeOnda(), "FormasDeOnda");
  // The waveform's own rate, not the recording's c.esy->Fs(), sets the spacing of its samples and
  // the span of its file.
  const float fs = c.esy->FormasDeOnda()[static_cast<size_t>(o.fdo)]->Fs();
  const fs::path archivo = c.Archivo(o.fdo, ".wf");
  const std::string unidad = c.Unidad(Quantity::Value, Entry::List::FormasDeOnda, o.fdo);
  const Tramo tramo = c.TramoDe(archivo, 4, 1.0 / fs);
  // Raw samples need no instant, so this comes before any of --from, --to and --at is parsed.
  if (o.first >= 0) {
    Muestras(c, o, archivo, unidad);
    c.salida.Imprimir();
    return;
  }
  if (!o.from.empty()) {
    const DateTime desde = c.Instante("--from", o.from), hasta = c.Instante("--to", o.to);
    ExigirRango("--from", desde, "--to", hasta, tramo, c.inicio);
    std::shared_ptr<Entitys::CurvaLiviana> curva;
    {
      // The inner block ends the progress object's life before an error is raised or results are
      // printed.
      Progreso progreso;
      curva = PLBService::GetFormaDeOnda(o.fdo, desde, hasta, progreso.Evento());
    }
    if (!curva) SinResultado("waveform envelope", "cancelled, or " + archivo.string() + " cannot be read");
    const double t0 = c.Segundos(desde);
    // Rounding absorbs the floating-point error of the subtraction before one is taken off: 2 s at
    // 1000 samples/s give n = 1999, so bin 1000 starts at floor(999.5) = entry 999, which is 0.999
    // s after t0.
    Curva(c, *curva, t0, Paso{fs, true}, static_cast<double>(std::llround((c.Segundos(hasta) - t0) * fs) - 1), Quantity::Value,
          unidad);
    c.salida.Imprimir();
    return;
  }
  const DateTime at = c.Instante("--at", o.at);
  ExigirDentro("--at", at, tramo, c.inicio);
  float xmin = 0, xmax = 0, xint = 0;
  std::optional<std::vector<float>> x;
  if (o.cycles > 0) {
    // A block by cycles is measured on the trigger's edges, so the index is needed even without
    // averaging.
    Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
    x = PLBService::GetFormaDeOnda(o.fdo, o.trigger, o.cycles, o.averages, at, xmin, xmax, xint);
    if (!x) SinResultado("waveform by cycles", "too few edges after --at, a silence of two seconds, or " + archivo.string() + " ends first");
    c.salida.Valor("cycles_time", xint, "s");
  } else {
    // The negative default arrives here when no option has chosen a way of reading.
    if (o.time < 0) throw CommandError("waveform: give --time S, --cycles C, --from/--to or --first/--count", 2);
    // A start inside the file does not mean that the block fits, so its end is checked as well.
    // Ticks are 100 ns: 0.25 s · 1e7 = 2500000 ticks.
    ExigirDentro("--at + --time", at.AddTicks(std::llround(o.time * 1e7)), tramo, c.inicio);
    // Only averaging needs the trigger's edges, so a single block works without --trigger.
    if (o.averages > 1) Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
    x = PLBService::GetFormaDeOnda(o.fdo, o.trigger, static_cast<float>(o.time), o.averages, at, xmin, xmax);
    if (!x) SinResultado("waveform by time", archivo.string() + " ends before the block does, or too few edges to average");
  }
  c.salida.Valor("first_offset", xmin, "s");
  c.salida.Valor("last_offset", xmax, "s");
  // These are offsets that begin at the xmin the library returned, not seconds of the recording.
  c.salida.Columna(Quantity::Offset, "s", Tiempos(x->size(), xmin, Paso{fs, true}));
  c.salida.Columna(Quantity::Value, unidad, *x);
  c.salida.Imprimir();
}

// Serves both trend and phase. The first entry u0 and the number n are worked out once, and times,
// statuses and envelope bins all derive from them, so the columns stay aligned in each mode.
void Trend(const ExtractOptions& o, bool fase) {
  Contexto c = Preparar(o);
  Indice("--var", o.var, c.esy->Variables(), "Variables");
  if (fase) ExigirOrden(c, o.var, "phase");
  const double tact = c.esy->TiempoDeActualizacion() / 1000.0;
  // u0 and n divide by this interval, so zero or less is refused before they are computed.
  if (!(tact > 0)) throw CommandError(o.test + ": TiempoDeActualizacion must be above 0 to read variables", 2);
  const Tramo tramo = c.TramoDeVariable(o.var, fase);
  const DateTime desde = c.Instante("--from", o.from), hasta = c.Instante("--to", o.to);
  ExigirRango("--from", desde, "--to", hasta, tramo, c.inicio);
  // Whole update intervals from the origin to --from. With 0.5 s intervals, a start 1.3 s after
  // the origin gives 2.6, cut to entry 2.
  const double u0 = std::trunc(static_cast<double>(desde.Ticks() - c.origen.Ticks()) / (tact * 1e7));
  // Both ends are cut before subtracting, so n counts steps between entries. With --to at 4.2 s,
  // 8.4 becomes 8 and n = 8 - 2 = 6; cutting the difference 5.8 instead would lose one.
  const double n = std::trunc(static_cast<double>(hasta.Ticks() - c.origen.Ticks()) / (tact * 1e7)) - u0;
  // The time of entry u0 itself, which may lie up to one interval before --from: 1.0 s for a start
  // at 1.3 s.
  const double t0 = c.Segundos(c.origen) + u0 * tact;
  const Quantity columna = fase ? Quantity::Phase : Quantity::Value;
  const std::string unidad = fase ? entities::UnitOf(Quantity::Phase)
                                  : c.Unidad(Quantity::Value, Entry::List::Variables, o.var);
  const auto estados = EstadosDeTendencia(c, static_cast<int64_t>(u0), static_cast<int64_t>(std::max(0.0, n)));
  if (o.mode == "raw") {
    // n is 0 when both instants fall within the same interval, and then no values are asked for.
    const auto x = PLBService::GetVariable(o.var, fase, desde, static_cast<int32_t>(std::max(0.0, n)));
    if (!x) SinResultado("trend", tramo.Que + " cannot be read");
    c.salida.Columna(Quantity::Time, "s", Tiempos(x->size(), t0, Paso{tact, false}));
    c.salida.Columna(columna, unidad, *x);
    // The read may return fewer values than the n asked for, so the statuses are cut to the
    // shorter of the two lengths to keep one per row.
    ColumnaDeEstados(c, {estados.begin(), estados.begin() + static_cast<std::ptrdiff_t>(std::min(x->size(), estados.size()))});
  } else if (o.mode == "averaged") {
    if (fase) throw CommandError("phase: averaged trends are of values only; use --mode raw or envelope", 2);
    const auto x = PLBService::GetVariable(o.var, desde, hasta, o.max);
    if (!x) SinResultado("averaged trend", "fewer than 10 values in the range");
    // Means are made only with more than two values for each: with --max 1000, n = 2000 gives the
    // values one by one and n = 2001 gives means. Times and statuses below are placed by this
    // test, so it has to agree with what GetVariable returned.
    const bool medias = n > 2.0 * o.max;
    std::vector<double> t(x->size());
    for (size_t k = 0; k < t.size(); ++k) {
      // Mean k is placed at the first entry it covers: with n = 2500 and --max 1000, mean 3 starts
      // at floor(7.5) = entry 7. Without means, row k is simply entry k.
      t[k] = t0 + (medias ? std::floor(static_cast<double>(k) * n / o.max) : static_cast<double>(k)) * tact;
    }
    // Tells the reader of the output whether the rows are means or single values, since the same
    // mode can give either.
    c.salida.Valor("averaged", medias);
    c.salida.Columna(Quantity::Time, "s", t);
    c.salida.Columna(columna, unidad, *x);
    ColumnaDeEstados(c, medias ? offline::EstadosPorBin(estados, o.max) : estados);
  } else if (o.mode == "envelope") {
    std::shared_ptr<Entitys::CurvaLiviana> curva;
    {
      Progreso progreso;
      curva = fase ? PLBService::GetFase(o.var, desde, hasta, progreso.Evento())
                   : PLBService::GetVariable(o.var, desde, hasta, progreso.Evento());
    }
    if (!curva) SinResultado("envelope", "cancelled, or " + tramo.Que + " cannot be read");
    Curva(c, *curva, t0, Paso{tact, false}, n, columna, unidad, &estados);
  } else {
    throw CommandError("--mode " + o.mode + ": expected raw, averaged or envelope", 2);
  }
  c.salida.Imprimir();
}

// Serves trigger-times and speed, which share the window, its checks and the display rate. The
// speed branch returns early and does not read --route.
void TriggerWindow(const ExtractOptions& o, bool speed) {
  Contexto c = Preparar(o);
  Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
  if (o.time < 0) throw CommandError("--time S is required", 2);
  const DateTime at = c.Instante("--at", o.at);
  const Tramo tramo = c.TramoDeTrigger(o.trigger, ".tr", 2);
  ExigirDentro("--at", at, tramo, c.inicio);
  // The window's end is checked as well as its start, since the edges are searched over the whole
  // length.
  ExigirDentro("--at + --time", at.AddTicks(std::llround(o.time * 1e7)), tramo, c.inicio);
  const float fs = o.displayFs > 0 ? o.displayFs : c.esy->Fs();
  const auto tiempo = static_cast<float>(o.time);
  if (speed) {
    const float rpm = PLBService::GetTriggerRpm(o.trigger, fs, tiempo, at, o.seekFirst);
    c.salida.Valor(Quantity::Speed, static_cast<double>(rpm), entities::UnitOf(Quantity::Speed));
    // A speed of 0 or below is not an error: the value is still printed, with a status saying that
    // there is no speed.
    c.salida.Valor(Quantity::Status, entities::KeyOf(rpm > 0 ? entities::ValueStatus::Ok : entities::ValueStatus::NoSpeed));
    c.salida.Imprimir();
    return;
  }
  const auto t = o.route ? PLBService::GetTriggerRout(o.trigger, fs, tiempo, at, o.seekFirst)
                         : PLBService::GetTrigger(o.trigger, fs, tiempo, at, o.seekFirst);
  if (!t) {
    SinResultado("trigger times", std::string("no edge within the search after --at") +
                                      (o.route ? ", or fewer than ten display samples per edge" : ""));
  }
  c.salida.Columna(Quantity::Offset, "s", *t);
  c.salida.Imprimir();
}

void SpeedProfile(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
  // The list runs from one speed to the other, so it needs both ends; --count 2 asks for just
  // these two.
  if (o.count < 2) throw CommandError("--count " + std::to_string(o.count) + ": at least 2 speeds, from --rpm-from to --rpm-to", 2);
  const DateTime desde = c.Instante("--from", o.from), hasta = c.Instante("--to", o.to);
  ExigirRango("--from", desde, "--to", hasta, c.TramoDeTrigger(o.trigger, ".tr", 2), c.inicio);
  const auto t = PLBService::GetTiemposDeRpm(o.trigger, o.rpmFrom, o.rpmTo, o.count, desde, hasta);
  if (!t) SinResultado("speed profile", "the edge file cannot be read");
  std::vector<std::string> iso;
  std::vector<double> s;
  // Both columns are filled in the same pass, so row k of the ISO text and of the seconds is the
  // same instant.
  for (const DateTime& x : *t) {
    iso.push_back(x.ToIsoWithOffset());
    s.push_back(c.Segundos(x));
  }
  c.salida.ColumnaDeTexto(Quantity::Instant, iso);
  c.salida.Columna(Quantity::Time, "s", s);
  c.salida.Imprimir();
}

// Gives a single record as named values rather than columns. The instant is checked against the
// span of the variable's values, not of its phase.
void Vector(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--var", o.var, c.esy->Variables(), "Variables");
  ExigirOrden(c, o.var, "vector");
  const DateTime at = c.Instante("--at", o.at);
  ExigirDentro("--at", at, c.TramoDeVariable(o.var, false), c.inicio);
  const auto r = offline::VectorCercano(o.var, at);
  if (!r) SinResultado("vector", "no vector record within one update interval of --at");
  c.salida.Valor(Quantity::Amplitude, static_cast<double>(r->Amp), c.Unidad(Quantity::Amplitude, Entry::List::Variables, o.var));
  c.salida.Valor(Quantity::Phase, static_cast<double>(r->Fase), entities::UnitOf(Quantity::Phase));
  c.salida.Valor(Quantity::Frequency, static_cast<double>(r->Rpm), entities::UnitOf(Quantity::Frequency));
  // The status helper works on lists, so the record goes in as a list of one and its only status
  // is taken back.
  c.salida.Valor(Quantity::Status, entities::KeyOf(EstadosDeVectores(c, o.var, {*r}).front()));
  c.salida.Imprimir();
}

void Bode(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--var", o.var, c.esy->Variables(), "Variables");
  ExigirOrden(c, o.var, "bode");
  const DateTime desde = c.Instante("--from", o.from), hasta = c.Instante("--to", o.to);
  ExigirRango("--from", desde, "--to", hasta, c.TramoDeVariable(o.var, false), c.inicio);
  // The two limits thin the records out, so the rows are not evenly spaced in time or speed.
  const auto registros = offline::RegistrosDeBode(o.var, desde, hasta, o.deltaRpm, o.deltaMs);
  if (!registros) SinResultado("Bode", "no vector record in the range");
  std::vector<float> amp, fase, rpm;
  // Splits the records into parallel columns in their own order; the statuses below come from the
  // same list and so match row by row.
  for (const auto& r : *registros) {
    amp.push_back(r.Amp);
    fase.push_back(r.Fase);
    rpm.push_back(r.Rpm);
  }
  c.salida.Columna(Quantity::Frequency, entities::UnitOf(Quantity::Frequency), rpm);
  c.salida.Columna(Quantity::Amplitude, c.Unidad(Quantity::Amplitude, Entry::List::Variables, o.var), amp);
  c.salida.Columna(Quantity::Phase, entities::UnitOf(Quantity::Phase), fase);
  ColumnaDeEstados(c, EstadosDeVectores(c, o.var, *registros));
  c.salida.Imprimir();
}

void TriggerSignal(const ExtractOptions& o) {
  Contexto c = Preparar(o);
  Indice("--trigger", o.trigger, c.esy->Triggers(), "Triggers");
  const fs::path archivo = c.Archivo(o.trigger, ".trv");
  // Tested before the file's span is taken, so that a trigger without an analog file is told why.
  if (!fs::exists(archivo)) {
    throw CommandError("trigger-signal: Triggers[" + std::to_string(o.trigger) +
                           "] was recorded as edge words, so it has no analog signal (" + archivo.string() + ")",
                       2);
  }
  const DateTime at = c.Instante("--at", o.at);
  const Tramo tramo = c.TramoDeTrigger(o.trigger, ".trv", 4);
  ExigirDentro("--at", at, tramo, c.inicio);
  // A negative length counts as 0. The same limit is applied again in the read below, so the
  // window checked is the window read.
  ExigirDentro("--at + --time", at.AddTicks(std::llround(std::max(0.0, o.time) * 1e7)), tramo, c.inicio);
  float xmin = 0, xmax = 0;
  const auto x = PLBService::GetTrgAnalogSignal(o.trigger, static_cast<float>(std::max(0.0, o.time)), at, xmin, xmax);
  if (!x) SinResultado("trigger signal", archivo.string() + " ends before the window does");
  // Offsets start at 0 on the first sample returned and advance at the acquisition rate: at 1000
  // samples/s, sample 250 is at 0.25 s.
  c.salida.Columna(Quantity::Offset, "s", Tiempos(x->size(), 0, Paso{c.esy->Fs(), true}));
  c.salida.Columna(Quantity::Signal, entities::UnitOf(Quantity::Signal), *x);
  c.salida.Imprimir();
}

}  // namespace

void AddExtractCommands(CLI::App& app) {
  auto* extract = app.add_subcommand("extract", "waveforms, trends, edges, speeds, vectors and Bode data of a recording");
  extract->require_subcommand(1);
  // The parser writes into this object and runs the callbacks after this function has returned, so
  // each callback holds a shared_ptr that keeps it alive.
  auto o = std::make_shared<ExtractOptions>();

  auto* waveform = RecordingCommand(extract, "waveform", "a block at an instant (by time or by cycles, averaged), an envelope, or samples", *o);
  // Only --fdo is required by the parser, because which of the others are needed depends on the
  // way of reading that Waveform picks.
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

  // Two subcommands come from one body, false for trend and true for phase. The callback copies
  // the flag, as the loop variable is gone by the time it runs.
  for (const bool fase : {false, true}) {
    auto* trend = RecordingCommand(extract, fase ? "phase" : "trend",
                            fase ? "a tracked order's phase over a range" : "a variable over a range", *o);
    trend->add_option("--var", o->var, "variable index")->required();
    trend->add_option("--from", o->from, "range start")->required();
    trend->add_option("--to", o->to, "range end")->required();
    trend->add_option("--mode", o->mode, fase ? "raw or envelope (default)" : "raw, averaged or envelope (default)");
    // Phase has no --max because Trend refuses the averaged mode for it.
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
  // Both limits are optional and keep the defaults of ExtractOptions, 10 rpm and 1000 ms.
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

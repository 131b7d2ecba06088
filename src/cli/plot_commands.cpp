// plot KIND RECORDING --test FILE --out FILE: a picture of a recording as PNG, SVG or
// PDF by the file's extension. Every picture is titled with what it shows, and carries
// the recording's name and the instant or range shown.
#include <cctype>
#include <cmath>

#include "analysis/interpolacion.h"
#include "analysis/orbita.h"
#include "cli/analysis_context.h"
#include "cli/commands.h"
#include "offline/plb_service.h"
#include "output/graficos.h"

namespace cli {
namespace {

using Corvel::Brantel::Analyzer::Service::PLBService;

// Only the first byte changes, and an empty string comes back empty. The cast matters because
// toupper is undefined for a negative char, which a UTF-8 byte can be.
std::string Mayuscula(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// An instant to the millisecond, without trailing zeros, with its UTC offset.
std::string Texto(DateTime x) {
  // Ticks are 100 ns, so 10000 make a millisecond, and adding half of that first rounds to the
  // nearest instead of cutting: 12,345,678 ticks become 12,350,000, which is 1.235 s.
  const DateTime ms((x.Ticks() + 5000) / 10000 * 10000);
  // The offset is whatever ToIsoWithOffset adds after the text of ToIso, so this relies on both
  // starting with the same characters. It is split off here so that the zeros can be trimmed from
  // the end of the local part.
  const std::string local = ms.ToIso(), zona = ms.ToIsoWithOffset().substr(local.size());
  std::string iso = local;
  // Zeros are cut only behind a decimal point, or the seconds of 09:30:00 would lose theirs. A
  // fraction .500 becomes .5, and .000 leaves a bare point that is dropped too.
  if (iso.find('.') != std::string::npos) {
    iso.erase(iso.find_last_not_of('0') + 1);
    if (iso.back() == '.') iso.pop_back();
  }
  return iso + zona;
}

std::string Rango(DateTime desde, DateTime hasta) { return Texto(desde) + " to " + Texto(hasta); }

output::Rotulo Rotulo(const Sesion& s, const std::string& titulo, const std::string& instante) {
  return {titulo, s.g.Nombre(), instante};
}

// Reads each waveform over the same span from --at and draws them in one picture. A bad index, an
// instant outside a recording's stretch or a waveform without samples ends the command before
// anything is drawn.
void Waveform(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  if (o.fdos.empty() || o.fdos.size() > 2) throw CommandError("plot waveform: give one or two --fdo", 2);
  // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
  if (!(o.time > 0)) throw CommandError("--time must be above 0 [s]", 2);
  const DateTime at = s.c.Instante("--at", o.at);
  // Seconds to ticks at 1e7 per second, rounded: 0.1 s is 1,000,000 ticks.
  const DateTime fin = at.AddTicks(std::llround(o.time * 1e7));
  std::vector<output::Traza> trazas;
  std::string titulo;
  for (const int32_t fdo : o.fdos) {
    Indice("--fdo", fdo, s.c.esy->FormasDeOnda(), "FormasDeOnda");
    const Tramo tramo = s.c.TramoDeFdo(fdo);
    // Both ends are tested against this waveform's own stretch, because two waveforms need not
    // cover the same time.
    ExigirDentro("--at", at, tramo, s.c.inicio);
    ExigirDentro("--at + --time", fin, tramo, s.c.inicio);
    auto b = s.g.FormaDeOnda(fdo, at, fin);
    // The next line dereferences b, so this depends on SinResultado not returning.
    if (!b) SinResultado("waveform", std::to_string(fdo + 1) + ".wf is missing or holds no sample from --at");
    // Indices count from 0 on the command line but from 1 in file names and titles: --fdo 0 is
    // waveform 1, read from 1.wf. The samples are moved out, so b->valores must not be used after
    // this.
    trazas.push_back({"waveform " + std::to_string(fdo + 1), s.g.UnidadDeForma(fdo), b->t0, b->fs, std::move(b->valores)});
    titulo += (titulo.empty() ? "" : " and ") + s.g.DescripcionDeForma(fdo);
  }
  std::vector<double> marcas;
  // A negative index means that --trigger was not given. If Marcas has no result the list stays
  // empty and the waveforms are still drawn.
  if (o.trigger >= 0) {
    Indice("--trigger", o.trigger, s.c.esy->Triggers(), "Triggers");
    marcas = s.g.Marcas(o.trigger, at, fin).value_or(std::vector<double>{});
    titulo += "; edges of trigger " + std::to_string(o.trigger + 1);
  }
  output::GraficarFormaDeOnda(o.out, Rotulo(s, Mayuscula(titulo), Rango(at, fin)), trazas, marcas);
}

// Draws a variable's values or its phase. The service answers with single values or with a minimum
// and maximum envelope, and each form is placed on the time axis in its own way below.
void Trend(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  if (o.vars.size() != 1) throw CommandError("plot trend: give one --var", 2);
  const int32_t var = o.vars.front();
  Indice("--var", var, s.c.esy->Variables(), "Variables");
  // The setting is in milliseconds and everything below works in seconds. Zero has to be refused
  // here because the period is a divisor further down.
  const double tact = s.c.esy->TiempoDeActualizacion() / 1000.0;
  if (!(tact > 0)) throw CommandError(o.test + ": TiempoDeActualizacion must be above 0 to read variables", 2);
  const auto [desde, hasta] = RangoEn(s, o, s.c.TramoDeVariable(var, o.phase));
  const auto evento = std::make_shared<Entitys::ProcessEvent>();
  const auto curva = o.phase ? PLBService::GetFase(var, desde, hasta, evento) : PLBService::GetVariable(var, desde, hasta, evento);
  // Index, counted from the recording's origin, of the update period that holds the start of the
  // range. With a period of 0.1 s (1,000,000 ticks), a start 2.55 s after the origin gives 25.5,
  // cut to 25.
  const double u0 = std::trunc(static_cast<double>(desde.Ticks() - s.c.origen.Ticks()) / (tact * 1e7));
  // Number of periods between the two ends, each cut to a whole period first. An end 12.55 s after
  // the origin in the same example gives 125 - 25 = 100.
  const double n = std::trunc(static_cast<double>(hasta.Ticks() - s.c.origen.Ticks()) / (tact * 1e7)) - u0;
  // The axis starts at the period's own instant, 2.5 s after the origin in that example, and not
  // at the requested start, so the points keep their true times.
  const double t0 = s.c.Segundos(s.c.origen) + u0 * tact;
  const std::string nombre = "variable " + std::to_string(var + 1) + (o.phase ? ", phase" : "");
  // The five lists start empty. Single values fill only the times and values, while an envelope
  // fills its own times, minimum and maximum, plus the means when a value and not a phase is
  // drawn.
  output::Tendencia t{nombre, o.phase ? "°" : s.g.UnidadDeVariable(var), {}, {}, {}, {}, {}};
  if (curva && curva->Valores()) {
    for (size_t k = 0; k < curva->Valores()->size(); ++k) {
      t.t.push_back(t0 + static_cast<double>(k) * tact);
      t.valores.push_back((*curva->Valores())[k]);
    }
  } else if (curva && curva->Maximo()) {
    constexpr int kBins = 2000;  // the envelope's, and as many means
    for (size_t b = 0; b < curva->Maximo()->size(); ++b) {
      // The n periods are spread over 2000 bins, and each bin is drawn at the first period it
      // covers. With n = 5000, bin 3 starts at floor(7.5) = 7 periods after t0.
      t.tEnvolvente.push_back(t0 + std::floor(static_cast<double>(b) * n / kBins) * tact);
      // Read with the indices of Maximo, so both lists must have the same length.
      t.minimo.push_back((*curva->Minimo())[b]);
      t.maximo.push_back((*curva->Maximo())[b]);
    }
    // A phase gets the envelope alone. For a value, this second call with a bin count returns the
    // means, placed at the same instants as the envelope's bins; if it returns null, the envelope
    // is still drawn.
    if (!o.phase) {
      const auto medias = PLBService::GetVariable(var, desde, hasta, kBins);
      for (size_t k = 0; medias && k < medias->size(); ++k) {
        t.t.push_back(t0 + std::floor(static_cast<double>(k) * n / kBins) * tact);
        t.valores.push_back((*medias)[k]);
      }
    }
  } else {
    SinResultado("trend", "fewer than 10 values between --from and --to, or the value file is missing");
  }
  const std::string titulo = (o.phase ? "Phase of " : "Trend of ") + s.g.DescripcionDeVariable(var);
  output::GraficarTendencia(o.out, Rotulo(s, titulo, Rango(desde, hasta)), t);
}

// The waveform of the probe paired with fdo's (PuntoAsociado, either way), of the same
// rate and quantity.
int32_t Pareja(const Sesion& s, int32_t fdo) {
  const auto& formas = s.c.esy->FormasDeOnda();
  // fdo is used without a range check. Orbit passes its indices through Indice before calling this
  // or TriggerDe.
  const auto& f = formas[static_cast<size_t>(fdo)];
  for (size_t i = 0; i < formas.size(); ++i) {
    const auto& g = formas[i];
    if (static_cast<int32_t>(i) == fdo || !g || !g->Punto() || !f->Punto()) continue;
    // The association may be recorded on either point, so both directions are tested.
    const bool pareja = f->Punto()->PuntoAsociado() == g->Punto() || g->Punto()->PuntoAsociado() == f->Punto();
    // The orbit pairs the two signals sample by sample and labels them with one unit, hence the
    // same rate and quantity. The first match in list order wins.
    if (pareja && g->Fs() == f->Fs() && g->Magnitud() == f->Magnitud()) return static_cast<int32_t>(i);
  }
  throw CommandError("--fdo " + std::to_string(fdo) + ": its point has no associated probe (PuntoAsociado) with a "
                     "waveform of the same rate and quantity; give the second waveform with another --fdo", 2);
}

// The trigger of fdo's point.
int32_t TriggerDe(const Sesion& s, int32_t fdo) {
  const auto& p = s.c.esy->FormasDeOnda()[static_cast<size_t>(fdo)]->Punto();
  const auto& lista = s.c.esy->Triggers();
  // A waveform without a point skips the loop and reaches the error below. The trigger is found by
  // comparing with the list's own entries, which turns it into the index that Marcas needs.
  for (size_t i = 0; p && i < lista.size(); ++i) {
    if (lista[i] == p->Trigger()) return static_cast<int32_t>(i);
  }
  throw CommandError("--fdo " + std::to_string(fdo) + ": its point has no trigger; give --trigger", 2);
}

// Cuts whole revolutions out of two probes' waveforms between trigger edges, filters them to the
// shaft's own speed if asked, and turns the probe readings into x and y with the probes' angles.
void Orbit(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  if (o.fdos.empty() || o.fdos.size() > 2) throw CommandError("plot orbit: give one --fdo (its pair is found) or two", 2);
  for (const int32_t fdo : o.fdos) Indice("--fdo", fdo, s.c.esy->FormasDeOnda(), "FormasDeOnda");
  // The first waveform given is the reference: its stretch bounds --at, its point supplies the
  // default trigger and its unit labels the picture.
  const int32_t fx = o.fdos[0], fy = o.fdos.size() == 2 ? o.fdos[1] : Pareja(s, fx);
  const int32_t trg = o.trigger >= 0 ? o.trigger : TriggerDe(s, fx);
  if (o.cycles < 1) throw CommandError("--cycles must be at least 1", 2);
  const DateTime at = InstanteEn(s, "--at", o.at, s.c.TramoDeFdo(fx));
  // Revolutions slower than 30 rpm (2 s) are no machine running.
  const auto todas = s.g.Marcas(trg, at, at.AddSeconds(2 * (o.cycles + 1)));
  // N revolutions lie between N + 1 edges. With 4 cycles, 5 edges are needed, and they are looked
  // for within 2 * (4 + 1) = 10 s of --at.
  if (!todas || todas->size() < static_cast<size_t>(o.cycles) + 1) {
    SinResultado("orbit", "fewer than " + std::to_string(o.cycles + 1) + " edges of trigger " + std::to_string(trg) +
                              " within " + std::to_string(2 * (o.cycles + 1)) + " s of --at");
  }
  // The search window usually holds more edges than needed, so only the first cycles + 1 are kept.
  // They fix both the span that is read and the shaft angle.
  const std::vector<double> marcas(todas->begin(), todas->begin() + o.cycles + 1);
  const analysis::AnguloDeEje eje(marcas);
  const auto bx = s.g.FormaDeOnda(fx, s.g.Instante(marcas.front()), s.g.Instante(marcas.back()));
  const auto by = s.g.FormaDeOnda(fy, s.g.Instante(marcas.front()), s.g.Instante(marcas.back()));
  // Samples are paired by position, so a different count or rate would combine readings of
  // different instants. From here on the rate and start time of bx stand for both signals.
  if (!bx || !by || bx->valores.size() != by->valores.size() || bx->fs != by->fs) {
    SinResultado("orbit", "waveforms " + std::to_string(fx + 1) + " and " + std::to_string(fy + 1) +
                              " do not both hold the revolutions from --at at one rate");
  }
  // Working copies, because the blocks are const and the filter overwrites the samples in place.
  std::vector<float> dx = bx->valores, dy = by->valores;
  if (o.filtered) {
    for (auto* d : {&dx, &dy}) {
      // The first-order component is measured against the shaft angle and then written back as a
      // signal of the same length, rate and start, so the steps below need not know whether the
      // data were filtered.
      const auto c = analysis::ComponenteDeOrden(*d, bx->fs, bx->t0, eje, 1);
      if (!c) SinResultado("orbit", "too few samples per revolution to filter to 1X");
      *d = analysis::SenalDeOrden(*c, 1, d->size(), bx->fs, bx->t0, eje);
    }
  }
  const double ax = s.g.AnguloDeForma(fx), ay = s.g.AnguloDeForma(fy);
  const auto orbita = analysis::OrbitaDeSondas(dx, dy, ax, ay);
  if (!orbita) throw CommandError("orbit: the probes of waveforms " + std::to_string(fx + 1) + " and " + std::to_string(fy + 1) + " are parallel (" + Numero(ax) + "° and " + Numero(ay) + "°)", 2);
  output::DatosDeOrbita datos{s.g.UnidadDeForma(fx), orbita->x, orbita->y, {}, {}};
  // The marks show where each edge falls on the orbit. They are interpolated from dx and dy after
  // any filtering and go through the same conversion as the curve, so they follow the path that is
  // drawn.
  for (const double m : marcas) {
    const float px = static_cast<float>(analysis::ValorEn(dx, bx->fs, bx->t0, m));
    const float py = static_cast<float>(analysis::ValorEn(dy, bx->fs, bx->t0, m));
    // The result is used without a test because the same two angles have already produced an orbit
    // above.
    const auto punto = analysis::OrbitaDeSondas(std::span<const float>(&px, 1), std::span<const float>(&py, 1), ax, ay);
    datos.xMarca.push_back(punto->x[0]);
    datos.yMarca.push_back(punto->y[0]);
  }
  const std::string titulo = "Orbit of waveforms " + std::to_string(fx + 1) + " (" + Numero(ax) + "°) and " +
                             std::to_string(fy + 1) + " (" + Numero(ay) + "°), " + std::to_string(o.cycles) +
                             " revolutions, " + (o.filtered ? "filtered to 1X" : "raw");
  // The label gives the first and last edge used, which is the span drawn, rather than the
  // requested instant.
  output::GraficarOrbita(o.out, Rotulo(s, titulo, Rango(s.g.Instante(marcas.front()), s.g.Instante(marcas.back()))), datos);
}

// Reads the amplitude, phase and speed records that both the Bode and the polar picture are drawn
// from.
output::CurvaDeBode Curva(const Sesion& s, const AnalysisOptions& o) {
  if (o.vars.size() != 1) throw CommandError("give one --var (a tracked order)", 2);
  const int32_t var = o.vars.front();
  Indice("--var", var, s.c.esy->Variables(), "Variables");
  const auto [desde, hasta] = RangoEn(s, o, s.c.TramoDeVariable(var, false));
  output::CurvaDeBode c{s.g.UnidadDeVariable(var), {}, {}, {}};
  std::vector<float> amp, fase, rpm;
  // The three output vectors have the same type, so a swapped order would compile unnoticed:
  // amplitude, phase, then speed. A false return means that the range holds no record.
  if (!PLBService::GetBode(amp, fase, rpm, var, desde, hasta, o.deltaRpm, o.deltaMs)) {
    SinResultado("Bode", "no vector record of variable " + std::to_string(var) + " between --from and --to (is it a tracked order?)");
  }
  c.rpm.assign(rpm.begin(), rpm.end());
  c.amplitud.assign(amp.begin(), amp.end());
  c.fase.assign(fase.begin(), fase.end());
  return c;
}

void BodeOrPolar(const AnalysisOptions& o, bool polar) {
  Sesion s = AbrirSesion(o);
  // Must come before the title is built: Curva checks that exactly one --var was given, and
  // o.vars.front() below relies on it.
  const auto curva = Curva(s, o);
  const DateTime desde = s.c.Instante("--from", o.from), hasta = s.c.Instante("--to", o.to);
  const std::string titulo = (polar ? "Polar plot of " : "Bode plot of ") + s.g.DescripcionDeVariable(o.vars.front());
  const auto rotulo = Rotulo(s, titulo, Rango(desde, hasta));
  polar ? output::GraficarPolar(o.out, rotulo, curva) : output::GraficarBode(o.out, rotulo, curva);
}

std::string Ajustes(const AnalysisOptions& o) {
  // Names the window and scale for the titles. Any window other than "hann" is labelled flat-top,
  // so a further window needs its own case here.
  return (o.window == "hann" ? std::string("Hann") : std::string("flat-top")) + ", " + o.scale;
}

void Spectrum(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  const auto r = CalcularEspectro(s, o);
  const int32_t fdo = Fdo(s, o);
  const std::string titulo = "Spectrum of " + s.g.DescripcionDeForma(fdo) + " (" + Ajustes(o) + ", " +
                             std::to_string(r.espectro.bloques) + " averaged)";
  // The instant comes from the result, so the label shows where the analysed samples start and not
  // what was typed for --at.
  const DateTime desde = s.g.Instante(r.t0);
  output::GraficarEspectro(o.out, Rotulo(s, titulo, "from " + Texto(desde)), r.espectro, s.g.UnidadDeForma(fdo));
}

void Waterfall(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  const auto c = CalcularCascada(s, o);
  const int32_t fdo = Fdo(s, o);
  const std::string titulo = "Waterfall of " + s.g.DescripcionDeForma(fdo) + " (" + Ajustes(o) + ")";
  // The last argument is true when a speed step or a trigger was given, that is, when the rows can
  // be tied to the shaft's speed.
  output::GraficarCascada(o.out, Rotulo(s, titulo, Rango(s.c.Instante("--from", o.from), s.c.Instante("--to", o.to))),
                          c, s.g.UnidadDeForma(fdo), o.rpmStep > 0 || o.trigger >= 0);
}

void OrderMap(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  const auto m = CalcularMapa(s, o);
  const int32_t fdo = Fdo(s, o);
  const std::string titulo = "Order map of " + s.g.DescripcionDeForma(fdo) + " (" + Ajustes(o) + ", " +
                             std::to_string(o.revolutions) + " revolutions per row)";
  output::GraficarMapaDeOrdenes(o.out, Rotulo(s, titulo, Rango(s.c.Instante("--from", o.from), s.c.Instante("--to", o.to))),
                                m, s.g.UnidadDeForma(fdo));
}

// Adds the required --out to what RecordingCommand sets up. The options write straight into o by
// reference, so o has to live until parsing is over.
CLI::App* Dibujo(CLI::App* plot, const char* nombre, const char* ayuda, AnalysisOptions& o) {
  auto* cmd = RecordingCommand(plot, nombre, ayuda, o);
  cmd->add_option("--out", o.out, "the picture: .png, .svg or .pdf")->required();
  return cmd;
}

}  // namespace

void AddPlotCommand(CLI::App& app) {
  auto* plot = app.add_subcommand("plot", "pictures of a recording: PNG, SVG or PDF by the --out file's extension");
  // With exactly one picture accepted per run, the subcommands can share one options object
  // without mixing their values.
  plot->require_subcommand(1);
  // Each callback captures this pointer by value, which keeps the options alive after this
  // function returns, when the command line is parsed and the callback runs.
  auto o = std::make_shared<AnalysisOptions>();

  auto* waveform = Dibujo(plot, "waveform", "one or two waveforms from an instant, with the trigger's edges", *o);
  AddFdoOption(waveform, *o);
  waveform->add_option("--at", o->at, "instant of the first sample")->required();
  waveform->add_option("--time", o->time, "length [s]")->required();
  waveform->add_option("--trigger", o->trigger, "trigger index whose edges are marked");
  waveform->callback([o] { Waveform(*o); });

  auto* trend = Dibujo(plot, "trend", "a variable over a range, with its min/max envelope when long", *o);
  trend->add_option("--var", o->vars, "variable index")->required();
  trend->add_option("--from", o->from, "range start")->required();
  trend->add_option("--to", o->to, "range end")->required();
  trend->add_flag("--phase", o->phase, "a tracked order's phase instead of its value");
  trend->callback([o] { Trend(*o); });

  auto* orbit = Dibujo(plot, "orbit", "the shaft's orbit from two probes of a pair, raw or filtered to 1X", *o);
  AddFdoOption(orbit, *o);
  orbit->add_option("--at", o->at, "the orbit starts at the first edge after this instant")->required();
  orbit->add_option("--cycles", o->cycles, "revolutions drawn (default 4)");
  orbit->add_option("--trigger", o->trigger, "trigger index (default: the point's)");
  orbit->add_flag("--filtered", o->filtered, "filtered to 1X");
  orbit->callback([o] { Orbit(*o); });

  // The two pictures take identical options and differ only in the drawing. polar is captured by
  // value because the loop variable is gone when the callback runs.
  for (const bool polar : {false, true}) {
    auto* cmd = Dibujo(plot, polar ? "polar" : "bode",
                       polar ? "a tracked order's vector over a run" : "a tracked order's amplitude and phase against speed", *o);
    cmd->add_option("--var", o->vars, "tracked order's variable index")->required();
    cmd->add_option("--from", o->from, "range start")->required();
    cmd->add_option("--to", o->to, "range end")->required();
    cmd->add_option("--delta-rpm", o->deltaRpm, "keep a record each time the speed moved this much [rpm]");
    cmd->add_option("--delta-ms", o->deltaMs, "or this much time passed [ms]");
    cmd->callback([o, polar] { BodeOrPolar(*o, polar); });
  }

  auto* spectrum = Dibujo(plot, "spectrum", "the amplitude spectrum of a waveform from an instant", *o);
  AddFdoOption(spectrum, *o);
  spectrum->add_option("--at", o->at, "instant of the first sample")->required();
  AddSpectrumOptions(spectrum, *o);
  spectrum->callback([o] { Spectrum(*o); });

  auto* waterfall = Dibujo(plot, "waterfall", "spectra of a waveform at time or speed steps", *o);
  AddFdoOption(waterfall, *o);
  AddWaterfallOptions(waterfall, *o);
  waterfall->callback([o] { Waterfall(*o); });

  auto* map = Dibujo(plot, "order-map", "amplitude against order and speed over a run-up", *o);
  AddFdoOption(map, *o);
  AddOrderMapOptions(map, *o);
  map->callback([o] { OrderMap(*o); });
}

}  // namespace cli

/*
 * Registers the analysis options on the sub-commands and turns the parsed values into spectra,
 * waterfalls and order maps. AbrirSesion comes first; the computations then check the waveform
 * index and the times against that session, read the derived files, and hand the samples to the
 * analysis classes. Unusable options end in a CommandError with exit code 2, while data that gives
 * nothing to show goes to SinResultado. The code after a SinResultado call relies on it not
 * returning, since it goes on to use the value just tested.
 */
#include "cli/analysis_context.h"

#include <cmath>
#include <stdexcept>

namespace cli {
namespace {

// Speed steps from --rpm-from to --rpm-to, --rpm-step apart, in the direction of the run.
std::vector<double> PasosDeVelocidad(const AnalysisOptions& o) {
  // The negated comparisons here and below refuse NaN along with zero and negative values.
  if (!(o.rpmStep > 0)) throw CommandError("--rpm-step must be above 0", 2);
  if (!(o.rpmFrom > 0) || !(o.rpmTo > 0)) throw CommandError("--rpm-from and --rpm-to must be above 0", 2);
  const double sentido = o.rpmTo >= o.rpmFrom ? 1 : -1;
  // The small tolerance keeps the last step when rounding leaves the quotient just under a whole
  // number: 1000 to 1000.3 by 0.1 gives 4 steps. A remainder is dropped, so 600 to 3050 by 100
  // gives 25 steps and ends at 3000.
  const auto pasos = static_cast<int64_t>(std::floor(std::fabs(o.rpmTo - o.rpmFrom) / o.rpmStep + 1e-9)) + 1;
  if (pasos > 100000) throw CommandError("--rpm-step " + Numero(o.rpmStep) + ": more than 100000 speed steps", 2);
  std::vector<double> r;
  // Each speed is computed from its index instead of by repeated addition, so rounding errors do
  // not build up.
  for (int64_t i = 0; i < pasos; ++i) r.push_back(o.rpmFrom + sentido * static_cast<double>(i) * o.rpmStep);
  return r;
}

// The bins from 0 up to --max-frequency (all of them without one).
size_t BinsHasta(double maxima, double df, size_t bins) {
  // Zero, the option's default, means no limit.
  if (!(maxima > 0) || !(df > 0)) return bins;
  // The extra one counts bin 0: a limit of 100 Hz with bins 0.5 Hz apart keeps 201 bins, the last
  // at exactly 100 Hz.
  return std::min(bins, static_cast<size_t>(std::floor(maxima / df + 1e-9)) + 1);
}

// Runs a computation and reports a std::invalid_argument from it as a usage error prefixed with
// `que`. Other exceptions pass through, including a CommandError thrown inside, which derives from
// std::runtime_error.
template <typename F>
auto Configurado(const char* que, F calcular) {
  try {
    return calcular();
  } catch (const std::invalid_argument& e) {
    throw CommandError(std::string(que) + ": " + e.what(), 2);
  }
}

}  // namespace

Sesion AbrirSesion(const AnalysisOptions& o) {
  Contexto c = Preparar(o);
  // Built from c's fields, so it has to come before c is moved into the Sesion.
  output::Grabacion g(c.esy, CarpetaDe(o.recording), c.inicio, std::filesystem::path(o.recording).filename().string(),
                      c.frameOrigen);
  return Sesion{std::move(c), std::move(g)};
}

DateTime InstanteEn(const Sesion& s, const std::string& opcion, const std::string& texto, const Tramo& tramo) {
  const DateTime x = s.c.Instante(opcion, texto);
  ExigirDentro(opcion, x, tramo, s.c.inicio);
  return x;
}

std::pair<DateTime, DateTime> RangoEn(const Sesion& s, const AnalysisOptions& o, const Tramo& tramo) {
  const DateTime desde = s.c.Instante("--from", o.from), hasta = s.c.Instante("--to", o.to);
  ExigirRango("--from", desde, "--to", hasta, tramo, s.c.inicio);
  return {desde, hasta};
}

void AddFdoOption(CLI::App* cmd, AnalysisOptions& o, bool required) {
  auto* opt = cmd->add_option("--fdo", o.fdos, "waveform index (0-based)");
  if (required) opt->required();
}

void AddSpectrumOptions(CLI::App* cmd, AnalysisOptions& o) {
  cmd->add_option("--points", o.points, "block length [samples] (default 4096)");
  // Restricting the names here is what lets ConfigDeEspectro dereference the parsed window and
  // scale without a test.
  cmd->add_option("--window", o.window, "hann (default) or flattop (HFT95)")->check(CLI::IsMember({"hann", "flattop"}));
  cmd->add_option("--scale", o.scale, "peak (default) or rms")->check(CLI::IsMember({"peak", "rms"}));
  cmd->add_flag("--db", o.db, "amplitudes in dB re --reference");
  cmd->add_option("--reference", o.reference, "0 dB [the waveform's unit] (default 1)");
  cmd->add_option("--averages", o.averages, "blocks averaged (power average, default 1)");
  cmd->add_option("--overlap", o.overlap, "overlap of the averaged blocks [fraction, default 0.5]");
  cmd->add_option("--max-frequency", o.maxFrequency, "highest frequency kept [Hz] (default: half the rate)");
}

void AddWaterfallOptions(CLI::App* cmd, AnalysisOptions& o) {
  cmd->add_option("--from", o.from, "range start")->required();
  cmd->add_option("--to", o.to, "range end")->required();
  // Neither --step nor --rpm-step is marked required; CalcularCascada refuses a call that has
  // neither and lets --rpm-step win when both are given.
  cmd->add_option("--step", o.step, "a row every STEP seconds");
  cmd->add_option("--trigger", o.trigger, "trigger index: each row's speed, and with --rpm-step rows at speed steps");
  cmd->add_option("--rpm-from", o.rpmFrom, "first speed step [rpm]");
  cmd->add_option("--rpm-to", o.rpmTo, "last speed step [rpm]");
  cmd->add_option("--rpm-step", o.rpmStep, "a row each time the speed passed a multiple of this from --rpm-from [rpm]");
  AddSpectrumOptions(cmd, o);
}

void AddOrderMapOptions(CLI::App* cmd, AnalysisOptions& o) {
  cmd->add_option("--trigger", o.trigger, "trigger index (the once-per-revolution mark)")->required();
  cmd->add_option("--from", o.from, "range start")->required();
  cmd->add_option("--to", o.to, "range end")->required();
  cmd->add_option("--rpm-from", o.rpmFrom, "first speed step [rpm]")->required();
  cmd->add_option("--rpm-to", o.rpmTo, "last speed step [rpm]")->required();
  cmd->add_option("--rpm-step", o.rpmStep, "speed step [rpm]")->required();
  cmd->add_option("--revolutions", o.revolutions, "revolutions per row (default 16; bins are 1/16 order apart)");
  cmd->add_option("--max-order", o.maxOrder, "highest order kept (default 10)");
  cmd->add_option("--window", o.window, "hann (default) or flattop (HFT95)")->check(CLI::IsMember({"hann", "flattop"}));
  cmd->add_option("--scale", o.scale, "peak (default) or rms")->check(CLI::IsMember({"peak", "rms"}));
  cmd->add_flag("--db", o.db, "amplitudes in dB re --reference");
  cmd->add_option("--reference", o.reference, "0 dB [the waveform's unit] (default 1)");
}

analysis::ConfigDeEspectro ConfigDeEspectro(const AnalysisOptions& o) {
  analysis::ConfigDeEspectro c;
  // Tested before the cast, because a negative count would wrap to a huge size_t.
  if (o.points < 0) throw CommandError("--points " + std::to_string(o.points) + ": a positive number", 2);
  c.puntos = static_cast<size_t>(o.points);
  // Relies on the name being one that VentanaPorNombre knows, which the option check and the
  // default guarantee; the scale follows the same pattern. A new window name must be added in both
  // places.
  c.ventana = *analysis::VentanaPorNombre(o.window);
  c.escala = *analysis::EscalaPorNombre(o.scale);
  c.db = o.db;
  c.referencia = o.reference;
  c.promedios = o.averages;
  c.solape = o.overlap;
  return c;
}

int32_t Fdo(const Sesion& s, const AnalysisOptions& o) {
  if (o.fdos.empty()) throw CommandError("--fdo is required", 2);
  // The index is checked before any caller uses it to find a waveform file.
  Indice("--fdo", o.fdos.front(), s.c.esy->FormasDeOnda(), "FormasDeOnda");
  return o.fdos.front();
}

analysis::AnguloDeEje EjeDe(const Sesion& s, int32_t trigger, DateTime desde, DateTime hasta) {
  Indice("--trigger", trigger, s.c.esy->Triggers(), "Triggers");
  // No value means the edge file could not be read, while a short list means too few edges in the
  // range; the two get different messages. File names count from 1, so trigger 0 reads 1.tr.
  const auto marcas = s.g.Marcas(trigger, desde, hasta);
  if (!marcas) SinResultado("trigger " + std::to_string(trigger), "its edge file " + std::to_string(trigger + 1) + ".tr is missing or cannot be read");
  if (marcas->size() < 2) {
    SinResultado("trigger " + std::to_string(trigger), std::to_string(marcas->size()) + " edges between --from and --to; at least 2 are needed");
  }
  return analysis::AnguloDeEje(*marcas);
}

EspectroCalculado CalcularEspectro(const Sesion& s, const AnalysisOptions& o) {
  const int32_t fdo = Fdo(s, o);
  // The analyzer is configured before the read because it decides how many samples the block must
  // hold.
  analysis::AnalizadorDeEspectro a = Configurado("spectrum", [&] { return analysis::AnalizadorDeEspectro(ConfigDeEspectro(o)); });
  const DateTime at = InstanteEn(s, "--at", o.at, s.c.TramoDeFdo(fdo));
  const auto bloque = s.g.FormaDeOnda(fdo, at, static_cast<int64_t>(a.MuestrasNecesarias()));
  if (!bloque) {
    SinResultado("spectrum", "waveform file " + std::to_string(fdo + 1) + ".wf is missing or holds fewer than " +
                                 std::to_string(a.MuestrasNecesarias()) + " samples from --at");
  }
  // Dereferenced without a test: the block was requested with exactly the number of samples the
  // analyzer asked for.
  EspectroCalculado r{*a.Calcular(std::span<const float>(bloque->valores), bloque->fs), bloque->t0};
  // BinsHasta never returns more than the current size, so this only cuts the upper bins off.
  r.espectro.amplitud.resize(BinsHasta(o.maxFrequency, r.espectro.df, r.espectro.amplitud.size()));
  return r;
}

analysis::Cascada CalcularCascada(const Sesion& s, const AnalysisOptions& o) {
  const int32_t fdo = Fdo(s, o);
  const auto [desde, hasta] = RangoEn(s, o, s.c.TramoDeFdo(fdo));
  const auto senal = s.g.SenalDeForma(fdo);
  if (!senal) SinResultado("waterfall", "waveform file " + std::to_string(fdo + 1) + ".wf is missing or empty");
  std::optional<analysis::AnguloDeEje> eje;
  // The default trigger of −1 means none; rows in time then go without a shaft angle.
  if (o.trigger >= 0) eje = EjeDe(s, o.trigger, desde, hasta);
  std::vector<double> instantes;
  if (o.rpmStep > 0) {
    if (!eje) throw CommandError("rows at speed steps need --trigger", 2);
    for (const double r : PasosDeVelocidad(o)) {
      // A speed the shaft never passed gives no row, so there can be fewer rows than steps. The
      // crossing is found in revolutions and then converted to seconds.
      if (const auto v = eje->VueltasDeCruce(r)) instantes.push_back(eje->Tiempo(*v));
    }
  } else if (o.step > 0) {
    const double t0 = s.c.Segundos(desde), t1 = s.c.Segundos(hasta);
    if ((t1 - t0) / o.step > 100000) throw CommandError("--step " + Numero(o.step) + ": more than 100000 rows", 2);
    // The tolerance keeps a row that falls on --to despite rounding: 0 to 1 s by 0.1 gives 11
    // rows.
    for (int64_t i = 0; t0 + static_cast<double>(i) * o.step <= t1 + 1e-9; ++i) {
      instantes.push_back(t0 + static_cast<double>(i) * o.step);
    }
  } else {
    throw CommandError("waterfall: give --step S (rows in time) or --trigger with --rpm-step (rows at speeds)", 2);
  }
  // The pointer refers to the local eje, or is null without a trigger.
  auto c = Configurado("waterfall", [&] { return analysis::CalcularCascada(*senal, instantes, ConfigDeEspectro(o), eje ? &*eje : nullptr); });
  if (c.Filas() == 0) SinResultado("waterfall", "no row's blocks fit in the waveform file, or the speed never passed a step");
  // Rows lie one after another in a single vector, so cutting bins means copying the start of each
  // row. With 5 bins cut to 3, row 1 comes from elements 5 to 7. c.bins must keep the old width
  // until the loop ends, as it is the stride between rows.
  if (const size_t bins = BinsHasta(o.maxFrequency, c.df, c.bins); bins < c.bins) {
    std::vector<double> recortada;
    for (size_t f = 0; f < c.Filas(); ++f) {
      recortada.insert(recortada.end(), c.amplitud.begin() + static_cast<std::ptrdiff_t>(f * c.bins),
                       c.amplitud.begin() + static_cast<std::ptrdiff_t>(f * c.bins + bins));
    }
    c.amplitud = std::move(recortada);
    c.bins = bins;
  }
  return c;
}

analysis::MapaDeOrdenes CalcularMapa(const Sesion& s, const AnalysisOptions& o) {
  const int32_t fdo = Fdo(s, o);
  const auto [desde, hasta] = RangoEn(s, o, s.c.TramoDeFdo(fdo));
  const auto senal = s.g.SenalDeForma(fdo);
  if (!senal) SinResultado("order map", "waveform file " + std::to_string(fdo + 1) + ".wf is missing or empty");
  const analysis::AnguloDeEje eje = EjeDe(s, o.trigger, desde, hasta);
  analysis::ConfigDeMapaDeOrdenes c;
  c.revoluciones = o.revolutions;
  c.ordenMaximo = o.maxOrder;
  // The order map offers the same restricted names as the spectrum options, so these dereferences
  // rest on the same check.
  c.ventana = *analysis::VentanaPorNombre(o.window);
  c.escala = *analysis::EscalaPorNombre(o.scale);
  c.db = o.db;
  c.referencia = o.reference;
  // Called outside Configurado, as its errors already name the option at fault. The steps descend
  // when --rpm-from is above --rpm-to, which suits a run-down.
  const auto pasos = PasosDeVelocidad(o);
  auto mapa = Configurado("order map", [&] { return analysis::CalcularMapaDeOrdenes(*senal, eje, pasos, c); });
  // An empty map is reported as a missing result and not returned, so callers get at least one
  // row.
  if (mapa.Filas() == 0) {
    SinResultado("order map", "the speed of trigger " + std::to_string(o.trigger) +
                                  " passed no step between --from and --to with " + std::to_string(o.revolutions) +
                                  " revolutions of waveform around it");
  }
  return mapa;
}

}  // namespace cli

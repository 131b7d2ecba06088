// extract spectrum, waterfall and order-map: spectra of a recording's waveforms as CSV
// or JSON, like the other extractions (values as "# name: value" lines, then columns;
// a waterfall or an order map one row per bin of each of its rows).
#include <cmath>

#include "cli/analysis_context.h"
#include "cli/commands.h"

namespace cli {
namespace {

// The lead-in common to the three extractions, so that their output opens with the same names in
// the same order. The reference is written only with o.db, as it is the level that decibels are
// counted from and a linear amplitude has none.
void Presentacion(Salida& s, const AnalysisOptions& o, const std::string& unidad) {
  s.Valor("unit", unidad);
  s.Valor("window", o.window);
  s.Valor("scale", o.scale);
  s.Valor("db", o.db);
  if (o.db) s.Valor("reference", o.reference);
}

void Spectrum(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  const auto r = CalcularEspectro(s, o);
  // A reference into the session, not a copy, so s has to stay alive until Imprimir has run.
  Salida& out = s.c.salida;
  Presentacion(out, o, s.g.UnidadDeForma(Fdo(s, o)));
  out.Valor("t0", r.t0);
  out.Valor("points", o.points);
  out.Valor("averages", r.espectro.bloques);
  out.Valor("overlap", o.overlap);
  out.Valor("df", r.espectro.df);
  out.Valor("enbw_bins", r.espectro.enbw);
  std::vector<double> f(r.espectro.amplitud.size());
  // Bin k lies at k times the bin spacing, counted from 0: with df = 0.5, bin 3 is at 1.5.
  for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<double>(k) * r.espectro.df;
  out.Columna("f", f);
  out.Columna("amplitude", r.espectro.amplitud);
  out.Imprimir();
}

void Waterfall(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  const auto c = CalcularCascada(s, o);
  Salida& out = s.c.salida;
  Presentacion(out, o, s.g.UnidadDeForma(Fdo(s, o)));
  out.Valor("rows", c.Filas());
  out.Valor("df", c.df);
  // The grid is flattened into long columns, row after row, with t and rpm repeated for each bin:
  // 3 rows of 400 bins give 1200 entries per column. All four vectors grow in the same inner step,
  // which keeps them equally long and aligned.
  std::vector<double> t, rpm, f, a;
  for (size_t fila = 0; fila < c.Filas(); ++fila) {
    for (size_t k = 0; k < c.bins; ++k) {
      t.push_back(c.t[fila]);
      rpm.push_back(c.rpm[fila]);
      f.push_back(static_cast<double>(k) * c.df);
      a.push_back(c.Amplitud(fila, k));
    }
  }
  out.Columna("t", t);
  out.Columna("rpm", rpm);
  out.Columna("f", f);
  out.Columna("amplitude", a);
  out.Imprimir();
}

void OrderMap(const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  const auto m = CalcularMapa(s, o);
  Salida& out = s.c.salida;
  Presentacion(out, o, s.g.UnidadDeForma(Fdo(s, o)));
  out.Valor("rows", m.Filas());
  out.Valor("revolutions", o.revolutions);
  out.Valor("order_bin", m.dOrden);
  std::vector<double> rpm, medida, t, orden, a;
  for (size_t fila = 0; fila < m.Filas(); ++fila) {
    for (size_t k = 0; k < m.bins; ++k) {
      rpm.push_back(m.rpm[fila]);
      medida.push_back(m.rpmMedida[fila]);
      t.push_back(m.t[fila]);
      // The order axis is rebuilt from the bin number: with dOrden = 0.1, bin 20 is order 2.
      orden.push_back(static_cast<double>(k) * m.dOrden);
      a.push_back(m.Amplitud(fila, k));
    }
  }
  out.Columna("rpm", rpm);
  out.Columna("rpm_measured", medida);
  out.Columna("t", t);
  out.Columna("order", orden);
  out.Columna("amplitude", a);
  out.Imprimir();
}

}  // namespace

void AddSpectrumExtractions(CLI::App& app) {
  auto* extract = app.get_subcommand("extract");
  // The options are bound to fields of this one object and each callback holds a copy of the
  // shared pointer, so it outlives this function and is still there when parsing fills it and a
  // callback reads it. The three subcommands share it.
  auto o = std::make_shared<AnalysisOptions>();

  auto* spectrum = RecordingCommand(extract, "spectrum", "the amplitude spectrum of a waveform from an instant", *o);
  AddFdoOption(spectrum, *o);
  spectrum->add_option("--at", o->at, "instant of the first sample")->required();
  AddSpectrumOptions(spectrum, *o);
  spectrum->callback([o] { Spectrum(*o); });

  auto* waterfall = RecordingCommand(extract, "waterfall", "spectra of a waveform at time or speed steps", *o);
  AddFdoOption(waterfall, *o);
  AddWaterfallOptions(waterfall, *o);
  waterfall->callback([o] { Waterfall(*o); });

  auto* map = RecordingCommand(extract, "order-map", "amplitude against order and speed over a run-up", *o);
  AddFdoOption(map, *o);
  AddOrderMapOptions(map, *o);
  map->callback([o] { OrderMap(*o); });
}

}  // namespace cli

// export FORMAT RECORDING --test FILE --out FILE: a recording's derived files in the
// exchange formats of the field (layouts in docs/exports.md): uff58 and uff58b
// (universal file dataset 58, ASCII and binary), hdf5, mat (MATLAB), wav, csv.
#include <algorithm>
#include <filesystem>

#include "cli/analysis_context.h"
#include "cli/commands.h"
#include "offline/plb_service.h"
#include "output/exportar_csv.h"
#include "output/exportar_hdf5.h"
#include "output/exportar_mat.h"
#include "output/exportar_wav.h"
#include "output/uff58.h"

namespace cli {
namespace {

using Corvel::Brantel::Analyzer::Service::PLBService;

// The raw file's header as exports keep it, and the instant after its last frame.
struct Cabecera {
  output::EncabezadoExportable encabezado;
  // Stays empty when the raw file could not be opened; Export then has to find another end for its
  // range.
  std::optional<DateTime> fin;
};

// PLBService holds one open recording as shared state, so everything needed from it is copied out
// here before Close. When Open fails, the result carries just the file name.
Cabecera LeerCabecera(const std::string& recording) {
  Cabecera c;
  c.encabezado.archivo = recording;
  if (!PLBService::Open(recording)) return c;  // --origin without the raw file: no header to keep
  auto& h = c.encabezado;
  h.fs = PLBService::Fs();
  // Size of one frame: 4 bytes per channel, then 4 for an analogue trigger or 2 for another kind.
  // Four channels and two non-analogue triggers make 16 + 4 = 20 bytes.
  int64_t bytes = 4 * int64_t{PLBService::CantCanales()};
  for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) {
    uint16_t w = static_cast<uint16_t>(PLBService::TriggerEntrada(i));
    if (PLBService::TriggerFromChannel(i)) {
      // The source of a trigger is packed into the top bits of its input number: bit 15 for one
      // taken from a channel, bit 14 for an analogue one. The channel flag wins when both apply,
      // but the frame size below still depends on the analogue test alone.
      w |= 0x8000;
    } else if (PLBService::TriggerAnalogico(i)) {
      w |= 0x4000;
    }
    h.triggers.push_back(w);
    bytes += PLBService::TriggerAnalogico(i) ? 4 : 2;
  }
  for (int32_t i = 0; i < PLBService::CantCanales(); ++i) h.canales.push_back(static_cast<uint16_t>(PLBService::CanalEntrada(i)));
  // The data begin after 30 fixed bytes and one 2-byte word per trigger and channel: 42 bytes for
  // two triggers and four channels. The integer division that follows drops an incomplete last
  // frame.
  const auto datos = static_cast<int64_t>(std::filesystem::file_size(recording)) - 30 - 2 * static_cast<int64_t>(h.triggers.size() + h.canales.size());
  h.frames = datos / bytes;
  h.inicio = PLBService::FechaInicial().ToIsoWithOffset();
  h.fin = PLBService::FechaFinal().ToIsoWithOffset();
  // Worked out from the frames really present, while h.fin keeps the end date PLBService reports.
  // A tick is 100 ns, so 25600 frames at 2560 per second last 10 s, or 100,000,000 ticks.
  c.fin = PLBService::FechaInicial().AddTicks(static_cast<int64_t>(static_cast<double>(h.frames) / h.fs * 1e7));
  PLBService::Close();
  return c;
}

// The span of the derived files an export reads: from their start to the end of the
// longest waveform or value file asked for (all when none are); nothing when there is
// none of them.
std::optional<Tramo> TramoDeExportacion(const Sesion& s, const AnalysisOptions& o) {
  auto todos = [](size_t n) {
    std::vector<int32_t> r(n);
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<int32_t>(i);
    return r;
  };
  // Everything is measured only when neither list is given. With one list given the other stays
  // empty, so files that were not asked for do not stretch the span.
  const bool ambos = o.fdos.empty() && o.vars.empty();
  const auto fdos = ambos ? todos(s.c.esy->FormasDeOnda().size()) : o.fdos;
  const auto vars = ambos ? todos(s.c.esy->Variables().size()) : o.vars;
  std::optional<Tramo> tramo;
  // The span is passed as a callable so that it is measured only once the file is known to exist.
  // The first file found sets the start, and later ones can only move the end: files ending at 60
  // s and 90 s give 90 s.
  auto extender = [&](const std::filesystem::path& archivo, auto medir) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(archivo, ec)) return;
    const Tramo t = medir();
    if (!tramo) tramo = Tramo{t.Desde, t.Hasta, "the span of the derived files in " + s.c.carpeta.string()};
    if (tramo->Hasta < t.Hasta) tramo->Hasta = t.Hasta;
  };
  for (const int32_t f : fdos) extender(s.c.Archivo(f, ".wf"), [&] { return s.c.TramoDeFdo(f); });
  // Without an update time no value files are looked for, even if --var names some.
  if (s.c.esy->TiempoDeActualizacion() > 0) {
    for (const int32_t v : vars) extender(s.c.Archivo(v, ".vr"), [&] { return s.c.TramoDeVariable(v, false); });
  }
  return tramo;
}

// Keeps the series and vectors of the waveforms and variables asked for (all when none).
void Filtrar(output::DatosDeExportacion& d, const AnalysisOptions& o) {
  // Options count from 0 and series names from 1, so --var 0 keeps "trend_1". The whole name is
  // compared, which keeps index 0 from also matching "trend_10". An empty list accepts every name.
  auto pedido = [](const std::vector<int32_t>& lista, const std::string& nombre, const char* prefijo) {
    if (lista.empty()) return true;
    return std::any_of(lista.begin(), lista.end(), [&](int32_t i) { return nombre == prefijo + std::to_string(i + 1); });
  };
  std::erase_if(d.formasDeOnda, [&](const auto& s) { return !pedido(o.fdos, s.nombre, "waveform_"); });
  if (o.vars.empty()) return;
  // A variable can have both an amplitude and a phase series here, so either name is enough to
  // keep the entry.
  std::erase_if(d.tendencias, [&](const auto& s) {
    return !pedido(o.vars, s.nombre, "trend_") && !pedido(o.vars, s.nombre, "phase_");
  });
  std::erase_if(d.vectores, [&](const auto& v) { return !pedido(o.vars, v.nombre, "vectors_"); });
  std::erase_if(d.bodes, [&](const auto& v) { return !pedido(o.vars, v.nombre, "bode_"); });
}

std::string FechaUff(const Sesion& s, double segundos) {
  const auto p = s.g.Instante(segundos).Parts();
  return output::FechaUff58(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

// Shared by a waveform and its spectrum; the spectrum passes its own t0, which differs from the
// waveform's when --at is given.
std::string Id4(double angulo, double fs, double t0) {
  return "angle " + Numero(angulo) + " deg; Fs " + Numero(fs) + " /s; t0 " + Numero(t0) + " s";
}

// Each waveform yields a time record, followed directly by its spectrum when --spectrum is set;
// the Bode data come last. Trends and vectors have no dataset here, so a selection that leaves
// only those ends in the error below.
std::vector<output::DatasetUff58> DatasetsUff(const Sesion& s, const AnalysisOptions& o, const output::DatosDeExportacion& d) {
  std::vector<output::DatasetUff58> datasets;
  for (const auto& serie : d.formasDeOnda) {
    output::DatasetUff58 ds;
    ds.funcion = output::FuncionUff58::RespuestaTemporal;
    ds.id1 = serie.descripcion;
    ds.id2 = d.grabacion;
    ds.id3 = FechaUff(s, serie.t0);
    ds.id4 = Id4(serie.angulo, serie.fs, serie.t0);
    ds.nodo = serie.nodo;
    ds.direccion = output::DireccionUff58(serie.angulo);
    ds.abscisa = output::EjeUff58DeUnidad("time", "s");
    ds.ordenada = output::EjeUff58DeUnidad("waveform", serie.unidad);
    ds.xMinimo = serie.t0;
    ds.dx = 1 / serie.fs;
    const auto valores = output::LeerSerie(serie);
    ds.re.assign(valores.begin(), valores.end());
    datasets.push_back(ds);
    if (!o.spectrum) continue;
    // CalcularEspectro takes its choices from the options, so a copy is narrowed to this waveform.
    // Without --at, the copy starts at this waveform's own t0, and the next waveform is not
    // affected because o is unchanged.
    AnalysisOptions una = o;
    una.fdos = {serie.indice};
    if (una.at.empty()) una.at = Numero(serie.t0);
    const auto r = CalcularEspectro(s, una);
    // Copying the time record keeps the recording name, node and direction equal in both datasets.
    // Whatever differs must be overwritten below, including the samples in re.
    output::DatasetUff58 e = ds;
    e.funcion = output::FuncionUff58::Espectro;
    e.id1 = "spectrum of " + serie.descripcion + " (" + o.window + ", " + o.scale + (o.db ? ", dB" : "") + ", " +
            std::to_string(r.espectro.bloques) + " averaged)";
    e.id3 = FechaUff(s, r.t0);
    e.id4 = Id4(serie.angulo, serie.fs, r.t0);
    e.abscisa = output::EjeUff58DeUnidad("frequency", "Hz");
    e.ordenada = output::EjeUff58DeUnidad("spectrum", o.db ? "dB" : serie.unidad);
    e.xMinimo = 0;
    e.dx = r.espectro.df;
    e.re = r.espectro.amplitud;
    datasets.push_back(e);
  }
  for (const auto& b : d.bodes) {
    output::DatasetUff58 ds;
    ds.funcion = output::FuncionUff58::FuncionDeOrden;
    ds.id1 = b.descripcion;
    ds.id2 = d.grabacion;
    ds.id4 = "angle " + Numero(b.angulo) + " deg; amplitude " + b.unidad + ", phase lag as the argument";
    ds.nodo = b.nodo;
    ds.direccion = output::DireccionUff58(b.angulo);
    ds.abscisa = output::EjeUff58DeUnidad("speed", "rpm");
    // "µm pp": the unit is µm, the presentation goes into the label.
    const std::string unidad = b.unidad.substr(0, b.unidad.find(' '));
    ds.ordenada = output::EjeUff58DeUnidad(b.unidad, unidad);
    // Bode records do not come at evenly spaced speeds, so each one carries its speed in x instead
    // of relying on xMinimo and dx.
    ds.uniforme = false;
    for (size_t i = 0; i < b.rpm.size(); ++i) {
      // Amplitude and phase in degrees become a complex number with the lag as a positive
      // argument: amplitude 10 at 90 degrees gives a real part of about 0 and an imaginary part of
      // 10.
      const double fase = b.fase[i] * 3.14159265358979323846 / 180;
      ds.x.push_back(b.rpm[i]);
      ds.re.push_back(b.amplitud[i] * std::cos(fase));
      ds.im.push_back(b.amplitud[i] * std::sin(fase));
    }
    datasets.push_back(ds);
  }
  if (datasets.empty()) throw CommandError("export: no waveform or Bode data in the range to write", 1);
  return datasets;
}

// A text column: the numeric data stay empty and textos gets one key per record, in the order of
// the rows it stands beside.
output::ColumnaCsv ColumnaDeEstados(const std::vector<entities::ValueStatus>& estados) {
  output::ColumnaCsv columna{entities::KeyOf(entities::Quantity::Status), "", {}, {}};
  for (const auto e : estados) columna.textos.emplace_back(entities::KeyOf(e));
  return columna;
}

void Csv(const Sesion& s, const AnalysisOptions& o, const output::DatosDeExportacion& d) {
  // The table needs exactly one index in one list and none in the other. Filtrar has already
  // reduced that kind of data to the index, which is why front() below is the right entry.
  const bool waveform = o.fdos.size() == 1 && o.vars.empty(), trend = o.vars.size() == 1 && o.fdos.empty();
  if (!waveform && !trend) throw CommandError("export csv: one table: give one --fdo, or one --var (with --bode for its Bode data)", 2);
  output::ValoresCsv valores{{"recording", d.grabacion}, {"origin", s.c.origen.ToIsoWithOffset()}};
  std::vector<output::ColumnaCsv> columnas;
  auto tiempos = [](const output::SerieExportable& serie) {
    std::vector<double> t(serie.muestras);
    // Each time is computed from k rather than by adding steps, so rounding does not build up.
    // With t0 2 s and 4 samples per second the column reads 2, 2.25, 2.5.
    for (size_t k = 0; k < t.size(); ++k) t[k] = serie.t0 + static_cast<double>(k) / serie.fs;
    return t;
  };
  auto doubles = [](const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); };
  // The keys and units extract gives the same quantities.
  using entities::Quantity;
  auto columna = [](Quantity q, std::string unidad, std::vector<double> datos) {
    return output::ColumnaCsv{entities::KeyOf(q), std::move(unidad), std::move(datos), {}};
  };
  if (trend && o.bode) {
    if (d.bodes.empty()) SinResultado("export csv", "no Bode data of --var in the range (is it a tracked order?)");
    const auto& b = d.bodes.front();
    valores.push_back({"description", b.descripcion});
    columnas = {columna(Quantity::Frequency, entities::UnitOf(Quantity::Frequency), doubles(b.rpm)),
                columna(Quantity::Amplitude, s.c.Unidad(Quantity::Amplitude, entities::Entry::List::Variables, o.vars[0]),
                        doubles(b.amplitud)),
                columna(Quantity::Phase, entities::UnitOf(Quantity::Phase), doubles(b.fase)),
                ColumnaDeEstados(b.estados)};
  } else {
    // A trend can bring two series, the value and its phase. Both become columns beside the single
    // time column, which is taken from the first series.
    const auto& series = waveform ? d.formasDeOnda : d.tendencias;
    if (series.empty()) SinResultado("export csv", "no samples of the --fdo or --var in the range");
    valores.push_back({"description", series.front().descripcion});
    columnas.push_back(columna(Quantity::Time, entities::UnitOf(Quantity::Time), tiempos(series.front())));
    const auto lista = waveform ? entities::Entry::List::FormasDeOnda : entities::Entry::List::Variables;
    for (const auto& serie : series) {
      const bool fase = serie.nombre.starts_with("phase_");
      columnas.push_back(fase ? columna(Quantity::Phase, entities::UnitOf(Quantity::Phase), doubles(output::LeerSerie(serie)))
                              : columna(Quantity::Value, s.c.Unidad(Quantity::Value, lista, serie.indice),
                                        doubles(output::LeerSerie(serie))));
    }
    if (trend && !series.front().estados.empty()) columnas.push_back(ColumnaDeEstados(series.front().estados));
  }
  output::ExportarCsv(o.out, valores, columnas);
}

// Opens the session and checks the indices first, since the later steps use them to index the
// lists. The range is settled next, then the data are gathered for it, filtered and handed to the
// writer of the chosen format.
void Export(const std::string& formato, const AnalysisOptions& o) {
  Sesion s = AbrirSesion(o);
  for (const int32_t fdo : o.fdos) Indice("--fdo", fdo, s.c.esy->FormasDeOnda(), "FormasDeOnda");
  for (const int32_t var : o.vars) Indice("--var", var, s.c.esy->Variables(), "Variables");
  Cabecera cabecera = LeerCabecera(o.recording);
  const DateTime desde = o.from.empty() ? s.c.origen : s.c.Instante("--from", o.from);
  // The end is --to if given, else the end of the raw file, else an instant so far ahead that it
  // sets no limit.
  const DateTime hasta = !o.to.empty() ? s.c.Instante("--to", o.to) : cabecera.fin.value_or(DateTime(INT64_MAX / 2));
  // Only limits the user gave are held against the span of the derived files; defaults are not.
  // When no derived file exists, this block is skipped and the plain comparison after it still
  // refuses an empty or reversed range.
  if (const auto tramo = TramoDeExportacion(s, o)) {
    if (!o.from.empty()) ExigirDentro("--from", desde, *tramo, s.c.inicio);
    if (!o.to.empty()) ExigirDentro("--to", hasta, *tramo, s.c.inicio);
    if (hasta <= desde) ExigirRango("--from", desde, "--to", hasta, *tramo, s.c.inicio);
  }
  if (hasta <= desde) throw CommandError("--to is not after --from", 2);
  auto datos = output::DatosDeGrabacion(s.g, cabecera.encabezado, desde, hasta, o.deltaRpm, o.deltaMs);
  Filtrar(datos, o);
  if (formato == "hdf5") {
    output::ExportarHdf5(o.out, datos);
  } else if (formato == "mat") {
    output::ExportarMat(o.out, datos);
  } else if (formato == "uff58" || formato == "uff58b") {
    output::EscribirUff58(o.out, DatasetsUff(s, o, datos), formato == "uff58b");
  } else if (formato == "wav") {
    if (o.fdos.size() != 1) throw CommandError("export wav: give one --fdo", 2);
    if (datos.formasDeOnda.empty()) SinResultado("export wav", "waveform " + std::to_string(o.fdos[0]) + " has no sample in the range");
    const auto& serie = datos.formasDeOnda.front();
    output::ExportarWav(o.out, serie, o.floating ? output::FormatoWav::Flotante32 : output::FormatoWav::Pcm24,
                        s.g.Instante(serie.t0).ToIsoWithOffset());
  } else {
    // Only csv is left here, because the command line accepts no format beyond the six listed.
    Csv(s, o, datos);
  }
  std::printf("exported %s as %s into %s\n", o.recording.c_str(), formato.c_str(), o.out.c_str());
}

}  // namespace

void AddExportCommand(CLI::App& app) {
  auto* exp = app.add_subcommand("export", "a recording's waveforms, trends, vectors and Bode data as uff58, uff58b, hdf5, mat, wav or csv");
  // The parser keeps references to these objects and fills them after this function has returned,
  // so they are shared with the callback, whose copies of the pointers keep them alive.
  auto o = std::make_shared<AnalysisOptions>();
  auto formato = std::make_shared<std::string>();
  exp->add_option("FORMAT", *formato, "uff58, uff58b, hdf5, mat, wav or csv")
      ->required()
      ->check(CLI::IsMember({"uff58", "uff58b", "hdf5", "mat", "wav", "csv"}));
  exp->add_option("RECORDING", o->recording, "raw recording file")->required();
  exp->add_option("--test", o->test,
                  "test description (JSON) the derived files were made with (default: the one their start record names)");
  exp->add_option("--origin", o->origin, "instant of the derived files' first entry, for folders without a start record");
  exp->add_option("--out", o->out, "the file to write")->required();
  exp->add_option("--from", o->from, "range start (default: the derived files' start)");
  exp->add_option("--to", o->to, "range end (default: the recording's end)");
  AddFdoOption(exp, *o, false);
  exp->add_option("--var", o->vars, "variable index (0-based); repeat for more; default all");
  exp->add_option("--delta-rpm", o->deltaRpm, "Bode data: keep a record each time the speed moved this much [rpm]");
  exp->add_option("--delta-ms", o->deltaMs, "Bode data: or this much time passed [ms]");
  exp->add_flag("--float", o->floating, "wav: 32-bit float samples instead of 24-bit PCM");
  exp->add_flag("--bode", o->bode, "csv: the Bode data of --var");
  exp->add_flag("--spectrum", o->spectrum, "uff58: also the spectrum of each waveform from --at (default: its first sample)");
  exp->add_option("--at", o->at, "uff58 --spectrum: instant of the spectrum's first sample");
  AddSpectrumOptions(exp, *o);
  exp->callback([o, formato] { Export(*formato, *o); });
}

}  // namespace cli

/*
 * Gives access to a recording's derived files by time and gathers an export from them. Grabacion
 * converts instants into sample, interval or tick positions through offline::Referencia, reads
 * that part of the file and returns times in seconds relative to its start instant. Unreadable
 * data comes back as −1 or nullopt and not as an exception. DatosDeGrabacion uses these methods to
 * describe the waveforms, trends, vector records and Bode data between two instants. Its series
 * carry readers that fetch samples later, so the Grabacion must outlive the data built from it.
 */
#include "output/grabacion.h"

#include <algorithm>
#include <cmath>

#include "entities/ensayo_json.h"
#include "entities/quantities.h"
#include "offline/archivos_derivados.h"
#include "offline/estados_de_intervalos.h"
#include "offline/plb_service.h"
#include "offline/registros_de_vectores.h"
#include "processing/trk_filter.h"

namespace output {
namespace {

namespace E = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using platform::DateTime;

// The values of vector records, and their statuses, into v.
void Llenar(VectoresExportables& v, const std::vector<processing::tagVector>& registros,
            std::vector<entities::ValueStatus> estados) {
  // Emptied first because DatosDeGrabacion passes a copy that still holds the vector records. The
  // times in t are left to the caller.
  v.amplitud.clear();
  v.fase.clear();
  v.rpm.clear();
  for (const auto& r : registros) {
    v.amplitud.push_back(r.Amp);
    v.fase.push_back(r.Fase);
    v.rpm.push_back(r.Rpm);
  }
  v.estados = std::move(estados);
}

constexpr int64_t kBloque = 16384;  // entries per read
// Turns the ticks of trigger edges and vector records into seconds: tick 36000 is 1.5 s after the
// origin. DateTime ticks are a different unit, 1e7 per second.
constexpr double kTicksPorSegundo = 24000;

template <typename Lista>
bool Valido(const Lista& lista, int i) {
  // Covers negative and too large indices as well as null entries, so callers can pass on a −1
  // from Posicion and dereference the entry after a true result.
  return i >= 0 && static_cast<size_t>(i) < lista.size() && lista[static_cast<size_t>(i)];
}

const char* Magnitud(const E::FormaDeOnda& f, const std::string& unidad) {
  if (!f.Punto()) return "";
  // Tested before the unit, because the unit alone cannot tell an envelope from an ordinary
  // signal.
  if (f.Magnitud() == E::TipoDeMagnitud::Envolvente && f.Punto()->Sensor() == E::TipoDeSensor::Acelerometro) {
    return "envelope";
  }
  if (unidad == "µm") return "displacement";
  if (unidad == "mm/s") return "velocity";
  if (unidad == "g") return "acceleration";
  return "signal";
}

const char* TipoDeVariable(E::TipoDeVariable t) {
  switch (t) {
    case E::TipoDeVariable::Rms: return "RMS";
    case E::TipoDeVariable::Pico: return "peak";
    case E::TipoDeVariable::PicoAPico: return "peak-to-peak";
    case E::TipoDeVariable::Orden: return "order";
    case E::TipoDeVariable::Velocidad: return "speed";
    case E::TipoDeVariable::Media: return "mean";
  }
  // Reached only by a value outside the enumeration; being outside the switch, it lets the
  // compiler warn about an enumerator without a case.
  return "variable";
}

template <typename Lista, typename T>
int Posicion(const Lista& lista, const std::shared_ptr<T>& objeto) {
  // Compares pointers, not contents, so the object must be the very one in the list. The −1 for
  // "not found" makes the callers' + 1 yield 0.
  for (size_t i = 0; i < lista.size(); ++i) {
    if (lista[i] == objeto) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

Grabacion::Grabacion(std::shared_ptr<E::Ensayo> esy, std::filesystem::path carpeta, DateTime inicio, std::string nombre,
                     std::optional<int64_t> frameOrigen)
    : esy_(std::move(esy)),
      carpeta_(std::move(carpeta)),
      inicio_(inicio),
      nombre_(std::move(nombre)),
      frameOrigen_(frameOrigen) {
  // Uses the members because the parameters have already been moved from.
  PLBService::Init(esy_, carpeta_.string());
}

// DateTime ticks are 100 ns long: 25000000 of them after inicio_ give 2.5. Instants before inicio_
// give negative seconds.
double Grabacion::Segundos(DateTime x) const { return static_cast<double>(x.Ticks() - inicio_.Ticks()) / 1e7; }

DateTime Grabacion::Instante(double segundos) const {
  // The inverse of Segundos, rounded to the nearest tick, since plain truncation could lose one to
  // floating-point error.
  return inicio_.AddTicks(static_cast<int64_t>(std::llround(segundos * 1e7)));
}

int64_t Grabacion::MuestrasEnForma(int fdo) const {
  platform::File f;
  // −1 stands for a bad index or a file that cannot be opened, which keeps it apart from an empty
  // file with 0 samples. A sample takes 4 bytes, a float32.
  if (fdo < 0 || !offline::AbrirDerivado(f, offline::ArchivoDerivado(fdo, ".wf"))) return -1;
  return offline::EntradasEnArchivo(f, 4);
}

std::optional<std::vector<float>> Grabacion::MuestrasDeForma(int fdo, int64_t desde, int64_t n) const {
  platform::File f;
  if (fdo < 0 || !offline::AbrirDerivado(f, offline::ArchivoDerivado(fdo, ".wf"))) return std::nullopt;
  return offline::LeerFloats(f, desde, n);
}

int64_t Grabacion::EntradasDeVariable(int var, bool fase) const {
  platform::File f;
  // An order's phase lies in a file of its own, told apart by the "f" before the extension; values
  // and phases are both float32 entries.
  if (var < 0 || !offline::AbrirDerivado(f, offline::ArchivoDerivado(var, fase ? "f.vr" : ".vr"))) return -1;
  return offline::EntradasEnArchivo(f, 4);
}

std::optional<std::vector<float>> Grabacion::ValoresDeVariable(int var, bool fase, int64_t desde, int64_t n) const {
  platform::File f;
  if (var < 0 || !offline::AbrirDerivado(f, offline::ArchivoDerivado(var, fase ? "f.vr" : ".vr"))) return std::nullopt;
  return offline::LeerFloats(f, desde, n);
}

std::optional<Grabacion::Bloque> Grabacion::FormaDeOnda(int fdo, DateTime desde, DateTime hasta) const {
  // Takes the samples from k0 up to but not including k1. The range is cut to what the file holds,
  // so a request that reaches beyond the recording returns the part that exists, and nullopt if
  // none does.
  if (!Valido(esy_->FormasDeOnda(), fdo)) return std::nullopt;
  const auto ref = offline::Referencia::DelEnsayo();
  const float fs = esy_->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs();
  const int64_t total = MuestrasEnForma(fdo);
  if (!ref || !(fs > 0) || total <= 0) return std::nullopt;
  const int64_t k0 = std::max<int64_t>(0, ref->MuestraFdo(desde, fs));
  const int64_t k1 = std::min<int64_t>(total, ref->MuestraFdo(hasta, fs));
  if (k1 <= k0) return std::nullopt;
  auto valores = MuestrasDeForma(fdo, k0, k1 - k0);
  if (!valores) return std::nullopt;
  // The start is that of the first sample returned, not of desde: with k0 = 2560 and fs = 25600 it
  // lies 0.1 s after the origin.
  return Bloque{Segundos(Origen()) + static_cast<double>(k0) / fs, fs, std::move(*valores)};
}

std::optional<Grabacion::Bloque> Grabacion::FormaDeOnda(int fdo, DateTime desde, int64_t n) const {
  if (!Valido(esy_->FormasDeOnda(), fdo)) return std::nullopt;
  const auto ref = offline::Referencia::DelEnsayo();
  const float fs = esy_->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs();
  if (!ref || !(fs > 0)) return std::nullopt;
  const int64_t k0 = ref->MuestraFdo(desde, fs);
  // Asks for a fixed number of samples, so nothing is cut here: a start before the first sample
  // gives nullopt and is not moved to 0 as in the overload by interval.
  auto valores = k0 >= 0 ? MuestrasDeForma(fdo, k0, n) : std::nullopt;
  if (!valores) return std::nullopt;
  return Bloque{Segundos(Origen()) + static_cast<double>(k0) / fs, fs, std::move(*valores)};
}

std::optional<analysis::Senal> Grabacion::SenalDeForma(int fdo) const {
  if (!Valido(esy_->FormasDeOnda(), fdo)) return std::nullopt;
  const float fs = esy_->FormasDeOnda()[static_cast<size_t>(fdo)]->Fs();
  const int64_t total = MuestrasEnForma(fdo);
  if (!(fs > 0) || total <= 0) return std::nullopt;
  analysis::Senal s;
  s.fs = fs;
  s.t0 = Segundos(Origen());
  s.muestras = total;
  // Captures this, so the signal can be read only while this Grabacion exists. A failed read
  // returns false and leaves destino untouched.
  s.leer = [this, fdo](int64_t primera, std::span<float> destino) {
    const auto v = MuestrasDeForma(fdo, primera, static_cast<int64_t>(destino.size()));
    if (!v) return false;
    std::copy(v->begin(), v->end(), destino.begin());
    return true;
  };
  return s;
}

// Collects the trigger edges between two instants, in seconds. The file has one 16-bit word per
// sample, and 0 means no edge at that sample. Edges are chosen by sample and not by exact instant;
// as an edge lies at or before its sample, the first one can fall slightly before desde.
std::optional<std::vector<double>> Grabacion::Marcas(int trg, DateTime desde, DateTime hasta) const {
  const auto ref = offline::Referencia::DelEnsayo();
  platform::File f;
  if (!ref || trg < 0 || !offline::AbrirDerivado(f, offline::ArchivoDerivado(trg, ".tr"))) return std::nullopt;
  const int64_t total = offline::EntradasEnArchivo(f, 2);
  // hasta's own sample is included, hence the + 1; total then keeps the end inside the file.
  const int64_t a0 = std::max<int64_t>(0, ref->Muestra(desde)), a1 = std::min(total, ref->Muestra(hasta) + 1);
  std::vector<double> marcas;
  // An empty range is a valid answer without marks; nullopt is kept for failures.
  if (a1 <= a0) return marcas;
  // Positioned once; the reads in the loop then follow on from one another.
  if (!offline::IrAEntrada(f, a0, 2)) return std::nullopt;
  const double origen = Segundos(Origen());
  std::vector<uint16_t> palabras(kBloque);
  for (int64_t j = a0; j < a1; j += kBloque) {
    const int64_t n = std::min(kBloque, a1 - j);
    if (!offline::LeerExacto(f, palabras.data(), n, 2)) return std::nullopt;
    for (int64_t k = 0; k < n; ++k) {
      // The exact instant of an edge at sample j with word e: j·T − (e − 1) ticks.
      if (const uint16_t e = palabras[static_cast<size_t>(k)]) {
        // With T = 10, sample 2400 and word 5: 24000 − 4 = 23996 ticks, or 0.99983 s after the
        // origin. The index within the file is j + k, since j is the start of the block.
        marcas.push_back(origen + static_cast<double>((j + k) * ref->T - (e - 1)) / kTicksPorSegundo);
      }
    }
  }
  return marcas;
}

// Reads the records of a variable from first to last and keeps those whose tick lies between the
// two instants, both included. Nothing here depends on the records being in order.
std::optional<VectoresExportables> Grabacion::Vectores(int var, DateTime desde, DateTime hasta) const {
  const auto ref = offline::Referencia::DelEnsayo();
  platform::File f;
  if (!ref || var < 0 || !offline::AbrirDerivado(f, offline::ArchivoDerivado(var, ".vc"))) return std::nullopt;
  const int64_t total = offline::EntradasEnArchivo(f, sizeof(processing::tagVector));
  const int64_t t0 = ref->Tick(desde), t1 = ref->Tick(hasta);
  VectoresExportables v;
  v.nombre = "vectors_" + std::to_string(var + 1);
  v.descripcion = DescripcionDeVariable(var);
  v.unidad = UnidadDeVariable(var);
  // A variable that belongs to no waveform gives −1 from FormaDeVariable, which the two functions
  // turn into node 0 and angle 0.
  v.nodo = NodoDeForma(FormaDeVariable(var));
  v.angulo = AnguloDeForma(FormaDeVariable(var));
  std::vector<processing::tagVector> registros(kBloque), enRango;
  const double origen = Segundos(Origen());
  for (int64_t i = 0; i < total; i += kBloque) {
    const int64_t n = std::min(kBloque, total - i);
    if (!offline::LeerExacto(f, registros.data(), n, sizeof(processing::tagVector))) return std::nullopt;
    for (int64_t k = 0; k < n; ++k) {
      const auto& r = registros[static_cast<size_t>(k)];
      if (static_cast<int64_t>(r.Tick) < t0 || static_cast<int64_t>(r.Tick) > t1) continue;
      v.t.push_back(origen + static_cast<double>(r.Tick) / kTicksPorSegundo);
      // Kept beside t, in the same order, so that times, values and statuses agree index by index
      // once Llenar has run.
      enRango.push_back(r);
    }
  }
  Llenar(v, enRango, EstadosDeVectores(var, enRango));
  return v;
}

std::vector<entities::ValueStatus> Grabacion::EstadosDeVectores(int var,
                                                                const std::vector<processing::tagVector>& registros) const {
  // var must be a valid index here: at() throws std::out_of_range otherwise, instead of returning
  // an empty result like the other methods.
  const auto& v = *esy_->Variables().at(static_cast<size_t>(var));
  return offline::EstadosDeVectores(carpeta_, esy_->Fs(), FrameDeOrigen(), v.Orden(), v.Ciclos(), registros);
}

int64_t Grabacion::FrameDeOrigen() const {
  // A frame given to the constructor wins; otherwise it is worked out from the two instants and
  // the sample rate on each call.
  return frameOrigen_ ? *frameOrigen_ : offline::FrameDeOrigen(inicio_, Origen(), esy_->Fs());
}

std::vector<entities::ValueStatus> Grabacion::EstadosDeIntervalos(int64_t desde, int64_t n) const {
  const float fs = esy_->Fs();
  return offline::EstadosDeIntervalos(carpeta_, fs, esy_->TiempoDeActualizacion(), FrameDeOrigen(), desde, n);
}

std::string Grabacion::UnidadDeForma(int fdo) const {
  if (!Valido(esy_->FormasDeOnda(), fdo)) return "";
  return entities::UnitOf(entities::Quantity::Value, esy_.get(),
                          {entities::Entry::List::FormasDeOnda, static_cast<size_t>(fdo)});
}

// A tracked order's amplitude is labelled with its presentation beside the unit
// ("µm pp"), which exports split again into unit and label.
std::string Grabacion::UnidadDeVariable(int var) const {
  if (!Valido(esy_->Variables(), var)) return "";
  const std::string unidad = entities::UnitOf(entities::Quantity::Value, esy_.get(),
                                              {entities::Entry::List::Variables, static_cast<size_t>(var)});
  const auto& v = *esy_->Variables()[static_cast<size_t>(var)];
  // Only orders get a suffix; an empty unit stays empty, so that no label stands alone.
  if (v.Tipo() != E::TipoDeVariable::Orden || unidad.empty()) return unidad;
  switch (v.Presentacion()) {
    case E::TipoDePresentacion::Pico: return unidad;
    case E::TipoDePresentacion::Rms: return unidad + " rms";
    default: return unidad + " pp";
  }
}

// Numbers are shown from 1: index 2 can give "waveform 3: point 1 (channel 4), displacement". An
// invalid index gives just "waveform" and the number.
std::string Grabacion::DescripcionDeForma(int fdo) const {
  std::string d = "waveform " + std::to_string(fdo + 1);
  if (!Valido(esy_->FormasDeOnda(), fdo)) return d;
  const auto& f = *esy_->FormasDeOnda()[static_cast<size_t>(fdo)];
  const int punto = Posicion(esy_->Puntos(), f.Punto());
  if (punto >= 0) d += ": point " + std::to_string(punto + 1) + " (channel " + std::to_string(f.Punto()->Canal()) + ")";
  return d + ", " + Magnitud(f, UnidadDeForma(fdo));
}

std::string Grabacion::DescripcionDeVariable(int var) const {
  std::string d = "variable " + std::to_string(var + 1);
  if (!Valido(esy_->Variables(), var)) return d;
  const auto& v = *esy_->Variables()[static_cast<size_t>(var)];
  d += std::string(": ") + (v.Tipo() == E::TipoDeVariable::Orden ? std::to_string(v.Orden()) + "X" : TipoDeVariable(v.Tipo()));
  // The first source that is set decides, in the order waveform, point, trigger, as in "variable
  // 4: RMS of waveform 2".
  if (v.Fdo()) return d + " of waveform " + std::to_string(Posicion(esy_->FormasDeOnda(), v.Fdo()) + 1);
  if (v.Punto()) return d + " of point " + std::to_string(Posicion(esy_->Puntos(), v.Punto()) + 1);
  if (v.Trigger()) return d + " of trigger " + std::to_string(Posicion(esy_->Triggers(), v.Trigger()) + 1);
  return d;
}

int Grabacion::NodoDeForma(int fdo) const {
  if (!Valido(esy_->FormasDeOnda(), fdo)) return 0;
  // The node is the point's place in the list, counted from 1. A point that is not found gives −1
  // + 1 = 0, which the exporters take as "no node".
  return Posicion(esy_->Puntos(), esy_->FormasDeOnda()[static_cast<size_t>(fdo)]->Punto()) + 1;
}

double Grabacion::AnguloDeForma(int fdo) const {
  // 0 is also a real angle, so it has to be read together with NodoDeForma: the exporters write it
  // only for a node above 0.
  if (!Valido(esy_->FormasDeOnda(), fdo) || !esy_->FormasDeOnda()[static_cast<size_t>(fdo)]->Punto()) return 0;
  return esy_->FormasDeOnda()[static_cast<size_t>(fdo)]->Punto()->AnguloDelSensor();
}

int Grabacion::FormaDeVariable(int var) const {
  if (!Valido(esy_->Variables(), var)) return -1;
  // −1 for an unknown variable or one without a waveform; the functions taking a waveform index
  // accept it.
  return Posicion(esy_->FormasDeOnda(), esy_->Variables()[static_cast<size_t>(var)]->Fdo());
}

// Builds the complete description of an export for the interval from desde to hasta. Waveforms and
// trends are described here but read later through their leer functions, which hold a reference to
// g; vector records and Bode data are read at once. Items without data in the interval are left
// out, so the numbers in the names may have gaps.
DatosDeExportacion DatosDeGrabacion(const Grabacion& g, EncabezadoExportable encabezado, DateTime desde, DateTime hasta,
                                    float deltaRpm, int32_t deltaMs) {
  DatosDeExportacion d;
  d.grabacion = g.Nombre();
  d.descripcionJson = E::EnsayoToJson(g.Ensayo());
  d.encabezado = std::move(encabezado);
  const auto ref = offline::Referencia::DelEnsayo();
  const double origen = g.Segundos(g.Origen());
  const auto& formas = g.Ensayo().FormasDeOnda();
  // Without a time reference the loops do not run, and the result holds just the name, description
  // and header.
  for (int fdo = 0; ref && fdo < static_cast<int>(formas.size()); ++fdo) {
    const float fs = formas[static_cast<size_t>(fdo)]->Fs();
    const int64_t total = g.MuestrasEnForma(fdo);
    const int64_t k0 = std::max<int64_t>(0, ref->MuestraFdo(desde, fs));
    const int64_t k1 = std::min<int64_t>(total, ref->MuestraFdo(hasta, fs));
    // A missing file has total −1, which puts k1 below k0, so it is skipped here like an empty
    // range.
    if (!(fs > 0) || k1 <= k0) continue;
    SerieExportable s;
    s.nombre = "waveform_" + std::to_string(fdo + 1);
    s.indice = fdo;
    s.descripcion = g.DescripcionDeForma(fdo);
    s.unidad = g.UnidadDeForma(fdo);
    s.fs = fs;
    s.t0 = origen + static_cast<double>(k0) / fs;
    s.muestras = static_cast<size_t>(k1 - k0);
    s.nodo = g.NodoDeForma(fdo);
    s.angulo = g.AnguloDeForma(fdo);
    s.leer = [&g, fdo, k0](size_t i, std::span<float> destino) {
      // i counts from the start of the export, the file from the start of the recording: with k0 =
      // 5000, i = 16384 reads from sample 21384.
      const auto v = g.MuestrasDeForma(fdo, k0 + static_cast<int64_t>(i), static_cast<int64_t>(destino.size()));
      if (!v) return false;
      std::copy(v->begin(), v->end(), destino.begin());
      return true;
    };
    d.formasDeOnda.push_back(std::move(s));
  }
  const auto& variables = g.Ensayo().Variables();
  const int32_t tact = g.Ensayo().TiempoDeActualizacion();
  // tact is a divisor further down, so trends need it to be positive.
  for (int var = 0; ref && tact > 0 && var < static_cast<int>(variables.size()); ++var) {
    const bool orden = variables[static_cast<size_t>(var)]->Tipo() == E::TipoDeVariable::Orden;
    for (const bool fase : {false, true}) {
      // Phases exist for orders alone; other variables get one series.
      if (fase && !orden) continue;
      const int64_t total = g.EntradasDeVariable(var, fase);
      const int64_t k0 = std::max<int64_t>(0, ref->Intervalo(desde));
      const int64_t k1 = std::min<int64_t>(total, ref->Intervalo(hasta));
      if (k1 <= k0) continue;
      SerieExportable s;
      s.nombre = (fase ? "phase_" : "trend_") + std::to_string(var + 1);
      s.indice = var;
      s.descripcion = g.DescripcionDeVariable(var) + (fase ? ", phase" : "");
      s.unidad = fase ? "°" : g.UnidadDeVariable(var);
      // tact is in milliseconds: 250 gives 4 entries per second, and k0 = 8 then starts 2 s after
      // the origin.
      s.fs = 1000.0 / tact;
      s.t0 = origen + static_cast<double>(k0) * tact / 1000.0;
      s.muestras = static_cast<size_t>(k1 - k0);
      s.leer = [&g, var, fase, k0](size_t i, std::span<float> destino) {
        const auto v = g.ValoresDeVariable(var, fase, k0 + static_cast<int64_t>(i), static_cast<int64_t>(destino.size()));
        if (!v) return false;
        std::copy(v->begin(), v->end(), destino.begin());
        return true;
      };
      // The statuses belong to the interval and are stored with the trend. The HDF5 writer names
      // them by the number in the series' name, so statuses on phase_2 would clash with those of
      // trend_2.
      if (!fase) s.estados = g.EstadosDeIntervalos(k0, k1 - k0);
      d.tendencias.push_back(std::move(s));
    }
    if (!orden) continue;
    auto v = g.Vectores(var, desde, hasta);
    // Without vector records in the interval no Bode data is sought either.
    if (!v || v->t.empty()) continue;
    d.vectores.push_back(*v);
    const auto bode = offline::RegistrosDeBode(var, desde, hasta, deltaRpm, deltaMs);
    if (!bode) continue;
    // Copied for its unit, description, node and angle. The times are dropped because the Bode
    // records are a different set; both exporters leave out an empty t. Llenar then replaces
    // values and statuses.
    VectoresExportables b = *v;
    b.nombre = "bode_" + std::to_string(var + 1);
    b.t.clear();
    Llenar(b, *bode, g.EstadosDeVectores(var, *bode));
    d.bodes.push_back(std::move(b));
  }
  return d;
}

}  // namespace output

#include "processing/configuracion.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "processing/ajuste_de_ordenes.h"
#include "processing/ticks.h"

namespace processing {

namespace Ety = Corvel::Brantel::Analyzer::Entitys;

namespace {

// --- reading the description ---

// Position of `objeto` in `lista`, or -1 when it is absent or not in the list.
template <typename T>
int32_t Posicion(const std::vector<std::shared_ptr<T>>& lista, const std::shared_ptr<T>& objeto) {
  if (!objeto) return -1;
  for (size_t i = 0; i < lista.size(); ++i) {
    if (lista[i] == objeto) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string Donde(const char* lista, size_t i) { return std::string(lista) + "[" + std::to_string(i) + "]"; }

std::string Numero(double valor) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%g", valor);
  return texto;
}

// Scaling from mV to engineering units by sensor kind, in f64, stored as f32.
struct EscalaDeSensor {
  float Escala;
  float Offset;  // [mV]
};

EscalaDeSensor EscalaDe(const Ety::Punto& p) {
  const double sensibilidad = p.Sensibilidad();
  switch (static_cast<int32_t>(p.Sensor())) {
    case 10: {  // linear two-point transducer
      const double t1 = p.Tension1(), t2 = p.Tension2(), v1 = p.Valor1(), v2 = p.Valor2();
      // 0.0010000000474974513 is the single-precision value of 0.001.
      return {static_cast<float>((v2 - v1) * 0.0010000000474974513 / (t2 - t1)),
              static_cast<float>((v1 * (t2 - t1) / (v2 - v1) - t1) * 1000)};
    }
    case 3:  // proximity probe: displacement from the gap
      return {static_cast<float>(1 / sensibilidad), static_cast<float>(p.Gap() * -1000.0)};
    case 4:  // proximity probe of inverted polarity
      return {static_cast<float>(-1 / sensibilidad), static_cast<float>(p.Gap() * -1000.0)};
    default:
      return {static_cast<float>(1 / sensibilidad), 0.0f};
  }
}

struct Rotacion {
  bool valida;
  double CoefPropio;
  double CoefAsociado;
};

Rotacion RotacionDe(const Ety::Punto& propio, const Ety::Punto& asociado) {
  Rotacion r{false, 1, 0};
  r.valida = CoeficientesDeRotacion(propio.AnguloDelSensor(), asociado.AnguloDelSensor(),
                                    propio.AnguloVirtual(), r.CoefPropio, r.CoefAsociado);
  return r;
}

// Waveform mode and integration gains from the point's sensor and the quantity asked.
struct ModoDeFdo {
  int32_t Modo;
  float Ganancia1;
  float Ganancia2;
};

ModoDeFdo ModoDe(int32_t sensor, int32_t magnitud) {
  const PFdo defecto;  // a dash in the table: the value set at construction
  ModoDeFdo m{PFdo::kPasaBanda, defecto.Ganancia1, defecto.Ganancia2};
  if (sensor == 1) {  // accelerometer [g]
    if (magnitud == 2) m = {PFdo::kUnaIntegracion, 9810, defecto.Ganancia2};  // to mm/s
    if (magnitud == 3) m = {PFdo::kDosIntegraciones, 9810, 1000};            // to µm
    if (magnitud == 4) m.Modo = PFdo::kEnvolvente;
  } else if (sensor == 2 && magnitud == 3) {  // velocity sensor [mm/s] to µm
    m = {PFdo::kUnaIntegracion, 1000, defecto.Ganancia2};
  }
  return m;
}

int32_t TipoDeVariable(Ety::TipoDeVariable tipo) {
  switch (static_cast<int32_t>(tipo)) {
    case 0: return PVar::kRms;
    case 1: return PVar::kPico;
    case 2: return PVar::kPicoAPico;
    case 6: return PVar::kMedia;
    case 5: return PVar::kRpm;
    case 4: return PVar::kSeguimiento;
    default: return PVar::kSinTipo;  // 3 and above 6 have no meaning: value stays 0
  }
}

// --- checking ---

class Revision {
 public:
  explicit Revision(const Ensayo& esy) : esy_(esy) {}

  std::vector<std::string> Faltas() && {
    RevisarTiempos();
    RevisarPuntos();
    RevisarTriggers();
    RevisarFormasDeOnda();
    RevisarVariables();
    return std::move(faltas_);
  }

 private:
  void Falta(std::string texto) { faltas_.push_back(std::move(texto)); }

  // A present reference must name an object of the same test's list.
  template <typename T>
  void Referencia(const std::string& campo, const std::vector<std::shared_ptr<T>>& lista,
                  const std::shared_ptr<T>& objeto, const char* nombreLista) {
    if (objeto && Posicion(lista, objeto) < 0) {
      Falta(campo + ": refers to an object that is not in this test's " + nombreLista + " list");
    }
  }

  void RevisarTiempos() {
    const float fs = esy_.Fs();
    if (!FsAdmitida(fs)) Falta("Fs: " + Numero(fs) + " samples/s; the acquisition rate must be 1 to 24000");
    if (esy_.Variables().empty()) return;
    const int32_t tact = esy_.TiempoDeActualizacion();
    if (tact <= 0) {
      Falta("TiempoDeActualizacion: " + std::to_string(tact) +
            " ms; the update interval must be above 0 when there are variables");
    } else if (esy_.TiempoDeMedicion() / tact > PVar::kMaxPromedios) {
      Falta("TiempoDeMedicion: " + std::to_string(esy_.TiempoDeMedicion()) + " ms is " +
            std::to_string(esy_.TiempoDeMedicion() / tact) + " update intervals of " +
            std::to_string(tact) + " ms; the window holds at most 100");
    }
  }

  void RevisarPuntos() {
    const auto& puntos = esy_.Puntos();
    if (puntos.size() > static_cast<size_t>(kMaxPuntos)) {
      Falta("Puntos: " + std::to_string(puntos.size()) + " points; at most 16");
    }
    for (size_t i = 0; i < puntos.size(); ++i) {
      const std::string donde = Donde("Puntos", i);
      if (!puntos[i]) {
        Falta(donde + ": empty entry");
        continue;
      }
      const Ety::Punto& p = *puntos[i];
      Referencia(donde + ".Trigger", esy_.Triggers(), p.Trigger(), "Triggers");
      const EscalaDeSensor escala = EscalaDe(p);
      if (!std::isfinite(escala.Escala) || !std::isfinite(escala.Offset)) {
        Falta(donde + (static_cast<int32_t>(p.Sensor()) == 10
                           ? ": Tension1 and Tension2, and Valor1 and Valor2, must differ"
                           : ".Sensibilidad: " + Numero(p.Sensibilidad()) + " mV per unit") +
              "; the scale would not be a finite number");
      }
      if (p.RotacionVirtualHabilitada()) RevisarRotacion(donde, p);
    }
  }

  void RevisarRotacion(const std::string& donde, const Ety::Punto& p) {
    const int32_t j = Posicion(esy_.Puntos(), p.PuntoAsociado());
    if (!p.PuntoAsociado()) {
      Falta(donde + ".PuntoAsociado: missing; a point with virtual rotation needs its associated point");
    } else if (j < 0) {
      Referencia(donde + ".PuntoAsociado", esy_.Puntos(), p.PuntoAsociado(), "Puntos");
    } else if (!RotacionDe(p, *p.PuntoAsociado()).valida) {
      Falta(donde + ".AnguloDelSensor: " + Numero(p.AnguloDelSensor()) + " degrees and Puntos[" +
            std::to_string(j) + "]'s " + Numero(p.PuntoAsociado()->AnguloDelSensor()) +
            " degrees are equal or opposite; no virtual rotation can be formed from them");
    }
  }

  void RevisarTriggers() {
    const auto& triggers = esy_.Triggers();
    if (triggers.size() > static_cast<size_t>(kMaxTriggers)) {
      Falta("Triggers: " + std::to_string(triggers.size()) + " triggers; at most 4");
    }
    for (size_t i = 0; i < triggers.size(); ++i) {
      if (!triggers[i]) {
        Falta(Donde("Triggers", i) + ": empty entry");
        continue;
      }
      // At half the period or more the windows of two expected edges would overlap.
      const float tolerancia = triggers[i]->ToleranciaDeReparacion();
      if (!(tolerancia >= 0 && tolerancia < 50)) {
        Falta(Donde("Triggers", i) + ".ToleranciaDeReparacion: " + Numero(tolerancia) +
              " %; 0 for no repair, or above 0 and below 50 % of the period");
      }
    }
  }

  void RevisarFormasDeOnda() {
    const auto& formas = esy_.FormasDeOnda();
    for (size_t i = 0; i < formas.size(); ++i) {
      const std::string donde = Donde("FormasDeOnda", i);
      if (!formas[i]) {
        Falta(donde + ": empty entry");
        continue;
      }
      // A rate the decimator cannot serve only leaves the waveform silent; one that is not
      // a finite number above 0 leaves nothing to size the record buffer by, so no
      // recording could start.
      if (!(formas[i]->Fs() > 0.0f) || !std::isfinite(formas[i]->Fs())) {
        Falta(donde + ".Fs: " + Numero(formas[i]->Fs()) + " samples/s; a waveform rate must be a finite number above 0");
      }
      if (!formas[i]->Punto()) {
        Falta(donde + ".Punto: missing; every waveform needs a point");
      } else {
        Referencia(donde + ".Punto", esy_.Puntos(), formas[i]->Punto(), "Puntos");
      }
    }
  }

  void RevisarVariables() {
    const auto& variables = esy_.Variables();
    for (size_t i = 0; i < variables.size(); ++i) {
      const std::string donde = Donde("Variables", i);
      if (!variables[i]) {
        Falta(donde + ": empty entry");
        continue;
      }
      const Ety::Variable& v = *variables[i];
      Referencia(donde + ".Fdo", esy_.FormasDeOnda(), v.Fdo(), "FormasDeOnda");
      Referencia(donde + ".Punto", esy_.Puntos(), v.Punto(), "Puntos");
      Referencia(donde + ".Trigger", esy_.Triggers(), v.Trigger(), "Triggers");
      switch (TipoDeVariable(v.Tipo())) {
        case PVar::kSeguimiento:
          RevisarSeguimiento(donde, v);
          break;
        case PVar::kRpm:
          if (!v.Trigger()) Falta(donde + ".Trigger: missing; a speed variable needs a trigger");
          if (v.Fdo() || v.Punto()) {
            Falta(donde + ": a speed variable takes only a Trigger, but it also names a " +
                  (v.Fdo() ? "Fdo" : "Punto"));
          }
          break;
        case PVar::kSinTipo:
          break;
        default:
          if (!v.Fdo() && !v.Punto()) {
            Falta(donde + ": neither Fdo nor Punto; a level variable needs one of them");
          }
          break;
      }
    }
  }

  void RevisarSeguimiento(const std::string& donde, const Ety::Variable& v) {
    if (v.Ciclos() < 1) {
      Falta(donde + ".Ciclos: " + std::to_string(v.Ciclos()) + "; a tracked order averages at least 1 revolution");
    }
    if (v.Orden() < 1) {
      Falta(donde + ".Orden: " + std::to_string(v.Orden()) + "; the order must be at least 1");
    } else if (v.SeguimientoExacto() && v.Orden() > AjusteDeOrdenes::kOrdenesMax) {
      Falta(donde + ".Orden: " + std::to_string(v.Orden()) + "; exact tracking (SeguimientoExacto) takes orders up to " +
            std::to_string(AjusteDeOrdenes::kOrdenesMax));
    }
    if (!v.Fdo()) {
      Falta(donde + ".Fdo: missing; a tracked order needs a waveform");
      return;
    }
    // Faults of the waveform itself are reported at the waveform.
    if (Posicion(esy_.FormasDeOnda(), v.Fdo()) < 0) return;
    const int32_t p = Posicion(esy_.Puntos(), v.Fdo()->Punto());
    if (p < 0) return;
    if (!esy_.Puntos()[static_cast<size_t>(p)]->Trigger()) {
      Falta(donde + ".Fdo: the waveform's point Puntos[" + std::to_string(p) +
            "] has no Trigger; a tracked order needs one");
    }
  }

  const Ensayo& esy_;
  std::vector<std::string> faltas_;
};

std::string Mensaje(const std::vector<std::string>& faltas) {
  std::string texto = "test description refused, " + std::to_string(faltas.size()) +
                      (faltas.size() == 1 ? " fault:" : " faults:");
  for (const std::string& falta : faltas) texto += "\n  " + falta;
  return texto;
}

// --- building ---

class Constructor {
 public:
  Constructor(const Ensayo& esy, Destino destino) : esy_(esy), destino_(destino) {}

  Modelo Construir() && {
    fs_ = esy_.Fs();
    m_.Fs = fs_;
    m_.Tmed = esy_.TiempoDeMedicion();
    m_.Tact = esy_.TiempoDeActualizacion();
    m_.Test = esy_.TiempoDeEstablecimiento();
    m_.TratarHuecos = esy_.TratarHuecos();
    // The latency of the waveforms and edges, 15 × (256·Fs/24000 − 1) frames.
    m_.RetardoHueco.Config((256 / TicksPorMuestra(fs_)) * 15 - 15);
    m_.Guarda = TruncarEntero(static_cast<double>(fs_) * kGuardaDeHuecoMs / 1000);
    m_.Pnt = std::vector<PPunto>(esy_.Puntos().size());
    m_.Trg = std::vector<PTrigger>(esy_.Triggers().size());
    m_.Fdo = std::vector<PFdo>(esy_.FormasDeOnda().size());
    m_.Var = std::vector<PVar>(esy_.Variables().size());
    for (size_t i = 0; i < m_.Pnt.size(); ++i) Punto(i);
    for (size_t i = 0; i < m_.Trg.size(); ++i) Trigger(i);
    for (size_t i = 0; i < m_.Fdo.size(); ++i) FormaDeOnda(i);
    for (size_t i = 0; i < m_.Var.size(); ++i) Variable(i);
    Seguimientos();
    m_.CantPuntos = static_cast<int32_t>(m_.Pnt.size());
    m_.CantTriggers = static_cast<int32_t>(m_.Trg.size());
    m_.CantFdos = static_cast<int32_t>(m_.Fdo.size());
    m_.CantVars = static_cast<int32_t>(m_.Var.size());
    m_.CantTrks = static_cast<int32_t>(m_.Trk.size());
    return std::move(m_);
  }

 private:
  bool EnVivo() const { return destino_ == Destino::EnVivo; }
  // A 1-based input number as the drivers' 0-based one; the lowest number stays the
  // lowest (no unit has it) instead of overflowing.
  static int32_t BaseCero(int32_t numero) { return numero == INT32_MIN ? INT32_MIN : numero - 1; }

  void Punto(size_t i) {
    const Ety::Punto& p = *esy_.Puntos()[i];
    PPunto& pnt = m_.Pnt[i];
    pnt.Canal = EnVivo() ? BaseCero(p.Canal()) : p.Canal();
    pnt.Iepe = p.Iepe();
    // Recorded data gets no DC supervision and no status events.
    pnt.VdcCheck = EnVivo() && p.VdcCheck();
    pnt.VdcHigh = static_cast<float>(p.VdcHigh() * 1000.0);  // V to mV
    pnt.VdcLow = static_cast<float>(p.VdcLow() * 1000.0);
    pnt.RotacionVirtualHabilitada = p.RotacionVirtualHabilitada();
    if (pnt.RotacionVirtualHabilitada) {
      const auto j = static_cast<size_t>(Posicion(esy_.Puntos(), p.PuntoAsociado()));
      const Rotacion r = RotacionDe(p, *p.PuntoAsociado());
      pnt.CoefPropio = r.CoefPropio;
      pnt.CoefAsociado = r.CoefAsociado;
      pnt.PuntoAsociado = &m_.Pnt[j].Escalado;
    }
    const EscalaDeSensor escala = EscalaDe(p);
    pnt.Escala = escala.Escala;
    pnt.Offset = escala.Offset;
    pnt.Init(fs_);
  }

  void Trigger(size_t i) {
    const Ety::Trigger& t = *esy_.Triggers()[i];
    PTrigger& trg = m_.Trg[i];
    trg.EnCanal = t.TipoDeEnt() == Ety::TipoDeEntrada::CanalDeMedida;
    trg.TriggerIndex = EnVivo() ? BaseCero(t.TriggerIndex()) : t.TriggerIndex();
    trg.Canal = EnVivo() ? BaseCero(t.Canal()) : t.Canal();
    trg.NivelDeDisparo = t.NivelDeDisparo() / 100;  // percent to fraction
    trg.NivelDeHisteresis = t.NivelDeHisteresis() / 100;
    trg.TensionMinima = t.TensionMinima() * 1000;  // V to mV
    trg.Ascendente = t.Flanco() == Ety::TipoDeFlanco::Ascendente;
    // Live, the instrument driver sets `Analogico` when streaming starts.
    if (!EnVivo()) trg.Analogico = t.TipoDeTrg() == Ety::TipoDeTrigger::Analogico;
    trg.TratarHuecos = esy_.TratarHuecos();
    trg.ToleranciaDeReparacion = t.ToleranciaDeReparacion() / 100;  // percent to fraction
    trg.Init(fs_);
  }

  void FormaDeOnda(size_t i) {
    const Ety::FormaDeOnda& f = *esy_.FormasDeOnda()[i];
    PFdo& fdo = m_.Fdo[i];
    fdo.Fs = f.Fs();
    fdo.Fmin = f.Fmin();
    fdo.Fmax = f.Fmax();
    fdo.DemFmin = f.DemFmin();
    fdo.DemFmax = f.DemFmax();
    const ModoDeFdo modo = ModoDe(static_cast<int32_t>(f.Punto()->Sensor()), static_cast<int32_t>(f.Magnitud()));
    fdo.Modo = modo.Modo;
    fdo.Ganancia1 = modo.Ganancia1;
    fdo.Ganancia2 = modo.Ganancia2;
    fdo.Punto = &m_.Pnt[static_cast<size_t>(Posicion(esy_.Puntos(), f.Punto()))];
    fdo.Init(fs_);
  }

  void Variable(size_t i) {
    const Ety::Variable& v = *esy_.Variables()[i];
    PVar& var = m_.Var[i];
    const int32_t tact = esy_.TiempoDeActualizacion();
    const int32_t promedios = tact > 0 ? esy_.TiempoDeMedicion() / tact : 1;
    var.Config(TipoDeVariable(v.Tipo()), promedios <= 0 ? 1 : promedios);
    // Only the first present source is bound.
    if (v.Fdo()) {
      var.Fdo = &m_.Fdo[static_cast<size_t>(Posicion(esy_.FormasDeOnda(), v.Fdo()))];
    } else if (v.Punto()) {
      var.Punto = &m_.Pnt[static_cast<size_t>(Posicion(esy_.Puntos(), v.Punto()))];
    } else if (v.Trigger()) {
      var.Trigger = &m_.Trg[static_cast<size_t>(Posicion(esy_.Triggers(), v.Trigger()))];
    }
  }

  // The k-th tracking variable gets the k-th filter, bound to its waveform and to the
  // trigger of that waveform's point.
  void Seguimientos() {
    size_t cant = 0;
    for (const PVar& var : m_.Var) cant += var.Tipo == PVar::kSeguimiento ? 1 : 0;
    m_.Trk = std::vector<TrkFilter>(cant);
    size_t k = 0;
    for (size_t i = 0; i < m_.Var.size(); ++i) {
      if (m_.Var[i].Tipo != PVar::kSeguimiento) continue;
      const Ety::Variable& v = *esy_.Variables()[i];
      const Ety::Punto& punto = *v.Fdo()->Punto();
      const auto t = static_cast<size_t>(Posicion(esy_.Triggers(), punto.Trigger()));
      TrkFilter& trk = m_.Trk[k++];
      trk.Config(fs_, m_.Var[i].Fdo, &m_.Trg[t], v.Ciclos(), v.Orden(),
                 static_cast<int32_t>(v.Presentacion()), punto.Angulo() - punto.Trigger()->Angulo(),
                 v.RefAmp(), v.RefFase(), v.SeguimientoExacto());
      m_.Var[i].Trk = &trk;
    }
  }

  const Ensayo& esy_;
  const Destino destino_;
  float fs_ = 0;
  Modelo m_;
};

}  // namespace

ErrorDeConfiguracion::ErrorDeConfiguracion(std::vector<std::string> faltas)
    : std::runtime_error(Mensaje(faltas)), faltas_(std::move(faltas)) {}

Modelo ConstruirModelo(const Ensayo& Esy, Destino destino) {
  std::vector<std::string> faltas = Revision(Esy).Faltas();
  if (!faltas.empty()) throw ErrorDeConfiguracion(std::move(faltas));
  return Constructor(Esy, destino).Construir();
}

void KSNConfig(const Ensayo* Esy) {
  if (Esy == nullptr) return;
  Modelo nuevo = ConstruirModelo(*Esy, Destino::EnVivo);
  {
    std::unique_lock lock(m_SeccionModelo);
    // The requests refer into the arrays being replaced: stop and unbind them first.
    for (PPedidoFdo& pedido : m_PFdo) pedido.Config(nuevo.Fs);
    std::swap(m_Modelo, nuevo);
  }
  // `nuevo` now holds the previous test; releasing it closes any record file it held.
}

void PLBConfig(const Ensayo* Esy) {
  if (Esy == nullptr) return;
  Modelo nuevo = ConstruirModelo(*Esy, Destino::FueraDeLinea);
  std::swap(n_Modelo, nuevo);
}

}  // namespace processing

#include "processing/configuracion.h"

#include <climits>
#include <cmath>
#include <mutex>
#include <utility>

#include "entities/description_rules.h"
#include "processing/ajuste_de_ordenes.h"
#include "processing/ticks.h"

namespace processing {

namespace Ety = Corvel::Brantel::Analyzer::Entitys;

static_assert(AjusteDeOrdenes::kOrdenesMax == entities::kOrdenesExactosMax,
              "the rules bound exact tracking's orders by what the fit holds");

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
      // The rules refuse angles from which no rotation can be formed (rotation-angles).
      double propio = 1, asociado = 0;
      CoeficientesDeRotacion(p.AnguloDelSensor(), p.PuntoAsociado()->AnguloDelSensor(), p.AnguloVirtual(), propio,
                             asociado);
      pnt.CoefPropio = propio;
      pnt.CoefAsociado = asociado;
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
  std::vector<std::string> faltas;
  for (entities::Fault& f : entities::Check(Esy, entities::kModel)) faltas.push_back(std::move(f.text));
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

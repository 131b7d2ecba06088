/*
 * Carries live results from the processing thread to text on an output stream. The two classes
 * meet in Intervalo: Intervalos::Tomar copies the service's current values into a ring slot under
 * a mutex, Sacar later returns copies of the slots not yet fetched and the number lost, and
 * Impresor writes one interval at a time as a table, a CSV row or a JSON line. Both constructors
 * size their per-variable data from an Ensayo, so its variables, points and triggers must not
 * change in number afterwards.
 */
#include "cli/live_output.h"

#include <nlohmann/json.hpp>

#include "cli/ksn_live.h"
#include "cli/offline_context.h"
#include "engine/engine.h"
#include "entities/quantities.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using entities::Entry;
using entities::Quantity;

namespace {

// Decides whether phase and frequency are printed for variable v; all three formats ask it, so
// they agree on which variables carry them.
bool EsOrden(const Entitys::Ensayo& e, size_t v) { return e.Variables()[v]->Tipo() == Entitys::TipoDeVariable::Orden; }

// Takes the plain integer kept in Intervalo::EstadoPunto; a number outside the four states falls
// through the switch and prints as "?".
const char* EstadoDePunto(int32_t s) {
  switch (static_cast<KSNService::PuntoStatus>(s)) {
    case KSNService::PuntoStatus::NoMedido: return "not yet measured";
    case KSNService::PuntoStatus::Bien: return "ok";
    case KSNService::PuntoStatus::TensionBaja: return "DC too low";
    case KSNService::PuntoStatus::TensionAlta: return "DC too high";
  }
  return "?";
}

}  // namespace

std::optional<FormatoEnVivo> FormatoDe(const std::string& texto) {
  if (texto == "table") return FormatoEnVivo::Tabla;
  if (texto == "csv") return FormatoEnVivo::Csv;
  if (texto == "jsonl") return FormatoEnVivo::Jsonl;
  return std::nullopt;
}

Intervalos::Intervalos(const Entitys::Ensayo& e) : anillo_(kRanura), fs_(e.Fs()) {
  for (Intervalo& i : anillo_) {
    i.Valor.resize(e.Variables().size());
    i.Fase.resize(e.Variables().size());
    i.Rpm.resize(e.Variables().size());
    i.Estado.resize(e.Variables().size());
    i.Vdc.resize(e.Puntos().size());
    i.EstadoPunto.resize(e.Puntos().size());
    i.RpmTrigger.resize(e.Triggers().size());
  }
}

void Intervalos::Tomar() {
  std::lock_guard lock(m_);
  // The frames processed so far, through the 32-bit counter's wraps.
  const uint32_t frame = engine::m_FrameOutIdx.load(std::memory_order_relaxed);
  // A frame number below the previous one means the counter wrapped. With a last value of
  // 4294967000 and now 200, vueltas_ becomes 1 and the total is 4294967296 + 200 = 4294967496
  // frames. This holds for at most one wrap between two calls, and a counter restarted at zero
  // would count as a wrap too, so an object serves a single run.
  if (frame < ultimoFrame_) ++vueltas_;
  ultimoFrame_ = frame;
  Intervalo& i = anillo_[tomados_ % kRanura];
  i.Tiempo = static_cast<double>((vueltas_ << 32) + frame) / fs_;
  // The measurement clock counts whole seconds from the connection.
  const platform::DateTime conexion = KSNService::HoraDeMedicion().AddSeconds(-KSNService::TiempoDeMedicion());
  // Adding the time counted in frames to the connection instant gives the interval fractions of a
  // second that the whole-second clock lacks.
  i.Instante = conexion.AddTicks(static_cast<int64_t>(i.Tiempo * platform::kTicksPerSecond));
  for (size_t v = 0; v < i.Valor.size(); ++v) {
    const auto idx = static_cast<int32_t>(v);
    i.Valor[v] = KSNService::GetVariableValor(idx);
    i.Fase[v] = KSNService::GetVariableFase(idx);
    i.Rpm[v] = KSNService::GetVariableRpm(idx);
    i.Estado[v] = KSNService::GetVariableEstado(idx);
  }
  for (size_t p = 0; p < i.Vdc.size(); ++p) {
    i.Vdc[p] = KSNService::GetPuntoVdc(static_cast<int32_t>(p));
    i.EstadoPunto[p] = static_cast<int32_t>(KSNService::GetPuntoEstado(static_cast<int32_t>(p)));
  }
  for (size_t t = 0; t < i.RpmTrigger.size(); ++t) i.RpmTrigger[t] = KSNService::GetTriggerRpm(static_cast<int32_t>(t));
  ++tomados_;
}

std::vector<Intervalo> Intervalos::Sacar(uint64_t& perdidos) {
  std::lock_guard lock(m_);
  perdidos = 0;
  // Both counters grow without being reduced to the ring size, so their difference is the backlog.
  // With 100 taken and 30 fetched the backlog is 70: 6 are reported lost, fetching resumes at 36,
  // and intervals 36 to 99 are returned.
  if (tomados_ - sacados_ > kRanura) {
    perdidos = tomados_ - sacados_ - kRanura;
    sacados_ = tomados_ - kRanura;
  }
  std::vector<Intervalo> nuevos;
  // The slots are copied, not moved: Tomar loops over the sizes of their vectors, so an emptied
  // slot would record nothing from then on.
  for (; sacados_ < tomados_; ++sacados_) nuevos.push_back(anillo_[sacados_ % kRanura]);
  return nuevos;
}

// Names and units are worked out once here and looked up by variable index later. The Ensayo is
// kept by reference and must outlive the printer; the stream is not closed here.
Impresor::Impresor(const Entitys::Ensayo& e, FormatoEnVivo formato, std::FILE* out, bool terminal)
    : e_(e), formato_(formato), out_(out), terminal_(terminal) {
  for (size_t v = 0; v < e.Variables().size(); ++v) {
    nombres_.push_back(DescribeVariable(e, v));
    unidades_.push_back(entities::UnitOf(Quantity::Value, &e, {Entry::List::Variables, v}));
  }
}

void Impresor::Imprimir(const Intervalo& i, const std::string& cabecera, double grabado) {
  switch (formato_) {
    case FormatoEnVivo::Tabla: Tabla(i, cabecera, grabado); break;
    case FormatoEnVivo::Csv: Csv(i); break;
    case FormatoEnVivo::Jsonl: Jsonl(i); break;
  }
  // Flushing per interval lets a reader of a pipe or file see it at once.
  std::fflush(out_);
}

void Impresor::Tabla(const Intervalo& i, const std::string& cabecera, double grabado) {
  // Moves the cursor home and clears to the end of the screen; a log gets no such codes.
  if (terminal_) std::fprintf(out_, "\033[H\033[J");
  if (!cabecera.empty()) std::fprintf(out_, "%s\n", cabecera.c_str());
  // The received seconds here and the counters in the last line are read while printing, not
  // stored with the interval, so a late interval shows them as they are now.
  std::fprintf(out_, "%s: measured %.1f s, received %d s, recorded %.1f s\n", i.Instante.ToIsoWithOffset().c_str(),
               i.Tiempo, KSNService::TiempoDeComunicacion(), grabado);
  for (size_t p = 0; p < i.Vdc.size(); ++p) {
    std::fprintf(out_, "  Puntos[%zu]    channel %-2d  DC %8.3f V  %s\n", p, e_.Puntos()[p]->Canal(),
                 static_cast<double>(i.Vdc[p]), EstadoDePunto(i.EstadoPunto[p]));
  }
  for (size_t t = 0; t < i.RpmTrigger.size(); ++t)
    std::fprintf(out_, "  Triggers[%zu]  %9.2f rpm\n", t, static_cast<double>(i.RpmTrigger[t]));
  for (size_t v = 0; v < i.Valor.size(); ++v) {
    std::fprintf(out_, "  Variables[%-2zu] %-34s %11.4f %-5s", v, nombres_[v].c_str(), static_cast<double>(i.Valor[v]),
                 unidades_[v].c_str());
    if (EsOrden(e_, v)) {
      std::fprintf(out_, "  phase %8.2f deg  %9.2f cpm", static_cast<double>(i.Fase[v]), static_cast<double>(i.Rpm[v]));
    }
    if (i.Estado[v] != entities::ValueStatus::Ok) std::fprintf(out_, "  %s", entities::KeyOf(i.Estado[v]));
    std::fprintf(out_, "\n");
  }
  std::fprintf(out_, "  communication errors %d, retransmissions %d, buffer use %d %%, log entries %d\n",
               KSNService::ErroresDeComunicacion(), KSNService::Retransmisiones(), KSNService::UsoBufferMedicion(),
               KSNService::ContadorDeLoggs());
}

void Impresor::Csv(const Intervalo& i) {
  // The header waits for the first row, so a run without intervals leaves the output empty.
  if (!cabeceraCsv_) {
    cabeceraCsv_ = true;
    std::string h = entities::ColumnName(Quantity::Time, "s") + "," + entities::ColumnName(Quantity::Instant, "");
    for (size_t v = 0; v < nombres_.size(); ++v) {
      const std::string n = std::to_string(v);
      h += "," + entities::ColumnName(Quantity::Value, unidades_[v], n);
      // The order must match the row built below: with variable 0 an order and variable 1 not,
      // both give time, instant, value, phase, frequency and status of 0, then value and status of
      // 1.
      if (EsOrden(e_, v)) {
        h += "," + entities::ColumnName(Quantity::Phase, entities::UnitOf(Quantity::Phase), n);
        h += "," + entities::ColumnName(Quantity::Frequency, entities::UnitOf(Quantity::Frequency), n);
      }
      h += "," + entities::ColumnName(Quantity::Status, "", n);
    }
    std::fprintf(out_, "%s\n", h.c_str());
  }
  std::string fila = Numero(i.Tiempo) + "," + i.Instante.ToIsoWithOffset();
  for (size_t v = 0; v < i.Valor.size(); ++v) {
    fila += "," + Numero(Corto(i.Valor[v]));
    if (EsOrden(e_, v)) fila += "," + Numero(Corto(i.Fase[v])) + "," + Numero(Corto(i.Rpm[v]));
    fila += std::string(",") + entities::KeyOf(i.Estado[v]);
  }
  std::fprintf(out_, "%s\n", fila.c_str());
}

void Impresor::Jsonl(const Intervalo& i) {
  Json j;
  j[entities::KeyOf(Quantity::Time)] = i.Tiempo;
  j[entities::KeyOf(Quantity::Instant)] = i.Instante.ToIsoWithOffset();
  j["variables"] = Json::array();
  for (size_t v = 0; v < i.Valor.size(); ++v) {
    Json x = {{"index", v}, {"name", nombres_[v]}, {entities::KeyOf(Quantity::Value), Corto(i.Valor[v])}, {"unit", unidades_[v]}};
    if (EsOrden(e_, v)) {
      x[entities::KeyOf(Quantity::Phase)] = Corto(i.Fase[v]);
      x[entities::KeyOf(Quantity::Frequency)] = Corto(i.Rpm[v]);
    }
    x[entities::KeyOf(Quantity::Status)] = entities::KeyOf(i.Estado[v]);
    j["variables"].push_back(std::move(x));
  }
  j["units"] = {{entities::KeyOf(Quantity::Time), entities::UnitOf(Quantity::Time)},
                {entities::KeyOf(Quantity::Phase), entities::UnitOf(Quantity::Phase)},
                {entities::KeyOf(Quantity::Frequency), entities::UnitOf(Quantity::Frequency)}};
  // Dumping without an indent keeps the object on one line, as the format needs.
  std::fprintf(out_, "%s\n", j.dump().c_str());
}

}  // namespace cli

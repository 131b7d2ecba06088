/*
 * Prints a test description as aligned text for a person to read. DescribeEnsayo passes one string
 * stream through five print functions: the timing lines, then a table each for points, triggers,
 * waveforms and variables. Rows are labelled with a letter and the 0-based list position, such as
 * "P0" or "T2", and references in other tables use the same labels, so the tables can be read
 * against each other. Nothing is refused here: empty entries, references to unlisted objects and
 * unavailable waveform modes are printed as such.
 */
#include "entities/ensayo_summary.h"

#include "entities/quantities.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <sstream>
#include <vector>

namespace Corvel::Brantel::Analyzer::Entitys {
namespace {

using Cells = std::vector<std::string>;
// Characters of UTF-8 text ("µm" is two), for alignment.
size_t Width(const std::string& text) {
  size_t n = 0;
  // Counts every byte except UTF-8 continuation bytes, whose top two bits are 10. "µ" is 0xC2
  // 0xB5, and 0xB5 & 0xC0 is 0x80, so only its first byte counts.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Rows of cells printed as left-aligned columns two spaces apart.
class TextTable {
 public:
  void Add(Cells row) { rows_.push_back(std::move(row)); }

  // Takes two passes, because a column's width is known only once the last row has been seen.
  void PrintTo(std::ostringstream& out) const {
    std::vector<size_t> widths;
    for (const auto& row : rows_) {
      // Rows may differ in length: an empty entry has two cells, and a trigger with a repair
      // tolerance has one more than the heading. New columns start at width 0, while widths
      // already found are kept.
      widths.resize(std::max(widths.size(), row.size()), 0);
      for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
    }
    for (const auto& row : rows_) {
      std::string line;
      for (size_t c = 0; c < row.size(); ++c) {
        line += row[c];
        // The unsigned subtraction cannot wrap, since the first pass made the column at least as
        // wide as this cell. In a column 5 wide, "P3" is followed by 5 - 2 + 2 = 5 spaces.
        line += std::string(widths[c] - Width(row[c]) + 2, ' ');
      }
      // Drops the padding after the last visible character. In a line of spaces alone
      // find_last_not_of gives npos, npos + 1 wraps to 0, and the whole line is erased.
      line.erase(line.find_last_not_of(' ') + 1);
      out << line << '\n';
    }
  }

 private:
  std::vector<Cells> rows_;
};

// Shortest text that reads back as the same float: "7.87", "24000", "-10".
std::string Number(float value) {
  char text[32];
  const auto printed = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the end has to come from printed.ptr. The shortest
  // form of a float stays well within 32 characters.
  return std::string(text, printed.ptr);
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

// "P3": a text followed by a number. Appended, not written `Tag("P", static_cast<int64_t>(i))`,
// which g++ 12 flags at -O3 with a false -Wrestrict.
std::string Tag(const char* text, int64_t number) {
  std::string tag(text);
  tag += std::to_string(number);
  return tag;
}

// "P1" for the object at position 1 of the list, "-" for none.
template <class T>
std::string Label(const char* prefix, const std::shared_ptr<T>& target,
                  const std::vector<std::shared_ptr<T>>& list) {
  if (target == nullptr) return "-";
  // Compares pointers, not contents: an equal copy of a listed object is still "(not in list)". An
  // object that stands twice gets its first position.
  auto it = std::find(list.begin(), list.end(), target);
  if (it == list.end()) return "(not in list)";
  return Tag(prefix, it - list.begin());
}

// Unlisted numbers take the default branch, and so would a newly added sensor type until it has a
// case of its own.
const char* SensorName(TipoDeSensor sensor) {
  switch (sensor) {
    case TipoDeSensor::Acelerometro: return "accelerometer";
    case TipoDeSensor::Velocimetro: return "velocity sensor";
    case TipoDeSensor::Proximetro: return "proximity probe";
    case TipoDeSensor::ProximetroInvertido: return "inverted probe";
    case TipoDeSensor::LinealDosPuntos: return "two-point linear";
    default: return "plain sensor";
  }
}

const char* MagnitudName(TipoDeMagnitud magnitud) {
  switch (magnitud) {
    case TipoDeMagnitud::Velocidad: return "velocity";
    case TipoDeMagnitud::Desplazamiento: return "displacement";
    case TipoDeMagnitud::Envolvente: return "envelope";
    default: return "own quantity";
  }
}

// How the measurement model processes a waveform: integration and envelope exist only
// for accelerometers (velocity, displacement, envelope) and velocity sensors
// (displacement); anything else is the point's own quantity, band-passed.
struct WaveformMode {
  std::string name;
  bool as_asked;  // false when the Magnitud asked for is not available for the sensor
};

// Picks out the combinations that convert the signal and lets the rest end as band-pass. A plain
// sensor asked for Envolvente gives band-pass with as_asked false, which PrintWaveforms shows as
// "band-pass (envelope not available)".
WaveformMode ModeOf(const FormaDeOnda& fdo) {
  // as_asked is true so that no "not available" note appears where there is no sensor to judge by.
  if (fdo.Punto() == nullptr) return {"no point", true};
  const TipoDeSensor sensor = fdo.Punto()->Sensor();
  const TipoDeMagnitud magnitud = fdo.Magnitud();
  if (sensor == TipoDeSensor::Acelerometro) {
    if (magnitud == TipoDeMagnitud::Velocidad) return {"velocity", true};
    if (magnitud == TipoDeMagnitud::Desplazamiento) return {"displacement", true};
    if (magnitud == TipoDeMagnitud::Envolvente) return {"envelope", true};
  }
  if (sensor == TipoDeSensor::Velocimetro && magnitud == TipoDeMagnitud::Desplazamiento) {
    return {"displacement", true};
  }
  // A proximity probe measures displacement itself, so band-passing its own signal already gives
  // what was asked for.
  const bool probe_displacement = (sensor == TipoDeSensor::Proximetro ||
                                   sensor == TipoDeSensor::ProximetroInvertido) &&
                                  magnitud == TipoDeMagnitud::Desplazamiento;
  const bool own_asked = magnitud != TipoDeMagnitud::Velocidad &&
                         magnitud != TipoDeMagnitud::Desplazamiento &&
                         magnitud != TipoDeMagnitud::Envolvente;
  return {"band-pass", own_asked || probe_displacement};
}

void PrintTiming(const Ensayo& e, std::ostringstream& out) {
  out << "Test: Fs " << Number(e.Fs()) << " S/s, averaging " << e.TiempoDeMedicion()
      << " ms, update " << e.TiempoDeActualizacion() << " ms, settling "
      << e.TiempoDeEstablecimiento() << " s, raw recording " << (e.GrabarSensores() ? "on" : "off")
      << (e.TratarHuecos() ? ", gaps held over" : "") << '\n';
  // A default-constructed date stands for one that is not set. Any one of the three dates or a
  // duration other than 0 brings out the offline line; ProcesarTodo alone does not.
  const platform::DateTime none;
  const bool offline = e.FechaInicial() != none || e.ProcesarDesde() != none ||
                       e.ProcesarHasta() != none || e.Duracion() != 0;
  if (!offline) return;
  out << "Offline: recording started " << e.FechaInicial().ToIso() << ", duration "
      << e.Duracion() << " ms, process "
      << (e.ProcesarTodo() ? std::string("all")
                           : e.ProcesarDesde().ToIso() + " .. " + e.ProcesarHasta().ToIso())
      << '\n';
}

std::string UnitIn(const Ensayo& e, entities::Entry::List list, size_t i) {
  const std::string unit = entities::UnitOf(entities::Quantity::Value, &e, {list, i});
  return unit.empty() ? "-" : unit;
}

std::string Sensitivity(const Punto& p, const std::string& unit) {
  // This sensor is described by two pairs of voltage and value instead of a factor: 2 V for 0 and
  // 10 V for 100 print as "2 V = 0, 10 V = 100", without the unit.
  if (p.Sensor() == TipoDeSensor::LinealDosPuntos) {
    return Number(p.Tension1()) + " V = " + Number(p.Valor1()) + ", " + Number(p.Tension2()) +
           " V = " + Number(p.Valor2());
  }
  return Number(p.Sensibilidad()) + " mV/" + unit;
}

std::string Rotation(const Punto& p, const Ensayo& e) {
  if (!p.RotacionVirtualHabilitada()) return "-";
  return "to " + Number(p.AnguloVirtual()) + " deg with " +
         Label("P", p.PuntoAsociado(), e.Puntos());
}

void PrintPoints(const Ensayo& e, std::ostringstream& out) {
  TextTable table;
  // angle/ref: the sensor's mounting angle and the angle its orders' phases refer to.
  table.Add({"P#", "sensor", "ch", "IEPE", "sensitivity", "gap", "DC window", "angle/ref",
             "rotation", "trigger"});
  for (size_t i = 0; i < e.Puntos().size(); ++i) {
    // Has to be caught before the dereference below. The entry still gets a row, so the table
    // shows every position of the list.
    if (e.Puntos()[i] == nullptr) {
      table.Add({Tag("P", static_cast<int64_t>(i)), "(empty entry)"});
      continue;
    }
    const Punto& p = *e.Puntos()[i];
    const bool probe =
        p.Sensor() == TipoDeSensor::Proximetro || p.Sensor() == TipoDeSensor::ProximetroInvertido;
    table.Add({Tag("P", static_cast<int64_t>(i)), SensorName(p.Sensor()), std::to_string(p.Canal()),
               YesNo(p.Iepe()), Sensitivity(p, UnitIn(e, entities::Entry::List::Puntos, i)),
               probe ? Number(p.Gap()) + " V" : "-",
               p.VdcCheck() ? Number(p.VdcLow()) + " .. " + Number(p.VdcHigh()) + " V" : "off",
               Number(p.AnguloDelSensor()) + "/" + Number(p.Angulo()) + " deg", Rotation(p, e),
               Label("T", p.Trigger(), e.Triggers())});
  }
  table.PrintTo(out);
}

void PrintTriggers(const Ensayo& e, std::ostringstream& out) {
  TextTable table;
  table.Add({"T#", "input", "edge", "level", "hysteresis", "min swing", "angle", "recorded as"});
  for (size_t i = 0; i < e.Triggers().size(); ++i) {
    if (e.Triggers()[i] == nullptr) {
      table.Add({Tag("T", static_cast<int64_t>(i)), "(empty entry)"});
      continue;
    }
    const Trigger& t = *e.Triggers()[i];
    const bool on_channel = t.TipoDeEnt() == TipoDeEntrada::CanalDeMedida;
    // TipoDeEnt decides which number is shown. The other one may be set as well, but does not
    // appear.
    Cells row{Tag("T", static_cast<int64_t>(i)),
              on_channel ? Tag("channel ", t.Canal())
                         : Tag("trigger input ", t.TriggerIndex()),
               t.Flanco() == TipoDeFlanco::Ascendente ? "rising" : "falling",
               Number(t.NivelDeDisparo()) + " %", Number(t.NivelDeHisteresis()) + " %",
               Number(t.TensionMinima()) + " Vpp", Number(t.Angulo()) + " deg",
               t.TipoDeTrg() == TipoDeTrigger::Analogico ? "analog samples" : "edges"};
    // A ninth cell that has no heading, so tables where no trigger has a tolerance keep their
    // eight columns.
    if (t.ToleranciaDeReparacion() != 0) row.push_back("repair beyond " + Number(t.ToleranciaDeReparacion()) + " %");
    table.Add(std::move(row));
  }
  table.PrintTo(out);
}

void PrintWaveforms(const Ensayo& e, std::ostringstream& out) {
  TextTable table;
  table.Add({"W#", "point", "rate", "mode", "unit", "band"});
  for (size_t i = 0; i < e.FormasDeOnda().size(); ++i) {
    if (e.FormasDeOnda()[i] == nullptr) {
      table.Add({Tag("W", static_cast<int64_t>(i)), "(empty entry)"});
      continue;
    }
    const FormaDeOnda& f = *e.FormasDeOnda()[i];
    const WaveformMode mode = ModeOf(f);
    std::string band = Number(f.Fmin()) + " .. " + Number(f.Fmax()) + " Hz";
    // Depends on the text ModeOf returns: rewording "envelope" there would drop the second band
    // here. An envelope asked of a sensor that cannot give one does not show that band either.
    if (mode.name == "envelope") {
      band += ", envelope " + Number(f.DemFmin()) + " .. " + Number(f.DemFmax()) + " Hz";
    }
    table.Add({Tag("W", static_cast<int64_t>(i)), Label("P", f.Punto(), e.Puntos()), Number(f.Fs()) + " S/s",
               mode.as_asked ? mode.name
                             : mode.name + " (" + MagnitudName(f.Magnitud()) + " not available)",
               UnitIn(e, entities::Entry::List::FormasDeOnda, i), band});
  }
  table.PrintTo(out);
}

const char* VariableKindName(TipoDeVariable tipo) {
  switch (tipo) {
    case TipoDeVariable::Rms: return "RMS";
    case TipoDeVariable::Pico: return "peak";
    case TipoDeVariable::PicoAPico: return "peak-to-peak";
    case TipoDeVariable::Orden: return "order";
    case TipoDeVariable::Velocidad: return "speed";
    case TipoDeVariable::Media: return "mean";
    default: return "no kind";
  }
}

const char* PresentacionName(TipoDePresentacion presentacion) {
  switch (presentacion) {
    case TipoDePresentacion::Pico: return "peak";
    case TipoDePresentacion::Rms: return "RMS";
    default: return "peak-to-peak";
  }
}

// The source the measurement model binds: the first present of waveform, point, trigger.
std::string SourceOf(const Variable& v, const Ensayo& e) {
  // A waveform hides a point or trigger that is also set, even when the waveform itself is "(not
  // in list)".
  if (v.Fdo() != nullptr) return Label("W", v.Fdo(), e.FormasDeOnda());
  if (v.Punto() != nullptr) return Label("P", v.Punto(), e.Puntos());
  if (v.Trigger() != nullptr) return Label("T", v.Trigger(), e.Triggers());
  return "none";
}

std::string OrderDetails(const Variable& v) {
  std::string text = Tag("order ", v.Orden()) + ", " + std::to_string(v.Ciclos()) +
                     " revolutions, " + PresentacionName(v.Presentacion());
  // Either value alone brings out the reference: amplitude 0 with phase 30 prints "minus reference
  // 0 pp at 30 deg".
  if (v.RefAmp() != 0 || v.RefFase() != 0) {
    text += ", minus reference " + Number(v.RefAmp()) + " pp at " + Number(v.RefFase()) + " deg";
  }
  if (v.SeguimientoExacto()) text += ", exact";
  return text;
}

void PrintVariables(const Ensayo& e, std::ostringstream& out) {
  TextTable table;
  table.Add({"V#", "kind", "source", "unit", "details"});
  for (size_t i = 0; i < e.Variables().size(); ++i) {
    if (e.Variables()[i] == nullptr) {
      table.Add({Tag("V", static_cast<int64_t>(i)), "(empty entry)"});
      continue;
    }
    const Variable& v = *e.Variables()[i];
    // Only orders fill the last cell. For other kinds Orden, Ciclos and the reference may hold
    // values that this table leaves out.
    table.Add({Tag("V", static_cast<int64_t>(i)), VariableKindName(v.Tipo()), SourceOf(v, e),
               UnitIn(e, entities::Entry::List::Variables, i),
               v.Tipo() == TipoDeVariable::Orden ? OrderDetails(v) : ""});
  }
  table.PrintTo(out);
}

}  // namespace

// One blank line separates the parts, and a list without entries still prints its heading row. A
// description that SaveEnsayo refuses for an empty entry or an unlisted reference can still be
// printed here.
std::string DescribeEnsayo(const Ensayo& ensayo) {
  std::ostringstream out;
  PrintTiming(ensayo, out);
  out << '\n';
  PrintPoints(ensayo, out);
  out << '\n';
  PrintTriggers(ensayo, out);
  out << '\n';
  PrintWaveforms(ensayo, out);
  out << '\n';
  PrintVariables(ensayo, out);
  return out.str();
}

}  // namespace Corvel::Brantel::Analyzer::Entitys

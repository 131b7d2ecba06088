/*
 * Gives every quantity its output key and its unit, and joins the two into CSV header cells. A
 * table indexed by the enumerator's value holds keys and fixed units; where its unit is null, the
 * lookup goes on to the test's entry and derives the unit from a sensor kind, a waveform's
 * magnitude or a variable's source. Variables resolve through waveforms and waveforms through
 * points, so a sensor's unit is decided in one place. A lookup that finds nothing ends in an empty
 * string, which drops the brackets from the header cell.
 */
#include "entities/quantities.h"

#include <array>

namespace entities {

namespace Ety = Corvel::Brantel::Analyzer::Entitys;

namespace {

// A null unit sends UnitOf to the entry, while an empty one is a final answer: the quantity has no
// unit.
constexpr std::array kQuantities{
    QuantityInfo{Quantity::Time, "time", "s", "seconds since the recording's first frame"},
    QuantityInfo{Quantity::Offset, "offset", "s", "seconds from the block's reference instant"},
    QuantityInfo{Quantity::Instant, "instant", "", "date-time, ISO-8601 with its UTC offset"},
    QuantityInfo{Quantity::Sample, "sample", "", "index of the sample in its derived file"},
    QuantityInfo{Quantity::Value, "value", nullptr, "the point's, waveform's or variable's value"},
    QuantityInfo{Quantity::Minimum, "min", nullptr, "lowest value of the envelope bin"},
    QuantityInfo{Quantity::Maximum, "max", nullptr, "highest value of the envelope bin"},
    QuantityInfo{Quantity::Amplitude, "amplitude", nullptr, "the tracked order's amplitude, in its presentation"},
    QuantityInfo{Quantity::Phase, "phase", "deg", "the tracked order's phase"},
    QuantityInfo{Quantity::Speed, "speed", "rpm", "shaft speed"},
    QuantityInfo{Quantity::Frequency, "frequency", "cpm", "the tracked order's frequency, cycles per minute"},
    QuantityInfo{Quantity::Signal, "signal", "mV", "the analog trigger signal"},
    QuantityInfo{Quantity::Dc, "dc", "V", "the point's DC (bias) level"},
    QuantityInfo{Quantity::Status, "status", "", "the value's status (ok, or why it cannot be trusted)"},
};

// KeyOf and UnitOf index the table without searching, so a row out of place would silently give
// one quantity another's key and unit. Checked at compile time.
constexpr bool InEnumOrder() {
  for (size_t i = 0; i < kQuantities.size(); ++i)
    if (static_cast<size_t>(kQuantities[i].quantity) != i) return false;
  return true;
}
static_assert(InEnumOrder(), "kQuantities must follow the order of Quantity");

std::string UnitOfPoint(const Ety::Punto& p) {
  switch (p.Sensor()) {
    case Ety::TipoDeSensor::Acelerometro: return "g";
    case Ety::TipoDeSensor::Velocimetro: return "mm/s";
    case Ety::TipoDeSensor::Proximetro:
    case Ety::TipoDeSensor::ProximetroInvertido: return "µm";
    // Also takes sensor values outside the enumeration. A unit that is present but empty stays
    // empty; only an absent one becomes "unit".
    default: return p.Unidad().value_or("unit");
  }
}

// Integration and the envelope exist only for accelerometers (velocity, displacement,
// envelope) and velocity sensors (displacement); anything else delivers the point's
// own quantity, band-passed.
std::string UnitOfWaveform(const Ety::FormaDeOnda& f) {
  if (f.Punto() == nullptr) return "";
  const Ety::TipoDeSensor sensor = f.Punto()->Sensor();
  const Ety::TipoDeMagnitud magnitud = f.Magnitud();
  if (sensor == Ety::TipoDeSensor::Acelerometro) {
    if (magnitud == Ety::TipoDeMagnitud::Velocidad) return "mm/s";
    if (magnitud == Ety::TipoDeMagnitud::Desplazamiento) return "µm";
  }
  if (sensor == Ety::TipoDeSensor::Velocimetro && magnitud == Ety::TipoDeMagnitud::Desplazamiento) return "µm";
  // An accelerometer's acceleration or envelope ends here as g, and a velocity sensor's own
  // velocity as mm/s.
  return UnitOfPoint(*f.Punto());
}

// The source the measurement model binds: the first present of waveform, point,
// trigger.
std::string UnitOfVariable(const Ety::Variable& v) {
  switch (v.Tipo()) {
    case Ety::TipoDeVariable::Velocidad: return "rpm";
    case Ety::TipoDeVariable::Rms:
    case Ety::TipoDeVariable::Pico:
    case Ety::TipoDeVariable::PicoAPico:
    case Ety::TipoDeVariable::Media:
    case Ety::TipoDeVariable::Orden:
      if (v.Fdo() != nullptr) return UnitOfWaveform(*v.Fdo());
      // Reached only without a waveform. An order needs a waveform, so one that has just a point
      // gets no unit, where an Rms of the same point would get the point's.
      if (v.Punto() != nullptr && v.Tipo() != Ety::TipoDeVariable::Orden) return UnitOfPoint(*v.Punto());
      return "";
  }
  // Type values without an enumerator, such as 3, match no case and end here.
  return "";
}

template <class T>
const T* At(const std::vector<std::shared_ptr<T>>& list, size_t index) {
  // An index past the end and an empty slot look the same to the caller. The pointer is borrowed;
  // the list keeps ownership.
  return index < list.size() ? list[index].get() : nullptr;
}

std::string UnitOfEntry(const Ensayo& e, Entry entry) {
  switch (entry.list) {
    case Entry::List::Puntos:
      if (const auto* p = At(e.Puntos(), entry.index)) return UnitOfPoint(*p);
      return "";
    case Entry::List::FormasDeOnda:
      if (const auto* f = At(e.FormasDeOnda(), entry.index)) return UnitOfWaveform(*f);
      return "";
    case Entry::List::Variables:
      if (const auto* v = At(e.Variables(), entry.index)) return UnitOfVariable(*v);
      return "";
    case Entry::List::None: return "";
  }
  return "";
}

}  // namespace

std::span<const QuantityInfo> Quantities() { return kQuantities; }

const char* KeyOf(Quantity quantity) { return kQuantities[static_cast<size_t>(quantity)].key; }

std::string UnitOf(Quantity quantity, const Ensayo* ensayo, Entry entry) {
  const char* fixed = kQuantities[static_cast<size_t>(quantity)].unit;
  // Fixed units need no test, so a null `ensayo` matters only for the entry's quantities.
  if (fixed != nullptr) return fixed;
  return ensayo != nullptr ? UnitOfEntry(*ensayo, entry) : "";
}

std::string ColumnName(Quantity quantity, const std::string& unit, const std::string& suffix) {
  std::string name = KeyOf(quantity);
  // The suffix joins the key before the unit: Speed with "rpm" and "2" gives "speed_2 [rpm]",
  // Status with "" and "2" gives "status_2".
  if (!suffix.empty()) name += "_" + suffix;
  return unit.empty() ? name : name + " [" + unit + "]";
}

}  // namespace entities

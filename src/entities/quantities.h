// The quantities the command line, the exports and the Python module hand out, in one
// place: each quantity's key (the same in CSV headers, JSON, JSON lines and every
// command) and its unit. Keys are lower-case English words in snake_case; a CSV header
// cell is the key and the unit in brackets ("value [µm]"), a JSON object carries the
// units of its fields in a "units" object beside them.
//
// The unit of a value follows from the test description: a point's from its sensor
// (accelerometer g, velocity sensor mm/s, proximity probe µm, other sensors their
// `Unidad` or "unit"), a waveform's from the quantity it delivers (velocity mm/s,
// displacement µm, envelope g, else its point's), a variable's from its source (speed
// rpm; a tracked order's amplitude in its waveform's unit).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "entities/ensayo.h"

namespace entities {

using Corvel::Brantel::Analyzer::Entitys::Ensayo;

enum class Quantity {
  Time,       // seconds since the recording's first frame
  Offset,     // seconds from a block's reference instant (the block's instant or edge)
  Instant,    // a date-time, ISO-8601 with its UTC offset
  Sample,     // index of a sample in its derived file
  Value,      // a point's, waveform's or variable's value
  Minimum,    // lowest value of an envelope bin
  Maximum,    // highest value of an envelope bin
  Amplitude,  // a tracked order's amplitude
  Phase,      // a tracked order's phase
  Speed,      // shaft speed
  Frequency,  // a tracked order's frequency
  Signal,     // an analog trigger signal
  Dc,         // a point's DC (bias) level
  Status,     // the status of a value (value_status.h)
};

struct QuantityInfo {
  Quantity quantity;
  const char* key;
  const char* unit;  // nullptr: the unit of the entry the value belongs to
  const char* meaning;
};

// Every quantity, in the order of the enumeration.
std::span<const QuantityInfo> Quantities();
const char* KeyOf(Quantity quantity);

// The description entry a value belongs to, for the quantities whose unit is the
// entry's own (Value, Minimum, Maximum, Amplitude).
struct Entry {
  enum class List { None, Puntos, FormasDeOnda, Variables };
  List list = List::None;
  size_t index = 0;
};

// The unit of `quantity`: the fixed unit of a fixed quantity ("s", "rpm", "deg", "cpm",
// "mV", "V"), "" for quantities that have none (instant, sample, status), or for a
// value that of `entry` in `ensayo` ("" when the entry does not exist).
std::string UnitOf(Quantity quantity, const Ensayo* ensayo = nullptr, Entry entry = {});

// A CSV header cell: "value [µm]", or the key alone for a quantity without a unit.
// `suffix` numbers a per-variable column: "value_3 [mm/s]".
std::string ColumnName(Quantity quantity, const std::string& unit, const std::string& suffix = "");

}  // namespace entities

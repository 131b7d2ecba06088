// The rules of a test description, as one table: every rule names its field, its
// bounds or allowed values and what it requires. The JSON loader applies the format's
// rules, the configuration (live and offline) the model's, offline processing adds
// the instrument-independent ones, and `check-test` runs them all and lists every
// fault with the warnings. The table is data, so that the description's reference
// page can be generated from it.
//
// Field paths name a field of every entry of a list with "[]": "Puntos[].Canal";
// "Fs" is a field of the test itself; a rule about a whole list names the list. A
// fault's path names the entry: "Puntos[3].Canal".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "entities/ensayo.h"

namespace entities {

using Corvel::Brantel::Analyzer::Entitys::Ensayo;

// The highest order exact tracking (SeguimientoExacto) fits.
inline constexpr int kOrdenesExactosMax = 16;

// Who applies a rule; a rule may belong to several (bits).
enum RuleScope : unsigned {
  kFormat = 1U,       // the JSON file format: enumeration numbers it lists
  kModel = 2U,        // the configuration refuses the description, live and offline
  kDescription = 4U,  // instrument-independent limits: offline processing and check-test
  kWarning = 8U,      // check-test warns; the description is used as it is
};
inline constexpr unsigned kAllRules = kFormat | kModel | kDescription | kWarning;

struct AllowedValue {
  int32_t value;
  const char* name;     // the enumerator's name in the entity library
  const char* meaning;
};

// Numeric bounds of the field, where the rule has them (inclusive unless stated).
struct Bounds {
  std::optional<double> min, max;
  bool minIncluded = true, maxIncluded = true;
};

struct Rule;

struct Fault {
  std::string path;  // "Puntos[3].Canal"
  std::string text;  // "Puntos[3].Canal: 17; a channel number is 1 to 16"
  const Rule* rule;
};

struct Rule {
  const char* id;     // stable short name: "point-channel"
  const char* field;  // "Puntos[].Canal"
  unsigned scope;     // RuleScope bits
  Bounds bounds;
  std::span<const AllowedValue> values;  // the members of an enumeration rule
  // For an enumeration whose unlisted values carry a meaning (entity objects keep the
  // "any other value" rules): the listed value that stands for them.
  std::optional<int32_t> otherwise;
  const char* meaning;  // what the rule requires, as faults and the reference page say it
  void (*check)(const Ensayo& ensayo, const Rule& rule, std::vector<Fault>& faults);
};

// Every rule, in the order faults are reported.
std::span<const Rule> Rules();

// The faults of `ensayo` under the rules of `scopes` (RuleScope bits), in the order of
// the table and, within a rule, of the lists.
std::vector<Fault> Check(const Ensayo& ensayo, unsigned scopes);

// The listed value that `value` of the enumeration field `field` stands for: `value`
// when the format lists it, else the rule's `otherwise` (or `value` when there is
// none). Writers use it so that a saved description loads again.
int32_t ListedValue(const char* field, int32_t value);

// Bounds as a reader meets them: "1 to 24000", "0 to below 50", "at least 1", "above 0",
// "at most 16"; "" for none.
std::string BoundsText(const Bounds& bounds);

// Who applies a rule of `scope` (RuleScope bits): "loading, measuring and processing".
std::string ScopeText(unsigned scope);

// The members of the enumeration field `field` ("Puntos[].Sensor"); empty when the
// field is no enumeration.
std::span<const AllowedValue> AllowedValues(const std::string& field);

// "3 faults:\n  Fs: ...\n  ..." (one fault: its text alone).
std::string FaultList(const std::vector<Fault>& faults);

}  // namespace entities

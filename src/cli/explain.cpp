/*
 * Builds one text from a test description: the test's own fields first, then the points, triggers,
 * waveforms and variables, entry by entry. The JSON as written decides which fields are printed,
 * so one left out of the file gets no line. The loaded Ensayo only supplies the unit of an entry's
 * values, and the two are matched by list and index, so both must come from the same file. Each
 * helper appends to the one string that ExplainEnsayo returns.
 */
#include "cli/explain.h"

#include <string_view>

#include "entities/description_rules.h"
#include "entities/field_units.h"
#include "entities/quantities.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;
using Corvel::Brantel::Analyzer::Entitys::Ensayo;

// Whether `rule` is about `field` of the list `list` ("" for the test's own fields). A
// rule's field reads "Puntos[].Canal", "Variables[].Fdo, Punto, Trigger" or "Fs".
bool BearsOn(const entities::Rule& rule, const std::string& list, const std::string& field) {
  std::string_view names = rule.field;
  // The list name is written once and covers all the names after it: in "Variables[].Fdo, Punto,
  // Trigger" the prefix ends at 9, and skipping 3 more characters leaves "Fdo, Punto, Trigger". A
  // rule without "[]." can only match the test's own fields.
  const auto entry = names.find("[].");
  if (list.empty() != (entry == std::string_view::npos)) return false;
  if (!list.empty()) {
    if (names.substr(0, entry) != list) return false;
    names.remove_prefix(entry + 3);
  }
  while (!names.empty()) {
    const auto comma = names.find(", ");
    // Whole names are compared, so a field that is merely part of a longer name does not match. On
    // the last name comma is npos and substr takes the rest.
    if (names.substr(0, comma) == field) return true;
    names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 2);
  }
  return false;
}

// An enumeration's member, given by number or by name: ": Acelerometro (1), accelerometer [g]".
std::string Member(const std::string& list, const std::string& field, const Json& value) {
  const auto members = entities::AllowedValues(list + "[]." + field);
  if (members.empty()) return "";
  for (const entities::AllowedValue& m : members) {
    // The type is tested before get, which throws on a JSON value of the wrong kind.
    if ((value.is_number_integer() && value.get<int64_t>() == m.value) ||
        (value.is_string() && value.get<std::string>() == m.name))
      return std::string(": ") + m.name + " (" + std::to_string(m.value) + "), " + m.meaning;
  }
  return ": not a listed value";
}

void ExplainFields(std::string& out, const Json& given, const std::string& list, const std::string& indent) {
  if (!given.is_object()) return;
  for (const auto& [field, value] : given.items()) {
    if (value.is_array()) continue;  // the lists follow, entry by entry
    const char* unit = entities::FieldUnit(list, field);
    out += indent + field + " = " + value.dump() + (unit != nullptr ? std::string(" ") + unit : "") +
           Member(list, field, value) + "\n";
    for (const entities::Rule& rule : entities::Rules()) {
      // An enumeration's rule is its member line.
      if (!rule.values.empty() || !BearsOn(rule, list, field)) continue;
      const std::string range = entities::BoundsText(rule.bounds);
      out += indent + "  " + rule.id + (range.empty() ? "" : " (" + range + ")") + ": " + rule.meaning;
      out += rule.scope == entities::kWarning ? " (a warning)\n" : "\n";
    }
  }
}

void ExplainList(std::string& out, const Ensayo& ensayo, const Json& given, const char* list,
                 entities::Entry::List kind) {
  if (!given.contains(list)) return;
  for (size_t i = 0; i < given.at(list).size(); ++i) {
    out += std::string(list) + "[" + std::to_string(i) + "]";
    if (kind != entities::Entry::List::None) {
      const std::string unit = entities::UnitOf(entities::Quantity::Value, &ensayo, {kind, i});
      if (!unit.empty()) out += ": values in " + unit;
    }
    out += "\n";
    ExplainFields(out, given.at(list).at(i), list, "  ");
  }
}

}  // namespace

std::string ExplainEnsayo(const Ensayo& ensayo, const Json& given) {
  std::string out;
  ExplainFields(out, given, "", "");
  using List = entities::Entry::List;
  ExplainList(out, ensayo, given, "Puntos", List::Puntos);
  ExplainList(out, ensayo, given, "Triggers", List::None);
  ExplainList(out, ensayo, given, "FormasDeOnda", List::FormasDeOnda);
  ExplainList(out, ensayo, given, "Variables", List::Variables);
  return out;
}

}  // namespace cli

// The unit of each field of a test description that has one, as the reference page's
// tables give it and `check-test --explain` prints it.
#pragma once

#include <span>
#include <string>

namespace entities {

struct FieldUnitEntry {
  const char* list;  // "" for the test's own fields
  const char* field;
  const char* unit;
};

// Every field with a unit.
std::span<const FieldUnitEntry> FieldUnits();

// The unit of `field` of an entry of `list` ("" for the test's own fields), or nullptr
// for a field without a unit.
const char* FieldUnit(const std::string& list, const std::string& field);

}  // namespace entities

// check-test --explain: what each value a description gives means, field by field in
// the file's order: the field's unit, an enumeration's member with its meaning, the unit
// of each entry's values, and every rule that bears on the field with its range.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "entities/ensayo.h"

namespace cli {

// `given` is the file as written (the fields it holds, with their values as given);
// `ensayo` the description loaded from it (for the units of the entries' values).
std::string ExplainEnsayo(const Corvel::Brantel::Analyzer::Entitys::Ensayo& ensayo, const nlohmann::ordered_json& given);

}  // namespace cli

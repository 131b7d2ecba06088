// The test-description reference (docs/test-description.md) against the JSON form
// itself: every field the loader reads has a row in its list's table, no row names a
// field the loader does not know, and each row's default is what a missing field gives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "entities/ensayo_json.h"
#include "entities/field_units.h"
#include "entities/json_fields.h"
#include "entities_test_support.h"

namespace {

using namespace entities_test;

std::filesystem::path ReferencePage() {
  const char* root = std::getenv("BRT_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "docs" / "test-description.md";
}

// Field → one cell of its row (the default, the unit), per section ("Ensayo", "Puntos",
// ...): the rows "| `Name` | …" of the tables under each "## " heading, by the heading's
// first word.
using Rows = std::map<std::string, std::map<std::string, std::string>>;
// The columns of a field's row: field | type | unit | default | meaning.
constexpr size_t kUnitColumn = 2, kDefaultColumn = 3;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

Rows FieldRows(const std::filesystem::path& page, size_t column) {
  std::ifstream in(page);
  EXPECT_TRUE(in.good()) << page;
  Rows rows;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      std::istringstream words(line.substr(3));
      words >> section;
      continue;
    }
    if (line.rfind("| `", 0) != 0 || section.empty()) continue;
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(Trimmed(cell));
    if (cells.size() < 5) continue;
    const std::string field = cells[0].substr(1, cells[0].find('`', 1) - 1);
    EXPECT_TRUE(rows[section].emplace(field, cells[column]).second) << section << "." << field << " has two rows";
  }
  return rows;
}

// A default as the page writes it: numbers and literals as JSON, text unquoted, a
// list as "empty".
std::string AsPageWrites(const nlohmann::ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) return value.empty() ? "empty" : value.dump();
  return value.dump();
}

// The fields the loader reads, with the values it gives when they are missing: the
// saved form of a description with one default object in each list (saving writes
// every field the loader reads, and the round trip keeps them all), and the options
// beyond the front end's description, which saving writes only when they are on.
Rows LoaderFields() {
  E::Ensayo e;
  e.Puntos({std::make_shared<E::Punto>()});
  e.Triggers({std::make_shared<E::Trigger>()});
  e.FormasDeOnda({std::make_shared<E::FormaDeOnda>()});
  e.Variables({std::make_shared<E::Variable>()});
  const std::string text = E::EnsayoToJson(e);
  E::EnsayoFromJson(text, "saved");  // every saved field is one the loader accepts
  const auto document = nlohmann::ordered_json::parse(text);
  Rows fields;
  for (const auto& [key, value] : document.items()) {
    fields["Ensayo"][key] = value.is_array() ? "empty" : AsPageWrites(value);
    if (!value.is_array()) continue;
    for (const auto& [field, fieldValue] : value.at(0).items()) fields[key][field] = AsPageWrites(fieldValue);
  }
  const E::Ensayo defecto;
  const E::Trigger trigger;
  const E::Variable variable;
  fields["Ensayo"]["TratarHuecos"] = AsPageWrites(defecto.TratarHuecos());
  entities::FieldWriter numero("", "");  // a number as the saved form writes it
  numero.Float("x", trigger.ToleranciaDeReparacion());
  fields["Triggers"]["ToleranciaDeReparacion"] = AsPageWrites(numero.Take()["x"]);
  fields["Variables"]["SeguimientoExacto"] = AsPageWrites(variable.SeguimientoExacto());
  // They are read: each, set on, comes back.
  e.TratarHuecos(true);
  e.Triggers()[0]->ToleranciaDeReparacion(20);
  e.Variables()[0]->SeguimientoExacto(true);
  const auto copia = E::EnsayoFromJson(E::EnsayoToJson(e), "saved with the options on");
  EXPECT_TRUE(copia->TratarHuecos());
  EXPECT_EQ(copia->Triggers()[0]->ToleranciaDeReparacion(), 20.0f);
  EXPECT_TRUE(copia->Variables()[0]->SeguimientoExacto());
  return fields;
}

TEST(ReferencePage, DocumentsEveryFieldTheLoaderKnowsWithItsDefault) {
  const Rows page = FieldRows(ReferencePage(), kDefaultColumn);
  const Rows loader = LoaderFields();
  ASSERT_EQ(loader.size(), 5u);  // the document and its four lists
  for (const auto& [section, fields] : loader) {
    ASSERT_TRUE(page.count(section)) << "no \"## " << section << "\" table in " << ReferencePage();
    for (const auto& [field, fallback] : fields) {
      const auto row = page.at(section).find(field);
      if (row == page.at(section).end()) {
        ADD_FAILURE() << section << "." << field << " is read by the loader but not in the reference page";
        continue;
      }
      EXPECT_EQ(row->second, fallback) << section << "." << field << ": the page's default";
    }
  }
  for (const auto& [section, fields] : page) {
    for (const auto& [field, fallback] : fields) {
      EXPECT_TRUE(loader.count(section) && loader.at(section).count(field))
          << section << "." << field << " is in the reference page but the loader does not know it";
    }
  }
}

// The units check-test --explain prints are the page's.
TEST(ReferencePage, GivesEachFieldTheUnitExplainPrints) {
  const Rows page = FieldRows(ReferencePage(), kUnitColumn);
  for (const auto& [section, fields] : page) {
    const std::string list = section == "Ensayo" ? "" : section;
    for (const auto& [field, unit] : fields) {
      const char* known = entities::FieldUnit(list, field);
      EXPECT_EQ(unit, known != nullptr ? known : "") << section << "." << field;
    }
  }
  for (const entities::FieldUnitEntry& e : entities::FieldUnits()) {
    const auto section = page.find(e.list[0] == '\0' ? "Ensayo" : e.list);
    EXPECT_TRUE(section != page.end() && section->second.count(e.field))
        << e.list << "." << e.field << " has a unit but no row in the reference page";
  }
}

}  // namespace

// The one table of rules: which faults each scope finds, where the bounds lie, and that
// the loader accepts exactly the enumeration values the table lists.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "entities/description_rules.h"
#include "entities/ensayo_json.h"
#include "entities_test_support.h"

namespace {

using namespace entities_test;
using entities::Check;
using entities::Fault;

std::shared_ptr<E::Ensayo> Example() { return E::LoadEnsayo(ExamplePath()); }

// The example at 500 samples/s with update interval `tact` [ms], its waveforms and
// variables left out (their rates and bands are made for 24000 samples/s).
void SlowTest(E::Ensayo& e, int32_t tact) {
  e.Variables({});
  e.FormasDeOnda({});
  e.Fs(500);
  e.TiempoDeActualizacion(tact);
}

std::string Texts(const std::vector<Fault>& faults) {
  std::string text;
  for (const Fault& f : faults) text += "\n  " + f.text;
  return text.empty() ? " none" : text;
}

TEST(DescriptionRules, TheExampleBreaksNoRuleAndEarnsNoWarning) {
  EXPECT_TRUE(Check(*Example(), entities::kAllRules).empty()) << Texts(Check(*Example(), entities::kAllRules));
}

// Each change to the example breaks one rule, found under its scope only; the bound
// itself passes.
TEST(DescriptionRules, EachScopeFindsItsFaultsAtTheBounds) {
  struct Case {
    const char* what;
    std::function<void(E::Ensayo&)> change;
    unsigned scope;     // where the fault is found; 0: nowhere
    const char* path;   // of the fault
  };
  const Case cases[] = {
      {"channel 16", [](E::Ensayo& e) { e.Puntos()[3]->Canal(16); }, 0, ""},
      {"channel 17", [](E::Ensayo& e) { e.Puntos()[3]->Canal(17); }, entities::kDescription, "Puntos[3].Canal"},
      {"channel 0", [](E::Ensayo& e) { e.Puntos()[0]->Canal(0); }, entities::kDescription, "Puntos[0].Canal"},
      {"a channel used twice", [](E::Ensayo& e) { e.Puntos()[3]->Canal(1); }, entities::kDescription,
       "Puntos[3].Canal"},
      {"trigger input 16", [](E::Ensayo& e) { e.Triggers()[0]->TriggerIndex(16); }, 0, ""},
      {"trigger input 17", [](E::Ensayo& e) { e.Triggers()[0]->TriggerIndex(17); }, entities::kDescription,
       "Triggers[0].TriggerIndex"},
      {"trigger from channel 0", [](E::Ensayo& e) {
         e.Triggers()[0]->TipoDeEnt(E::TipoDeEntrada::CanalDeMedida);
         e.Triggers()[0]->Canal(0);
       }, entities::kDescription, "Triggers[0].Canal"},
      {"nothing to measure", [](E::Ensayo& e) {
         e.Variables({});
         e.FormasDeOnda({});
         e.Puntos({});
         e.Triggers({});
       }, entities::kDescription, "Puntos"},
      {"1000 revolutions", [](E::Ensayo& e) { e.Variables()[9]->Ciclos(1000); }, 0, ""},
      {"1001 revolutions", [](E::Ensayo& e) { e.Variables()[9]->Ciclos(1001); }, entities::kModel,
       "Variables[9].Ciclos"},
      {"a DC window of one level", [](E::Ensayo& e) { e.Puntos()[0]->VdcLow(e.Puntos()[0]->VdcHigh()); }, 0, ""},
      {"a DC window upside down without supervision", [](E::Ensayo& e) {
         e.Puntos()[0]->VdcCheck(false);
         e.Puntos()[0]->VdcLow(5);
       }, 0, ""},
      {"a band open above", [](E::Ensayo& e) {
         e.FormasDeOnda()[0]->Fmin(900);
         e.FormasDeOnda()[0]->Fmax(0);
       }, 0, ""},
      {"a band upside down", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Fmin(900); }, entities::kModel,
       "FormasDeOnda[0].Fmin"},
      // 3000 samples/s pass through above 1249.99997 Hz (5/12 in single precision).
      {"Fmax just below the pass-through limit", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Fmax(1249.99F); }, 0, ""},
      {"Fmax 50 kHz on 3000 samples/s", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Fmax(50000); }, entities::kWarning,
       "FormasDeOnda[0].Fmax"},
      {"an envelope carrier above 10 kHz", [](E::Ensayo& e) { e.FormasDeOnda()[3]->Fmax(10001); },
       entities::kWarning, "FormasDeOnda[3].Fmax"},
      {"a waveform that decimates by 3", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Fs(8000); }, entities::kWarning,
       "FormasDeOnda[0].Fs"},
      {"a rate that does not divide 24000", [](E::Ensayo& e) {
         e.Fs(7000);
         for (const auto& f : e.FormasDeOnda()) f->Fs(7000);
         e.FormasDeOnda()[3]->Fmax(2000);  // keep the envelope carriers below 5/12 of 7000
         e.FormasDeOnda()[5]->Fmax(2000);
       }, entities::kWarning, "Fs"},
      // At 500 samples/s a sample lasts 2 ms: an update interval of 1 ms would never be kept.
      {"an update interval of one sample", [](E::Ensayo& e) { SlowTest(e, 2); }, 0, ""},
      {"an update interval shorter than a sample", [](E::Ensayo& e) { SlowTest(e, 1); }, entities::kModel,
       "TiempoDeActualizacion"},
      {"a sensor kind the format does not list", [](E::Ensayo& e) {
         e.Puntos()[0]->Sensor(static_cast<E::TipoDeSensor>(99));
       }, entities::kFormat, "Puntos[0].Sensor"},
      {"a variable without a kind", [](E::Ensayo& e) { e.Variables()[0]->Tipo(static_cast<E::TipoDeVariable>(3)); },
       entities::kFormat | entities::kModel, "Variables[0].Tipo"},
  };
  const unsigned scopes[] = {entities::kFormat, entities::kModel, entities::kDescription, entities::kWarning};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = Example();
    c.change(*e);
    for (const unsigned scope : scopes) {
      const auto faults = Check(*e, scope);
      if ((c.scope & scope) == 0) {
        EXPECT_TRUE(faults.empty()) << "scope " << scope << ":" << Texts(faults);
        continue;
      }
      ASSERT_EQ(faults.size(), 1u) << "scope " << scope << ":" << Texts(faults);
      EXPECT_EQ(faults[0].path, c.path);
      EXPECT_TRUE(faults[0].text.starts_with(std::string(c.path) + ": ")) << faults[0].text;
      EXPECT_NE(faults[0].rule, nullptr);
    }
  }
}

// The table drives the loader: every value an enumeration rule lists loads, by number
// and by name, and saving writes the number; the number just past the largest does not.
TEST(DescriptionRules, TheLoaderAcceptsExactlyTheListedEnumerationValues) {
  const struct {
    const char* field;
    const char* list;
    const char* name;
  } fields[] = {
      {"Puntos[].Sensor", "Puntos", "Sensor"},           {"Triggers[].TipoDeEnt", "Triggers", "TipoDeEnt"},
      {"Triggers[].Flanco", "Triggers", "Flanco"},       {"Triggers[].TipoDeTrg", "Triggers", "TipoDeTrg"},
      {"FormasDeOnda[].Magnitud", "FormasDeOnda", "Magnitud"}, {"Variables[].Tipo", "Variables", "Tipo"},
      {"Variables[].Presentacion", "Variables", "Presentacion"},
  };
  std::set<std::string> seen;
  for (const entities::Rule& rule : entities::Rules()) {
    if (rule.values.empty()) continue;
    seen.insert(rule.field);
    EXPECT_NE(rule.scope & entities::kFormat, 0u) << rule.id;
  }
  for (const auto& f : fields) {
    SCOPED_TRACE(f.field);
    EXPECT_TRUE(seen.count(f.field));
    const entities::Rule* rule = nullptr;
    for (const entities::Rule& r : entities::Rules())
      if (!r.values.empty() && std::string(r.field) == f.field) rule = &r;
    ASSERT_NE(rule, nullptr);
    auto text = [&](const std::string& v) {
      // A point and a waveform for the entries to refer to; the field under test in its list.
      std::string entry = "{\"" + std::string(f.name) + "\": " + v + "}";
      std::string doc = "{";
      doc += std::string("\"Puntos\": [") + (std::string(f.list) == "Puntos" ? entry : "{}") + "]";
      if (std::string(f.list) == "Triggers") doc += ", \"Triggers\": [" + entry + "]";
      if (std::string(f.list) == "FormasDeOnda") doc += ", \"FormasDeOnda\": [" + entry + "]";
      if (std::string(f.list) == "Variables") doc += ", \"Variables\": [" + entry + "]";
      return doc + "}";
    };
    // The field as saved: its number in the first entry of its list.
    auto saved = [&](const std::string& v) {
      const auto document = nlohmann::json::parse(E::EnsayoToJson(*E::EnsayoFromJson(text(v), "t.json")));
      return document.at(f.list).at(0).at(f.name);
    };
    int32_t largest = 0;
    for (const entities::AllowedValue& a : rule->values) {
      SCOPED_TRACE(a.name);
      EXPECT_EQ(saved(std::to_string(a.value)), a.value);
      std::string quoted = "\"";  // appended: g++ 12 -O3 flags "\"" + name with a false -Wrestrict
      quoted += a.name;
      quoted += '"';
      EXPECT_EQ(saved(quoted), a.value);
      largest = std::max(largest, a.value);
    }
    EXPECT_THROW(E::EnsayoFromJson(text(std::to_string(largest + 1)), "t.json"), E::TestDescriptionError);
    EXPECT_THROW(E::EnsayoFromJson(text("-1"), "t.json"), E::TestDescriptionError);
  }
}

TEST(DescriptionRules, EveryRuleCanBeNamedAndDocumented) {
  std::set<std::string> ids;
  for (const entities::Rule& rule : entities::Rules()) {
    EXPECT_TRUE(ids.insert(rule.id).second) << "two rules named " << rule.id;
    EXPECT_NE(std::string(rule.field), "") << rule.id;
    EXPECT_NE(std::string(rule.meaning), "") << rule.id;
    EXPECT_NE(rule.check, nullptr) << rule.id;
    EXPECT_NE(rule.scope, 0u) << rule.id;
  }
}

}  // namespace

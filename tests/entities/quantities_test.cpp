// The unit of every quantity, and the one key scheme.
#include <gtest/gtest.h>

#include <set>

#include "entities/quantities.h"
#include "entities/value_status.h"
#include "entities_test_support.h"

namespace {

using namespace entities_test;
using entities::Entry;
using entities::Quantity;
using entities::UnitOf;

// What each sensor delivers, by the quantity its waveform asks for.
TEST(Quantities, TheUnitFollowsTheSensorAndTheQuantityAsked) {
  const struct {
    E::TipoDeSensor sensor;
    // Kept as a plain number and cast when the waveform is set up; together with the sensor it
    // also labels the failing case in the trace.
    int magnitud;
    const char* unit;  // of the waveform
    // Does not depend on the quantity asked: an accelerometer's point stays in g even where its
    // waveform is integrated to mm/s or µm.
    const char* pointUnit;
  } cases[] = {
      {E::TipoDeSensor::Acelerometro, 0, "g", "g"},
      {E::TipoDeSensor::Acelerometro, 2, "mm/s", "g"},
      {E::TipoDeSensor::Acelerometro, 3, "µm", "g"},
      {E::TipoDeSensor::Acelerometro, 4, "g", "g"},
      {E::TipoDeSensor::Velocimetro, 3, "µm", "mm/s"},
      {E::TipoDeSensor::Velocimetro, 4, "mm/s", "mm/s"},  // no envelope of a velocity sensor
      {E::TipoDeSensor::Proximetro, 3, "µm", "µm"},
      {E::TipoDeSensor::ProximetroInvertido, 2, "µm", "µm"},  // no integration of a probe
      {E::TipoDeSensor::LinealDosPuntos, 0, "unit", "unit"},
      {E::TipoDeSensor::Generico, 2, "unit", "unit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.sensor)) + "/" + std::to_string(c.magnitud));
    E::Ensayo e;
    auto p = std::make_shared<E::Punto>();
    p->Sensor(c.sensor);
    auto f = std::make_shared<E::FormaDeOnda>();
    f->Punto(p);
    f->Magnitud(static_cast<E::TipoDeMagnitud>(c.magnitud));
    // Three variables cover the ways a unit is found: the first keeps the default type and takes
    // the unit of its waveform, the order does so for its amplitude, and the mean has no waveform
    // and takes the point's unit. For an accelerometer with quantity 2 that gives mm/s, mm/s and
    // g.
    auto rms = std::make_shared<E::Variable>();
    rms->Fdo(f);
    auto order = std::make_shared<E::Variable>();
    order->Tipo(E::TipoDeVariable::Orden);
    order->Fdo(f);
    auto mean = std::make_shared<E::Variable>();
    mean->Tipo(E::TipoDeVariable::Media);
    mean->Punto(p);
    e.Puntos({p});
    e.FormasDeOnda({f});
    e.Variables({rms, order, mean});
    EXPECT_EQ(UnitOf(Quantity::Value, &e, {Entry::List::Puntos, 0}), c.pointUnit);
    EXPECT_EQ(UnitOf(Quantity::Value, &e, {Entry::List::FormasDeOnda, 0}), c.unit);
    EXPECT_EQ(UnitOf(Quantity::Value, &e, {Entry::List::Variables, 0}), c.unit);
    EXPECT_EQ(UnitOf(Quantity::Amplitude, &e, {Entry::List::Variables, 1}), c.unit);
    EXPECT_EQ(UnitOf(Quantity::Value, &e, {Entry::List::Variables, 2}), c.pointUnit);
    // Index 3 is one past the three variables; the answer must be an empty text and not a read
    // beyond the list.
    EXPECT_EQ(UnitOf(Quantity::Value, &e, {Entry::List::Variables, 3}), "") << "no such entry";
  }
}

TEST(Quantities, FixedQuantitiesHaveTheirUnitAndOwnUnitsAreKept) {
  E::Ensayo e;
  auto p = std::make_shared<E::Punto>();
  p->Sensor(E::TipoDeSensor::LinealDosPuntos);
  // This sensor type gives the placeholder "unit" in the table above; a text set on the point
  // takes its place.
  p->Unidad("bar");
  auto speed = std::make_shared<E::Variable>();
  // The variable has neither waveform nor point, so its unit can come from its type alone.
  speed->Tipo(E::TipoDeVariable::Velocidad);
  e.Puntos({p});
  e.Variables({speed});
  EXPECT_EQ(UnitOf(Quantity::Value, &e, {Entry::List::Puntos, 0}), "bar");
  EXPECT_EQ(UnitOf(Quantity::Value, &e, {Entry::List::Variables, 0}), "rpm");
  // Quantities with a fixed unit are asked without a description or an entry.
  EXPECT_EQ(UnitOf(Quantity::Speed), "rpm");
  EXPECT_EQ(UnitOf(Quantity::Phase), "deg");
  EXPECT_EQ(UnitOf(Quantity::Time), "s");
  EXPECT_EQ(UnitOf(Quantity::Frequency), "cpm");
  EXPECT_EQ(UnitOf(Quantity::Instant), "");
  // A column name is the key, then an underscore and the suffix if one is given, then the unit in
  // brackets. An empty unit drops the brackets and the space before them.
  EXPECT_EQ(entities::ColumnName(Quantity::Value, "µm"), "value [µm]");
  EXPECT_EQ(entities::ColumnName(Quantity::Status, ""), "status");
  EXPECT_EQ(entities::ColumnName(Quantity::Value, "mm/s", "3"), "value_3 [mm/s]");
}

TEST(Quantities, KeysAreDistinctSnakeCaseWordsAndStatusesHaveKeys) {
  // insert() reports false in its second member when the key is already there, so a repeated key
  // fails at the entry that repeats it.
  std::set<std::string> keys;
  for (const auto& q : entities::Quantities()) {
    EXPECT_TRUE(keys.insert(q.key).second) << q.key;
    // Digits and capitals fail too, which keeps the numbered suffix of a column, as in "value_3",
    // apart from the key.
    for (const char c : std::string(q.key)) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << q.key;
  }
  // A set of its own: a status may share its word with a quantity, but not with another status.
  std::set<std::string> statuses;
  for (const auto& s : entities::kValueStatuses) EXPECT_TRUE(statuses.insert(s.key).second) << s.key;
  EXPECT_STREQ(entities::KeyOf(entities::ValueStatus::Ok), "ok");
  EXPECT_STREQ(entities::KeyOf(entities::ValueStatus::NoSpeed), "no_speed");
}

}  // namespace

// The JSON form keeps every property and every reference of a description.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "entities/ensayo_json.h"
#include "entities_test_support.h"

namespace {

using namespace entities_test;
using E::Ensayo;

// Loading the example, saving it and loading the copy puts the reader on both sides, so a field
// the reader ignores would be missing from both objects and pass here. The tests below that name
// explicit values cover that case.
TEST(EnsayoJson, ExampleSurvivesSaveAndLoad) {
  const auto original = E::LoadEnsayo(ExamplePath());
  TempFolder folder;
  const auto path = folder.Path() / "copy.json";
  E::SaveEnsayo(*original, path);
  const auto copy = E::LoadEnsayo(path);
  ExpectSameEnsayo(*original, *copy);

  // The references of the loaded copy are the very objects of its lists.
  EXPECT_EQ(copy->Puntos()[1]->PuntoAsociado(), copy->Puntos()[0]);
  // The comparison is by address: a reader that built a second, equal object for a reference would
  // fail here even though the property values match.
  EXPECT_EQ(copy->Puntos()[0]->Trigger(), copy->Triggers()[0]);
  EXPECT_EQ(copy->FormasDeOnda()[3]->Punto(), copy->Puntos()[2]);
  EXPECT_EQ(copy->Variables()[7]->Punto(), copy->Puntos()[0]);
  EXPECT_EQ(copy->Variables()[12]->Fdo(), copy->FormasDeOnda()[1]);
}

TEST(EnsayoJson, ExampleHoldsWhatTheFileSays) {
  const auto e = E::LoadEnsayo(ExamplePath());
  EXPECT_EQ(e->Fs(), 24000.0F);
  EXPECT_EQ(e->TiempoDeEstablecimiento(), 10);
  EXPECT_TRUE(e->GrabarSensores());
  // A fatal check, because the lines below index into the list; with a shorter list they would
  // read past its end.
  ASSERT_EQ(e->Puntos().size(), 4U);
  const E::Punto& y_probe = *e->Puntos()[1];
  EXPECT_EQ(y_probe.Canal(), 2);
  EXPECT_EQ(y_probe.Sensor(), E::TipoDeSensor::Proximetro);
  // The F suffix matters: 7.87 has no exact binary form, so the float read from the file equals
  // 7.87F but not the double 7.87.
  EXPECT_EQ(y_probe.Sensibilidad(), 7.87F);
  EXPECT_EQ(y_probe.Gap(), -10.0F);
  EXPECT_EQ(y_probe.VdcLow(), -18.0F);
  EXPECT_EQ(y_probe.VdcHigh(), -2.0F);
  EXPECT_EQ(y_probe.AnguloDelSensor(), 135.0F);
  EXPECT_TRUE(y_probe.RotacionVirtualHabilitada());
  EXPECT_EQ(y_probe.PuntoAsociado(), e->Puntos()[0]);
  EXPECT_EQ(e->Puntos()[2]->Trigger(), nullptr);  // written as null
  EXPECT_FALSE(e->Puntos()[0]->RotacionVirtualHabilitada());  // left out: default
  EXPECT_EQ(e->FormasDeOnda()[3]->Magnitud(), E::TipoDeMagnitud::Envolvente);
  EXPECT_EQ(e->FormasDeOnda()[3]->DemFmax(), 500.0F);
  EXPECT_EQ(e->Variables()[9]->Tipo(), E::TipoDeVariable::Orden);
  EXPECT_EQ(e->Variables()[9]->Ciclos(), 4);
}

// Every property set to a value of its own, so that a field written under the wrong
// name, or read into the wrong property, shows up.
std::shared_ptr<Ensayo> DistinctValues() {
  // The fractional numbers are sums of powers of two (0.125, 12000.5, -1.75), which a float holds
  // exactly. The expected table can therefore give them as doubles and compare with ==. Keep to
  // such numbers when adding a property.
  auto e = std::make_shared<Ensayo>();
  e->Fs(12000.5F);
  e->TiempoDeMedicion(3000);
  e->TiempoDeActualizacion(500);
  e->TiempoDeEstablecimiento(7);
  e->GrabarSensores(true);
  e->TratarHuecos(true);
  // Seven decimals of a second have to come back digit for digit; a clock kept in milliseconds or
  // microseconds would lose the tail.
  e->FechaInicial(*platform::DateTime::ParseIso("2023-11-05T14:07:09.1234567"));
  e->ProcesarTodo(true);
  e->ProcesarDesde(*platform::DateTime::ParseIso("2023-11-05T14:10:00.5"));
  e->ProcesarHasta(*platform::DateTime::ParseIso("2023-11-05T15:00:00"));
  // Cut to 32 bits, this value would come back as 705032704 (5000000000 - 4294967296), so a
  // narrowing anywhere between setter and file shows up.
  e->Duracion(5'000'000'000LL);  // above 32 bits

  // Two points and two triggers are the least that tell a reference to entry 0 from one to entry
  // 1. With single entries, a writer that put 0 for each reference would pass.
  auto p0 = std::make_shared<E::Punto>();
  auto p1 = std::make_shared<E::Punto>();
  auto t0 = std::make_shared<E::Trigger>();
  auto t1 = std::make_shared<E::Trigger>();
  p0->Canal(11);
  p0->Iepe(true);
  p0->VdcCheck(true);
  p0->VdcHigh(1.25F);
  p0->VdcLow(-1.75F);
  p0->Sensor(E::TipoDeSensor::LinealDosPuntos);
  p0->Sensibilidad(2.5F);
  p0->Gap(-3.5F);
  p0->Tension1(0.125F);
  p0->Tension2(4.5F);
  p0->Valor1(-5.5F);
  p0->Valor2(6.5F);
  p0->RotacionVirtualHabilitada(true);
  p0->PuntoAsociado(p1);  // a point further down the list
  p0->AnguloDelSensor(30.5F);
  p0->AnguloVirtual(-60.5F);
  p0->Angulo(90.5F);
  p0->Trigger(t1);
  p1->Sensor(E::TipoDeSensor::ProximetroInvertido);

  // The values go to the second trigger while t0 keeps its defaults, so the expected paths start
  // with /Triggers/1 and a writer that mixed up the two entries would fail.
  t1->TipoDeEnt(E::TipoDeEntrada::CanalDeMedida);
  t1->TriggerIndex(3);
  t1->Canal(9);
  t1->Flanco(E::TipoDeFlanco::Descendente);
  t1->NivelDeDisparo(40.5F);
  t1->NivelDeHisteresis(12.5F);
  t1->TensionMinima(0.75F);
  t1->Angulo(-15.5F);
  t1->TipoDeTrg(E::TipoDeTrigger::Analogico);
  t1->ToleranciaDeReparacion(22.5F);

  auto f0 = std::make_shared<E::FormaDeOnda>();
  // The waveform refers to p1 and the variable below to p0, so the two Punto references have
  // different numbers in the file, 1 and 0.
  f0->Punto(p1);
  f0->Fs(1500.5F);
  f0->Fmin(0.5F);
  f0->Fmax(600.5F);
  f0->DemFmin(2.5F);
  f0->DemFmax(250.5F);
  f0->Magnitud(E::TipoDeMagnitud::Envolvente);

  auto v0 = std::make_shared<E::Variable>();
  v0->Tipo(E::TipoDeVariable::Orden);
  v0->Fdo(f0);
  v0->Punto(p0);
  v0->Trigger(t0);
  v0->Orden(2);
  v0->Ciclos(8);
  v0->Presentacion(E::TipoDePresentacion::Rms);
  v0->RefAmp(3.25F);
  v0->RefFase(-45.5F);
  v0->SeguimientoExacto(true);

  // The order given here fixes the numbers the references get in the file: p1 stands second, so
  // p0's PuntoAsociado is written as 1, and t1 makes its Trigger 1 as well. Reordering a list
  // means changing the expected table.
  e->Puntos({p0, p1});
  e->Triggers({t0, t1});
  e->FormasDeOnda({f0});
  e->Variables({v0});
  return e;
}

TEST(EnsayoJson, WritesEachPropertyUnderItsOwnName) {
  // The written text is checked against literal names and numbers first, and only then read back.
  // A name misspelt in the same way by writer and reader would survive a round trip, but not this
  // table.
  const auto e = DistinctValues();
  const auto document = nlohmann::json::parse(E::EnsayoToJson(*e));
  // Each key is a JSON pointer: "/Puntos/0/Canal" is the Canal of the first entry of Puntos.
  // Enumerations are expected as their numbers and references as list indices; a reference that is
  // not set must be present as null.
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {"/Fs", 12000.5},
      {"/TiempoDeMedicion", 3000},
      {"/TiempoDeActualizacion", 500},
      {"/TiempoDeEstablecimiento", 7},
      {"/GrabarSensores", true},
      {"/TratarHuecos", true},
      {"/FechaInicial", "2023-11-05T14:07:09.1234567"},
      {"/ProcesarTodo", true},
      {"/ProcesarHasta", "2023-11-05T15:00:00"},
      {"/Duracion", 5'000'000'000LL},
      {"/Puntos/0/Canal", 11},
      {"/Puntos/0/Iepe", true},
      {"/Puntos/0/VdcCheck", true},
      {"/Puntos/0/VdcHigh", 1.25},
      {"/Puntos/0/VdcLow", -1.75},
      {"/Puntos/0/Sensor", 10},
      {"/Puntos/0/Sensibilidad", 2.5},
      {"/Puntos/0/Gap", -3.5},
      {"/Puntos/0/Tension1", 0.125},
      {"/Puntos/0/Tension2", 4.5},
      {"/Puntos/0/Valor1", -5.5},
      {"/Puntos/0/Valor2", 6.5},
      {"/Puntos/0/RotacionVirtualHabilitada", true},
      {"/Puntos/0/PuntoAsociado", 1},
      {"/Puntos/0/AnguloDelSensor", 30.5},
      {"/Puntos/0/AnguloVirtual", -60.5},
      {"/Puntos/0/Angulo", 90.5},
      {"/Puntos/0/Trigger", 1},
      {"/Puntos/1/Sensor", 4},
      {"/Puntos/1/PuntoAsociado", nullptr},
      {"/Triggers/1/TipoDeEnt", 1},
      {"/Triggers/1/TriggerIndex", 3},
      {"/Triggers/1/Canal", 9},
      {"/Triggers/1/Flanco", 1},
      {"/Triggers/1/NivelDeDisparo", 40.5},
      {"/Triggers/1/NivelDeHisteresis", 12.5},
      {"/Triggers/1/TensionMinima", 0.75},
      {"/Triggers/1/Angulo", -15.5},
      {"/Triggers/1/TipoDeTrg", 1},
      {"/Triggers/1/ToleranciaDeReparacion", 22.5},
      {"/FormasDeOnda/0/Punto", 1},
      {"/FormasDeOnda/0/Fs", 1500.5},
      {"/FormasDeOnda/0/Fmin", 0.5},
      {"/FormasDeOnda/0/Fmax", 600.5},
      {"/FormasDeOnda/0/DemFmin", 2.5},
      {"/FormasDeOnda/0/DemFmax", 250.5},
      {"/FormasDeOnda/0/Magnitud", 4},
      {"/Variables/0/Tipo", 4},
      {"/Variables/0/Fdo", 0},
      {"/Variables/0/Punto", 0},
      {"/Variables/0/Trigger", 0},
      {"/Variables/0/Orden", 2},
      {"/Variables/0/Ciclos", 8},
      {"/Variables/0/Presentacion", 2},
      {"/Variables/0/RefAmp", 3.25},
      {"/Variables/0/RefFase", -45.5},
      {"/Variables/0/SeguimientoExacto", true},
  };
  for (const auto& [pointer, value] : expected) {
    const nlohmann::json::json_pointer where(pointer);
    // Fatal and ahead of the comparison, since at() throws on a missing path and the report would
    // then not say which pointer was at fault.
    ASSERT_TRUE(document.contains(where)) << pointer;
    EXPECT_EQ(document.at(where), value) << pointer;
  }
  // The first 21 characters reach up to and including the ".5". How many digits follow is left
  // open, so padding the fraction with zeros is accepted.
  EXPECT_EQ(document.at("/ProcesarDesde"_json_pointer).get<std::string>().substr(0, 21),
            "2023-11-05T14:10:00.5");

  const auto copy = E::EnsayoFromJson(E::EnsayoToJson(*e), "text");
  ExpectSameEnsayo(*e, *copy);
  EXPECT_EQ(copy->Puntos()[0]->PuntoAsociado(), copy->Puntos()[1]);  // forward reference
}

TEST(EnsayoJson, OptionsBeyondTheFrontEndsDescriptionAreWrittenOnlyWhenOn) {
  // A description that uses none of them writes exactly the fields it always did.
  const auto example = E::LoadEnsayo(ExamplePath());
  // The parsed document is const, and operator[] on a const object requires the key to exist. That
  // is why absence is asked with contains().
  const auto plain = nlohmann::json::parse(E::EnsayoToJson(*example));
  EXPECT_FALSE(plain.contains("TratarHuecos"));
  for (const auto& t : plain["Triggers"]) EXPECT_FALSE(t.contains("ToleranciaDeReparacion"));
  for (const auto& v : plain["Variables"]) EXPECT_FALSE(v.contains("SeguimientoExacto"));

  example->TratarHuecos(true);
  example->Triggers()[0]->ToleranciaDeReparacion(30);
  example->Variables()[9]->SeguimientoExacto(true);
  const auto on = nlohmann::json::parse(E::EnsayoToJson(*example));
  EXPECT_EQ(on["TratarHuecos"], true);
  EXPECT_EQ(on["Triggers"][0]["ToleranciaDeReparacion"], 30);
  EXPECT_EQ(on["Variables"][9]["SeguimientoExacto"], true);
  // The neighbouring variable stays without the field, which shows that the option is written per
  // entry and not for the whole list once one entry uses it.
  EXPECT_FALSE(on["Variables"][10].contains("SeguimientoExacto"));
}

// Associated points that name themselves or each other are released with their test,
// whether the description loads or is refused after the references were made.
TEST(EnsayoJson, PointsThatNameEachOtherAreReleasedWithTheirTest) {
  // Weak pointers watch the points without keeping them alive. Points that held each other by
  // shared pointers would keep their counts above zero after the description is gone, and
  // expired() would stay false.
  std::weak_ptr<E::Punto> first, second;
  {
    // Points 0 and 1 form a ring of two, and point 2 names itself, the shortest ring possible.
    const auto esy = E::EnsayoFromJson(R"({"Puntos": [{"PuntoAsociado": 1}, {"PuntoAsociado": 0}, {"PuntoAsociado": 2}]})",
                                    "pair.json");
    // These checks are fatal because the test proves nothing unless the rings were really made;
    // points without references would expire anyway.
    ASSERT_EQ(esy->Puntos()[0]->PuntoAsociado(), esy->Puntos()[1]);
    ASSERT_EQ(esy->Puntos()[2]->PuntoAsociado(), esy->Puntos()[2]);
    first = esy->Puntos()[0];
    second = esy->Puntos()[2];
  }
  // The block has ended, so the description and its lists are gone; whatever still held a point
  // now could only be another point.
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(second.expired());
}

// Entity objects may hold enumeration numbers the format does not list (they keep
// the meaning of "any other value"); the file gets the listed number of that meaning,
// so that it loads again, and the texts a plain sensor's unit needs survive.
TEST(EnsayoJson, UnlistedEnumerationsAreWrittenAsTheListedValueOfTheSameMeaning) {
  auto e = std::make_shared<Ensayo>();
  auto p = std::make_shared<E::Punto>();
  // The casts put numbers into the objects that a file could not bring in. Each must be saved as
  // the listed number that behaves alike: 77 becomes sensor 0, for example.
  p->Sensor(static_cast<E::TipoDeSensor>(77));  // a plain sensor
  p->Unidad("bar");
  auto t = std::make_shared<E::Trigger>();
  t->TipoDeEnt(static_cast<E::TipoDeEntrada>(5));  // a trigger input
  t->Flanco(static_cast<E::TipoDeFlanco>(9));      // falling
  t->TipoDeTrg(static_cast<E::TipoDeTrigger>(3));  // edge words
  auto f = std::make_shared<E::FormaDeOnda>();
  f->Punto(p);
  f->Magnitud(static_cast<E::TipoDeMagnitud>(7));  // the point's own quantity
  auto v = std::make_shared<E::Variable>();
  v->Presentacion(static_cast<E::TipoDePresentacion>(8));  // peak-to-peak
  e->Puntos({p});
  e->Triggers({t});
  e->FormasDeOnda({f});
  e->Variables({v});
  const std::string text = E::EnsayoToJson(*e);
  const auto document = nlohmann::json::parse(text);
  EXPECT_EQ(document["Puntos"][0]["Sensor"], 0);
  EXPECT_EQ(document["Puntos"][0]["Unidad"], "bar");
  EXPECT_EQ(document["Triggers"][0]["TipoDeEnt"], 0);
  // Here the fallback is not zero: 9 counts as falling, so it becomes 1, the number Descendente
  // has in the file. A writer that replaced each unlisted number with 0 would turn the edge round.
  EXPECT_EQ(document["Triggers"][0]["Flanco"], 1);
  EXPECT_EQ(document["Triggers"][0]["TipoDeTrg"], 0);
  EXPECT_EQ(document["FormasDeOnda"][0]["Magnitud"], 0);
  EXPECT_EQ(document["Variables"][0]["Presentacion"], 0);
  // Reading the saved text back shows that the replaced numbers are ones the loader accepts.
  const auto back = E::EnsayoFromJson(text, "saved.json");
  EXPECT_EQ(back->Puntos()[0]->Unidad(), "bar");
  EXPECT_FALSE(nlohmann::json::parse(E::EnsayoToJson(*E::EnsayoFromJson(R"({"Puntos": [{}]})", "x")))["Puntos"][0].contains("Unidad"))
      << "a point without a unit is written as before";
}

TEST(EnsayoJson, FloatsAreWrittenAsTheirShortestDecimal) {
  E::Punto probe;
  probe.Sensibilidad(7.87F);
  Ensayo e;
  e.Puntos({std::make_shared<E::Punto>(probe)});
  // The raw text is searched because the digits themselves are under test. Widened to double,
  // 7.87F is about 7.86999988555908, which is what a plain conversion would print. The comma in
  // the pattern ends the number, so 7.8700001 would not match.
  const std::string text = E::EnsayoToJson(e);
  EXPECT_NE(text.find("\"Sensibilidad\": 7.87,"), std::string::npos) << text;
}

TEST(EnsayoJson, MissingFieldsKeepTheDefaults) {
  const auto e = E::EnsayoFromJson(
      R"({"Puntos": [{}], "Triggers": [{}], "FormasDeOnda": [{}], "Variables": [{}]})", "text");
  // The reference is built from the constructors, not from numbers listed here, so a changed
  // default in an entity needs no change in this test as long as the loader follows it.
  Ensayo defaults;
  defaults.Puntos({std::make_shared<E::Punto>()});
  defaults.Triggers({std::make_shared<E::Trigger>()});
  defaults.FormasDeOnda({std::make_shared<E::FormaDeOnda>()});
  defaults.Variables({std::make_shared<E::Variable>()});
  ExpectSameEnsayo(defaults, *e);

  // One step further than empty entries: the lists themselves are missing, which has to give empty
  // lists and not an error.
  const auto empty = E::EnsayoFromJson("{}", "text");
  EXPECT_TRUE(empty->Puntos().empty());
  EXPECT_TRUE(empty->Variables().empty());
  EXPECT_EQ(empty->Fs(), 0.0F);
}

}  // namespace

// Faulty description files and descriptions that cannot be saved: each failure says
// what went wrong and where, and a failed save leaves the stored file as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "entities/ensayo_json.h"
#include "entities_test_support.h"

namespace {

using namespace entities_test;
using E::Ensayo;
using E::TestDescriptionError;

// Returns the message of the expected error. If the action finishes normally, the failure is
// recorded without stopping the test and the empty text returned fails the caller's comparison
// too. An exception of another type is not caught here and goes up to GoogleTest.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TestDescriptionError& error) {
    return error.what();
  }
  ADD_FAILURE() << "no TestDescriptionError";
  return "";
}

// A file that cannot be opened yields empty text, just as an empty file does; no exception is
// raised.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One faulty document and the refusal it must cause. The message includes the "bad.json" prefix,
// because the test passes that name to the parser as the source of the text.
struct BadText {
  const char* what;
  const char* text;
  const char* message;  // the whole message, or its start when it ends in "..."
};

// Some rows sit on different sides of a limit. 1e39 fits a double but not a float (about 3.4e38),
// so the field's range check refuses it; 1e400 exceeds even a double (about 1.8e308) and fails
// while the number is parsed. In the missing comma row, column 18 is the closing quote of
// "GrabarSensores": two spaces, then 16 characters with the quotes.
const BadText kBadTexts[] = {
    {"reference past the list",
     R"({"Puntos": [{}], "FormasDeOnda": [{"Punto": 0}, {"Punto": 0}, {"Punto": 0}, {"Punto": 0}],
         "Variables": [{}, {}, {}, {"Fdo": 7}]})",
     "bad.json: Variables[3].Fdo: refers to FormasDeOnda[7], but the list has 4 entries"},
    {"reference into an empty list", R"({"Puntos": [{"Trigger": 0}]})",
     "bad.json: Puntos[0].Trigger: refers to Triggers[0], but the list has 0 entries"},
    {"negative reference", R"({"Puntos": [{"PuntoAsociado": -1}]})",
     "bad.json: Puntos[0].PuntoAsociado: refers to Puntos[-1], but the list has 1 entry"},
    {"reference that is not a position", R"({"Puntos": [{}], "FormasDeOnda": [{"Punto": "0"}]})",
     "bad.json: FormasDeOnda[0].Punto: expected a position in Puntos (an integer from 0) or "
     "null, found \"0\""},
    {"text for an integer", R"({"Puntos": [{"Canal": 1}, {"Canal": "three"}]})",
     "bad.json: Puntos[1].Canal: expected an integer, found \"three\""},
    {"fraction for an integer", R"({"Variables": [{"Orden": 1.5}]})",
     "bad.json: Variables[0].Orden: expected an integer, found 1.5"},
    {"integer beyond 32 bits", R"({"TiempoDeMedicion": 3000000000})",
     "bad.json: TiempoDeMedicion: out of range for a 32-bit integer: 3000000000"},
    {"number for a flag", R"({"Puntos": [{"Iepe": 1}]})",
     "bad.json: Puntos[0].Iepe: expected true or false, found 1"},
    {"text for a number", R"({"Triggers": [{"NivelDeDisparo": "50%"}]})",
     "bad.json: Triggers[0].NivelDeDisparo: expected a number, found \"50%\""},
    {"number beyond a float", R"({"Puntos": [{"Gap": 1e39}]})",
     "bad.json: Puntos[0].Gap: out of range for a 32-bit float: 1e+39"},
    {"number beyond a double", R"({"Triggers": [{}, {"Angulo": 1e400}]})",
     "bad.json: Triggers[1].Angulo: number overflow parsing '1e400'"},
    {"date in another form", R"({"FechaInicial": "18/03/2024"})",
     "bad.json: FechaInicial: expected a date-time \"YYYY-MM-DDTHH:MM:SS[.fffffff]\", found "
     "\"18/03/2024\""},
    {"misspelt field", R"({"Puntos": [{"Sensibilidat": 7.87}]})",
     "bad.json: Puntos[0].Sensibilidat: unknown field (did you mean \"Sensibilidad\"?)"},
    {"field of another entity", R"({"Comentario": "rig 2"})", "bad.json: Comentario: unknown field"},
    {"repeated field", R"({"Puntos": [{}, {"Canal": 1, "Iepe": true, "Canal": 2}]})",
     "bad.json: Puntos[1].Canal: field appears more than once"},
    {"list that is an object", R"({"Puntos": {"Canal": 1}})",
     "bad.json: Puntos: expected a list, found an object"},
    {"entry that is not an object", R"({"Triggers": [5]})",
     "bad.json: Triggers[0]: expected an object, found 5"},
    {"document that is not an object", "[1, 2]", "bad.json: expected an object, found a list"},
    {"missing comma", "{\n  \"Fs\": 24000,\n  \"TiempoDeMedicion\": 1000\n  \"GrabarSensores\": true\n}",
     "bad.json: line 4, column 18: syntax error while parsing object - unexpected string "
     "literal; expected '}'"},
    {"empty file", "", "bad.json: line 1, column 1: syntax error..."},
    {"unit that is not a text", R"({"Puntos": [{"Unidad": 5}]})",
     "bad.json: Puntos[0].Unidad: expected a text or null, found 5"},
    // Enumeration numbers the format does not list: every one is named, with what fits.
    {"unlisted sensor kind", R"({"Puntos": [{"Sensor": 99}]})",
     "bad.json: Puntos[0].Sensor: 99 is not a sensor kind; one of 0 (plain sensor..."},
    {"unlisted trigger kinds", R"({"Triggers": [{"TipoDeEnt": 2, "Flanco": 3, "TipoDeTrg": 2}]})",
     "bad.json: 3 faults:\n  Triggers[0].TipoDeEnt: 2 is not an input kind..."},
    // Enumerations by name: only the names of the field's own enumeration, spelt exactly.
    {"misspelt enumeration name", R"({"Puntos": [{"Sensor": "acelerometro"}]})",
     "bad.json: Puntos[0].Sensor: unknown name \"acelerometro\"; one of Generico, Acelerometro, "
     "Velocimetro, Proximetro, ProximetroInvertido, LinealDosPuntos (or its number)"},
    {"name of another enumeration", R"({"Puntos": [{}], "Variables": [{"Tipo": "Envolvente", "Punto": 0}]})",
     "bad.json: Variables[0].Tipo: unknown name \"Envolvente\"; one of Rms, Pico, PicoAPico, Orden, "
     "Velocidad, Media (or its number)"},
    {"flag for an enumeration", R"({"Triggers": [{"Flanco": true}]})",
     "bad.json: Triggers[0].Flanco: expected a number or a name (Ascendente, Descendente), found true"},
    {"fraction for an enumeration", R"({"Triggers": [{"Flanco": 1.5}]})",
     "bad.json: Triggers[0].Flanco: expected a number or a name (Ascendente, Descendente), found 1.5"},
};

// The trace names the row, so a failure in this shared loop can be told from the others, and the
// remaining rows still run.
TEST(EnsayoJsonErrors, BadTextIsRefusedWithItsPlace) {
  for (const BadText& bad : kBadTexts) {
    SCOPED_TRACE(bad.what);
    const std::string message = ErrorOf([&] { E::EnsayoFromJson(bad.text, "bad.json"); });
    const std::string expected = bad.message;
    if (expected.ends_with("...")) {
      EXPECT_TRUE(message.starts_with(expected.substr(0, expected.size() - 3))) << message;
    } else {
      EXPECT_EQ(message, expected);
    }
  }
}

// One refusal names every field whose number the format does not list.
TEST(EnsayoJsonErrors, EveryUnlistedEnumerationIsNamedAtOnce) {
  // Three numbers are unlisted here: 7, 3 and 5. The other enumeration values given, Sensor 1 and
  // Tipo 0, are listed and must not raise the count in the first line.
  const std::string message = ErrorOf([] {
    E::EnsayoFromJson(R"({"Puntos": [{"Sensor": 1}], "FormasDeOnda": [{"Punto": 0, "Magnitud": 7}],
                          "Variables": [{"Tipo": 3, "Fdo": 0}, {"Tipo": 0, "Fdo": 0, "Presentacion": 5}]})",
                      "bad.json");
  });
  EXPECT_TRUE(message.starts_with("bad.json: 3 faults:\n")) << message;
  // Each text is searched for anywhere in the message, so the test does not fix the order in which
  // the faults are reported.
  for (const char* named : {"FormasDeOnda[0].Magnitud: 7 is not a quantity of a waveform; one of 0 (",
                            "Variables[0].Tipo: 3 is not a kind of variable; one of 0 (",
                            "Variables[1].Presentacion: 5 is not a presentation of an order; one of 0 ("}) {
    EXPECT_NE(message.find(named), std::string::npos) << named << "\n" << message;
  }
  // Kept, for a tool that reports them with the other faults.
  const auto kept = E::EnsayoFromJson(R"({"Variables": [{"Tipo": 3}]})", "bad.json", E::UnlistedValues::Keep);
  // The cast to int shows that the number 3 itself survived loading, although no name of the
  // enumeration stands for it.
  EXPECT_EQ(static_cast<int>(kept->Variables()[0]->Tipo()), 3);
}

TEST(EnsayoJsonErrors, FileErrorsNameTheFile) {
  TempFolder folder;
  const auto bad = folder.Path() / "bad.json";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the file is loaded below. Here the message must start with the full path, not just the
  // file name.
  std::ofstream(bad) << R"({"Variables": [{"Fdo": 2}]})";
  EXPECT_EQ(ErrorOf([&] { E::LoadEnsayo(bad); }),
            bad.string() + ": Variables[0].Fdo: refers to FormasDeOnda[2], but the list has 0 entries");

  // This file is not created, so opening it fails and the system's own reason ends the message.
  const auto missing = folder.Path() / "missing.json";
  EXPECT_EQ(ErrorOf([&] { E::LoadEnsayo(missing); }),
            missing.string() + ": cannot open: No such file or directory");
}

// A small valid description that each case below spoils in one way.
std::shared_ptr<Ensayo> SmallEnsayo() {
  // The references form a chain: variable to waveform to point to trigger. Each object also stands
  // in its list, which saving requires, since a reference is stored as a position. A call builds
  // new objects, so what one case spoils does not reach the next.
  auto e = std::make_shared<Ensayo>();
  auto point = std::make_shared<E::Punto>();
  auto trigger = std::make_shared<E::Trigger>();
  auto waveform = std::make_shared<E::FormaDeOnda>();
  auto variable = std::make_shared<E::Variable>();
  point->Trigger(trigger);
  waveform->Punto(point);
  variable->Fdo(waveform);
  e->Puntos({point});
  e->Triggers({trigger});
  e->FormasDeOnda({waveform});
  e->Variables({variable});
  return e;
}

// The message leaves out the file name because it is checked twice: bare from EnsayoToJson, and
// with the path in front from SaveEnsayo.
struct Unsaveable {
  const char* what;
  std::function<void(Ensayo&)> spoil;
  const char* message;  // after "<file>: "
};

// The rows cover what the JSON form has no way to express: a reference without a position in its
// list, an entry without an object, an object with two positions, and a number that JSON cannot
// write (NaN).
const Unsaveable kUnsaveable[] = {
    {"waveform of another test",
     [](Ensayo& e) { e.Variables()[0]->Fdo(std::make_shared<E::FormaDeOnda>()); },
     "Variables[0].Fdo: refers to an object that is not in FormasDeOnda"},
    {"associated point of another test",
     [](Ensayo& e) {
       // The message is checked after this lambda has returned, when an ordinary local would
       // already be destroyed.
       static const auto other = SmallEnsayo();  // the other test keeps its point alive
       e.Puntos()[0]->PuntoAsociado(other->Puntos()[0]);
     },
     "Puntos[0].PuntoAsociado: refers to an object that is not in Puntos"},
    {"empty list entry",
     [](Ensayo& e) { e.Triggers({e.Triggers()[0], nullptr}); },
     "Triggers[1]: empty entry (no object)"},
    {"object standing twice",
     [](Ensayo& e) { e.Puntos({e.Puntos()[0], e.Puntos()[0]}); },
     "Puntos[1]: the same object already stands at Puntos[0]"},
    {"value that is not a number",
     [](Ensayo& e) { e.FormasDeOnda()[0]->Fmax(std::nanf("")); },
     "FormasDeOnda[0].Fmax: not a finite number (nan)"},
};

TEST(EnsayoJsonErrors, SaveRefusesWhatCouldNotBeReadBack) {
  TempFolder folder;
  const auto path = folder.Path() / "test.json";
  // A good file has to exist first; without it the loop could not show that a refused save leaves
  // earlier contents alone.
  E::SaveEnsayo(*SmallEnsayo(), path);
  const std::string stored = ReadAll(path);
  for (const Unsaveable& bad : kUnsaveable) {
    SCOPED_TRACE(bad.what);
    auto e = SmallEnsayo();
    bad.spoil(*e);
    EXPECT_EQ(ErrorOf([&] { E::EnsayoToJson(*e); }), bad.message);
    EXPECT_EQ(ErrorOf([&] { E::SaveEnsayo(*e, path); }), path.string() + ": " + bad.message);
    EXPECT_EQ(ReadAll(path), stored);
    // Comparing the whole listing also catches a partly written or temporary file left beside the
    // target.
    EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"test.json"});
  }
}

// Two failures at different stages: first the new contents cannot take the target's place, then no
// file can be created at all. The messages differ accordingly, "cannot replace the file" and
// "cannot create".
TEST(EnsayoJsonErrors, FailedWriteLeavesNoTraceAndKeepsTheOldFile) {
  TempFolder folder;
  // A target that is a non-empty folder cannot be replaced by a file.
  const auto target = folder.Path() / "occupied.json";
  std::filesystem::create_directory(target);
  // This file makes the folder non-empty, and its contents show afterwards that the failed save
  // did not touch what was there.
  std::ofstream(target / "keep") << "kept";
  const std::string message = ErrorOf([&] { E::SaveEnsayo(*SmallEnsayo(), target); });
  EXPECT_TRUE(message.starts_with(target.string() + ": cannot replace the file: ")) << message;
  EXPECT_EQ(ReadAll(target / "keep"), "kept");
  // The listing covers the parent folder, so anything the save wrote next to the target must be
  // gone again once it has failed.
  EXPECT_EQ(folder.FileNames(), std::vector<std::string>{"occupied.json"});

  // The parent folder does not exist and saving is expected to fail rather than create it. Only
  // the start of the message is compared, so the name and reason after "cannot create" stay open.
  const auto nowhere = folder.Path() / "no-such-folder" / "test.json";
  const std::string no_folder = ErrorOf([&] { E::SaveEnsayo(*SmallEnsayo(), nowhere); });
  EXPECT_TRUE(no_folder.starts_with(nowhere.string() + ": cannot create ")) << no_folder;
}

}  // namespace

// version, check-test and --set as a user meets them: exit codes, the summary of a
// test description, and errors that say which file, list, position and field.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../recording/temp_folder.h"
#include "cli_run.h"

namespace cli_test {
namespace {

// Whether some line of `text` starts with `start`.
bool HasLineStarting(const std::string& text, const std::string& start) {
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// The command and the conventional option print the same single line, "NAME VERSION",
// and need no subcommand.
TEST(CliBasics, VersionExitsZeroAndNamesTheProgram) {
  const Result command = Cli({"version"});
  EXPECT_EQ(command.code, 0) << Shown(command);
  EXPECT_EQ(command.out.rfind("brt-analyzer ", 0), 0u) << Shown(command);
  EXPECT_EQ(std::count(command.out.begin(), command.out.end(), '\n'), 1) << Shown(command);
  for (const char* option : {"--version", "--set=RwxPort=6000 --version"}) {
    std::vector<std::string> args;
    std::stringstream words(option);
    for (std::string w; words >> w;) args.push_back(w);
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 0) << option << "\n" << Shown(r);
    EXPECT_EQ(r.out, command.out) << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

// A wrong command line (missing, unknown or malformed options, an unknown command or
// kind) is a usage error: exit 2 with the parser's message, as refused ranges are.
TEST(CliBasics, AWrongCommandLineExitsTwo) {
  const std::vector<std::vector<std::string>> cases{
      {"extract", "speed", "x.ksn", "--trigger", "0", "--at", "1"},  // --time missing
      {"check-test", "--no-such-option", "x.json"},
      {"extract", "trend", "x.ksn", "--var", "zero", "--from", "1", "--to", "2"},
      {"no-such-command"},
      {"export", "xls", "x.ksn", "--out", "x.xls"},
      {},
  };
  for (const auto& args : cases) {
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 2) << Shown(r);
    EXPECT_NE(r.err, "") << Shown(r);
  }
  EXPECT_EQ(Cli({"extract", "--help"}).code, 0);
}

// Every point, trigger, waveform and variable of the description gets a line of its own.
TEST(CliBasics, CheckTestListsEveryEntryOfTheDescription) {
  const Result r = Cli({"check-test", RotorKit()});
  ASSERT_EQ(r.code, 0) << Shown(r);
  const auto description = nlohmann::json::parse(Slurp(RotorKit()));
  const struct {
    const char* list;
    std::string prefix;
  } lists[] = {{"Puntos", "P"}, {"Triggers", "T"}, {"FormasDeOnda", "W"}, {"Variables", "V"}};
  for (const auto& l : lists) {
    const size_t entries = description[l.list].size();
    ASSERT_GT(entries, 0u) << l.list;
    for (size_t i = 0; i < entries; ++i) {
      EXPECT_TRUE(HasLineStarting(r.out, l.prefix + std::to_string(i) + " "))
          << l.list << "[" << i << "] is not listed\n" << r.out;
    }
    EXPECT_FALSE(HasLineStarting(r.out, l.prefix + std::to_string(entries) + " "))
        << l.list << " has only " << entries << " entries\n" << r.out;
  }
  EXPECT_NE(r.out.find("24000 S/s"), std::string::npos) << r.out;
}

// A reference to an entry a list does not have: the error names the file and the
// field by list and position.
TEST(CliBasics, CheckTestNamesABadReference) {
  const struct {
    const char* list;
    int position;
    const char* field;
    int value;
  } cases[] = {
      {"Variables", 3, "Fdo", 9},
      {"Puntos", 1, "Trigger", 4},
      {"FormasDeOnda", 2, "Punto", 7},
  };
  testutil::TempFolder folder;
  for (const auto& c : cases) {
    auto description = nlohmann::json::parse(Slurp(RotorKit()));
    description[c.list][c.position][c.field] = c.value;
    const auto file = folder / (std::string(c.list) + ".json");
    std::ofstream(file) << description.dump(2);

    const Result r = Cli({"check-test", file.string()});
    const std::string where = std::string(c.list) + "[" + std::to_string(c.position) + "]." + c.field;
    EXPECT_NE(r.code, 0) << where << "\n" << Shown(r);
    EXPECT_NE(r.err.find(file.string()), std::string::npos) << where << "\n" << Shown(r);
    EXPECT_NE(r.err.find(where), std::string::npos) << Shown(r);
    EXPECT_NE(r.err.find(std::to_string(c.value)), std::string::npos) << where << "\n" << Shown(r);
    EXPECT_TRUE(r.out.empty()) << "a summary of a broken description\n" << Shown(r);
  }
}

// Each fault a description can have is found by check-test as configuring or
// processing would find it: a non-zero exit naming the field, and no summary.
TEST(CliBasics, CheckTestRefusesWhatConfiguringOrProcessingRefuses) {
  using Json = nlohmann::json;
  const struct {
    const char* what;
    std::function<void(Json&)> change;
    const char* named;
  } cases[] = {
      {"no Fs", [](Json& d) { d.erase("Fs"); }, "Fs: 0 samples/s"},
      {"nothing at all", [](Json& d) { d = Json::object(); }, "Fs: 0 samples/s"},
      {"sensitivity 0", [](Json& d) { d["Puntos"][2]["Sensibilidad"] = 0; }, "Puntos[2].Sensibilidad: 0"},
      {"update interval 0", [](Json& d) { d["TiempoDeActualizacion"] = 0; }, "TiempoDeActualizacion: 0 ms"},
      {"order -1", [](Json& d) { d["Variables"][9]["Orden"] = -1; }, "Variables[9].Orden: -1"},
      {"an order on a point without trigger", [](Json& d) { d["Variables"][9]["Fdo"] = 2; },
       "Variables[9].Fdo: the waveform's point Puntos[2] has no Trigger"},
      {"a variable without waveform", [](Json& d) { d["Variables"][0].erase("Fdo"); },
       "Variables[0]: neither Fdo nor Punto"},
      {"sensor 99", [](Json& d) { d["Puntos"][2]["Sensor"] = 99; }, "Puntos[2].Sensor: 99 is not a sensor kind"},
      {"magnitude 7", [](Json& d) { d["FormasDeOnda"][2]["Magnitud"] = 7; }, "FormasDeOnda[2].Magnitud: 7"},
      {"variable kind 3", [](Json& d) { d["Variables"][0]["Tipo"] = 3; }, "Variables[0].Tipo: 3"},
      {"Fmin above Fmax", [](Json& d) { d["FormasDeOnda"][0]["Fmin"] = 900; },
       "FormasDeOnda[0].Fmin: 900 Hz is not below Fmax 800 Hz"},
      {"a DC window low above high", [](Json& d) { d["Puntos"][0]["VdcLow"] = 0; },
       "Puntos[0].VdcLow: 0 V is above VdcHigh -2 V"},
      {"2e9 revolutions", [](Json& d) { d["Variables"][9]["Ciclos"] = 2000000000; },
       "Variables[9].Ciclos: 2000000000; a tracked order averages 1 to 1000 revolutions"},
      {"1e8 revolutions", [](Json& d) { d["Variables"][9]["Ciclos"] = 100000000; },
       "Variables[9].Ciclos: 100000000; a tracked order averages 1 to 1000 revolutions"},
      {"channel 17", [](Json& d) { d["Puntos"][3]["Canal"] = 17; }, "Puntos[3].Canal: 17"},
      {"a channel used twice", [](Json& d) { d["Puntos"][3]["Canal"] = 3; },
       "Puntos[3].Canal: channel 3 is already Puntos[2]'s"},
      {"17 points", [](Json& d) { while (d["Puntos"].size() < 17) d["Puntos"].push_back(d["Puntos"][0]); },
       "Puntos: 17 points; at most 16"},
      {"5 triggers", [](Json& d) { while (d["Triggers"].size() < 5) d["Triggers"].push_back(d["Triggers"][0]); },
       "Triggers: 5 triggers; at most 4"},
      {"an update interval shorter than a sample", [](Json& d) {
         d["Fs"] = 500;
         d["TiempoDeActualizacion"] = 1;
       }, "TiempoDeActualizacion: 1 ms is shorter than one sample at 500 samples/s (2 ms)"},
      {"repair beyond half a period", [](Json& d) { d["Triggers"][0]["ToleranciaDeReparacion"] = 60; },
       "Triggers[0].ToleranciaDeReparacion: 60 %"},
      {"an exact 17X", [](Json& d) { d["Variables"][9]["Orden"] = 17, d["Variables"][9]["SeguimientoExacto"] = true; },
       "Variables[9].Orden: 17"},
  };
  testutil::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto description = Json::parse(Slurp(RotorKit()));
    c.change(description);
    const auto file = folder / "test.json";
    std::ofstream(file) << description.dump(2);
    const Result r = Cli({"check-test", file.string()});
    EXPECT_EQ(r.code, 1) << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << Shown(r);
    EXPECT_TRUE(r.out.empty()) << Shown(r);
  }
}

// All faults at once, each on its line; a warning alone lets the summary through.
TEST(CliBasics, CheckTestListsEveryFaultAndWarnsAboutAPassedThroughBand) {
  testutil::TempFolder folder;
  auto description = nlohmann::json::parse(Slurp(RotorKit()));
  description["Puntos"][3]["Canal"] = 17;
  description["FormasDeOnda"][0]["Fmin"] = 900;
  description["Variables"][0]["Tipo"] = 3;
  const auto broken = folder / "broken.json";
  std::ofstream(broken) << description.dump(2);
  const Result r = Cli({"check-test", broken.string()});
  EXPECT_EQ(r.code, 1) << Shown(r);
  EXPECT_NE(r.err.find(broken.string() + ": 3 faults:"), std::string::npos) << Shown(r);
  for (const char* named : {"\n  Puntos[3].Canal: 17", "\n  FormasDeOnda[0].Fmin: 900", "\n  Variables[0].Tipo: 3"})
    EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << Shown(r);

  auto wide = nlohmann::json::parse(Slurp(RotorKit()));
  wide["FormasDeOnda"][0]["Fmax"] = 50000;  // on a 3000 samples/s waveform
  const auto warned = folder / "wide.json";
  std::ofstream(warned) << wide.dump(2);
  const Result w = Cli({"check-test", warned.string()});
  EXPECT_EQ(w.code, 0) << Shown(w);
  EXPECT_NE(w.err.find("warning: FormasDeOnda[0].Fmax: 50000 Hz is above 1250 Hz"), std::string::npos) << Shown(w);
  EXPECT_TRUE(HasLineStarting(w.out, "W0 ")) << Shown(w);
}

// The measurement options show in the summary where they are on; exact tracking asked
// of a variable that tracks no order is a warning.
TEST(CliBasics, CheckTestShowsTheMeasurementOptions) {
  testutil::TempFolder folder;
  auto description = nlohmann::json::parse(Slurp(RotorKit()));
  description["TratarHuecos"] = true;
  description["Triggers"][0]["ToleranciaDeReparacion"] = 30;
  description["Variables"][9]["SeguimientoExacto"] = true;
  description["Variables"][0]["SeguimientoExacto"] = true;
  const auto file = folder / "options.json";
  std::ofstream(file) << description.dump(2);
  const Result r = Cli({"check-test", file.string()});
  ASSERT_EQ(r.code, 0) << Shown(r);
  EXPECT_NE(r.out.find("gaps held over"), std::string::npos) << Shown(r);
  EXPECT_TRUE(HasLineStarting(r.out, "T0 ") && r.out.find("repair beyond 30 %") != std::string::npos) << Shown(r);
  EXPECT_NE(r.out.find("4 revolutions, peak-to-peak, exact\nV10 "), std::string::npos) << Shown(r);
  EXPECT_NE(r.err.find("warning: Variables[0].SeguimientoExacto: true; exact tracking applies to tracked orders"),
            std::string::npos)
      << Shown(r);
  EXPECT_EQ(Cli({"check-test", RotorKit()}).err, "") << "no warning without the options";
}

// --explain gives the meaning of every value the file gives, in place of the summary,
// and of a faulty description too: members (by number or by name), the unit of each
// entry's values, each field's rules with their ranges; fields the file leaves out are
// not explained.
TEST(CliBasics, CheckTestExplainsTheValuesGiven) {
  const Result kit = Cli({"check-test", "--explain", RotorKit()});
  ASSERT_EQ(kit.code, 0) << Shown(kit);
  EXPECT_FALSE(HasLineStarting(kit.out, "P0 ")) << "no summary\n" << kit.out;
  for (const char* line : {"Fs = 24000 samples/s\n  test-rate (1 to 24000): the acquisition rate must be 1 to 24000\n",
                           "\nPuntos[2]: values in g\n  Canal = 3\n    point-channel (1 to 16): ",
                           "\n  Sensibilidad = 100 mV per unit\n",
                           "\n  Sensor = 1: Acelerometro (1), accelerometer [g]\n"})
    EXPECT_NE(kit.out.find(line), std::string::npos) << line << "\n" << kit.out;

  testutil::TempFolder folder;
  const auto faulty = folder / "faulty.json";
  std::ofstream(faulty) << R"({"Fs": 24000, "Puntos": [{"Canal": 17, "Sensor": "Velocimetro", "Sensibilidad": 4}],
                              "Triggers": [{"Flanco": 7}]})";
  const Result r = Cli({"check-test", "--explain", faulty.string()});
  EXPECT_EQ(r.code, 1) << Shown(r);
  EXPECT_NE(r.err.find("Puntos[0].Canal: 17"), std::string::npos) << Shown(r);
  for (const char* line : {"\nPuntos[0]: values in mm/s\n  Canal = 17\n",
                           "\n  Sensor = \"Velocimetro\": Velocimetro (2), velocity sensor [mm/s]\n",
                           "\nTriggers[0]\n  Flanco = 7: not a listed value\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << Shown(r);
  EXPECT_EQ(r.out.find("Gap"), std::string::npos) << Shown(r);
}

TEST(CliBasics, CheckTestOfAMissingFileNamesThePath) {
  testutil::TempFolder folder;
  const auto missing = (folder / "no-such-test.json").string();
  const Result r = Cli({"check-test", missing});
  EXPECT_NE(r.code, 0) << Shown(r);
  EXPECT_NE(r.err.find(missing), std::string::npos) << Shown(r);
}

// A refused setting stops the run before the command, naming the setting.
TEST(CliBasics, SetRefusesABadSettingNamingIt) {
  const struct {
    const char* assignment;
    const char* named;
  } cases[] = {
      {"RwxPort=x", "RwxPort"},
      {"RwxPort=70000", "RwxPort"},
      {"NoSuchSetting=1", "NoSuchSetting"},
      {"RwxPort", "NAME=VALUE"},
  };
  for (const auto& c : cases) {
    const Result r = Cli({"--set", c.assignment, "version"});
    EXPECT_NE(r.code, 0) << c.assignment << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.assignment << "\n" << Shown(r);
    EXPECT_EQ(r.out.find("brt-analyzer "), std::string::npos) << c.assignment << ": the command ran\n" << Shown(r);
  }
  const Result accepted = Cli({"--set", "RwxPort=6000", "version"});
  EXPECT_EQ(accepted.code, 0) << Shown(accepted);
}

// A mistyped environment value stops every command before it does anything, naming
// the variable, the value and what fits; a good one is taken.
TEST(CliBasics, AnEnvironmentValueThatDoesNotFitStopsTheProgram) {
  const struct {
    const char* variable;
    const char* fits;
  } cases[] = {
      {"BRT_BROADCAST_ADDRESS=garbage", "a dotted IPv4 address"},
      {"BRT_KSN_CONTROL_PORT=99999", "a port, 1 to 65535"},
      {"BRT_AUDIO_BACKEND=pulse", "one of alsa|wav"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"search", "version"}) {
      const Result r = Cli({command}, {c.variable});
      EXPECT_EQ(r.code, 2) << c.variable << " " << command << "\n" << Shown(r);
      EXPECT_NE(r.err.find(std::string(c.variable) + " does not fit: it takes " + c.fits), std::string::npos)
          << Shown(r);
      EXPECT_TRUE(r.out.empty()) << c.variable << " " << command << ": the command ran\n" << Shown(r);
    }
  }
  const Result fine = Cli({"settings"}, {"BRT_KSN_CONTROL_PORT=4321"});
  EXPECT_EQ(fine.code, 0) << Shown(fine);
  EXPECT_NE(fine.out.find("KsnControlPort     4321"), std::string::npos) << Shown(fine);
}

}  // namespace
}  // namespace cli_test

// version, check-test and --set as a user meets them: exit codes, the summary of a
// test description, and errors that say which file, list, position and field.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace cli_test

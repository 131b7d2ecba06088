// The bash completion script as bash runs it: sourced, then asked for the words that
// complete a command line, with the program found on PATH as a user's shell finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace cli_test {
namespace {

// The completions bash offers after `brt-analyzer WORDS...`, the last word being the
// one under the cursor; sorted.
std::vector<std::string> Complete(const std::vector<std::string>& words, std::string* shown = nullptr) {
  const std::string script = (SourceDir() / "src" / "cli" / "completion.bash").string();
  const std::string programDir = std::filesystem::path(BRT_ANALYZER_PROGRAM).parent_path().string();
  std::vector<std::string> argv{"/bin/bash", "-c",
                                "PATH=\"$BRT_PROGRAM_DIR:$PATH\"; source \"$BRT_COMPLETION\" || exit 3; "
                                "complete -p brt-analyzer | grep -q _brt_analyzer || exit 4; "
                                "COMP_WORDS=(brt-analyzer \"$@\"); COMP_CWORD=$#; _brt_analyzer; "
                                "printf '%s\\n' \"${COMPREPLY[@]}\"",
                                "bash"};
  argv.insert(argv.end(), words.begin(), words.end());
  ::setenv("BRT_COMPLETION", script.c_str(), 1);
  ::setenv("BRT_PROGRAM_DIR", programDir.c_str(), 1);
  const Result r = Run(argv);
  if (shown != nullptr) *shown = Shown(r);
  EXPECT_EQ(r.code, 0) << Shown(r);
  std::vector<std::string> offered;
  std::stringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.push_back(line);
  }
  std::sort(offered.begin(), offered.end());
  return offered;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The kinds `brt-analyzer extract --help` lists under "Subcommands:", so that a kind
// added to the program needs no change here.
std::vector<std::string> ExtractKinds() {
  const Result r = Cli({"extract", "--help"});
  EXPECT_EQ(r.code, 0) << Shown(r);
  std::vector<std::string> kinds;
  std::stringstream lines(r.out);
  bool listed = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == ':' && line[0] != ' ') listed = line == "Subcommands:";
    if (listed && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      std::stringstream words(line);
      std::string kind;
      words >> kind;
      kinds.push_back(kind);
    }
  }
  return kinds;
}

TEST(CliCompletion, CompletesCommandsKindsOptionsAndFiles) {
  const std::string examples = (SourceDir() / "examples").string() + "/";
  const std::vector<std::string> kinds = ExtractKinds();
  // The kinds the README names are among them.
  for (const char* kind : {"waveform", "trend", "phase", "trigger-times", "speed", "speed-profile", "vector", "bode",
                           "trigger-signal"}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
  }
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> offered;
  } cases[] = {
      {{"ext"}, {"extract"}},
      {{"extract", ""}, kinds},
      {{"extract", "tr"}, {"trend", "trigger-times", "trigger-signal"}},
      // A global option and its value before the command.
      {{"--set", "RwxPort=6000", "ext"}, {"extract"}},
      {{"--set=RwxPort=6000", "simulate", "k"}, {"ksn"}},
      {{"measure", "--te"}, {"--test"}},
      {{"demo", "--duration", "5", "--f"}, {"--folder"}},
      // A file where the command takes one, and after an option that takes a text.
      {{"check-test", examples + "rotor-k"}, {examples + "rotor-kit.json"}},
      {{"extract", "waveform", "--test", examples + "rotor-k"}, {examples + "rotor-kit.json"}},
      // A number: nothing to offer.
      {{"extract", "waveform", "--fdo", ""}, {}},
  };
  for (const auto& c : cases) {
    std::string shown;
    const auto offered = Complete(c.words, &shown);
    std::string line;
    for (const auto& w : c.words) line += " [" + w + "]";
    EXPECT_EQ(offered, Sorted(c.offered)) << "brt-analyzer" << line << "\n" << shown;
  }
}

}  // namespace
}  // namespace cli_test

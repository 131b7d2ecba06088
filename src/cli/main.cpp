// brt-analyzer: the command line over the acquisition and analysis libraries.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "settings/settings.h"

namespace {

// An environment value that does not fit its setting stops the program before any
// command runs: it would otherwise run without that setting.
void RefuseBadEnvironment() {
  const auto refused = settings::RefusedEnvironment();
  if (refused.empty()) return;
  std::string text;
  for (const auto& r : refused) {
    if (!text.empty()) text += "\n";
    text += r.variable + "=" + r.value + " does not fit: it takes " + r.fits;
  }
  throw cli::CommandError(text + (refused.size() == 1 ? "\n(unset it or correct it; nothing was done)"
                                                       : "\n(unset them or correct them; nothing was done)"),
                          2);
}

// "--set Name=Value" changes a setting for this run (the same as BRT_… variables).
void ApplySettings(const std::vector<std::string>& assignments) {
  for (const auto& assignment : assignments) {
    const auto eq = assignment.find('=');
    if (eq == std::string::npos)
      throw cli::CommandError("--set " + assignment + ": expected NAME=VALUE", 2);
    std::string error;
    if (!settings::SetByName(assignment.substr(0, eq), assignment.substr(eq + 1), &error))
      throw cli::CommandError("--set " + assignment + ": " + error, 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The name is fixed so that help and the man page made from it show the command as
  // users type it, whatever path started the program.
  CLI::App app{"brt-analyzer: machinery-vibration acquisition and analysis", "brt-analyzer"};
  app.require_subcommand(1);
  std::vector<std::string> assignments;
  app.add_option("--set", assignments, "change a setting for this run, NAME=VALUE (see 'settings')");
  app.parse_complete_callback([&] {
    RefuseBadEnvironment();
    ApplySettings(assignments);
  });

  cli::AddVersionCommand(app);
  cli::AddSettingsCommand(app);
  cli::AddCheckTestCommand(app);
  cli::AddFirmwareCommands(app);
  cli::AddVectorCommands(app);
  cli::AddSimulateCommands(app);
  cli::AddSimulateRecordingCommand(app);
  cli::AddKsnCommands(app);
  cli::AddQuorraCommands(app);
  cli::AddHaldenCommands(app);
  cli::AddDemoCommand(app);
  cli::AddOfflineCommands(app);
  cli::AddSpectrumExtractions(app);
  cli::AddPlotCommand(app);
  cli::AddExportCommand(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and --version end here too (0); a wrong command line is a usage error, 2 like
    // every other refused input, not the parser's own numbers.
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const cli::CommandError& e) {
    std::fprintf(stderr, "brt-analyzer: %s\n", e.what());
    return e.code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brt-analyzer: %s\n", e.what());
    return 1;
  }
  return 0;
}

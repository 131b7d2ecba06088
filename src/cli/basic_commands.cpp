// version, settings and check-test.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "entities/ensayo_json.h"
#include "entities/ensayo_summary.h"
#include "settings/settings.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

void AddVersionCommand(CLI::App& app) {
  // "NAME VERSION" on one line, as help2man and packaging tools read it.
  static const std::string text = std::string("brt-analyzer ") + BRT_VERSION;
  app.set_version_flag("--version", text, "print the program's version and exit");
  auto* cmd = app.add_subcommand("version", "print the program's version");
  cmd->callback([] { std::printf("%s\n", text.c_str()); });
}

void AddSettingsCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("settings", "list the settings with their values and variables");
  cmd->callback([] {
    for (const auto& s : settings::List()) {
      std::printf("%-18s %-16s (default %s; %s)\n    %s\n", s.name, s.value.c_str(),
                  s.defaultValue.c_str(), s.environment.c_str(), s.meaning);
    }
  });
}

void AddCheckTestCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("check-test", "load a test description (JSON) and summarise it");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "test description")->required();
  cmd->callback([file] {
    try {
      const auto ensayo = Entitys::LoadEnsayo(*file);
      std::cout << Entitys::DescribeEnsayo(*ensayo);
    } catch (const Entitys::TestDescriptionError& e) {
      throw CommandError(e.what());
    }
  });
}

}  // namespace cli

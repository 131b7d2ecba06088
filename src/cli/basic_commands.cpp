// version, settings and check-test.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/explain.h"
#include "entities/description_rules.h"
#include "entities/ensayo_json.h"
#include "entities/ensayo_summary.h"
#include "entities/text_file.h"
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

namespace {

// Every rule of the one table: the format's, the configuration's and the
// instrument-independent ones; each fault listed, warnings beside them. The summary
// only for a description that can be measured.
void CheckTest(const std::string& file, bool explain) {
  std::shared_ptr<Entitys::Ensayo> ensayo;
  try {
    ensayo = Entitys::LoadEnsayo(file, Entitys::UnlistedValues::Keep);
  } catch (const Entitys::TestDescriptionError& e) {
    throw CommandError(e.what());
  }
  // The meanings also of a faulty description: they help to mend it.
  if (explain) std::cout << ExplainEnsayo(*ensayo, nlohmann::ordered_json::parse(entities::ReadTextFile(file)));
  std::vector<entities::Fault> faults, warnings;
  for (entities::Fault& f : entities::Check(*ensayo, entities::kAllRules))
    (f.rule->scope == entities::kWarning ? warnings : faults).push_back(std::move(f));
  for (const auto& w : warnings) std::fprintf(stderr, "%s: warning: %s\n", file.c_str(), w.text.c_str());
  if (!faults.empty()) throw CommandError(file + ": " + entities::FaultList(faults));
  if (!explain) std::cout << Entitys::DescribeEnsayo(*ensayo);
}

}  // namespace

void AddCheckTestCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("check-test",
                                 "check a test description (JSON) against every rule, list each fault, and summarise it");
  auto file = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "test description")->required();
  auto explain = std::make_shared<bool>(false);
  cmd->add_flag("--explain", *explain,
                "instead of the summary, print what each value means: enumeration members, the unit of each "
                "entry's values, and the rules of each field given with their ranges");
  cmd->callback([file, explain] { CheckTest(*file, *explain); });
}

}  // namespace cli

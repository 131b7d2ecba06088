// Sub-commands of brt-analyzer. Each Add… function registers one command (or a
// group) on the application; failures inside a command are reported as CommandError.
#pragma once

#include <CLI/CLI.hpp>
#include <stdexcept>
#include <string>

namespace cli {

// A failure a command reports to the user: the text says what and where, and the
// program exits with `code`.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& what, int code = 1) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

void AddVersionCommand(CLI::App& app);
void AddSettingsCommand(CLI::App& app);
void AddCheckTestCommand(CLI::App& app);

}  // namespace cli

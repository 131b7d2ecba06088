// Sub-commands of brt-analyzer. Each Add… function registers one command (or a
// group) on the application; failures inside a command are reported as CommandError.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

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
void AddFirmwareCommands(CLI::App& app);
void AddVectorCommands(CLI::App& app);
void AddSimulateCommands(CLI::App& app);
// simulate recording (after AddSimulateCommands: it adds to 'simulate').
void AddSimulateRecordingCommand(CLI::App& app);
// search, set-ip, measure, simulate ksn (after AddSimulateCommands: it adds to 'simulate').
void AddKsnCommands(CLI::App& app);
// simulate quorra (after AddSimulateCommands); search --quorra prints through SearchQuorra.
void AddQuorraCommands(CLI::App& app);
void SearchQuorra();
// simulate halden (after AddSimulateCommands); SearchUsb lists the FTDI devices (search --usb).
void AddHaldenCommands(CLI::App& app);
void SearchUsb();
void AddDemoCommand(CLI::App& app);
// info, process, copy (offline_commands.cpp) and extract (extract_commands.cpp):
// finished recordings.
void AddOfflineCommands(CLI::App& app);
void AddExtractCommands(CLI::App& app);
// extract spectrum, waterfall and order-map (after AddOfflineCommands: they add to 'extract').
void AddSpectrumExtractions(CLI::App& app);
// plot KIND and export FORMAT: pictures and exchange files of a recording.
void AddPlotCommand(CLI::App& app);
void AddExportCommand(CLI::App& app);

// Writes `bytes` to the file at `path` (firmware_commands.cpp); on failure removes what
// it wrote and throws CommandError naming `option` and the path.
void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& option);

// Ctrl-C for long-running commands (simulate_commands.cpp): BlockInterrupts before any
// worker thread starts; WaitForInterrupt waits up to timeoutMs [ms] and gives the signal
// that came (SIGINT or SIGTERM), or 0.
void BlockInterrupts();
int WaitForInterrupt(uint32_t timeoutMs);
// "Ctrl-C" for SIGINT, "SIGTERM" for SIGTERM.
const char* SignalName(int signal);

}  // namespace cli

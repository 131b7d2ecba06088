// simulate firmware-target, and the Ctrl-C handling that long-running commands share.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "cli/commands.h"
#include "settings/settings.h"
#include "sim/firmware_target/firmware_target.h"

namespace cli {

// Acts on the calling thread and on threads it creates afterwards; those already running keep
// their own mask. The set must match the one in WaitForInterrupt, or a blocked signal would stay
// pending unseen.
void BlockInterrupts() {
  // Blocked before any worker thread starts, so the threads inherit it and the
  // signals are left for WaitForInterrupt.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Takes one pending SIGINT or SIGTERM, or waits up to timeoutMs for one, and returns its number or
// 0. BlockInterrupts must have been called first, because an unblocked signal would take its
// default action and end the process.
int WaitForInterrupt(uint32_t timeoutMs) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Split into whole seconds and the rest in nanoseconds, as timespec requires: 1500 ms becomes 1
  // s and 500,000,000 ns.
  const timespec timeout{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1'000'000L};
  const int signal = sigtimedwait(&set, nullptr, &timeout);
  // sigtimedwait returns -1 on a timeout and also when another signal's handler interrupts it.
  // Both become 0, so callers simply wait again.
  return signal > 0 ? signal : 0;
}

const char* SignalName(int signal) { return signal == SIGTERM ? "SIGTERM" : "Ctrl-C"; }

namespace {

struct TargetOptions {
  uint32_t serial = 12345;
  std::string bind = "127.0.0.1";
  uint16_t port = 0;  // 0: the RwxPort setting
  std::string identification = "Brantel firmware target (simulated)";
  double requestLoss = 0.0;
  double replyLoss = 0.0;
  bool refuseReset = false;
  std::string memoryOut;
};

// A null result tells the request callback to print nothing, which keeps the frequent requests out
// of the output.
const char* Describe(uint32_t command) {
  switch (command) {
    case sim::rwxwire::kIdentify: return "identification";
    case sim::rwxwire::kOpenConfirm: return "connect";
    case sim::rwxwire::kClose: return "disconnect";
    case sim::rwxwire::kRestart: return "restart";
    default: return nullptr;  // handshake first steps, reads and writes: too many to list
  }
}

// Runs the simulated instrument until a signal arrives, then prints its counters and, if asked,
// saves its memory.
void RunTarget(const TargetOptions& options) {
  sim::FirmwareTargetConfig config;
  config.serialNumber = options.serial;
  config.bindAddress = options.bind;
  config.port = options.port ? options.port : settings::Port(settings::Setting::RwxPort);
  config.identification = options.identification;
  // Taken from the clock, so runs started in different seconds get different seeds.
  config.seed = static_cast<uint32_t>(std::time(nullptr));
  config.onRequest = [](uint32_t command) {
    if (const char* what = Describe(command)) std::printf("firmware target: %s request\n", what);
    std::fflush(stdout);
  };
  sim::FirmwareTarget target(config);
  // The faults are set before Start so that they already apply to the first request.
  target.SetRequestLoss(options.requestLoss);
  target.SetReplyLoss(options.replyLoss);
  target.SetRefuseReset(options.refuseReset);

  BlockInterrupts();
  std::string error;
  if (!target.Start(&error)) throw CommandError(error);
  // kMemoryEnd is one past the last address, hence the - 1 in the printed range. The port is read
  // from the target because the option may be 0.
  std::printf("firmware target: serial %u on %s:%u (program memory 0x%05X-0x%05X); Ctrl-C stops\n",
              options.serial, options.bind.c_str(), target.Port(), sim::FirmwareTarget::kMemoryStart,
              sim::FirmwareTarget::kMemoryEnd - 1);
  std::fflush(stdout);
  while (!WaitForInterrupt(1000)) {
  }
  target.Stop();
  const auto stats = target.Stats();
  std::printf("firmware target: %u datagrams, %u connects, %u blocks written, %u repeated replies, %u restarts\n",
              stats.datagrams, stats.connects, stats.writes, stats.repeats, stats.resets);
  // Written only after Stop, so the file holds the memory as the session left it.
  if (!options.memoryOut.empty()) {
    WriteBinaryFile(options.memoryOut, target.Memory(), "--memory-out");
    std::printf("firmware target: program memory written to %s\n", options.memoryOut.c_str());
  }
}

}  // namespace

void AddSimulateCommands(CLI::App& app) {
  // Other commands add themselves under this one by looking up its name, so this function must run
  // before AddQuorraCommands and AddSimulateRecordingCommand.
  auto* simulate = app.add_subcommand("simulate", "run a simulated instrument on this machine");
  simulate->require_subcommand(1);

  // The callback's copy of this pointer keeps the options alive until the command line is parsed
  // and the target has run.
  auto options = std::make_shared<TargetOptions>();
  auto* target = simulate->add_subcommand("firmware-target", "an instrument that accepts firmware over RWX");
  target->add_option("--serial", options->serial, "serial number it answers to")->capture_default_str();
  target->add_option("--bind", options->bind, "IPv4 address to listen on (0.0.0.0 also hears broadcasts)")
      ->capture_default_str();
  target->add_option("--port", options->port, "UDP port (default: the RwxPort setting)");
  target->add_option("--identification", options->identification, "text of its identification answer")
      ->capture_default_str();
  target->add_option("--request-loss", options->requestLoss, "share of requests lost, 0 to 1")
      ->check(CLI::Range(0.0, 1.0));
  target->add_option("--reply-loss", options->replyLoss, "share of replies lost, 0 to 1")->check(CLI::Range(0.0, 1.0));
  target->add_flag("--refuse-reset", options->refuseReset, "never acknowledge the restart");
  target->add_option("--memory-out", options->memoryOut, "write the program memory to this file on exit");
  target->callback([options] { RunTarget(*options); });
}

}  // namespace cli

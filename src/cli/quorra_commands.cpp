// search --quorra and simulate quorra: the Quorra analyser from the command line
// (measure --quorra and demo --instrument quorra share the KSN unit's live run).
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "service/ksn_service.h"
#include "settings/settings.h"
#include "sim/machine/machine_model_rotor.h"
#include "sim/quorra/qra_analyzer.h"

namespace cli {

using Corvel::Brantel::Analyzer::Service::KSNService;

namespace {

// Fills a missing value with a dash so that the table's columns stay readable. A text that is
// present but empty is printed as it is.
std::string Or(const std::optional<std::string>& text) { return text.value_or("-"); }

// Builds the address and port from the settings for use in messages only; the search itself takes
// no argument from here.
std::string Destination() {
  return settings::Text(settings::Setting::BroadcastAddress) + ":" +
         std::to_string(settings::Port(settings::Setting::QraDiscoveryPort));
}

// The initial values double as the defaults in the help text wherever an option is added with
// capture_default_str. Zero for loss, reorder and duplicate means a stream without faults.
struct SimulateOptions {
  std::string model = "QRA400";
  std::string address = "127.0.0.2";
  int32_t serial = 123;
  std::string name;
  float fs = 24000, maxFs = 24000;
  double rpm = 3000;
  double loss = 0, reorder = 0, duplicate = 0;
  uint64_t seed = 1;
};

// Copies the options into a configuration, runs the simulated analyser until Ctrl-C or SIGTERM,
// then prints what it sent.
void Simulate(const SimulateOptions& o) {
  using settings::Setting;
  sim::QraAnalyzerConfig c;
  c.model = o.model;
  c.serial = o.serial;
  // Without --name, the serial number makes the name: serial 123 gives "Quorra 123".
  c.name = o.name.empty() ? "Quorra " + std::to_string(o.serial) : o.name;
  c.fs = o.fs;
  c.maxFs = o.maxFs;
  c.address = o.address;
  c.controlPort = settings::Port(Setting::QraControlPort);
  c.streamPort = settings::Port(Setting::QraStreamPort);
  // The same setting that Destination reports for a search, so changing it moves the simulator and
  // the search message together.
  c.discoveryPort = settings::Port(Setting::QraDiscoveryPort);
  sim::RotorRig rig = sim::DefaultRotorRig();
  // The speed has to be set before RotorMachine is called, as the model is built from the rig
  // passed to it.
  rig.rpm = o.rpm;
  c.machine = sim::RotorMachine(rig);
  c.faults.seed = o.seed;
  c.faults.loss = o.loss;
  c.faults.reorder = o.reorder;
  c.faults.duplicate = o.duplicate;

  // Has to come before the analyser starts, so that any threads it creates inherit the blocked
  // signals. Otherwise Ctrl-C could end the process before the closing statistics are printed.
  BlockInterrupts();
  sim::QraAnalyzer analyser(c);
  std::string error;
  if (!analyser.Start(&error)) throw CommandError(error);
  // The ports are asked of the running analyser, so this line must follow a successful Start.
  std::printf("simulated Quorra %s, serial %d, on %s at %.0f samples/s: register link TCP %u, stream UDP %u, "
              "discovery UDP %u; Ctrl-C stops\n",
              c.model.c_str(), c.serial, o.address.c_str(), static_cast<double>(c.fs), analyser.ControlPort(),
              analyser.StreamPort(), analyser.DiscoveryPort());
  // Output to a pipe or file is buffered, and nothing more is printed until the end, so without
  // the flush a reader would not see the ports while the simulator runs.
  std::fflush(stdout);
  // A timeout returns 0 and the wait begins again each second; only a signal ends the loop.
  while (!WaitForInterrupt(1000)) {
  }
  // Stopped before the counters are read, so the summary describes the finished run.
  analyser.Stop();
  const auto s = analyser.Stats();
  std::printf("simulated Quorra analyser: %u datagrams sent, %u lost, %u requests, %u resent, %u reordered, "
              "%u duplicated\n",
              s.sent, s.lost, s.requests, s.resent, s.reordered, s.duplicated);
}

}  // namespace

void SearchQuorra() {
  // Three outcomes are told apart: no result means that the search could not be sent and is an
  // error, an empty list means that nobody answered and ends normally, and otherwise a table is
  // printed.
  const auto found = KSNService::SearchQra();
  if (!found) throw CommandError("the Quorra search could not be sent to " + Destination());
  if (found->empty()) {
    std::printf("no Quorra analyser answered the search sent to %s\n", Destination().c_str());
    return;
  }
  std::printf("%zu Quorra analyser%s answered (search sent to %s):\n", found->size(), found->size() == 1 ? "" : "s",
              Destination().c_str());
  // The column widths repeat those of the row format in the loop below, so the two must be changed
  // together.
  std::printf("  %-8s %-10s %-16s %-20s %-8s %-14s %-10s %s\n", "model", "serial", "ip", "name", "hw", "firmware",
              "state", "acquisition");
  for (const auto& q : *found)
    std::printf("  %-8s %-10d %-16s %-20s %-8d %-14s %-10s %s\n", Or(q->Hardware()).c_str(), q->NumSerie(),
                Or(q->Ip()).c_str(), Or(q->Nombre()).c_str(), q->HardwareVersion(),
                (Or(q->Firmware()) + " " + Or(q->FirmwareVersion())).c_str(), Or(q->Estado()).c_str(),
                q->Analisis() ? "yes" : "no");
}

void AddQuorraCommands(CLI::App& app) {
  // The parent command must already exist, because get_subcommand throws when the name is unknown.
  // AddSimulateCommands creates it and so has to be called first.
  CLI::App* simulate = app.get_subcommand("simulate");
  auto o = std::make_shared<SimulateOptions>();
  auto* s = simulate->add_subcommand("quorra", "a Quorra network analyser measuring a rotor rig (ports from the settings)");
  s->add_option("--model", o->model, "QRA100, QRA200, QRA400 or QRA800 (1, 2, 4 or 8 channels)")
      ->check(CLI::IsMember({"QRA100", "QRA200", "QRA400", "QRA800"}))
      ->capture_default_str();
  s->add_option("--address", o->address, "loopback address of its register link and stream")->capture_default_str();
  // The upper limit is the largest int32_t, the type the serial number is stored in.
  s->add_option("--serial", o->serial, "serial number")->check(CLI::Range(0, 2147483647))->capture_default_str();
  s->add_option("--name", o->name, "its name (default: Quorra and the serial number)");
  s->add_option("--fs", o->fs, "its own sample rate [samples/s]")->check(CLI::PositiveNumber)->capture_default_str();
  s->add_option("--max-fs", o->maxFs, "its maximum sample rate [samples/s]")->check(CLI::PositiveNumber)->capture_default_str();
  s->add_option("--rpm", o->rpm, "shaft speed [rev/min]")->check(CLI::PositiveNumber)->capture_default_str();
  s->add_option("--loss", o->loss, "share of datagrams lost, 0 to 1")->check(CLI::Range(0.0, 1.0));
  s->add_option("--reorder", o->reorder, "share of datagrams sent after the next one")->check(CLI::Range(0.0, 1.0));
  s->add_option("--duplicate", o->duplicate, "share of datagrams sent twice")->check(CLI::Range(0.0, 1.0));
  s->add_option("--seed", o->seed, "seed of the random faults")->capture_default_str();
  s->callback([o] { Simulate(*o); });
}

}  // namespace cli

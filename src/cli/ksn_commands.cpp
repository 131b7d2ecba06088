// search, set-ip, measure and simulate ksn: the KSN acquisition unit from the command line
// (--quorra reaches a Quorra analyser; measure --halden and search --usb the Halden USB instrument).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/ksn_live.h"
#include "settings/settings.h"
#include "sim/ksn/ksn_unit.h"
#include "sim/machine/machine_model_rotor.h"

namespace cli {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

namespace {

// Units may leave a field unreported; the dash keeps the table's columns aligned.
std::string Or(const std::optional<std::string>& text) { return text.value_or("-"); }

// Builds "address:port" from the current settings on each call, for messages that say where a
// search or an assignment was sent.
std::string Destination() {
  return settings::Text(settings::Setting::BroadcastAddress) + ":" +
         std::to_string(settings::Port(settings::Setting::KsnDiscoveryPort));
}

void Search() {
  // No value means the search could not be sent, which is an error; an empty list means it went
  // out and nobody answered, which is a normal result.
  const auto found = KSNService::SearchKsn();
  if (!found) throw CommandError("the search could not be sent to " + Destination());
  if (found->empty()) {
    std::printf("no KSN unit answered the search sent to %s\n", Destination().c_str());
    return;
  }
  std::printf("%zu KSN unit%s answered (search sent to %s):\n", found->size(), found->size() == 1 ? "" : "s",
              Destination().c_str());
  std::printf("  %-3s %-12s %-16s %-18s %-8s %8s %8s  %s\n", "hw", "serial", "ip", "mac", "firmware", "channels",
              "triggers", "serial well formed");
  for (const auto& k : *found)
    std::printf("  %-3s %-12s %-16s %-18s %-8s %8d %8d  %s\n", Or(k->Hardware()).c_str(), Or(k->SerialNumber()).c_str(),
                Or(k->Ip()).c_str(), Or(k->Mac()).c_str(), Or(k->Firmware()).c_str(), k->Channels(), k->Triggers(),
                k->ValidSerialNumber() ? "yes" : "no");
}

struct SetIpOptions {
  std::string serial, ip;
  int mac = 0;
};

// Gives a unit a new address in three steps: parse the address, find the unit by serial number
// through a fresh search, then hand the found entity to ConfigKsn. The unit must answer the
// search, since ConfigKsn works on the entity that the search returned.
void SetIp(const SetIpOptions& o) {
  // Parsed before the search, so a mistyped address fails at once and nothing goes out on the
  // network.
  const int32_t ip = ParseAddress(o.ip, "IP");
  const auto found = KSNService::SearchKsn();
  if (!found) throw CommandError("the search could not be sent to " + Destination());
  std::shared_ptr<Entitys::KsnEty> unit;
  // The scan does not stop at a match, so of two units with the same serial number the later one
  // in the list is used. A unit that reported no serial number matches no text, not even an empty
  // one.
  for (const auto& k : *found)
    if (k->SerialNumber() == o.serial) unit = k;
  if (!unit)
    throw CommandError("no KSN unit with serial number " + o.serial + " answered the search (" +
                       std::to_string(found->size()) + " units answered; see 'search')");
  // Copied before ConfigKsn runs, because the closing message prints the unit's Ip again as the
  // new address.
  const std::string before = Or(unit->Ip());
  int32_t confirmed;
  try {
    // The result has three cases: negative when the assignment was not sent, 0 when it was sent
    // but not confirmed, and otherwise the number of confirmations. An exception is reported as
    // nothing sent. The cast to a byte is exact because --mac is limited to 0 to 255.
    confirmed = KSNService::ConfigKsn(unit, ip, static_cast<uint8_t>(o.mac));
  } catch (const std::exception& e) {
    throw CommandError("unit " + o.serial + " at " + before + ": " + e.what() + "; nothing was sent");
  }
  if (confirmed < 0)
    throw CommandError("unit " + o.serial + " (hardware " + Or(unit->Hardware()) +
                       "): the address assignment could not be sent to " + Destination() +
                       " (only hardware V1 and V2 take one)");
  if (confirmed == 0)
    throw CommandError("unit " + o.serial + " did not confirm the new address (check the guard constants: "
                       "Ksn1GuardA, Ksn1GuardB, Ksn2Guard)");
  std::printf("unit %s: %s -> %s (%d confirmation%s)\n", o.serial.c_str(), before.c_str(), Or(unit->Ip()).c_str(),
              confirmed, confirmed == 1 ? "" : "s");
}

// Empty strings stand for options not given, and a duration of 0 for no time limit. Measure relies
// on both meanings.
struct MeasureOptions {
  std::string test, ksn, quorra, record, ftdiSocket, format;
  bool halden = false, force = false;
  double duration = 0;
};

// table on a terminal, else JSON lines: a measurement piped to a file is a log.
FormatoEnVivo Formato(const std::string& texto) {
  if (texto.empty()) return isatty(STDOUT_FILENO) == 1 ? FormatoEnVivo::Tabla : FormatoEnVivo::Jsonl;
  const auto formato = FormatoDe(texto);
  if (!formato) throw CommandError("--format " + texto + ": expected table, csv or jsonl", 2);
  return *formato;
}

// A recording is never written over one that exists unless asked.
void ExigirGrabacionNueva(const MeasureOptions& o) {
  std::error_code ec;
  // The folder is the raw file's path without its extension: "runs/a.raw" goes with "runs/a".
  // Either one existing counts as a recording, so a leftover folder also blocks a new run.
  const auto carpeta = std::filesystem::path(o.record).parent_path() / std::filesystem::path(o.record).stem();
  if (o.force || (!std::filesystem::exists(o.record, ec) && !std::filesystem::exists(carpeta, ec))) return;
  throw CommandError("--record " + o.record + ": a recording exists there; give --force to replace it (nothing was done)",
                     2);
}

// Runs the checks that touch nothing first, then configures the engine from the test, and creates
// directories last. A wrong option or a bad test description therefore leaves no new directory
// behind.
void Measure(const MeasureOptions& o) {
  // The parser already refuses two instruments together, so what this mainly catches is none at
  // all. An address given as an empty string counts as not given.
  if (int(o.halden) + int(!o.ksn.empty()) + int(!o.quorra.empty()) != 1)
    throw CommandError("measure: give one of --ksn ADDRESS, --quorra ADDRESS or --halden", 2);
  if (!o.ftdiSocket.empty()) {
    std::string why;
    // The second setting is tried only if the first was accepted, so why describes the one that
    // was refused. Both must be in place before RunLive, which reads them to connect and to word
    // its messages.
    if (!settings::Set(settings::Setting::FtdiBackend, "socket", &why) ||
        !settings::Set(settings::Setting::FtdiSocketPath, o.ftdiSocket, &why))
      throw CommandError("--ftdi-socket " + o.ftdiSocket + ": " + why, 2);
  }
  LiveOptions live;
  live.formato = Formato(o.format);
  if (!o.record.empty()) ExigirGrabacionNueva(o);
  BlockInterrupts();
  const auto ensayo = ConfigureLiveTest(o.test);
  // This choice depends on the exactly-one check above: with neither the flag nor a Quorra address
  // set, a KSN address must be there. For the Halden instrument the address stays empty, and
  // Conectar does not parse it.
  live.instrumento = o.halden ? Instrumento::Halden : o.quorra.empty() ? Instrumento::Ksn : Instrumento::Quorra;
  live.address = o.quorra.empty() ? o.ksn : o.quorra;
  if (!o.record.empty()) {
    // The recording's folder is made beside the raw file; the directory they go in must exist.
    std::error_code ec;
    // Made absolute first, because a bare name such as "a.raw" has an empty parent path; this way
    // it yields the current directory. The recording itself keeps the path as the user typed it.
    const auto directory = std::filesystem::absolute(o.record).parent_path();
    std::filesystem::create_directories(directory, ec);
    if (ec) throw CommandError("--record " + o.record + ": cannot create " + directory.string() + ": " + ec.message());
    live.record = o.record;
  }
  live.durationS = o.duration;
  RunLive(*ensayo, live);
}

struct SimulateOptions {
  int generation = 2;
  std::string address = "127.0.0.2";
  std::string discoveryAddress = "127.255.255.255";
  std::string serial;
  int channels = 16, triggers = 2;
  double rpm = 3000;
  double loss = 0, pairLoss = 0, reorder = 0, duplicate = 0;
  std::vector<uint32_t> forget;
  uint64_t seed = 1;
};

// Turns the options into a unit configuration, runs the unit until an interrupt, then prints its
// counters. Ports and guard constants come from the settings, the same source the real search and
// set-ip commands use, so client and simulator meet when both run with the same settings.
void Simulate(const SimulateOptions& o) {
  using settings::Setting;
  sim::KsnUnitConfig c;
  c.generation = o.generation;
  // The two generations have differently formed default serial numbers; a serial number from the
  // command line is passed on as typed.
  c.serial = !o.serial.empty() ? o.serial : (o.generation == 1 ? "0042" : "5414-00123");
  c.channels = o.channels;
  c.triggers = o.triggers;
  c.address = o.address;
  c.discoveryAddress = o.discoveryAddress;
  c.controlPort = settings::Port(Setting::KsnControlPort);
  // The stream port has a separate setting for each generation, while the control and discovery
  // ports are shared by both.
  c.streamPort = settings::Port(o.generation == 1 ? Setting::KsnStreamPortV1 : Setting::KsnStreamPortV2);
  c.discoveryPort = settings::Port(Setting::KsnDiscoveryPort);
  // These are the three settings SetIp names when a unit does not confirm its new address.
  c.guardA = settings::Number(Setting::Ksn1GuardA);
  c.guardB = settings::Number(Setting::Ksn1GuardB);
  c.guard2 = settings::Number(Setting::Ksn2Guard);
  sim::RotorRig rig = sim::DefaultRotorRig();
  rig.rpm = o.rpm;
  c.model = sim::RotorMachine(rig);
  // With the default shares of 0 and an empty forget list no fault is asked for; the seed lets a
  // run with random faults be repeated.
  c.faults.seed = o.seed;
  c.faults.loss = o.loss;
  c.faults.pairLoss = o.pairLoss;
  c.faults.reorder = o.reorder;
  c.faults.duplicate = o.duplicate;
  c.faults.forget = o.forget;

  BlockInterrupts();
  sim::KsnUnit unit(c);
  std::string error;
  if (!unit.Start(&error)) throw CommandError(error);
  // The ports are read back from the started unit rather than from the configuration.
  std::printf("simulated KSN V%d unit %s on %s: register link TCP %u, stream UDP %u, discovery UDP %s:%u; Ctrl-C stops\n",
              o.generation, c.serial.c_str(), o.address.c_str(), unit.ControlPort(), unit.StreamPort(),
              c.discoveryAddress.c_str(), unit.DiscoveryPort());
  // Output to a pipe is held in a buffer, so without the flush a script waiting for this line
  // would not see it while the simulator runs.
  std::fflush(stdout);
  while (!WaitForInterrupt(1000)) {
  }
  unit.Stop();
  // Read after the stop, so the counters describe the finished run.
  const auto s = unit.Stats();
  std::printf("simulated KSN unit: %u datagrams sent, %u lost in %u gaps, %u requests, %u resent, %u reordered, "
              "%u duplicated\n",
              s.sent, s.lost, s.gaps, s.requests, s.resent, s.reordered, s.duplicated);
}

}  // namespace

void AddKsnCommands(CLI::App& app) {
  // The flags outlive this function through the copies of the pointers in the callback, which runs
  // once parsing has filled them in.
  auto quorra = std::make_shared<bool>(false);
  auto usb = std::make_shared<bool>(false);
  auto* search = app.add_subcommand("search", "find KSN units (or with --quorra Quorra analysers) on the network, or FTDI USB devices");
  auto* quorraFlag = search->add_flag("--quorra", *quorra, "search for Quorra analysers instead");
  search->add_flag("--usb", *usb, "list the FTDI USB devices libftdi sees (the Halden instrument's converter)")->excludes(quorraFlag);
  // The flags exclude each other in the parser, so the order of the tests does not matter; with
  // neither given, KSN units are searched for.
  search->callback([quorra, usb] { *usb ? SearchUsb() : *quorra ? SearchQuorra() : Search(); });

  auto setIp = std::make_shared<SetIpOptions>();
  auto* cmd = app.add_subcommand("set-ip", "give the KSN unit with a serial number a new IPv4 address");
  cmd->add_option("SERIAL", setIp->serial, "the unit's serial number, as 'search' shows it")->required();
  cmd->add_option("IP", setIp->ip, "the new address, dotted")->required();
  cmd->add_option("--mac", setIp->mac, "byte passed to first-generation units")->check(CLI::Range(0, 255));
  cmd->callback([setIp] { SetIp(*setIp); });

  auto measure = std::make_shared<MeasureOptions>();
  auto* m = app.add_subcommand("measure", "measure a test live on a KSN unit, a Quorra analyser or the Halden USB instrument");
  m->add_option("--test", measure->test, "test description (JSON)")->required();
  auto* ksn = m->add_option("--ksn", measure->ksn, "the KSN unit's IPv4 address");
  auto* qra = m->add_option("--quorra", measure->quorra, "the Quorra analyser's IPv4 address");
  auto* halden = m->add_flag("--halden", measure->halden, "the Halden USB instrument on the FTDI layer (setting FtdiBackend)");
  // Three exclusions cover the three possible pairs of instruments. The parser does not demand
  // that one be given; Measure does that.
  ksn->excludes(qra);
  ksn->excludes(halden);
  qra->excludes(halden);
  m->add_option("--ftdi-socket", measure->ftdiSocket, "with --halden: an instrument stand-in attached at this Unix socket")
      ->needs(halden);
  m->add_option("--record", measure->record, "record into this raw file (its folder is made beside it)");
  m->add_flag("--force", measure->force, "replace the recording --record names if one exists");
  m->add_option("--duration", measure->duration, "seconds to measure (default: until Ctrl-C)")->check(CLI::NonNegativeNumber);
  m->add_option("--format", measure->format,
                "table, csv or jsonl: each update interval's values (default: table on a terminal, else jsonl)");
  m->callback([measure] { Measure(*measure); });

  // "simulate" must already be registered by the caller, because get_subcommand throws for an
  // unknown name.
  CLI::App* simulate = app.get_subcommand("simulate");
  auto sim = std::make_shared<SimulateOptions>();
  auto* s = simulate->add_subcommand("ksn", "a KSN acquisition unit measuring a rotor rig (ports from the settings)");
  // Simulate treats whatever is not 1 as the second generation, so this check is what keeps other
  // numbers out.
  s->add_option("--generation", sim->generation, "hardware generation")->check(CLI::IsMember({1, 2}))->capture_default_str();
  s->add_option("--address", sim->address, "loopback address of its register link and stream")->capture_default_str();
  s->add_option("--discovery-address", sim->discoveryAddress,
                "address its discovery socket listens on (0.0.0.0: every interface, the real network's too)")
      ->capture_default_str();
  s->add_option("--serial", sim->serial, "serial number (default 0042 or 5414-00123)");
  s->add_option("--channels", sim->channels, "channels it announces")->check(CLI::Range(0, 16))->capture_default_str();
  s->add_option("--triggers", sim->triggers, "trigger inputs it announces")->check(CLI::Range(0, 2))->capture_default_str();
  s->add_option("--rpm", sim->rpm, "shaft speed [rev/min]")->check(CLI::PositiveNumber)->capture_default_str();
  s->add_option("--loss", sim->loss, "share of datagrams lost, 0 to 1")->check(CLI::Range(0.0, 1.0));
  s->add_option("--pair-loss", sim->pairLoss, "share of losses that take the next datagram too")->check(CLI::Range(0.0, 1.0));
  s->add_option("--reorder", sim->reorder, "share of datagrams sent after the next one")->check(CLI::Range(0.0, 1.0));
  s->add_option("--duplicate", sim->duplicate, "share of datagrams sent twice")->check(CLI::Range(0.0, 1.0));
  s->add_option("--forget", sim->forget, "datagram numbers never sent nor resent");
  s->add_option("--seed", sim->seed, "seed of the random faults")->capture_default_str();
  s->callback([sim] { Simulate(*sim); });
}

}  // namespace cli

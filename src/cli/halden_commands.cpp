// search --usb and simulate halden: the Halden USB instrument from the command line
// (measure --halden is in ksn_commands.cpp, beside the KSN measure).
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "drivers/halden/ftdi_libftdi.h"
#include "sim/halden/halden_instrument.h"
#include "sim/halden/halden_socket.h"
#include "sim/machine/machine_model_rotor.h"

namespace cli {
namespace {

struct SimulateHaldenOptions {
  std::string socket;
  uint32_t serial = 123400042;
  int channels = 2;
  double rpm = 3000;
  uint32_t stallAfterS = 0;   // [s]; 0: no stall
  uint32_t vanishAfterS = 0;  // [s]; 0: never
};

// An empty USB string is shown as a dash, so the separators in the list still have something
// between them.
std::string Or(const std::string& text) { return text.empty() ? "-" : text; }

void SimulateHalden(const SimulateHaldenOptions& o) {
  sim::HaldenConfig c;
  c.serial = o.serial;
  // The cast loses nothing, because the --channels check admits -128 to 127, exactly the range of
  // int8_t.
  c.channels = static_cast<int8_t>(o.channels);
  sim::RotorRig rig = sim::DefaultRotorRig();
  rig.rpm = o.rpm;
  // The model is built from the rig as it stands here, so the speed has to be set first.
  c.model = sim::RotorMachine(rig);
  // Fault positions are frames of the model; at the instrument's top rate, 24000 per second.
  if (o.stallAfterS > 0) c.faults.stallAt = uint64_t{o.stallAfterS} * 24000;
  // Widened to 64 bits before multiplying: 200000 s gives 4800000000 frames, past the 32-bit limit
  // of 4294967295. With 0 the field keeps its default.
  if (o.vanishAfterS > 0) c.faults.vanishAt = uint64_t{o.vanishAfterS} * 24000;
  BlockInterrupts();
  sim::HaldenInstrument instrument(c);
  sim::HaldenSocketServer server(instrument);
  std::string error;
  if (!server.Start(o.socket, &error)) throw CommandError(error);
  std::printf("simulated Halden instrument %u (%d channels) attached at %s; Ctrl-C stops\n", o.serial, o.channels,
              o.socket.c_str());
  std::fflush(stdout);
  // A result of 0 means the wait ran out without a signal, so the loop waits again until an
  // interrupt comes.
  while (!WaitForInterrupt(1000)) {
  }
  server.Stop();
  const auto s = instrument.Stats();
  std::printf("simulated Halden instrument: opened %u times, %llu frames sent, %llu keep-alives, %llu calls after close\n",
              s.opens, static_cast<unsigned long long>(s.framesSent), static_cast<unsigned long long>(s.keepAlives),
              static_cast<unsigned long long>(s.callsAfterClose));
}

}  // namespace

void SearchUsb() {
  std::string error;
  // No value means the listing itself failed and error says why; an empty list is a successful
  // look that found nothing.
  const auto devices = halden::FtListDevices(&error);
  if (!devices) throw CommandError(error);
  if (devices->empty()) {
    std::printf("no FTDI USB device found (libftdi sees none; is the instrument plugged in, and may this user open it?)\n");
    return;
  }
  std::printf("%zu FTDI USB device%s:\n", devices->size(), devices->size() == 1 ? "" : "s");
  for (size_t i = 0; i < devices->size(); ++i) {
    const auto& d = (*devices)[i];
    std::printf("  %zu  %s, %s, serial %s\n", i, Or(d.manufacturer).c_str(), Or(d.description).c_str(),
                Or(d.serial).c_str());
  }
}

void AddHaldenCommands(CLI::App& app) {
  // The parser fills these fields by reference after this function has returned, so they live on
  // the heap and the callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<SimulateHaldenOptions>();
  // get_subcommand throws if "simulate" is unknown, so that command must be registered before this
  // call.
  auto* simulate = app.get_subcommand("simulate");
  auto* s = simulate->add_subcommand("halden", "a Halden USB instrument measuring a rotor rig, attached at a Unix socket");
  s->add_option("--socket", o->socket, "Unix socket to listen at (measure --halden --ftdi-socket PATH attaches)")->required();
  s->add_option("--serial", o->serial, "serial number")->capture_default_str();
  s->add_option("--channels", o->channels, "channels it announces")->check(CLI::Range(-128, 127))->capture_default_str();
  s->add_option("--rpm", o->rpm, "shaft speed [rev/min]")->check(CLI::PositiveNumber)->capture_default_str();
  s->add_option("--stall-after", o->stallAfterS, "seconds of stream before it stalls for good (0: never)");
  s->add_option("--vanish-after", o->vanishAfterS, "seconds of stream before the device vanishes (0: never)");
  s->callback([o] { SimulateHalden(*o); });
}

}  // namespace cli

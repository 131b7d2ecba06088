// simulate recording OUT: a raw recording of the simulated rotor rig (two probes at 45°
// and 135°, two accelerometers, the once-per-revolution mark on trigger input 1: the
// inputs of examples/rotor-kit.json) written straight from the machine model, at
// constant speed or over a run-up, with no instrument and no waiting. `process` then
// makes its derived files.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "cli/commands.h"
#include "platform/datetime.h"
#include "recording/ksn_file.h"
#include "sim/machine/machine_model_rotor.h"

namespace cli {
namespace {

// A rampSeconds of 0 means constant speed at rpm; otherwise the run goes from rpm to rampTo, which
// may be lower.
struct RecordingSimOptions {
  std::string out, start = "2024-03-18T09:30:00";
  double seconds = 30, rpm = 3000, rampTo = 0, rampSeconds = 0;
};

constexpr float kFs = 24000;     // [samples/s]
constexpr int kCanales = 4;
// One block is 16384 frames of 18 bytes, or 294,912 bytes, so memory use does not grow with the
// length of the recording.
constexpr size_t kBloque = 16384;  // frames per write

// Writes the header, one trigger word, four channel words and then the frames, each holding an
// edge word followed by four float readings in mV.
void Simular(const RecordingSimOptions& o) {
  const auto inicio = platform::DateTime::ParseIso(o.start);
  if (!inicio) throw CommandError("--start '" + o.start + "': a local date-time (2024-03-18T09:30:00)", 2);
  // Also refuses NaN. The longest run, 3600 s, makes 86,400,000 frames, about 1.56 GB.
  if (!(o.seconds > 0 && o.seconds <= 3600)) throw CommandError("--seconds must be above 0 and at most 3600", 2);
  if (o.rampSeconds > 0 && !(o.rampTo > 0)) throw CommandError("--ramp-seconds needs --ramp-to (rpm above 0)", 2);
  sim::RotorRig rig = sim::DefaultRotorRig();
  rig.rpm = o.rpm;
  rig.rampToRpm = o.rampTo;
  rig.rampSeconds = o.rampSeconds;
  const sim::MachineModel m = sim::RotorMachine(rig);

  const std::vector<uint16_t> triggers{recording::PalabraDeTrigger(false, false, 0, 0)};
  std::vector<uint16_t> canales;
  for (int c = 0; c < kCanales; ++c) canales.push_back(recording::PalabraDeCanal(c));
  // --start is local time while the header takes UTC. The counts 1 and kCanales must agree with
  // the trigger and channel words written after it.
  const auto encabezado = recording::NuevoEncabezado(inicio->ToUtc(), kFs, 1, kCanales);
  std::ofstream out(o.out, std::ios::binary | std::ios::trunc);
  // The struct goes out byte for byte, so its layout in memory is the layout in the file.
  out.write(reinterpret_cast<const char*>(&encabezado), sizeof encabezado);
  out.write(reinterpret_cast<const char*>(triggers.data()), 2);
  out.write(reinterpret_cast<const char*>(canales.data()), 2 * kCanales);
  constexpr size_t kFrame = 2 + 4 * kCanales;
  std::vector<char> bloque(kBloque * kFrame);
  // A fraction of a frame is dropped: 0.5 s gives 12,000 frames, and less than 1/24000 s gives
  // none.
  const auto frames = static_cast<uint64_t>(o.seconds * kFs);
  // i advances in the inner loop, and a failed write ends the outer one early. The default 30 s is
  // 720,000 frames: 43 full blocks and a last one of 15,488.
  for (uint64_t i = 0; i < frames && out;) {
    size_t n = 0;
    for (; n < kBloque && i < frames; ++n, ++i) {
      char* f = bloque.data() + n * kFrame;
      const uint16_t palabra = m.EdgeWord(0, i, kFs);
      // Copied with memcpy because the 2-byte word in front leaves the floats misaligned in the
      // 18-byte frame.
      std::memcpy(f, &palabra, 2);
      for (int c = 0; c < kCanales; ++c) {
        const auto mv = static_cast<float>(m.ChannelMv(c, i, kFs));
        std::memcpy(f + 2 + 4 * c, &mv, 4);
      }
    }
    // Only the n frames just filled are written, as the rest of the buffer still holds the
    // previous block.
    out.write(bloque.data(), static_cast<std::streamsize>(n * kFrame));
  }
  // Closing flushes what is still buffered, so a disk that fills up at the very end is caught by
  // the test below, which then removes the partial file.
  out.close();
  if (!out) {
    std::remove(o.out.c_str());
    throw CommandError(o.out + ": cannot be written: " + std::strerror(errno));
  }
  if (o.rampSeconds > 0) {
    std::printf("simulated %s: %g s of the rotor rig at %g samples/s, from %g to %g rpm in %g s\n", o.out.c_str(),
                o.seconds, static_cast<double>(kFs), o.rpm, o.rampTo, o.rampSeconds);
  } else {
    std::printf("simulated %s: %g s of the rotor rig at %g samples/s at %g rpm\n", o.out.c_str(), o.seconds,
                static_cast<double>(kFs), o.rpm);
  }
}

}  // namespace

void AddSimulateRecordingCommand(CLI::App& app) {
  // Throws if "simulate" has not been added yet.
  auto* simulate = app.get_subcommand("simulate");
  auto o = std::make_shared<RecordingSimOptions>();
  auto* cmd = simulate->add_subcommand("recording", "write a raw recording of the simulated rotor rig (examples/rotor-kit.json's inputs)");
  cmd->add_option("OUT", o->out, "the raw file to write")->required();
  cmd->add_option("--seconds", o->seconds, "length [s] (default 30)");
  cmd->add_option("--rpm", o->rpm, "shaft speed, or the run's first speed [rpm] (default 3000)");
  cmd->add_option("--ramp-to", o->rampTo, "a run-up or coast-down to this speed [rpm]");
  cmd->add_option("--ramp-seconds", o->rampSeconds, "over this time from the start [s]");
  cmd->add_option("--start", o->start, "the recording's start, local time (default 2024-03-18T09:30:00)");
  cmd->callback([o] { Simular(*o); });
}

}  // namespace cli

// vector serve and vector get: the vector publication service and a client of it.
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "entities/quantities.h"
#include "vector_service/vector_client.h"
#include "vector_service/vector_service.h"

namespace cli {
namespace {

namespace Vector = Corvel::Brantel::Vector;

// The target the serve options are parsed into. The record is what gets published as it stands;
// under sweep its Rpm is the top of the speed range and its phases are the starting angles.
struct ServeOptions {
  std::string path;
  Vector::tagVectorData record;
  bool sweep = false;
};

// Starts the service, publishes the record once, then stays in a 100 ms wait loop until
// interrupted, and stops the service on the way out. The path has to be set before Init, and a
// failed Init ends the command with the service's own error text.
void Serve(const ServeOptions& options) {
  if (!options.path.empty()) Vector::VectorService::SetPipePath(options.path);
  BlockInterrupts();
  if (!Vector::VectorService::Init()) throw CommandError("vector serve: " + Vector::VectorService::LastError());
  const auto& r = options.record;
  Vector::VectorService::Set(r.CantDePlanos, r.Rpm, r.Amp1, r.Fase1, r.Amp2, r.Fase2);
  std::printf("vector service on \"%s\"%s; Ctrl-C stops\n", Vector::VectorService::PipePath().c_str(),
              options.sweep ? ", speed sweeping" : "");
  // Stdout is fully buffered when it goes to a pipe or a file, so without the flush a parent
  // process waiting for this line would not see it while the loop runs.
  std::fflush(stdout);
  // With --sweep the speed runs up and down and the phases turn, every 100 ms.
  for (int step = 0; !WaitForInterrupt(100); ++step) {
    // Without a sweep the record set above stays as it is and the loop only waits for the
    // interrupt.
    if (!options.sweep) continue;
    // Time is counted in steps, not read from a clock: step 10 is taken as 1 s, however long the
    // waits really lasted.
    const float t = static_cast<float>(step) * 0.1f;  // [s]
    // The factor runs between 0.5 and 1.0, starting at 0.75: an Rpm of 3000 starts at 2250 and
    // swings between 1500 and 3000, once in about 31 s (2 pi / 0.2).
    const float rpm = r.Rpm * (0.75f + 0.25f * std::sin(t * 0.2f));
    // Both phases advance by 3 degrees per second, a full turn in 120 s, and fmod wraps them: a
    // start of 350 is at 20 after 10 s. The amplitudes and the plane count do not change.
    Vector::VectorService::Set(r.CantDePlanos, rpm, r.Amp1, std::fmod(r.Fase1 + 3.0f * t, 360.0f), r.Amp2,
                               std::fmod(r.Fase2 + 3.0f * t, 360.0f));
  }
  Vector::VectorService::Stop();
}

// One request; the record, or a CommandError naming the path.
Vector::tagVectorData Get(const std::string& path) {
  Vector::tagVectorData record;
  std::string error;
  if (!Vector::RequestVectorData(path, record, error)) throw CommandError("vector get: " + error);
  return record;
}

// The record under the keys and units every command uses; the amplitudes in the
// publisher's unit, which the record does not carry.
void Print(const Vector::tagVectorData& r, bool json) {
  using entities::Quantity;
  const std::string speed = entities::KeyOf(Quantity::Speed), phase = entities::KeyOf(Quantity::Phase),
                    amplitude = entities::KeyOf(Quantity::Amplitude);
  const std::string rpm = entities::UnitOf(Quantity::Speed), deg = entities::UnitOf(Quantity::Phase);
  if (json) {
    // ordered_json keeps the keys in the order written here; the plain json type would sort them
    // by name.
    nlohmann::ordered_json j{{"planes", r.CantDePlanos},
                             {speed, r.Rpm},
                             {amplitude + "_1", r.Amp1},
                             {phase + "_1", r.Fase1},
                             {amplitude + "_2", r.Amp2},
                             {phase + "_2", r.Fase2}};
    j["units"] = {{speed, rpm}, {phase + "_1", deg}, {phase + "_2", deg}};
    std::printf("%s\n", j.dump(2).c_str());
    return;
  }
  // Names are padded to 12 characters plus a space, which is the width typed out by hand after
  // "planes", so the values line up. The joined names are temporaries that last until printf
  // returns, so their c_str pointers stay valid for the call.
  std::printf("planes       %d\n%-12s %.3f %s\n%-12s %.4f\n%-12s %.2f %s\n%-12s %.4f\n%-12s %.2f %s\n", r.CantDePlanos,
              speed.c_str(), static_cast<double>(r.Rpm), rpm.c_str(), (amplitude + "_1").c_str(),
              static_cast<double>(r.Amp1), (phase + "_1").c_str(), static_cast<double>(r.Fase1), deg.c_str(),
              (amplitude + "_2").c_str(), static_cast<double>(r.Amp2), (phase + "_2").c_str(),
              static_cast<double>(r.Fase2), deg.c_str());
}

}  // namespace

void AddVectorCommands(CLI::App& app) {
  auto* vector = app.add_subcommand("vector", "the vector publication service");
  // Exactly one of serve and get must follow; a bare "vector" is a parse error.
  vector->require_subcommand(1);

  auto serve = std::make_shared<ServeOptions>();
  auto* serveCmd = vector->add_subcommand("serve", "publish a vector record until Ctrl-C");
  serveCmd->add_option("--path", serve->path, "socket path (default: BRT_VECTOR_PIPE_PATH or the runtime folder)");
  // The range check runs while parsing, so a count such as 3 is refused before Serve is called.
  serveCmd->add_option("--planes", serve->record.CantDePlanos, "planes with valid data, 0 to 2")
      ->check(CLI::Range(0, 2));
  serveCmd->add_option("--rpm", serve->record.Rpm, "speed [rev/min]");
  serveCmd->add_option("--amp1", serve->record.Amp1, "amplitude, plane 1");
  serveCmd->add_option("--fase1", serve->record.Fase1, "phase, plane 1 [degrees]");
  serveCmd->add_option("--amp2", serve->record.Amp2, "amplitude, plane 2");
  serveCmd->add_option("--fase2", serve->record.Fase2, "phase, plane 2 [degrees]");
  serveCmd->add_flag("--sweep", serve->sweep, "vary speed and phases so that clients see fresh records");
  serveCmd->callback([serve] { Serve(*serve); });

  // Shared pointers for the same reason as the serve options: the parser writes through them and
  // the callback reads them after this function has returned.
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  auto* getCmd = vector->add_subcommand("get", "ask the running service for one record and print it");
  getCmd->add_option("--path", *path, "socket path (default: BRT_VECTOR_PIPE_PATH or the runtime folder)");
  getCmd->add_flag("--json", *json, "JSON instead of text");
  // The default path is looked up when the command runs, not when it is registered, and only if
  // --path was not given.
  getCmd->callback([path, json] { Print(Get(path->empty() ? Vector::VectorService::PipePath() : *path), *json); });
}

}  // namespace cli

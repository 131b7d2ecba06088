// One live measurement from the command line: configure a test, connect to a KSN unit
// a Quorra analyser or the Halden USB instrument, optionally record, show a live table at
// every update interval, stop after a duration
// or on Ctrl-C, and say in words how the connection or the run ended. Shared by
// `measure` and `demo`.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/live_output.h"
#include "entities/ensayo.h"
#include "service/ksn_service.h"

namespace cli {

using Corvel::Brantel::Analyzer::Entitys::Ensayo;
using Corvel::Brantel::Analyzer::Service::KSNService;

enum class Instrumento { Ksn, Quorra, Halden };

struct LiveOptions {
  Instrumento instrumento = Instrumento::Ksn;
  std::string address;                // the network instrument's IPv4 address, dotted
  std::optional<std::string> record;  // raw file of the recording; its folder sits beside it
  double durationS = 0;               // [s] of measurement (wall clock); 0: until Ctrl-C
  double recordS = 0;                 // [s] recorded: the run also stops once the recording holds this much
  FormatoEnVivo formato = FormatoEnVivo::Tabla;
};

// Loads the test description at `path` (JSON) and configures the engine with it;
// throws CommandError saying what is wrong and where.
std::shared_ptr<Ensayo> ConfigureLiveTest(const std::string& path);

// Runs the measurement of `ensayo` (already configured with KSNService::Config): every
// update interval's values in the chosen format on standard output (live_output.h),
// and the run's messages (connected, recording into, how it ended and what was
// recorded) beside a table, or on standard error beside CSV and JSON lines. Throws
// CommandError for a connect error or a run that ends by a failure, saying what
// happened in words and what the recording kept.
void RunLive(const Ensayo& ensayo, const LiveOptions& options);

// The seconds a recording holds: its raw frames, or without them its derived files.
double SegundosGrabados(const Ensayo& ensayo, const std::string& raw);

// "RMS of FormasDeOnda[2]" and the like.
std::string DescribeVariable(const Ensayo& ensayo, size_t index);

// Dotted IPv4 text to the service's 32-bit form (first octet most significant);
// throws CommandError naming `what` when it is not one.
int32_t ParseAddress(const std::string& text, const std::string& what);

}  // namespace cli

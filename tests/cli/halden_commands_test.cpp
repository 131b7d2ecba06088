// The Halden instrument from the command line: a simulated instrument in one process
// (simulate halden --socket), measured and recorded by another (measure --halden
// --ftdi-socket), the recording read back by info and process; and the USB search on a
// machine without an FTDI device.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "../recording/temp_folder.h"
#include "cli_run.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// Two seconds of settling, half-second intervals: derived files from 2.5 s on. The
// Halden's trigger input is recorded as analog samples (TipoDeTrg 1).
constexpr const char* kTest = R"({
  "Fs": 24000, "TiempoDeMedicion": 1000, "TiempoDeActualizacion": 500, "TiempoDeEstablecimiento": 2,
  "GrabarSensores": true, "ProcesarTodo": true,
  "Puntos": [ { "Canal": 1, "Sensor": 3, "Sensibilidad": 7.87, "Gap": -10, "Trigger": 0 },
              { "Canal": 2, "Sensor": 3, "Sensibilidad": 7.87, "Gap": -10, "Trigger": 0 } ],
  "Triggers": [ { "TipoDeEnt": 0, "TriggerIndex": 1, "Flanco": 0, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
                  "TensionMinima": 1, "TipoDeTrg": 1 } ],
  "FormasDeOnda": [ { "Punto": 0, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800 } ],
  "Variables": [ { "Tipo": 5, "Trigger": 0 }, { "Tipo": 2, "Fdo": 0 } ]
})";

// A command left running in the background; stopped with SIGINT as Ctrl-C would.
class Background {
 public:
  explicit Background(std::vector<std::string> args) {
    args.insert(args.begin(), BRT_ANALYZER_PROGRAM);
    pid_ = testutil::SpawnWithFiles(std::move(args), "/dev/null", "/dev/null");
  }
  ~Background() { Stop(); }
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGINT);
    const int status = testutil::WaitForExit(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

TEST(CliHalden, MeasureAnAttachedStandInRecordAndReadBack) {
  testutil::TempFolder folder;
  const std::string socket = (folder / "halden.sock").string();
  const std::string test = (folder / "test.json").string();
  std::ofstream(test) << kTest;
  Background instrument({"simulate", "halden", "--socket", socket, "--rpm", "1800"});
  for (int i = 0; i < 1000 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(socket));

  const std::string raw = (folder / "run.ksn").string();
  const Result measure =
      Cli({"measure", "--test", test, "--halden", "--ftdi-socket", socket, "--record", raw, "--duration", "8"});
  ASSERT_EQ(measure.code, 0) << Shown(measure);
  EXPECT_NE(measure.err.find("connected to HDN#1234-00042"), std::string::npos) << Shown(measure);
  EXPECT_NE(measure.err.find("the measurement was stopped"), std::string::npos) << Shown(measure);
  EXPECT_EQ(instrument.Stop(), 0);

  const Result info = Cli({"info", raw});
  ASSERT_EQ(info.code, 0) << Shown(info);
  EXPECT_NE(info.out.find("24000 samples/s"), std::string::npos) << Shown(info);
  const Result processed = Cli({"process", raw, "--test", test});
  ASSERT_EQ(processed.code, 0) << Shown(processed);
  ASSERT_TRUE(fs::exists(folder / "run" / "1.vr")) << Shown(processed);
  // The speed trend of the reprocessed recording is the simulated shaft's.
  const Result trend = Cli({"extract", "trend", raw, "--test", test, "--var", "0", "--from", "3", "--to", "6", "--mode", "raw"});
  ASSERT_EQ(trend.code, 0) << Shown(trend);
  const Csv csv = ParseCsv(trend.out);
  ASSERT_FALSE(csv.Column("value [rpm]").empty()) << Shown(trend);
  for (double v : csv.Column("value [rpm]")) EXPECT_NEAR(v, 1800, 0.5) << Shown(trend);
}

TEST(CliHalden, AMissingStandInIsSaidInWords) {
  const Result r = Cli({"measure", "--test", RotorKit(), "--halden", "--ftdi-socket", "/nonexistent/halden.sock"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("could not be opened at the FTDI stand-in at /nonexistent/halden.sock"), std::string::npos)
      << Shown(r);
}

TEST(CliHalden, SearchUsbSaysWhenThereIsNone) {
  const Result r = Cli({"search", "--usb"});
  ASSERT_EQ(r.code, 0) << Shown(r);
  if (r.out.find("FTDI USB device:") != std::string::npos || r.out.find("FTDI USB devices:") != std::string::npos)
    GTEST_SKIP() << "an FTDI device is attached";
  EXPECT_NE(r.out.find("no FTDI USB device found"), std::string::npos) << Shown(r);
}

}  // namespace
}  // namespace cli_test

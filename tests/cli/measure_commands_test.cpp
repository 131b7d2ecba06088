// measure against a simulated second-generation KSN unit in this process, as a user
// meets it: every update interval logged when the output is not a terminal, the true
// recorded time, "recording into" only once the recording exists, the signal that
// stopped it, and what was kept when the recording fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../recording/temp_folder.h"
#include "cli_run.h"
#include "platform/datetime.h"
#include "sim/ksn/ksn_unit.h"
#include "sim/machine/machine_model_rotor.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// A probe on channel 1 with the tachometer on trigger input 1; no settling, so that the
// recording opens at the first update interval.
const char* kTest = R"({
  "Fs": 24000, "TiempoDeMedicion": 1000, "TiempoDeActualizacion": 1000, "TiempoDeEstablecimiento": 0,
  "GrabarSensores": true,
  "Puntos": [ { "Canal": 1, "Sensor": 3, "Sensibilidad": 7.87, "Gap": -10, "Trigger": 0 } ],
  "Triggers": [ { "TipoDeEnt": 0, "TriggerIndex": 1, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
                  "TensionMinima": 1 } ],
  "FormasDeOnda": [ { "Punto": 0, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800 } ],
  "Variables": [ { "Tipo": 2, "Fdo": 0 }, { "Tipo": 5, "Trigger": 0 } ]
})";

class CliMeasure : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::KsnUnitConfig c;
    c.model = sim::RotorMachine(sim::DefaultRotorRig());
    unit_ = std::make_unique<sim::KsnUnit>(c);
    std::string error;
    ASSERT_TRUE(unit_->Start(&error)) << error;
    std::ofstream(folder_ / "test.json") << kTest;
  }
  // measure --test test.json --ksn 127.0.0.2 ARGS..., pointed at the unit.
  std::vector<std::string> Measure(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"--set", "KsnControlPort=" + std::to_string(unit_->ControlPort()),
                                    "--set", "KsnStreamPortV2=" + std::to_string(unit_->StreamPort()),
                                    "measure", "--test", (folder_ / "test.json").string(), "--ksn", "127.0.0.2"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::string Raw() const { return (folder_ / "run.ksn").string(); }
  double InfoDuration() const {
    const Result info = Cli({"info", "--json", Raw()});
    return info.code == 0 ? nlohmann::json::parse(info.out)["duration"].get<double>() : -1;
  }

  testutil::TempFolder folder_;
  std::unique_ptr<sim::KsnUnit> unit_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Off a terminal the default is one JSON object per update interval, every variable
// with its value, unit and status; the messages go to standard error, and the end
// states the time really recorded.
TEST_F(CliMeasure, EveryIntervalIsLoggedAsJsonLinesAndTheTrueRecordedTimeIsStated) {
  const Result r = Cli(Measure({"--record", Raw(), "--duration", "4.5"}));
  ASSERT_EQ(r.code, 0) << Shown(r);
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u) << Shown(r);
  double last = 0;
  for (const auto& line : lines) {
    const auto j = nlohmann::json::parse(line);
    EXPECT_GT(j["time"].get<double>(), last);
    last = j["time"].get<double>();
    EXPECT_EQ(platform::DateTime::ParseIso(j["instant"].get<std::string>()).has_value(), true) << line;
    ASSERT_EQ(j["variables"].size(), 2u) << line;
    EXPECT_EQ(j["variables"][0]["unit"], "µm");
    EXPECT_EQ(j["variables"][1]["unit"], "rpm");
    EXPECT_EQ(j["variables"][1]["status"], "ok") << line;
    EXPECT_NEAR(j["variables"][1]["value"].get<double>(), 3000, 3) << line;
    EXPECT_EQ(j["units"]["time"], "s");
  }
  EXPECT_NE(r.err.find("recording into " + Raw()), std::string::npos) << Shown(r);
  char recorded[32];
  std::snprintf(recorded, sizeof recorded, "%.1f s recorded into ", InfoDuration());
  EXPECT_NE(r.err.find(recorded), std::string::npos) << "the time the file holds\n" << Shown(r);
  EXPECT_GE(InfoDuration(), 2.0);
}

TEST_F(CliMeasure, CsvHasOneHeaderWithUnitsAndOneRowPerInterval) {
  const Result r = Cli(Measure({"--duration", "3.5", "--format", "csv"}));
  ASSERT_EQ(r.code, 0) << Shown(r);
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 3u) << Shown(r);
  EXPECT_EQ(lines[0], "time [s],instant,value_0 [µm],status_0,value_1 [rpm],status_1");
  for (size_t k = 1; k < lines.size(); ++k) EXPECT_EQ(std::count(lines[k].begin(), lines[k].end(), ','), 5) << lines[k];
  const Result bad = Cli(Measure({"--duration", "1", "--format", "xml"}));
  EXPECT_EQ(bad.code, 2) << Shown(bad);
  EXPECT_NE(bad.err.find("--format xml: expected table, csv or jsonl"), std::string::npos) << Shown(bad);
}

// A run that ends before the recording opens says nothing was recorded, and never that
// it records; one that cannot create its folder says what it left.
TEST_F(CliMeasure, ARecordingThatNeverOpenedIsNotAnnounced) {
  const Result shortRun = Cli(Measure({"--record", Raw(), "--duration", "0.2"}));
  EXPECT_EQ(shortRun.code, 0) << Shown(shortRun);
  EXPECT_EQ(shortRun.err.find("recording into"), std::string::npos) << Shown(shortRun);
  EXPECT_NE(shortRun.err.find("nothing was recorded (the recording had not opened; " + Raw() + " was not created)"),
            std::string::npos)
      << Shown(shortRun);

  const std::string raw = (folder_ / "blocked.ksn").string();
  std::ofstream(folder_ / "blocked") << "a file where the recording's folder would go";
  const Result blocked = Cli(Measure({"--record", raw, "--duration", "3", "--force"}));
  EXPECT_EQ(blocked.code, 1) << Shown(blocked);
  EXPECT_EQ(blocked.err.find("recording into"), std::string::npos) << Shown(blocked);
  EXPECT_NE(blocked.err.find("the recording could not be opened; nothing was recorded (the recording had not opened; " +
                             raw + " holds no frames)"),
            std::string::npos)
      << Shown(blocked);
}

TEST_F(CliMeasure, AnExistingRecordingIsNotReplacedWithoutForce) {
  std::ofstream(Raw()) << "an earlier recording";
  const Result r = Cli(Measure({"--record", Raw(), "--duration", "1"}));
  EXPECT_EQ(r.code, 2) << Shown(r);
  EXPECT_NE(r.err.find("a recording exists there; give --force to replace it"), std::string::npos) << Shown(r);
  EXPECT_EQ(Slurp(Raw()), "an earlier recording");
}

// The signal that stopped the measurement is the one named.
TEST_F(CliMeasure, TheStoppingSignalIsNamed) {
  const struct {
    int signal;
    const char* named;
  } cases[] = {{SIGTERM, "the measurement was stopped (SIGTERM)"}, {SIGINT, "the measurement was stopped (Ctrl-C)"}};
  for (const auto& c : cases) {
    const Result r = CliSignalledAfter(Measure({"--format", "csv"}), "time [s]", c.signal);
    EXPECT_EQ(r.code, 0) << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << Shown(r);
  }
}

}  // namespace
}  // namespace cli_test

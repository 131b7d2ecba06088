// search --quorra and measure --quorra against a simulated analyser in this process,
// and the recording that measure makes read back by info and process, as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../recording/temp_folder.h"
#include "cli_run.h"
#include "sim/quorra/qra_analyzer.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// A probe on channel 1, an accelerometer on channel 2, the tachometer on the trigger
// input; one second of settling.
const std::string kProbe = R"(
    { "Canal": 1, "Sensor": 3, "Sensibilidad": 7.87, "Gap": -10, "VdcCheck": true, "VdcLow": -18, "VdcHigh": -2,
      "Trigger": 0 })";
// Begins with its own comma so that it can follow kProbe in the Puntos array and be cut out again
// as one piece: without it the array still holds valid JSON with the probe alone. CliQuorraModel
// finds it in kTest by its exact text.
const std::string kAccelerometer = R"(,
    { "Canal": 2, "Sensor": 1, "Sensibilidad": 100, "VdcLow": 8, "VdcHigh": 16 })";
// Joined from kProbe and kAccelerometer when the program starts. Strings in one source file are
// initialised in the order they are defined, so this one has to stay below the two it uses.
const std::string kTest = R"({
  "Fs": 24000, "TiempoDeMedicion": 1000, "TiempoDeActualizacion": 500, "TiempoDeEstablecimiento": 1,
  "GrabarSensores": true, "ProcesarTodo": true,
  "Puntos": [)" + kProbe + kAccelerometer + R"(
  ],
  "Triggers": [ { "TipoDeEnt": 0, "TriggerIndex": 1, "Flanco": 0, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
                  "TensionMinima": 1, "TipoDeTrg": 1 } ],
  "FormasDeOnda": [ { "Punto": 0, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800 } ],
  "Variables": [ { "Tipo": 0, "Fdo": 0 }, { "Tipo": 5, "Trigger": 0 } ]
})";

// The source of the values the tests expect: the constant 3000 here is the speed that the
// extracted trend must show. The first number of each channel, 7.87 and 100, matches the
// Sensibilidad of kProbe and kAccelerometer.
sim::MachineModel Machine() {
  std::vector<sim::ChannelModel> channels(2);
  channels[0] = {7.87, -9000, {{1, 40, 30}}, 0.05};
  channels[1] = {100, 12000, {{1, 0.2, 10}}, 0.001};
  std::vector<sim::TachModel> tachs(1);
  tachs[0].present = true;
  return sim::MachineModel({sim::SpeedProfile::Kind::Constant, 3000, 3000, 0}, channels, tachs, 3);
}

class CliQuorra : public ::testing::Test {
 protected:
  void SetUp() override { Start("QRA200", kTest); }
  // An ASSERT in a helper leaves only the helper, but GoogleTest does not run a test body after a
  // fatal failure in SetUp, so no command runs without an analyser. The temporary stream closes at
  // the end of its statement, which puts test.json on disk before a command reads it.
  void Start(const std::string& model, const std::string& test) {
    sim::QraAnalyzerConfig c;
    c.model = model;
    c.serial = 4242;
    c.name = "Bancada";
    c.machine = Machine();
    analyser_ = std::make_unique<sim::QraAnalyzer>(c);
    std::string error;
    ASSERT_TRUE(analyser_->Start(&error)) << error;
    std::ofstream(folder_ / "test.json") << test;
  }
  // brt-analyzer with the settings that point it at the analyser, then `args`.
  Result Run(std::vector<std::string> args) {
    // The ports are asked of the running analyser at each call, so Start must have succeeded
    // before Run.
    const std::vector<std::string> settings = {
        "--set", "BroadcastAddress=127.255.255.255",
        "--set", "QraControlPort=" + std::to_string(analyser_->ControlPort()),
        "--set", "QraStreamPort=" + std::to_string(analyser_->StreamPort()),
        "--set", "QraDiscoveryPort=" + std::to_string(analyser_->DiscoveryPort())};
    // The settings go in front, so the command line reads --set ... and then the command with its
    // own options.
    args.insert(args.begin(), settings.begin(), settings.end());
    return Cli(args);
  }
  std::string Test() const { return (folder_ / "test.json").string(); }

  // Members are destroyed in reverse order: the analyser goes first, then the folder.
  testutil::TempFolder folder_;
  std::unique_ptr<sim::QraAnalyzer> analyser_;
};

TEST_F(CliQuorra, SearchListsTheAnalyser) {
  const Result r = Run({"search", "--quorra"});
  ASSERT_EQ(r.code, 0) << Shown(r);
  EXPECT_NE(r.out.find("1 Quorra analyser answered"), std::string::npos) << Shown(r);
  EXPECT_NE(r.out.find("QRA200"), std::string::npos) << Shown(r);
  EXPECT_NE(r.out.find("4242"), std::string::npos) << Shown(r);
  EXPECT_NE(r.out.find("Bancada"), std::string::npos) << Shown(r);
}

// Each model: the one-channel analyser measures the probe alone.
struct Model {
  const char* name;
  int channels;
};
class CliQuorraModel : public CliQuorra, public ::testing::WithParamInterface<Model> {
 protected:
  // Replaces the base SetUp without calling it, since that would start a QRA200 with the full test
  // before the model under test is known.
  void SetUp() override {
    std::string test = kTest;
    if (GetParam().channels == 1) test.erase(test.find(kAccelerometer), kAccelerometer.size());
    Start(GetParam().name, test);
  }
};

TEST_P(CliQuorraModel, MeasuredRecordingReadsBack) {
  const std::string raw = (folder_ / "run.ksn").string();
  // Each later step reads what this one left in run.ksn, so a failed measurement ends the test
  // here.
  const Result m = Run({"measure", "--test", Test(), "--quorra", "127.0.0.2", "--record", raw, "--duration", "5"});
  ASSERT_EQ(m.code, 0) << Shown(m);
  // The message counts the channels of the instrument, the recording only those the test uses: a
  // QRA400 announces 4 channels, yet its file lists 1 and 2.
  EXPECT_NE(m.err.find("connected to Bancada at 127.0.0.2: " + std::to_string(GetParam().channels) +
                       " channels, 1 trigger inputs"),
            std::string::npos)
      << Shown(m);

  // Cli instead of Run from here on: info, process and extract work from the file and need no
  // analyser settings.
  const Result info = Cli({"info", "--json", raw});
  ASSERT_EQ(info.code, 0) << Shown(info);
  const auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["rate"], 24000);
  const std::vector<int> channels = GetParam().channels == 1 ? std::vector<int>{1} : std::vector<int>{1, 2};
  EXPECT_EQ(j["channels"], channels);
  EXPECT_EQ(j["triggers"].size(), 1u);
  EXPECT_GE(j["duration"].get<double>(), 2.0) << info.out;

  const Result process = Cli({"process", raw, "--test", Test()});
  ASSERT_EQ(process.code, 0) << Shown(process);
  // The results go to a folder named after the recording, run for run.ksn, beside it.
  EXPECT_TRUE(fs::exists(folder_ / "run" / "1.vr")) << Shown(process);
  const Result trend = Cli({"extract", "trend", raw, "--test", Test(), "--var", "1", "--from", "2", "--to", "4", "--mode", "raw"});
  ASSERT_EQ(trend.code, 0) << Shown(trend);
  const Csv csv = ParseCsv(trend.out);
  // The loop below would pass on an empty column, so the column has to be shown to hold values
  // first.
  ASSERT_FALSE(csv.Column("value [rpm]").empty()) << Shown(trend);
  for (double rpm : csv.Column("value [rpm]")) EXPECT_NEAR(rpm, 3000, 3) << Shown(trend);
}

// The model name becomes part of the test's name, so it must be unique in this list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Models, CliQuorraModel,
                         ::testing::Values(Model{"QRA100", 1}, Model{"QRA200", 2}, Model{"QRA400", 4},
                                           Model{"QRA800", 8}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CliQuorra, ATestAtAnotherRateIsRefusedSayingWhy) {
  std::string test = kTest;
  // 11 is the length of the text "Fs": 24000 with its quotes and space. The Fs of the waveform is
  // 3000, so the search can only hit the analyser rate.
  test.replace(test.find("\"Fs\": 24000"), 11, "\"Fs\": 12000");
  std::ofstream(folder_ / "12k.json") << test;
  const Result r = Run({"measure", "--test", (folder_ / "12k.json").string(), "--quorra", "127.0.0.2", "--duration", "1"});
  EXPECT_EQ(r.code, 1) << Shown(r);
  EXPECT_NE(r.err.find("the test does not fit the Quorra analyser Bancada"), std::string::npos) << Shown(r);
  EXPECT_NE(r.err.find("is not the analyser's own, 24000"), std::string::npos) << Shown(r);
}

// Both ends of the rule: no instrument at all, where the message must list the choices, and two at
// once, where only the exit code is checked.
TEST_F(CliQuorra, MeasureNeedsExactlyOneInstrument) {
  const Result none = Run({"measure", "--test", Test()});
  EXPECT_NE(none.code, 0) << Shown(none);
  EXPECT_NE(none.err.find("give one of --ksn ADDRESS, --quorra ADDRESS or --halden"), std::string::npos) << Shown(none);
  const Result both = Run({"measure", "--test", Test(), "--ksn", "127.0.0.2", "--quorra", "127.0.0.2"});
  EXPECT_NE(both.code, 0) << Shown(both);
}

}  // namespace
}  // namespace cli_test

// info, extract, copy and process on a real recording: one made in this process by the
// live engine from the in-process frame source with the rotor-kit description, then
// read back by brt-analyzer as a user would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "../loop/live_run.h"
#include "../recording/temp_folder.h"
#include "cli_run.h"
#include "entities/ensayo_json.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using engine::testsource::Fuente;
using engine::testsource::SenalDePunto;
using engine::testsource::SenalDeTrigger;
using engine::testsource::Tono;
using platform::DateTime;
using testutil::KSNService;

constexpr int kFs = 24000;               // [samples/s] of the rotor-kit test
constexpr int kSeconds = 14;             // [s] recorded: more than the test's 10 s of settling
constexpr double kShaftHz = 25;          // [Hz], so 1500 rpm
constexpr double kProbe1xUm = 50;        // [µm] peak of the probes' 1X
constexpr double kProbe2xUm = 10;        // [µm] peak of the probes' 2X
constexpr double kProbeMvPerUm = 7.87;   // the description's probe sensitivity [mV/µm]

// The shaft at 25 Hz; two probes around -10 V with 1X and 2X, two accelerometers
// around 12 V with a tone and a high bearing-like tone.
Fuente RotorSource() {
  Fuente fuente;
  const SenalDePunto probe{-10000, {Tono{kProbe1xUm * kProbeMvPerUm, kShaftHz, 0},
                                    Tono{kProbe2xUm * kProbeMvPerUm, 2 * kShaftHz, 30}}};
  const SenalDePunto accelerometer{12000, {Tono{100, 100, 0}, Tono{50, 2000, 0}}};
  fuente.Puntos = {probe, probe, accelerometer, accelerometer};
  fuente.Triggers = {SenalDeTrigger{kShaftHz}};
  return fuente;
}

// One recording per test program, made by the first test that needs it. The extract
// and info tests only read it; tests that write (copy, process) write elsewhere.
class CliOffline : public testutil::LiveRun {
 protected:
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
  }

  void SetUp() override {
    LiveRun::SetUp();
    if (HasFatalFailure() || fs::exists(Raw())) return;
    MakeRecording();
  }

  static fs::path Folder() { return fs::temp_directory_path() / ("brt-cli-recording-" + std::to_string(::getpid())); }
  static std::string Raw() { return (Folder() / "rotor.ksn").string(); }
  static fs::path Derived() { return Folder() / "rotor"; }
  // The start the engine confirmed through OnSaveInit, as the raw file keeps it.
  static DateTime Start() { return start_; }

  // brt-analyzer extract KIND RECORDING --test rotor-kit.json ARGS...
  static Result Extract(const std::string& kind, const std::string& recording, std::vector<std::string> args) {
    args.insert(args.begin(), {"extract", kind, recording, "--test", RotorKit()});
    return Cli(args);
  }

 private:
  // The rotor-kit test without its settling time, so that the recording starts at the
  // third second of the run; the inputs, rates and lists stay those of the file.
  void MakeRecording() {
    fs::create_directories(Folder());
    auto esy = Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(RotorKit());
    esy->TiempoDeEstablecimiento(0);
    KSNService::Config(esy);
    const std::string raw = Raw();
    onReady_ = [raw](int count) {
      if (count == 1) KSNService::Save(raw);  // ready at 48,000 frames, the files open at 72,000
    };
    Fuente fuente = RotorSource();
    fuente.Frames = 72000 + uint64_t{kSeconds} * kFs;
    RunToEnd(fuente);
    onReady_ = nullptr;
    ASSERT_EQ(Disconnected(), 0);
    std::lock_guard guard(lock_);
    ASSERT_EQ(saveInits_.size(), 1u);
    start_ = saveInits_[0].TruncatedToSecond();
    ASSERT_TRUE(fs::exists(Derived() / "1.wf"));
  }

  static inline DateTime start_;
};

double SecondsBetween(const std::string& fromIso, const std::string& toIso) {
  const auto from = DateTime::ParseIso(fromIso), to = DateTime::ParseIso(toIso);
  if (!from || !to) return NAN;
  return static_cast<double>(to->Ticks() - from->Ticks()) / platform::kTicksPerSecond;
}

TEST_F(CliOffline, InfoShowsStartRateAndInputs) {
  const Result text = Cli({"info", Raw()});
  ASSERT_EQ(text.code, 0) << Shown(text);
  EXPECT_NE(text.out.find(Start().ToIso()), std::string::npos) << Shown(text);
  EXPECT_NE(text.out.find("24000 samples/s"), std::string::npos) << Shown(text);
  EXPECT_NE(text.out.find("input 1 (edge words)"), std::string::npos) << Shown(text);
  for (int channel = 1; channel <= 4; ++channel) {
    const std::string line = "channel " + std::to_string(channel - 1) + "  " + std::to_string(channel) + "\n";
    EXPECT_NE(text.out.find(line), std::string::npos) << line << Shown(text);
  }

  const Result json = Cli({"info", "--json", Raw()});
  ASSERT_EQ(json.code, 0) << Shown(json);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["start"], Start().ToIso());
  EXPECT_EQ(j["Fs"], kFs);
  EXPECT_EQ(j["channels"], (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(j["triggers"].size(), 1u);
  // The live recorder wrote one value per second beside every second of raw frames.
  const auto seconds = static_cast<int64_t>(fs::file_size(Derived() / "1.vr") / 4);
  EXPECT_EQ(seconds, kSeconds);
  EXPECT_EQ(j["frames"], seconds * kFs);
  EXPECT_DOUBLE_EQ(j["seconds"].get<double>(), static_cast<double>(seconds));
}

// The event log is read a block at a time: a log longer than a block is listed whole,
// in order, as text and as JSON.
TEST_F(CliOffline, InfoListsALogLongerThanOneReadBlock) {
  testutil::TempFolder folder;
  const auto raw = (folder / "logged.ksn").string();
  fs::copy_file(Raw(), raw);
  fs::create_directories(folder / "logged");
  constexpr int32_t kEntries = 40000;  // more than two blocks of 16384
  std::vector<char> log(static_cast<size_t>(kEntries) * 24, 0);
  for (int32_t i = 0; i < kEntries; ++i) {
    const uint16_t fecha[6] = {2024, 3, 18, 9, 30, 0};
    const int32_t campos[3] = {i % 2 + 1, i, 7};  // TensionBaja / TensionAlta, the entry's number as its point
    std::memcpy(log.data() + 24 * i, fecha, sizeof fecha);
    std::memcpy(log.data() + 24 * i + 12, campos, sizeof campos);
  }
  testutil::WriteAll(folder / "logged" / "Loggs.dat", log);

  const Result text = Cli({"info", raw});
  ASSERT_EQ(text.code, 0) << Shown(text);
  EXPECT_NE(text.out.find("log        40000 entries\n"), std::string::npos) << Shown(text);
  EXPECT_NE(text.out.find("TensionAlta  point 39999, channel 7\n"), std::string::npos) << Shown(text);

  const Result json = Cli({"info", "--json", raw});
  ASSERT_EQ(json.code, 0) << Shown(json);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["log"].size(), static_cast<size_t>(kEntries));
  for (const int32_t i : {0, 16383, 16384, 32768, kEntries - 1}) {
    EXPECT_EQ(j["log"][static_cast<size_t>(i)]["Punto"], i);
    EXPECT_EQ(j["log"][static_cast<size_t>(i)]["Logg"], i % 2 ? "TensionAlta" : "TensionBaja");
  }
  EXPECT_EQ(j["channels"], (std::vector<int>{1, 2, 3, 4}));
}

// Seconds so far from the start that the instant would leave the dates a date-time
// holds are refused, naming the option, instead of overflowing.
TEST_F(CliOffline, InstantsBeyondTheCalendarAreRefused) {
  testutil::TempFolder folder;
  const auto out = (folder / "far.ksn").string();
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"--from", "9.3e11"}, {"--from", "-9.3e11"}, {"--to", "1e300"}, {"--to", "-6.4e10"}}) {
    SCOPED_TRACE(option + " " + value);
    std::vector<std::string> args{"copy", Raw(), out, "--from", "1", "--to", "2"};
    args[option == "--from" ? 4 : 6] = value;
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 2) << Shown(r);
    EXPECT_NE(r.err.find(option + " '" + value + "'"), std::string::npos) << Shown(r);
    EXPECT_NE(r.err.find("0001-01-01 to 9999-12-31"), std::string::npos) << Shown(r);
  }
}

// Waveforms in the forms a user asks for: a block of --time seconds at --at, which
// holds the sample at or before --at and reaches past the span (rate × span + 2
// samples); raw samples by index; a long range as a 2000-bin envelope.
TEST_F(CliOffline, ExtractWaveformWritesCsvOfTheExpectedLength) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> header;
    size_t rows;
  } cases[] = {
      {{"--fdo", "2", "--at", "5", "--time", "0.5"}, {"t_rel", "value"}, 6000 / 2 + 2},
      {{"--fdo", "4", "--first", "100", "--count", "50"}, {"sample", "value"}, 50},
      {{"--fdo", "1", "--from", "2", "--to", "10"}, {"t", "min", "max"}, 2000},
  };
  for (const auto& c : cases) {
    const Result r = Extract("waveform", Raw(), c.args);
    ASSERT_EQ(r.code, 0) << c.args[1] << "\n" << Shown(r);
    const Csv csv = ParseCsv(r.out);
    EXPECT_EQ(csv.header, c.header) << Shown(r);
    EXPECT_EQ(csv.rows.size(), c.rows) << c.args[1] << " " << c.args[2] << " " << c.args[3];
  }
}

// The values are the probe's displacement: a block of whole revolutions has the RMS of
// its 1X and 2X, and the block covers the span asked for at the waveform's rate.
TEST_F(CliOffline, ExtractedWaveformIsTheSignalAndItsJsonTheSameData) {
  const Result r = Extract("waveform", Raw(), {"--fdo", "0", "--at", "3.3", "--time", "1"});
  ASSERT_EQ(r.code, 0) << Shown(r);
  const Csv csv = ParseCsv(r.out);
  EXPECT_EQ(csv.header, (std::vector<std::string>{"t_rel", "value"}));
  const auto t = csv.Column("t_rel"), x = csv.Column("value");
  ASSERT_EQ(x.size(), 3000u * 1 + 2);  // 1 s at 3000 samples/s and the two samples that bound it
  EXPECT_LE(t.front(), 0);
  EXPECT_GT(t.front(), -1.0 / 3000);
  EXPECT_GE(t.back(), 1.0);
  EXPECT_NEAR(t[1] - t[0], 1.0 / 3000, 1e-9);
  double sum = 0;
  for (size_t k = 0; k < 3000; ++k) sum += x[k] * x[k];  // 25 revolutions
  const double truth = std::sqrt((kProbe1xUm * kProbe1xUm + kProbe2xUm * kProbe2xUm) / 2);
  EXPECT_NEAR(std::sqrt(sum / 3000), truth, 0.02 * truth);

  const Result json = Extract("waveform", Raw(), {"--fdo", "0", "--at", "3.3", "--time", "1", "--json"});
  ASSERT_EQ(json.code, 0) << Shown(json);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["value"].size(), x.size());
  ASSERT_EQ(j["t_rel"].size(), t.size());
  for (size_t k = 0; k < x.size(); k += 97) EXPECT_NEAR(j["value"][k].get<double>(), x[k], 1e-6 * truth) << k;
  EXPECT_NEAR(j["Xmin"].get<double>(), t.front(), 1e-9);
}

// One value per update interval (1 s): the range from 2 s to 5 s holds 3, at 2, 3 and
// 4 s; the speed variable reads the shaft's 1500 rpm.
TEST_F(CliOffline, ExtractTrendWritesOneRowPerUpdateInterval) {
  const double rpm = kShaftHz * 60;
  const struct {
    const char* kind;
    std::vector<std::string> args;
    const char* column;
    size_t rows;
    double firstT;
  } cases[] = {
      {"trend", {"--var", "8", "--from", "2", "--to", "5", "--mode", "raw"}, "value", 3, 2},
      {"trend", {"--var", "8", "--from", "1", "--to", "13"}, "value", 12, 1},  // an envelope short enough for values
      {"phase", {"--var", "9", "--from", "2", "--to", "5", "--mode", "raw"}, "phase", 3, 2},
  };
  for (const auto& c : cases) {
    const Result r = Extract(c.kind, Raw(), c.args);
    ASSERT_EQ(r.code, 0) << c.kind << "\n" << Shown(r);
    const Csv csv = ParseCsv(r.out);
    EXPECT_EQ(csv.header, (std::vector<std::string>{"t", c.column})) << Shown(r);
    const auto t = csv.Column("t"), v = csv.Column(c.column);
    ASSERT_EQ(t.size(), c.rows) << c.kind << "\n" << Shown(r);
    for (size_t k = 0; k < t.size(); ++k) {
      EXPECT_DOUBLE_EQ(t[k], c.firstT + static_cast<double>(k)) << c.kind << " row " << k;
      if (std::string(c.kind) == "trend") {
        EXPECT_NEAR(v[k], rpm, 1e-3 * rpm) << "row " << k;
      }
    }

    auto withJson = c.args;
    withJson.push_back("--json");
    const Result json = Extract(c.kind, Raw(), withJson);
    ASSERT_EQ(json.code, 0) << Shown(json);
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["t"].size(), c.rows) << c.kind;
    EXPECT_EQ(j[c.column].size(), c.rows) << c.kind;
  }
}

// A copy starts at --from less the settling time (to the whole second) and holds the
// frames up to --to; info accepts it as a recording of the same inputs.
TEST_F(CliOffline, CopyOfARangeIsARecordingInfoAccepts) {
  testutil::TempFolder folder;
  const struct {
    std::vector<std::string> args;
    int startS;   // [s] after the source's start
    int seconds;  // [s] of frames
  } cases[] = {
      {{"--from", "3", "--to", "5"}, 3, 2},
      {{"--from", "12", "--to", "13", "--test", RotorKit()}, 2, 11},  // 10 s of settling before --from
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto out = (folder / ("copy" + std::to_string(n++) + ".ksn")).string();
    std::vector<std::string> args{"copy", Raw(), out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result copied = Cli(args);
    ASSERT_EQ(copied.code, 0) << Shown(copied);

    const Result info = Cli({"info", "--json", out});
    ASSERT_EQ(info.code, 0) << Shown(info);
    const auto j = nlohmann::json::parse(info.out);
    EXPECT_EQ(SecondsBetween(Start().ToIso(), j["start"]), c.startS) << out;
    EXPECT_EQ(j["frames"], int64_t{c.seconds} * kFs) << out;
    EXPECT_EQ(j["Fs"], kFs);
    EXPECT_EQ(j["channels"], (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(j["triggers"].size(), 1u);
  }
}

// Processing with the full rotor-kit test (10 s of settling, 1 s intervals) creates the
// derived files at 11 s; --reprocessed reads them from there.
TEST_F(CliOffline, ProcessRewritesTheDerivedFilesAfterTheSettlingTime) {
  testutil::TempFolder folder;
  const auto raw = (folder / "again.ksn").string();
  fs::copy_file(Raw(), raw);
  const Result r = Cli({"process", raw, "--test", RotorKit()});
  ASSERT_EQ(r.code, 0) << Shown(r);
  EXPECT_NE(r.out.find("11.000 s after"), std::string::npos) << Shown(r);
  ASSERT_TRUE(fs::exists(folder / "again" / "9.vr")) << Shown(r);

  const Result trend = Extract("trend", raw, {"--reprocessed", "--var", "8", "--from", "11", "--to", "13", "--mode", "raw"});
  ASSERT_EQ(trend.code, 0) << Shown(trend);
  const Csv csv = ParseCsv(trend.out);
  EXPECT_EQ(csv.Column("t"), (std::vector<double>{11, 12}));
  for (double v : csv.Column("value")) EXPECT_NEAR(v, kShaftHz * 60, 0.1) << Shown(trend);
}

// A range that is reversed, or that ends before the derived files would open, is
// refused before anything is processed, rather than reported as done.
TEST_F(CliOffline, ProcessThatWouldWriteNothingIsRefused) {
  testutil::TempFolder folder;
  const auto raw = (folder / "short.ksn").string();
  fs::copy_file(Raw(), raw);
  const struct {
    const char* from;
    const char* to;
    const char* named;
  } cases[] = {
      {"13", "12", "is not after"},
      {"11", "11.5", "nothing was processed"},  // the files would open about 12 s in
  };
  for (const auto& c : cases) {
    const Result r = Cli({"process", raw, "--test", RotorKit(), "--from", c.from, "--to", c.to});
    EXPECT_NE(r.code, 0) << c.from << ".." << c.to << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.from << ".." << c.to << "\n" << Shown(r);
    EXPECT_EQ(r.out.find("derived files start"), std::string::npos) << Shown(r);
  }
  EXPECT_FALSE(fs::exists(folder / "short" / "9.vr"));
}

// Instants that are no time, or that lie outside the recording, give an error that
// names the option or the file read, and a non-zero exit; nothing is written to stdout
// as if it were data.
TEST_F(CliOffline, BadOrOutsideTimesAreRefused) {
  testutil::TempFolder folder;
  const std::string copy = (folder / "out.ksn").string();
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"extract", "waveform", Raw(), "--test", RotorKit(), "--fdo", "0", "--at", "abc", "--time", "0.5"}, "--at 'abc'"},
      {{"extract", "trend", Raw(), "--test", RotorKit(), "--var", "0", "--from", "2", "--to", "soon"}, "--to 'soon'"},
      {{"copy", Raw(), copy, "--from", "3s", "--to", "5"}, "--from '3s'"},
      {{"process", Raw(), "--test", RotorKit(), "--from", "12", "--to", "1O"}, "--to '1O'"},
      {{"extract", "waveform", Raw(), "--test", RotorKit(), "--fdo", "0", "--at", "100", "--time", "0.5"}, "1.wf"},
      {{"extract", "waveform", Raw(), "--test", RotorKit(), "--fdo", "0", "--at", "-3", "--time", "0.5"}, "1.wf"},
      {{"extract", "waveform", Raw(), "--test", RotorKit(), "--fdo", "0", "--at", "1999-01-01T00:00:00", "--time", "0.5"},
       "1.wf"},
      {{"extract", "trend", Raw(), "--test", RotorKit(), "--var", "0", "--from", "50", "--to", "53", "--mode", "raw"},
       "1.vr"},
      {{"copy", Raw(), copy, "--from", "-2", "--to", "5"}, "copy:"},
      {{"copy", Raw(), copy, "--from", "100", "--to", "110"}, "copy:"},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const auto& a : c.args) command += " " + a;
    const Result r = Cli(c.args);
    EXPECT_NE(r.code, 0) << command << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << command << "\n" << Shown(r);
    EXPECT_EQ(r.out.find(",value"), std::string::npos) << command << "\n" << Shown(r);
  }
  EXPECT_FALSE(fs::exists(copy)) << "a failed copy left its file";
}

}  // namespace
}  // namespace cli_test

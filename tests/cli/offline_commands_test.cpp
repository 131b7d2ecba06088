// info, extract, copy and process on a real recording: one made in this process by the
// live engine from the in-process frame source with the rotor-kit description, then
// read back by brt-analyzer as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "../loop/live_run.h"
#include "../recording/temp_folder.h"
#include "cli_run.h"
#include "entities/ensayo_json.h"
#include "entities/value_status.h"
#include "recording/huecos.h"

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
    if (HasFatalFailure()) return;
    MakeAnalogTriggerRecording();
  }

  static fs::path Folder() { return fs::temp_directory_path() / ("brt-cli-recording-" + std::to_string(::getpid())); }
  static std::string Raw() { return (Folder() / "rotor.ksn").string(); }
  static fs::path Derived() { return Folder() / "rotor"; }
  // The start the engine confirmed through OnSaveInit, as the raw file keeps it.
  static DateTime Start() { return start_; }
  // A recording of the whole rotor-kit test whose trigger input is recorded as analog
  // samples, as every trigger of a second-generation unit is.
  static std::string AnalogRaw() { return (Folder() / "kit.ksn").string(); }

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

  // Saved at the first update interval after the 10 s of settling; the files open at
  // 11 s of the run and hold 16 s.
  void MakeAnalogTriggerRecording() {
    KSNService::Config(Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(RotorKit()));
    const std::string raw = AnalogRaw();
    onReady_ = [raw](int count) {
      if (count == 1) KSNService::Save(raw);
    };
    Fuente fuente = RotorSource();
    fuente.Triggers = {SenalDeTrigger{kShaftHz, true, 2000}};
    fuente.Frames = uint64_t{11 + 16} * kFs;
    RunToEnd(fuente);
    onReady_ = nullptr;
    ASSERT_EQ(Disconnected(), 0);
    ASSERT_TRUE(fs::exists(Folder() / "kit" / "1.trv"));
  }

  static inline DateTime start_;
};

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = Slurp(e.path());
  return files;
}

double SecondsBetween(const std::string& fromIso, const std::string& toIso) {
  const auto from = DateTime::ParseIso(fromIso), to = DateTime::ParseIso(toIso);
  if (!from || !to) return NAN;
  return static_cast<double>(to->Ticks() - from->Ticks()) / platform::kTicksPerSecond;
}

TEST_F(CliOffline, InfoShowsStartRateAndInputs) {
  const Result text = Cli({"info", Raw()});
  ASSERT_EQ(text.code, 0) << Shown(text);
  EXPECT_NE(text.out.find(Start().ToIsoWithOffset()), std::string::npos) << Shown(text);
  EXPECT_NE(text.out.find("24000 samples/s"), std::string::npos) << Shown(text);
  EXPECT_NE(text.out.find("input 1 (edge words)"), std::string::npos) << Shown(text);
  for (int channel = 1; channel <= 4; ++channel) {
    const std::string line = "channel " + std::to_string(channel - 1) + "    " + std::to_string(channel) + "\n";
    EXPECT_NE(text.out.find(line), std::string::npos) << line << Shown(text);
  }

  const Result json = Cli({"info", "--json", Raw()});
  ASSERT_EQ(json.code, 0) << Shown(json);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["start"], Start().ToIsoWithOffset());
  EXPECT_EQ(j["rate"], kFs);
  EXPECT_EQ(j["units"]["rate"], "samples/s");
  EXPECT_EQ(j["derived"]["written_by"], "live");
  EXPECT_EQ(j["derived"]["origin"], Start().ToIsoWithOffset()) << "the live derived files start with the raw file";
  EXPECT_NE(j["description"]["summary"].get<std::string>().find("4 points, 1 triggers"), std::string::npos) << json.out;
  EXPECT_EQ(j["channels"], (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(j["triggers"].size(), 1u);
  // The live recorder wrote one value per second beside every second of raw frames.
  const auto seconds = static_cast<int64_t>(fs::file_size(Derived() / "1.vr") / 4);
  EXPECT_EQ(seconds, kSeconds);
  EXPECT_EQ(j["frames"], seconds * kFs);
  EXPECT_DOUBLE_EQ(j["duration"].get<double>(), static_cast<double>(seconds));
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
  EXPECT_NE(text.out.find("log          40000 entries\n"), std::string::npos) << Shown(text);
  EXPECT_NE(text.out.find("TensionAlta  point 39999, channel 7\n"), std::string::npos) << Shown(text);

  const Result json = Cli({"info", "--json", raw});
  ASSERT_EQ(json.code, 0) << Shown(json);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["log"].size(), static_cast<size_t>(kEntries));
  for (const int32_t i : {0, 16383, 16384, 32768, kEntries - 1}) {
    EXPECT_EQ(j["log"][static_cast<size_t>(i)]["point"], i);
    EXPECT_EQ(j["log"][static_cast<size_t>(i)]["event"], i % 2 ? "TensionAlta" : "TensionBaja");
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
      {{"--fdo", "2", "--at", "5", "--time", "0.5"}, {"offset [s]", "value [mm/s]"}, 6000 / 2 + 2},
      {{"--fdo", "4", "--first", "100", "--count", "50"}, {"sample", "value [mm/s]"}, 50},
      {{"--fdo", "1", "--from", "2", "--to", "10"}, {"time [s]", "min [µm]", "max [µm]"}, 2000},
      {{"--fdo", "3", "--from", "2", "--to", "2.5"}, {"time [s]", "value [g]"}, 1499},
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
  EXPECT_EQ(csv.header, (std::vector<std::string>{"offset [s]", "value [µm]"}));
  const auto t = csv.Column("offset [s]"), x = csv.Column("value [µm]");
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
  ASSERT_EQ(j["offset"].size(), t.size());
  for (size_t k = 0; k < x.size(); k += 97) EXPECT_EQ(j["value"][k].get<float>(), static_cast<float>(x[k])) << k;
  EXPECT_NEAR(j["first_offset"].get<double>(), t.front(), 1e-7);
  EXPECT_EQ(j["units"], (nlohmann::json{{"first_offset", "s"}, {"last_offset", "s"}, {"offset", "s"}, {"value", "µm"}}));
  EXPECT_EQ(j["origin"], Start().ToIsoWithOffset());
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
      {"trend", {"--var", "8", "--from", "2", "--to", "5", "--mode", "raw"}, "value [rpm]", 3, 2},
      {"trend", {"--var", "8", "--from", "1", "--to", "13"}, "value [rpm]", 12, 1},  // an envelope short enough for values
      {"phase", {"--var", "9", "--from", "2", "--to", "5", "--mode", "raw"}, "phase [deg]", 3, 2},
  };
  for (const auto& c : cases) {
    const Result r = Extract(c.kind, Raw(), c.args);
    ASSERT_EQ(r.code, 0) << c.kind << "\n" << Shown(r);
    const Csv csv = ParseCsv(r.out);
    EXPECT_EQ(csv.header, (std::vector<std::string>{"time [s]", c.column, "status"})) << Shown(r);
    EXPECT_EQ(csv.Texts("status"), std::vector<std::string>(c.rows, "ok")) << "a recording without a gap";
    const auto t = csv.Column("time [s]"), v = csv.Column(c.column);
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
    const std::string key = std::string(c.column).substr(0, std::string(c.column).find(' '));
    EXPECT_EQ(j["time"].size(), c.rows) << c.kind;
    EXPECT_EQ(j[key].size(), c.rows) << c.kind;
    EXPECT_EQ(j["status"].size(), c.rows) << c.kind;
    EXPECT_EQ(j["units"][key], std::string(c.column).substr(key.size() + 2, std::string(c.column).size() - key.size() - 3));
  }
}

// A recording with a gap: extract trend gives each update interval the status the live
// run gave it, from the gap record, in the live folder and in one a ranged process
// wrote; without the record every interval reads as before, ok.
TEST_F(CliOffline, TrendStatusesAreThoseOfTheLiveRunFromTheGapRecord) {
  testutil::TempFolder folder;
  const std::string raw = (folder / "gap.ksn").string();
  auto esy = Corvel::Brantel::Analyzer::Entitys::LoadEnsayo(RotorKit());
  esy->TiempoDeEstablecimiento(0);
  const std::string test = (folder / "test.json").string();
  std::ofstream(test) << Corvel::Brantel::Analyzer::Entitys::EnsayoToJson(*esy);
  KSNService::Config(esy);
  std::vector<std::string> live;  // variable 0's status at each update interval
  live.reserve(64);
  onReady_ = [&](int count) {
    if (count == 1) KSNService::Save(raw);
    live.emplace_back(entities::KeyOf(KSNService::GetVariableEstado(0)));
  };
  constexpr uint32_t kGap = 72000 + 9 * kFs / 2;  // 4.5 s after the files open
  Fuente fuente = RotorSource();
  fuente.Frames = 72000 + uint64_t{6} * kFs;
  fuente.Huecos = {{kGap, 3}};
  RunToEnd(fuente);
  onReady_ = nullptr;
  ASSERT_EQ(Disconnected(), 0);
  const std::vector<uint32_t> ends = ReadyAtFrames();
  ASSERT_EQ(ends.size(), live.size());
  const auto record = recording::LeerHuecos(folder / "gap");
  ASSERT_TRUE(record && record->size() == 1u);
  const int64_t first = int64_t{kGap} - static_cast<int64_t>((*record)[0].Frame);  // the recording's first frame

  // Each row's status is the live one of the interval ending where the row's ends.
  const auto expectLive = [&](const Result& r, const std::string& where) {
    ASSERT_EQ(r.code, 0) << Shown(r);
    const Csv csv = ParseCsv(r.out);
    const auto t = csv.Column("time [s]");
    const auto status = csv.Texts("status");
    ASSERT_EQ(status.size(), t.size()) << Shown(r);
    int gaps = 0;
    for (size_t k = 0; k < t.size(); ++k) {
      const auto end = static_cast<uint32_t>(first + std::llround((t[k] + 1) * kFs));
      const auto at = std::find(ends.begin(), ends.end(), end);
      ASSERT_NE(at, ends.end()) << where << ": no live interval ends at frame " << end;
      EXPECT_EQ(status[k], live[static_cast<size_t>(at - ends.begin())]) << where << ", row " << k << "\n" << Shown(r);
      gaps += status[k] == "gap" ? 1 : 0;
    }
    EXPECT_GE(gaps, 1) << where << "\n" << Shown(r);
    EXPECT_LT(gaps, static_cast<int>(t.size()) - 1) << where << "\n" << Shown(r);
  };
  const Result info = Cli({"info", "--json", raw});
  const double origin = nlohmann::json::parse(info.out)["derived"]["time"].get<double>();
  const auto seconds = [](double s) { return std::to_string(s); };
  const std::vector<std::string> range = {"--var", "0", "--from", seconds(origin), "--to", seconds(origin + 6), "--mode", "raw"};
  std::vector<std::string> args = {"extract", "trend", raw};
  args.insert(args.end(), range.begin(), range.end());
  expectLive(Cli(args), "live folder");

  // Every vector record of the 1X; the steady tones make any record the gap disturbed
  // stand out, and each of those must say `gap`.
  const auto bode = [&](const std::string& recording, double from, double to, const std::string& where) {
    const Result r = Cli({"extract", "bode", recording, "--test", test, "--var", "9", "--from", seconds(from), "--to",
                          seconds(to), "--delta-rpm", "0", "--delta-ms", "0"});
    EXPECT_EQ(r.code, 0) << where << "\n" << Shown(r);
    const Csv csv = ParseCsv(r.out);
    const auto status = csv.Texts("status");
    const auto amplitude = csv.rows.empty() ? std::vector<double>{} : csv.Column(csv.header[1]);
    EXPECT_EQ(status.size(), amplitude.size()) << where;
    int gaps = 0;
    for (size_t k = 0; k < std::min(status.size(), amplitude.size()); ++k) {
      if (std::fabs(amplitude[k] / (2 * kProbe1xUm) - 1) > 0.005) {
        EXPECT_EQ(status[k], "gap") << where << ", record " << k << ": " << amplitude[k];
      }
      gaps += status[k] == "gap" ? 1 : 0;
    }
    EXPECT_GE(gaps, 1) << where << "\n" << Shown(r);
    EXPECT_LT(gaps, static_cast<int>(status.size()) / 2) << where << "\n" << Shown(r);
    return status;
  };
  bode(raw, origin, origin + 6, "live folder");

  const Result process = Cli({"process", raw, "--test", test, "--from", seconds(origin + 1), "--to", seconds(origin + 6)});
  ASSERT_EQ(process.code, 0) << Shown(process);
  // Its files start once the model has settled, on the live run's grid of intervals.
  const double start = nlohmann::json::parse(Cli({"info", "--json", raw}).out)["derived"]["time"].get<double>();
  std::vector<std::string> ranged = {"extract", "trend", raw, "--var", "0", "--from", seconds(start), "--to",
                                     seconds(origin + 6), "--mode", "raw"};
  expectLive(Cli(ranged), "ranged process");

  const auto rangedBode = bode(raw, start, origin + 6, "ranged process");

  // Read without its raw file (seconds then count from the derived files' start), the
  // ranged folder's statuses stay on the intervals and records they belong to.
  const Csv withRaw = ParseCsv(Cli(ranged).out);
  const std::string moved = (folder / "gap.moved").string();
  fs::rename(raw, moved);
  const Result trend = Cli({"extract", "trend", raw, "--test", test, "--var", "0", "--from", "0", "--to",
                            seconds(origin + 6 - start), "--mode", "raw"});
  EXPECT_EQ(trend.code, 0) << Shown(trend);
  EXPECT_EQ(ParseCsv(trend.out).Texts("status"), withRaw.Texts("status")) << "no raw file\n" << Shown(trend);
  EXPECT_EQ(bode(raw, 0, origin + 6 - start, "ranged process without its raw file"), rangedBode);
  fs::rename(moved, raw);

  fs::remove(folder / "gap" / recording::kArchivoDeHuecos);
  const Csv without = ParseCsv(Cli(ranged).out);
  EXPECT_EQ(without.Texts("status"), std::vector<std::string>(without.rows.size(), "ok"));
  EXPECT_FALSE(without.rows.empty());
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
    EXPECT_EQ(j["rate"], kFs);
    EXPECT_EQ(j["channels"], (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(j["triggers"].size(), 1u);
  }
}

// Processing with the full rotor-kit test (10 s of settling, 1 s intervals) creates the
// derived files at 11 s; extract reads them from there, as the folder's start record says.
TEST_F(CliOffline, ProcessRewritesTheDerivedFilesAfterTheSettlingTime) {
  testutil::TempFolder folder;
  const auto raw = (folder / "again.ksn").string();
  fs::copy_file(Raw(), raw);
  const Result r = Cli({"process", raw, "--test", RotorKit()});
  ASSERT_EQ(r.code, 0) << Shown(r);
  EXPECT_NE(r.out.find("11.000 s after"), std::string::npos) << Shown(r);
  ASSERT_TRUE(fs::exists(folder / "again" / "9.vr")) << Shown(r);

  const Result trend = Extract("trend", raw, {"--var", "8", "--from", "11", "--to", "13", "--mode", "raw"});
  ASSERT_EQ(trend.code, 0) << Shown(trend);
  const Csv csv = ParseCsv(trend.out);
  EXPECT_EQ(csv.Column("time [s]"), (std::vector<double>{11, 12}));
  for (double v : csv.Column("value [rpm]")) EXPECT_NEAR(v, kShaftHz * 60, 0.1) << Shown(trend);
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
      {"1.5", "12", "--from 1.5 lies within the first 10 s of the recording: processing starts the settling time"},
      {"12", "20", "--to 20 s lies after the data"},
  };
  for (const auto& c : cases) {
    const Result r = Cli({"process", raw, "--test", RotorKit(), "--from", c.from, "--to", c.to});
    EXPECT_EQ(r.code, 2) << c.from << ".." << c.to << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << c.from << ".." << c.to << "\n" << Shown(r);
    EXPECT_NE(r.err.find("runs from " + Start().ToIsoWithOffset()), std::string::npos) << "states the range\n" << Shown(r);
    EXPECT_EQ(r.out.find("derived files start"), std::string::npos) << Shown(r);
  }
  EXPECT_FALSE(fs::exists(folder / "short" / "9.vr"));
}

// Instants that are no time give an error naming the option; instants outside the data
// and reversed ranges are refused (exit 2) by every command, naming the real reason and
// stating the span of the recording or of the derived file read; nothing is written.
TEST_F(CliOffline, BadOrOutsideTimesAreRefusedStatingTheSpan) {
  testutil::TempFolder folder;
  const std::string copy = (folder / "out.ksn").string();
  const std::string wf = (Derived() / "1.wf").string() + " runs from ";
  const std::string vr = (Derived() / "1.vr").string() + " runs from ";
  const std::string tr = (Derived() / "1.tr").string() + " runs from ";
  const std::string whole = "the recording " + Raw() + " runs from ";
  const struct {
    std::vector<std::string> args;
    std::string named;
    std::string span;  // empty: an instant that is no time
  } cases[] = {
      {{"extract", "waveform", Raw(), "--fdo", "0", "--at", "abc", "--time", "0.5"}, "--at 'abc'", ""},
      {{"extract", "trend", Raw(), "--var", "0", "--from", "2", "--to", "soon"}, "--to 'soon'", ""},
      {{"copy", Raw(), copy, "--from", "3s", "--to", "5"}, "--from '3s'", ""},
      {{"process", Raw(), "--from", "12", "--to", "1O"}, "--to '1O'", ""},
      {{"extract", "waveform", Raw(), "--fdo", "0", "--at", "100", "--time", "0.5"}, "--at 100 s lies after the data", wf},
      {{"extract", "waveform", Raw(), "--fdo", "0", "--at", "-3", "--time", "0.5"}, "--at -3 s lies before the data", wf},
      {{"extract", "waveform", Raw(), "--fdo", "0", "--at", "1999-01-01T00:00:00", "--time", "0.5"},
       "lies before the data", wf},
      {{"extract", "waveform", Raw(), "--fdo", "0", "--at", "13.8", "--time", "0.5"}, "--at + --time 14.3 s lies after", wf},
      {{"extract", "waveform", Raw(), "--fdo", "0", "--from", "5", "--to", "4"}, "--to 4 s is not after --from 5 s", wf},
      {{"extract", "trend", Raw(), "--var", "0", "--from", "50", "--to", "53", "--mode", "raw"},
       "--from 50 s lies after the data", vr},
      {{"extract", "trend", Raw(), "--var", "0", "--from", "5", "--to", "2"}, "the range is reversed or empty", vr},
      {{"extract", "phase", Raw(), "--var", "9", "--from", "5", "--to", "2"}, "the range is reversed or empty",
       (Derived() / "10f.vr").string() + " runs from "},
      {{"extract", "speed", Raw(), "--trigger", "0", "--at", "20", "--time", "1"}, "--at 20 s lies after the data", tr},
      {{"extract", "speed", Raw(), "--trigger", "0", "--at", "13.5", "--time", "1"}, "--at + --time 14.5 s lies after", tr},
      {{"extract", "trigger-times", Raw(), "--trigger", "0", "--at", "-1", "--time", "1"}, "--at -1 s lies before", tr},
      {{"extract", "speed-profile", Raw(), "--trigger", "0", "--rpm-from", "100", "--rpm-to", "2000", "--count", "5",
        "--from", "9", "--to", "3"},
       "the range is reversed or empty", tr},
      {{"extract", "bode", Raw(), "--var", "9", "--from", "9", "--to", "3"}, "the range is reversed or empty",
       (Derived() / "10.vr").string() + " runs from "},
      {{"extract", "vector", Raw(), "--var", "9", "--at", "30"}, "--at 30 s lies after the data",
       (Derived() / "10.vr").string() + " runs from "},
      {{"copy", Raw(), copy, "--from", "-2", "--to", "5"}, "--from -2 s lies before the data", whole},
      {{"copy", Raw(), copy, "--from", "100", "--to", "110"}, "--from 100 s lies after the data", whole},
      {{"copy", Raw(), copy, "--from", "4", "--to", "2"}, "--to 2 s is not after --from 4 s", whole},
      {{"copy", Raw(), copy, "--from", "3", "--to", "5", "--settling", "5"},
       "--from 3 less the settling time of 5 s (copied before it, so that the copy can be processed) lies before", whole},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const auto& a : c.args) command += " " + a;
    auto args = c.args;
    if (args[0] == "extract" || args[0] == "process") {
      args.insert(args.begin() + (args[0] == "extract" ? 3 : 2), {"--test", RotorKit()});
    }
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 2) << command << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << command << "\n" << Shown(r);
    if (!c.span.empty()) {
      EXPECT_NE(r.err.find(c.span + Start().ToIsoWithOffset()), std::string::npos) << command << "\n" << Shown(r);
    }
    EXPECT_TRUE(r.out.empty() || r.out.find(" [") == std::string::npos) << command << ": data written\n" << Shown(r);
  }
  EXPECT_FALSE(fs::exists(copy)) << "a refused copy left a file";
}

// What a variable cannot give is refused for its real reason, not for a missing file.
TEST_F(CliOffline, ExtractNamesTheRealReason) {
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"phase", "--var", "0", "--from", "2", "--to", "5"},
       "phase: Variables[0] is the RMS of FormasDeOnda[2]; only a tracked order (Tipo 4) has a phase"},
      {{"vector", "--var", "8", "--at", "5"}, "vector: Variables[8] is the speed of Triggers[0]; only a tracked order"},
      {{"bode", "--var", "4", "--from", "2", "--to", "5"}, "bode: Variables[4] is the peak-to-peak of FormasDeOnda[0]"},
      {{"trigger-signal", "--trigger", "0", "--at", "5", "--time", "0.1"},
       "Triggers[0] was recorded as edge words, so it has no analog signal"},
      {{"speed-profile", "--trigger", "0", "--rpm-from", "100", "--rpm-to", "200", "--count", "1", "--from", "2", "--to", "5"},
       "--count 1: at least 2 speeds"},
      {{"waveform", "--fdo", "0", "--first", "41990", "--count", "20"}, "1.wf holds samples 0 to 41999"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args(c.args.begin() + 1, c.args.end());
    const Result r = Extract(c.args[0], Raw(), args);
    EXPECT_EQ(r.code, 2) << c.args[0] << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << Shown(r);
  }
  // A speed inside the data, as measured, with its status.
  const Result speed = Extract("speed", Raw(), {"--trigger", "0", "--at", "5", "--time", "1", "--json"});
  ASSERT_EQ(speed.code, 0) << Shown(speed);
  const auto j = nlohmann::json::parse(speed.out);
  EXPECT_NEAR(j["speed"].get<double>(), kShaftHz * 60, 0.5);
  EXPECT_EQ(j["status"], "ok");
  EXPECT_EQ(j["units"]["speed"], "rpm");
}

// copy never overwrites a file it was not told to; with --force it replaces it whole.
TEST_F(CliOffline, CopyRefusesAnExistingFileWithoutForce) {
  testutil::TempFolder folder;
  const auto out = folder / "taken.ksn";
  std::ofstream(out) << "keep me";
  const Result refused = Cli({"copy", Raw(), out.string(), "--from", "3", "--to", "5"});
  EXPECT_EQ(refused.code, 2) << Shown(refused);
  EXPECT_NE(refused.err.find(out.string() + " exists; give --force to replace it"), std::string::npos) << Shown(refused);
  EXPECT_EQ(Slurp(out), "keep me");
  // Refused for its range, with --force: still kept.
  const Result outside = Cli({"copy", Raw(), out.string(), "--from", "3", "--to", "50", "--force"});
  EXPECT_EQ(outside.code, 2) << Shown(outside);
  EXPECT_EQ(Slurp(out), "keep me");
  const Result forced = Cli({"copy", Raw(), out.string(), "--from", "3", "--to", "5", "--force"});
  ASSERT_EQ(forced.code, 0) << Shown(forced);
  const Result info = Cli({"info", "--json", out.string()});
  ASSERT_EQ(info.code, 0) << Shown(info);
  EXPECT_EQ(nlohmann::json::parse(info.out)["frames"], 2 * kFs);
  EXPECT_FALSE(fs::exists(out.string() + ".copying"));
  EXPECT_TRUE(fs::exists(folder / "taken" / "Ensayo.json")) << "the copy carries the description";
}

// A description that does not fit the recording is refused before the folder is
// touched, --clean or not: every derived file stays, byte for byte.
TEST_F(CliOffline, ProcessThatFailsLeavesTheFolderAsItWas) {
  testutil::TempFolder folder;
  const auto raw = (folder / "keep.ksn").string();
  fs::copy_file(Raw(), raw);
  fs::copy(Derived(), folder / "keep");
  const auto before = Files(folder / "keep");
  ASSERT_GT(before.size(), 20u);
  auto description = nlohmann::json::parse(Slurp(RotorKit()));
  description["Triggers"][0]["TriggerIndex"] = 2;  // not in the recording
  const auto other = folder / "other.json";
  std::ofstream(other) << description.dump(2);
  for (const bool clean : {true, false}) {
    std::vector<std::string> args{"process", raw, "--test", other.string()};
    if (clean) args.push_back("--clean");
    const Result r = Cli(args);
    EXPECT_EQ(r.code, 1) << Shown(r);
    EXPECT_NE(r.err.find("Triggers[0]: trigger input 2 as edge words (TipoDeTrg 0) is not in the recording"),
              std::string::npos)
        << Shown(r);
    EXPECT_NE(r.err.find("the folder is as it was"), std::string::npos) << Shown(r);
    EXPECT_EQ(Files(folder / "keep"), before) << (clean ? "--clean" : "");
  }
}

// A folder written by a ranged process is read from where its files start: the trend's
// instants begin there, and a block at an instant matches the live folder's block at
// that instant (half a second off would invert the shaft's 1X).
TEST_F(CliOffline, ARangedProcessIsReadFromWhereItsFilesStart) {
  testutil::TempFolder folder;
  const auto raw = (folder / "ranged.ksn").string();
  fs::copy_file(Raw(), raw);
  const Result r = Cli({"process", raw, "--test", RotorKit(), "--from", "11.5", "--to", "14"});
  ASSERT_EQ(r.code, 0) << Shown(r);
  EXPECT_NE(r.out.find("12.500 s after the recording's start"), std::string::npos) << Shown(r);
  EXPECT_EQ(r.out.find("--reprocessed"), std::string::npos) << Shown(r);

  const Result info = Cli({"info", "--json", raw});
  const auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["derived"]["written_by"], "process");
  EXPECT_DOUBLE_EQ(j["derived"]["time"].get<double>(), 12.5);

  // One interval written before --to: 12.5 to 13.5 s.
  const Result trend = Cli({"extract", "trend", raw, "--var", "8", "--from", "12.5", "--to", "13.5", "--mode", "raw"});
  ASSERT_EQ(trend.code, 0) << Shown(trend);
  EXPECT_EQ(ParseCsv(trend.out).Column("time [s]"), (std::vector<double>{12.5}));
  const std::vector<std::string> block{"--fdo", "0", "--at", "13", "--time", "0.1"};
  const Csv ranged = ParseCsv(Cli({"extract", "waveform", raw, "--fdo", "0", "--at", "13", "--time", "0.1"}).out);
  const Csv live = ParseCsv(Extract("waveform", Raw(), block).out);
  const auto a = ranged.Column("value [µm]"), b = live.Column("value [µm]");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 0.01 * 2 * kProbe1xUm) << k;
}

// The trigger is recorded as samples while the description says edge words: process
// reads it as recorded and says so, with the description stored with the recording or
// with the file the recording was made with.
TEST_F(CliOffline, ATriggerRecordedAsSamplesIsReprocessedAsRecorded) {
  testutil::TempFolder folder;
  const auto raw = (folder / "kit.ksn").string();
  fs::copy_file(AnalogRaw(), raw);
  fs::create_directories(folder / "kit");
  fs::copy_file(Folder() / "kit" / "Ensayo.json", folder / "kit" / "Ensayo.json");
  const std::string note = "note: Triggers[0]: input 1 is recorded as analog samples, read as such (TipoDeTrg 1)\n";
  for (const bool stored : {false, true}) {
    std::vector<std::string> args{"process", raw};
    if (!stored) args.insert(args.end(), {"--test", RotorKit()});
    const Result r = Cli(args);
    ASSERT_EQ(r.code, 0) << Shown(r);
    EXPECT_NE(r.out.find(note), std::string::npos) << Shown(r);
    EXPECT_EQ(r.out.find("using the description " + (folder / "kit" / "Ensayo.json").string()) != std::string::npos,
              stored)
        << Shown(r);
    EXPECT_NE(r.out.find("11.000 s after the recording's start"), std::string::npos) << Shown(r);
  }
  EXPECT_TRUE(fs::exists(folder / "kit" / "1.trv"));
}

// Reprocessing what was recorded live reproduces the live derived files at every
// instant of the reprocessed files: every waveform sample, tracked order and level bit
// for bit. Two kinds of value carry state the reprocessing cannot have, as the live
// run started earlier: the mean of an integrated signal (its true value 0; the
// integrators' last bits never settle to the same, so the residue differs at 1e-13)
// and a trigger's speed (its half-second windows start at the run's first edge, and an
// edge one sample late falls into another window).
TEST_F(CliOffline, ReprocessedValuesEqualTheLiveOnesBitForBitWhereTheyCan) {
  testutil::TempFolder folder;
  const auto raw = (folder / "kit.ksn").string();
  fs::copy_file(AnalogRaw(), raw);
  fs::create_directories(folder / "kit");
  fs::copy_file(Folder() / "kit" / "Ensayo.json", folder / "kit" / "Ensayo.json");
  const Result r = Cli({"process", raw});
  ASSERT_EQ(r.code, 0) << Shown(r);
  const auto j = nlohmann::json::parse(Cli({"info", "--json", raw}).out);
  const double from = j["derived"]["time"].get<double>();
  const double to = from + 4;  // the reprocessed files hold 5 s
  ASSERT_DOUBLE_EQ(from, 11);
  // Without the comment lines, which name each folder's origin.
  auto data = [](const std::string& out) {
    std::string kept;
    std::stringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("# origin", 0) != 0) kept += line + "\n";
    return kept;
  };
  const std::string f = std::to_string(from), t = std::to_string(to);
  const auto description = nlohmann::json::parse(Slurp(RotorKit()));
  size_t compared = 0;
  for (size_t v = 0; v < description["Variables"].size(); ++v) {
    for (const char* kind : {"trend", "phase"}) {
      if (std::string(kind) == "phase" && description["Variables"][v]["Tipo"] != 4) continue;
      const std::vector<std::string> args{"extract", kind, "", "--var", std::to_string(v), "--from", f, "--to", t, "--mode", "raw"};
      auto live = args, again = args;
      live[2] = AnalogRaw();
      again[2] = raw;
      const Result a = Cli(live), b = Cli(again);
      ASSERT_EQ(a.code, 0) << Shown(a);
      ASSERT_EQ(b.code, 0) << Shown(b);
      ASSERT_EQ(ParseCsv(b.out).rows.size(), 4u) << Shown(b);
      ++compared;
      const bool meanOfIntegrated = v == 6, speed = v == 8;
      if (!meanOfIntegrated && !speed) {
        EXPECT_EQ(data(a.out), data(b.out)) << kind << " of Variables[" << v << "]";
        continue;
      }
      const auto x = ParseCsv(a.out).rows, y = ParseCsv(b.out).rows;
      for (size_t k = 0; k < x.size(); ++k) {
        EXPECT_EQ(x[k][0], y[k][0]);
        EXPECT_NEAR(x[k][1], y[k][1], meanOfIntegrated ? 1e-9 : 1e-3 * x[k][1]) << "Variables[" << v << "] row " << k;
      }
    }
  }
  for (size_t w = 0; w < description["FormasDeOnda"].size(); ++w) {
    const std::vector<std::string> args{"extract", "waveform", "", "--fdo", std::to_string(w), "--from", f, "--to", t};
    auto live = args, again = args;
    live[2] = AnalogRaw();
    again[2] = raw;
    const Result a = Cli(live), b = Cli(again);
    ASSERT_EQ(a.code, 0) << Shown(a);
    EXPECT_EQ(data(a.out), data(b.out)) << "FormasDeOnda[" << w << "]";
    ++compared;
  }
  EXPECT_EQ(compared, 13u + 4u + 6u);
}

}  // namespace
}  // namespace cli_test

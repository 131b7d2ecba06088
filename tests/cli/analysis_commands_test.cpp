// Spectra, order maps, waterfalls, pictures and exports of a simulated run-up, made as a
// user makes them: `simulate recording` writes a raw file of the rotor rig running up
// from 1000 to 3600 rpm in 40 s, `process` makes its derived files with the rotor-kit
// description, and extract, plot and export read them. Results are compared with the
// machine's truth, with numpy, and (for pictures and exports) with readers that share
// nothing with the writers (tests/output/check_*.py).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../support/python.h"
#include "cli_run.h"
#include "platform/datetime.h"
#include "sim/machine/machine_model_rotor.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The suite shares one folder holding two recordings and their derived files, made once before the
// first test. Tests run the command line on them and write beside them, so a file name used by one
// test is visible to the others.
class CliAnalysis : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(Folder());
    // 2600 rpm in 40 s is 65 rpm/s, and the recording goes on 2 s past the ramp. The derived files
    // begin at 11 s, when the shaft is at about 1715 rpm, so the tests' ranges start there and
    // their speed steps at 1800; a lower step would not be passed.
    const Result sim = Cli({"simulate", "recording", Raw(), "--seconds", "42", "--rpm", "1000", "--ramp-to", "3600",
                            "--ramp-seconds", "40"});
    ASSERT_EQ(sim.code, 0) << Shown(sim);
    const Result process = Cli({"process", Raw(), "--test", RotorKit()});
    ASSERT_EQ(process.code, 0) << Shown(process);
    // The same run at a 5 ms update interval: 6000 values in 30 s, more than a trend
    // shows as values, so trends of it come as a min/max envelope.
    fs::copy_file(Raw(), Out("fast.ksn"));
    // The copy needs a name of its own: `process` puts the derived files in a folder named after
    // the recording, so working on runup.ksn again would write into the folder the other tests
    // read.
    Json fast = Json::parse(Slurp(RotorKit()));
    fast["TiempoDeActualizacion"] = 5;
    fast["TiempoDeMedicion"] = 200;
    // The unnamed stream is closed at the end of the statement, so the whole description is
    // written before `process` reads it.
    std::ofstream(Out("fast.json")) << fast.dump();
    const Result again = Cli({"process", Out("fast.ksn"), "--test", Out("fast.json")});
    ASSERT_EQ(again.code, 0) << Shown(again);
  }
  static void TearDownTestSuite() {
    // With an error code remove_all reports a failure here instead of throwing, and a leftover
    // folder does not fail the suite.
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
  }

  // The process id keeps runs going on at the same time apart. It does not change within a
  // process, so every helper works out the same folder.
  static fs::path Folder() { return fs::temp_directory_path() / ("brt-cli-analysis-" + std::to_string(::getpid())); }
  static std::string Raw() { return (Folder() / "runup.ksn").string(); }
  static std::string Out(const std::string& name) { return (Folder() / name).string(); }

  // brt-analyzer COMMAND... RECORDING --test rotor-kit.json ARGS...
  static Result Run(std::vector<std::string> command, const std::vector<std::string>& args,
                    const std::string& recording = Raw(), const std::string& test = RotorKit()) {
    command.insert(command.end(), {recording, "--test", test});
    command.insert(command.end(), args.begin(), args.end());
    return Cli(command);
  }
  static Json RunJson(std::vector<std::string> command, std::vector<std::string> args) {
    args.push_back("--json");
    const Result r = Run(std::move(command), args);
    EXPECT_EQ(r.code, 0) << Shown(r);
    // A failed run is recorded above and gives an empty object here, since its output need not be
    // JSON.
    return r.code == 0 ? Json::parse(r.out) : Json::object();
  }
  static void Check(const std::string& script, const std::vector<std::string>& args) {
    // The scripts judge the files: an exit code other than 0 fails the test, with what the script
    // printed as the reason.
    const auto r = testutil::RunPython(script, args);
    EXPECT_EQ(r.code, 0) << r.output;
  }
  static std::string Write(const std::string& name, const Json& j) {
    std::ofstream(Out(name)) << j.dump();
    return Out(name);
  }
};

// What the rig puts on the probe at 45° (channel 1, waveform 0): its orbit seen along 45°.
double Truth(int order) {
  const auto rig = sim::DefaultRotorRig();
  for (const auto& o : rig.orbit) {
    if (o.order == order) return sim::ProbeView(o, 45).amplitude;
  }
  // An order the rig lacks gives NaN. No number is near NaN, so a test asking for such an order
  // fails instead of passing on a made-up value.
  return NAN;
}

TEST_F(CliAnalysis, OrderMapPuts1XAnd2XWithinOneBinAtEverySpeed) {
  const Result r = Run({"extract", "order-map"}, {"--fdo", "0", "--trigger", "0", "--from", "11", "--to", "42",
                                                   "--rpm-from", "1800", "--rpm-to", "3500", "--rpm-step", "100",
                                                   "--max-order", "4"});
  ASSERT_EQ(r.code, 0) << Shown(r);
  const Csv csv = ParseCsv(r.out);
  const auto rpm = csv.Column("rpm"), orden = csv.Column("order"), a = csv.Column("amplitude");
  const auto medida = csv.Column("rpm_measured");
  // The table has one line per speed and order: (3500 − 1800)/100 + 1 = 18 speeds, each with 4·16
  // + 1 = 65 consecutive orders. The loops below find a speed's block by that fixed stride, so the
  // size is asserted first.
  ASSERT_EQ(rpm.size(), 18u * 65);  // 18 speed steps, orders 0 … 4 by 1/16
  for (size_t fila = 0; fila < 18; ++fila) {
    const size_t base = fila * 65;
    EXPECT_EQ(rpm[base], 1800 + 100.0 * static_cast<double>(fila));
    EXPECT_NEAR(medida[base], rpm[base], 0.02 * rpm[base]);
    for (const int order : {1, 2}) {
      // The search starts at order 0. If no order within 0.5 of the wanted one exceeds it, `mejor`
      // stays there and the one-bin check fails.
      size_t mejor = base;
      for (size_t k = base; k < base + 65; ++k) {
        if (std::fabs(orden[k] - order) <= 0.5 && a[k] > a[mejor]) mejor = k;
      }
      EXPECT_LE(std::fabs(orden[mejor] - order), 1.0 / 16) << order << "X at " << rpm[base] << " rpm";
      EXPECT_NEAR(a[mejor], Truth(order), 0.02 * Truth(order)) << order << "X at " << rpm[base] << " rpm";
    }
  }
}

// extract spectrum against numpy's FFT of the very samples extract waveform gives.
TEST_F(CliAnalysis, SpectrumIsNumpysFftOfTheExtractedSamples) {
  struct Caso {
    std::string window, scale;
    int points, averages;
    bool db;
  } casos[] = {{"hann", "peak", 4096, 1, false}, {"flattop", "rms", 2048, 6, false}, {"hann", "peak", 1024, 3, true}};
  Json cases = Json::array();
  for (const auto& c : casos) {
    std::vector<std::string> args{"--fdo", "2", "--at", "20", "--window", c.window, "--scale", c.scale, "--points",
                                  std::to_string(c.points), "--averages", std::to_string(c.averages), "--overlap", "0.5"};
    if (c.db) args.insert(args.end(), {"--db", "--reference", "0.01"});
    const Json e = RunJson({"extract", "spectrum"}, args);
    // The averaged blocks overlap by half, so six blocks of 2048 take 5·1024 + 2048 = 7168
    // samples. The waveform command counts samples from the derived files' start, 11 s into the
    // recording, so --at 20 is (20 − 11)·6000 = 54000.
    const int step = c.points / 2, need = (c.averages - 1) * step + c.points;
    // Waveform 2 runs at 6000 samples/s from the derived files' start: 20 s is sample 54000.
    const Json w = RunJson({"extract", "waveform"}, {"--fdo", "2", "--first", "54000", "--count", std::to_string(need)});
    EXPECT_DOUBLE_EQ(e["t0"].get<double>(), 20.0);
    EXPECT_EQ(e["unit"], "mm/s");
    // The keys are those that tests/analysis/spectrum_test.cpp writes for the same script.
    // `samples` comes from one command and `ours` from another, so the two must also agree on
    // where 20 s lies.
    cases.push_back({{"name", c.window + " " + c.scale + (c.db ? " dB" : "")}, {"window", c.window}, {"scale", c.scale},
                     {"db", c.db}, {"reference", c.db ? 0.01 : 1.0}, {"points", c.points}, {"averages", c.averages},
                     {"step", step}, {"fs", 6000}, {"df", e["df"]}, {"samples", w["value"]}, {"ours", e["amplitude"]}});
  }
  Check("tests/analysis/check_spectra.py", {Write("spectra.json", cases)});
}

TEST_F(CliAnalysis, WaterfallRowsPeakAtTheShaftsSpeed) {
  const Result r = Run({"extract", "waterfall"}, {"--fdo", "0", "--trigger", "0", "--from", "11", "--to", "42",
                                                   "--rpm-from", "1800", "--rpm-to", "3400", "--rpm-step", "200",
                                                   "--points", "2048", "--max-frequency", "300"});
  ASSERT_EQ(r.code, 0) << Shown(r);
  const Csv csv = ParseCsv(r.out);
  const auto t = csv.Column("t"), rpm = csv.Column("rpm"), f = csv.Column("f"), a = csv.Column("amplitude");
  // The frequency step is 3000/2048 = 1.46 Hz. 300 Hz holds 204 whole steps, and bin 0 makes it
  // 205 lines for each of the nine speeds.
  const size_t bins = static_cast<size_t>(std::floor(300 / (3000.0 / 2048))) + 1;
  ASSERT_EQ(t.size(), 9 * bins);
  for (size_t fila = 0; fila < 9; ++fila) {
    const size_t base = fila * bins;
    EXPECT_NEAR(rpm[base], 1800 + 200.0 * static_cast<double>(fila), 20);
    // Bin 0 is left out: a constant offset in the signal must not count as the shaft's peak.
    size_t mejor = base + 1;
    for (size_t k = base + 1; k < base + bins; ++k) {
      if (a[k] > a[mejor]) mejor = k;
    }
    // One and a half bins are 2.2 Hz; at 1800 rpm the peak belongs at 30 Hz.
    EXPECT_NEAR(f[mejor], rpm[base] / 60, 1.5 * 3000.0 / 2048) << rpm[base] << " rpm";
  }
}

TEST_F(CliAnalysis, EveryPlotKindIsAPictureInEveryFormat) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"waveform", {"--fdo", "0", "--fdo", "1", "--at", "20", "--time", "0.2", "--trigger", "0"}},
      {"trend", {"--var", "4", "--from", "11", "--to", "41"}},
      {"trend", {"--var", "0", "--from", "11", "--to", "41"}},  // of the fast run: an envelope
      {"orbit", {"--fdo", "0", "--at", "20", "--cycles", "2", "--filtered"}},
      {"polar", {"--var", "9", "--from", "11", "--to", "41"}},
      {"bode", {"--var", "9", "--from", "11", "--to", "41"}},
      {"spectrum", {"--fdo", "2", "--at", "20", "--averages", "4", "--max-frequency", "500"}},
      {"waterfall", {"--fdo", "0", "--trigger", "0", "--from", "11", "--to", "41", "--rpm-from", "1800", "--rpm-to",
                     "3400", "--rpm-step", "100", "--points", "2048", "--max-frequency", "300"}},
      {"order-map", {"--fdo", "0", "--trigger", "0", "--from", "11", "--to", "41", "--rpm-from", "1800", "--rpm-to",
                     "3400", "--rpm-step", "50", "--max-order", "5"}},
  };
  // The script gets these two numbers first, then the paths. The nine entries in three formats, 27
  // pictures, are collected and checked in one call.
  std::vector<std::string> files{"1200", "800"};
  for (size_t i = 0; i < kinds.size(); ++i) {
    const auto& [kind, args] = kinds[i];
    // Entry 2 is the second trend, the one drawn from the fast recording. The index is tied to its
    // place in the table, and the "-envelope" suffix keeps its files from overwriting the first
    // trend's.
    const bool fast = i == 2;
    for (const char* ext : {".png", ".svg", ".pdf"}) {
      const std::string out = Out(kind + (fast ? "-envelope" : "") + ext);
      std::vector<std::string> with = args;
      with.insert(with.end(), {"--out", out});
      const Result r = fast ? Run({"plot", kind}, with, Out("fast.ksn"), Out("fast.json")) : Run({"plot", kind}, with);
      EXPECT_EQ(r.code, 0) << out << "\n" << Shown(r);
      files.push_back(out);
    }
  }
  Check("tests/output/check_pictures.py", files);
}

// What the exports must hold, from extract's own output: waveforms 0 and 2 and the trend
// of variable 4 from 20 s up to 22 s, and every vector record of variable 9 (Bode data
// with no thinning keeps each one).
Json Expected(const std::function<Json(std::vector<std::string>, std::vector<std::string>)>& run) {
  // `run` is the fixture's RunJson, handed in because it is a protected member that this free
  // function could not call.
  Json e{{"recording", "runup.ksn"}};
  e["waveforms"] = Json::object();
  // The exports number their entries from one and --fdo counts from zero, so waveform 0 becomes
  // "waveform_1". The samples from 20 to 22 s start 9 s into the derived files: at 3000 samples/s
  // that is sample 27000 and 6000 values, the one at 22 s left out.
  for (const auto& [fdo, fs, unit] : {std::tuple{0, 3000, "µm"}, std::tuple{2, 6000, "mm/s"}}) {
    const Json w = run({"extract", "waveform"}, {"--fdo", std::to_string(fdo), "--first", std::to_string(9 * fs), "--count",
                                                  std::to_string(2 * fs)});
    e["waveforms"]["waveform_" + std::to_string(fdo + 1)] = {{"unit", unit}, {"sample_rate", fs}, {"t0", 20.0}, {"values", w["value"]}};
  }
  const Json t = run({"extract", "trend"}, {"--var", "4", "--from", "20", "--to", "22", "--mode", "raw"});
  e["trends"] = {{"trend_5", {{"unit", "µm"}, {"sample_rate", 1.0}, {"t0", 20.0}, {"values", t["value"]}, {"status", t["status"]}}}};
  const Json b = run({"extract", "bode"}, {"--var", "9", "--from", "20", "--to", "22", "--delta-rpm", "0", "--delta-ms", "0"});
  e["vectors"] = {{"vectors_10", {{"unit", "µm pp"}, {"speed", b["frequency"]}, {"amplitude", b["amplitude"]}, {"phase", b["phase"]}, {"status", b["status"]}}}};
  // The deltas are left at their defaults here, so this is the thinned curve, kept apart from the
  // full vectors above. The export commands are given no deltas either.
  const Json thinned = run({"extract", "bode"}, {"--var", "9", "--from", "20", "--to", "22"});
  e["bode"] = {{"bode_10", {{"unit", "µm pp"}, {"speed", thinned["frequency"]}, {"amplitude", thinned["amplitude"]}, {"phase", thinned["phase"]}, {"status", thinned["status"]}}}};
  return e;
}

TEST_F(CliAnalysis, Hdf5AndMatHoldWhatExtractGives) {
  Json e = Expected(&RunJson);
  // The header describes the whole recording, 42·24000 = 1008000 frames from 09:30:00, although
  // only 20 to 22 s are exported.
  e["header"] = {{"Fs", 24000}, {"frames", 42 * 24000}, {"trigger_words", {1}}, {"channel_words", {1, 2, 3, 4}},
                 {"start", platform::DateTime::ParseIso("2024-03-18T09:30:00")->ToIsoWithOffset()}};
  std::ifstream in(RotorKit());
  // The description goes in as the file's own text, not parsed and written again, so its layout is
  // kept too.
  e["description"] = std::string(std::istreambuf_iterator<char>(in), {});
  for (const char* format : {"hdf5", "mat"}) {
    const std::string out = Out(std::string("runup.") + format);
    const Result r = Run({"export", format}, {"--out", out, "--from", "20", "--to", "22", "--fdo", "0", "--fdo", "2",
                                              "--var", "4", "--var", "9"});
    ASSERT_EQ(r.code, 0) << Shown(r);
    // Variable 9 is a tracked order: its phase comes along as a trend.
    Json want = e;
    const Json p = RunJson({"extract", "phase"}, {"--var", "9", "--from", "20", "--to", "22", "--mode", "raw"});
    want["trends"]["phase_10"] = {{"unit", "°"}, {"sample_rate", 1.0}, {"t0", 20.0}, {"values", p["phase"]}};
    // Variable 9 is thus expected in several forms: as vectors, as a thinned Bode curve, and as
    // trends of its amplitude and its phase.
    const Json v = RunJson({"extract", "trend"}, {"--var", "9", "--from", "20", "--to", "22", "--mode", "raw"});
    want["trends"]["trend_10"] = {{"unit", "µm pp"}, {"sample_rate", 1.0}, {"t0", 20.0}, {"values", v["value"]},
                                  {"status", v["status"]}};
    Check("tests/output/check_exports.py", {format == std::string("hdf5") ? "hdf5" : "mat", out, Write(std::string(format) + ".json", want)});
  }
}

TEST_F(CliAnalysis, Uff58AsciiAndBinaryHoldWhatExtractGives) {
  const Json e = Expected(&RunJson);
  for (const char* format : {"uff58", "uff58b"}) {
    const std::string out = Out(std::string("runup.") + format);
    const Result r = Run({"export", format}, {"--out", out, "--from", "20", "--to", "22", "--fdo", "0", "--var", "9"});
    ASSERT_EQ(r.code, 0) << Shown(r);
    const Json& w = e["waveforms"]["waveform_1"];
    // Evenly spaced samples are given by their start and step, 20 s and 1/3000 s; the Bode curve
    // below lists its speeds instead. Units are written um here, where extract gives µm.
    Json time{{"function", 1}, {"node", 1}, {"direction", 2}, {"even", true}, {"x0", 20.0}, {"dx", 1.0 / 3000},
              {"re", w["values"]}, {"ids", {{"0", "waveform 1: point 1 (channel 1), displacement"}, {"3", "angle 45 deg"}}},
              {"abscissa", {{"type", 17}, {"label", "time"}, {"unit", "s"}, {"length_exponent", 0}}},
              {"ordinate", {{"type", 8}, {"label", "waveform"}, {"unit", "um"}, {"length_exponent", 1}}}};
    // The Bode curve as complex values: amplitude at the recorded phase lag.
    const Json& b = e["bode"]["bode_10"];
    std::vector<double> re, im;
    for (size_t i = 0; i < b["speed"].size(); ++i) {
      // The recorded lag enters as a positive angle: amplitude 10 at 90° becomes 0 + 10i.
      const double a = b["amplitude"][i], f = b["phase"][i].get<double>() * std::acos(-1.0) / 180;
      re.push_back(a * std::cos(f));
      im.push_back(a * std::sin(f));
    }
    Json bode{{"function", 27}, {"node", 1}, {"direction", 2}, {"even", false}, {"x0", 0}, {"dx", 0}, {"x", b["speed"]},
              {"re", re}, {"im", im}, {"ids", {{"0", "variable 10: 1X of waveform 1"}}},
              {"abscissa", {{"type", 19}, {"label", "speed"}, {"unit", "rpm"}, {"length_exponent", 0}}},
              {"ordinate", {{"type", 8}, {"label", "um pp"}, {"unit", "um"}, {"length_exponent", 1}}}};
    // Both formats are held to the same two datasets, the waveform and then the Bode curve; only
    // the binary flag differs.
    const Json want{{"binary", std::string(format) == "uff58b"}, {"datasets", {time, bode}}};
    Check("tests/output/check_exports.py", {"uff", out, Write(std::string(format) + ".json", want)});
  }
}

TEST_F(CliAnalysis, WavHoldsTheWaveformAtItsRate) {
  const Json e = Expected(&RunJson);
  // Both sample formats are held against the same extracted values: 2 s at 6000 samples/s, 12000
  // of them. Waveform 2 on the command line is "waveform_3" in the expected data.
  for (const auto& [flag, format] : {std::pair{"", "pcm24"}, std::pair{"--float", "float32"}}) {
    const std::string out = Out(std::string(format) + ".wav");
    std::vector<std::string> args{"--out", out, "--from", "20", "--to", "22", "--fdo", "2"};
    if (*flag) args.push_back(flag);
    const Result r = Run({"export", "wav"}, args);
    ASSERT_EQ(r.code, 0) << Shown(r);
    const Json want{{"format", format}, {"rate", 6000}, {"unit", "mm/s"}, {"values", e["waveforms"]["waveform_3"]["values"]}};
    Check("tests/output/check_exports.py", {"wav", out, Write(std::string(format) + ".json", want)});
  }
}

TEST_F(CliAnalysis, CsvExportCarriesUnitsInItsHeader) {
  const Json e = Expected(&RunJson);
  struct Caso {
    std::vector<std::string> args;
    std::vector<std::string> header;
    std::string column;
    Json values;  // of that column
  } casos[] = {
      // The keys and units of extract waveform, trend and bode.
      {{"--fdo", "0"}, {"time [s]", "value [µm]"}, "value [µm]", e["waveforms"]["waveform_1"]["values"]},
      {{"--var", "4"}, {"time [s]", "value [µm]", "status"}, "value [µm]", e["trends"]["trend_5"]["values"]},
      {{"--var", "9", "--bode"}, {"frequency [cpm]", "amplitude [µm]", "phase [deg]", "status"}, "phase [deg]",
       e["bode"]["bode_10"]["phase"]},
  };
  for (const auto& c : casos) {
    // Every case writes the same table.csv, so it is read back before the next one runs.
    std::vector<std::string> args{"--out", Out("table.csv"), "--from", "20", "--to", "22"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run({"export", "csv"}, args);
    ASSERT_EQ(r.code, 0) << Shown(r);
    const Csv csv = ParseCsv(Slurp(Out("table.csv")));
    EXPECT_EQ(csv.header, c.header);
    // Nine significant digits give every float32 back exactly.
    const auto columna = csv.Column(c.column);
    // Both sides are brought to float32 and must then be equal, with no tolerance.
    EXPECT_EQ(std::vector<float>(columna.begin(), columna.end()), c.values.get<std::vector<float>>()) << c.column;
    // Waveform tables have no status column. For the others the last argument tells which status
    // to expect, so "--bode" has to stay last in its row.
    if (c.header.back() == "status") {
      EXPECT_EQ(Json(csv.Texts("status")), c.args.back() == "--bode" ? e["bode"]["bode_10"]["status"] : e["trends"]["trend_5"]["status"]);
    }
  }
}

TEST_F(CliAnalysis, FailuresSayWhatWentWrongAndWriteNothing) {
  // `says` is a part of the error text that shows the cause. For example, --at 41.9 leaves 0.1 s
  // of the 42 s, about 300 samples where 4096 are wanted, and 5000 rpm is above the 3600 the ramp
  // reaches.
  const struct {
    std::vector<std::string> command, args;
    int code;
    std::string says;
  } casos[] = {
      {{"plot", "spectrum"}, {"--fdo", "0", "--at", "20", "--out", Out("x.jpg")}, 1, ".png, .svg or .pdf"},
      {{"export", "hdf5"}, {"--out", Out("missing/x.h5")}, 1, "cannot create a file in"},
      {{"extract", "spectrum"}, {"--fdo", "0", "--at", "20", "--points", "15"}, 2, "spectrum points 15"},
      {{"extract", "spectrum"}, {"--fdo", "0", "--at", "41.9"}, 1, "holds fewer than 4096 samples from --at"},
      {{"extract", "order-map"}, {"--fdo", "0", "--trigger", "0", "--from", "11", "--to", "42", "--rpm-from", "5000",
                                  "--rpm-to", "6000", "--rpm-step", "100"}, 1, "passed no step"},
      {{"plot", "orbit"}, {"--fdo", "2", "--at", "20", "--out", Out("x.png")}, 2, "no associated probe"},
      {{"extract", "waterfall"}, {"--fdo", "0", "--from", "20", "--to", "30"}, 2, "give --step S"},
      {{"export", "wav"}, {"--out", Out("x.wav"), "--fdo", "0", "--fdo", "1"}, 2, "give one --fdo"},
  };
  for (const auto& c : casos) {
    const Result r = Run(c.command, c.args);
    EXPECT_EQ(r.code, c.code) << Shown(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << Shown(r);
  }
  // No other test of the suite uses these names. The folder is shared, so a reused name could make
  // this check fail because of another test's file.
  for (const char* name : {"x.jpg", "x.png", "x.wav"}) EXPECT_FALSE(fs::exists(Out(name))) << name;
}

// Every command that reads a range or an instant of the derived files refuses one that
// is reversed or lies outside them (exit 2), stating the span of the file it reads;
// nothing is written.
TEST_F(CliAnalysis, ReversedOrOutsideRangesAreRefusedStatingTheSpan) {
  // Extract and plot cite the one file they read, numbered one above the option: 1.wf for --fdo 0,
  // 5.vr for --var 4, 10f.vr for the phase of --var 9. The exports state the span of the whole
  // folder.
  const std::string derived = (Folder() / "runup").string() + "/";
  const std::string all = "the span of the derived files in " + (Folder() / "runup").string();
  const std::vector<std::string> map{"--trigger", "0", "--rpm-from", "1500", "--rpm-to", "2000", "--rpm-step", "100"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // `named` is the fault the message must give, `span` the file or folder it must cite. Ranges
  // given by --from alone or --to alone are covered too, and so is one that starts inside the data
  // and ends outside: 41.9 + 1 = 42.9 s.
  const struct {
    std::vector<std::string> command, args;
    std::string named, span;
  } casos[] = {
      {{"extract", "spectrum"}, {"--fdo", "0", "--at", "50"}, "--at 50 s lies after the data", derived + "1.wf"},
      {{"extract", "spectrum"}, {"--fdo", "0", "--at", "5"}, "--at 5 s lies before the data", derived + "1.wf"},
      {{"extract", "waterfall"}, {"--fdo", "0", "--from", "30", "--to", "20", "--step", "1"},
       "the range is reversed or empty: --to 20 s is not after --from 30 s", derived + "1.wf"},
      {{"extract", "waterfall"}, {"--fdo", "0", "--from", "20", "--to", "50", "--step", "1"},
       "--to 50 s lies after the data", derived + "1.wf"},
      {{"extract", "order-map"}, with({"--fdo", "0", "--from", "5", "--to", "40"}, map), "--from 5 s lies before",
       derived + "1.wf"},
      {{"plot", "waveform"}, {"--fdo", "0", "--at", "41.9", "--time", "1", "--out", Out("r.png")},
       "--at + --time 42.9 s lies after the data", derived + "1.wf"},
      {{"plot", "trend"}, {"--var", "4", "--from", "30", "--to", "20", "--out", Out("r.png")},
       "the range is reversed or empty", derived + "5.vr"},
      {{"plot", "trend"}, {"--var", "9", "--phase", "--from", "20", "--to", "60", "--out", Out("r.png")},
       "--to 60 s lies after the data", derived + "10f.vr"},
      {{"plot", "bode"}, {"--var", "9", "--from", "30", "--to", "20", "--out", Out("r.png")},
       "the range is reversed or empty", derived + "10.vr"},
      {{"plot", "polar"}, {"--var", "9", "--from", "5", "--to", "20", "--out", Out("r.png")},
       "--from 5 s lies before the data", derived + "10.vr"},
      {{"plot", "orbit"}, {"--fdo", "0", "--at", "60", "--out", Out("r.png")}, "--at 60 s lies after", derived + "1.wf"},
      {{"plot", "spectrum"}, {"--fdo", "0", "--at", "60", "--out", Out("r.png")}, "--at 60 s lies after", derived + "1.wf"},
      {{"plot", "waterfall"}, {"--fdo", "0", "--from", "30", "--to", "20", "--step", "1", "--out", Out("r.png")},
       "the range is reversed or empty", derived + "1.wf"},
      {{"plot", "order-map"}, with({"--fdo", "0", "--from", "20", "--to", "60", "--out", Out("r.png")}, map),
       "--to 60 s lies after the data", derived + "1.wf"},
      {{"export", "csv"}, {"--fdo", "0", "--from", "30", "--to", "20", "--out", Out("r.csv")},
       "the range is reversed or empty", all},
      {{"export", "hdf5"}, {"--from", "50", "--out", Out("r.h5")}, "--from 50 s lies after the data", all},
      {{"export", "uff58"}, {"--to", "60", "--out", Out("r.uff")}, "--to 60 s lies after the data", all},
      {{"export", "wav"}, {"--fdo", "0", "--from", "5", "--to", "20", "--out", Out("r.wav")},
       "--from 5 s lies before the data", all},
  };
  // The derived files start 11 s after the recording's 09:30:00, which is why 5 s lies before
  // them. Formatting the instant with the library avoids writing an offset into the test.
  const std::string start = platform::DateTime::ParseIso("2024-03-18T09:30:11")->ToIsoWithOffset();
  for (const auto& c : casos) {
    std::string command;
    for (const auto& a : with(c.command, c.args)) command += " " + a;
    const Result r = Run(c.command, c.args);
    EXPECT_EQ(r.code, 2) << command << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << command << "\n" << Shown(r);
    EXPECT_NE(r.err.find(c.span + " runs from " + start), std::string::npos) << command << "\n" << Shown(r);
    // Standard output must stay empty: the range is refused before a line of any table is printed.
    EXPECT_EQ(r.out, "") << command;
  }
  for (const char* name : {"r.png", "r.csv", "r.h5", "r.uff", "r.wav"}) EXPECT_FALSE(fs::exists(Out(name))) << name;
}

}  // namespace
}  // namespace cli_test

// The demo as a new user runs it, and then what its last lines suggest: its recording
// holds the settling time and more, is reprocessed with the description stored beside
// it, and gives the live values again.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../recording/temp_folder.h"
#include "cli_run.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string WithoutOrigin(const std::string& csv) {
  std::string kept;
  for (const auto& line : Lines(csv))
    if (line.rfind("# origin", 0) != 0) kept += line + "\n";
  return kept;
}

TEST(CliDemo, ItsRecordingIsReprocessedWithItsOwnDescriptionAndGivesTheLiveValues) {
  testutil::TempFolder folder;
  const Result demo = Cli({"demo", "--test", RotorKit(), "--folder", folder.Path().string()});
  ASSERT_EQ(demo.code, 0) << Shown(demo);
  std::string raw;
  for (const auto& e : fs::directory_iterator(folder.Path()))
    if (e.path().extension() == ".ksn") raw = e.path().string();
  ASSERT_FALSE(raw.empty());

  // The last lines name the next commands, for this recording.
  const auto lines = Lines(demo.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "  brt-analyzer info " + raw);
  EXPECT_EQ(lines[lines.size() - 2], "  brt-analyzer process " + raw);
  EXPECT_EQ(lines.back().rfind("  brt-analyzer extract trend " + raw + " --var 0 --from 11 --to ", 0), 0u) << lines.back();

  const auto info = nlohmann::json::parse(Cli({"info", "--json", raw}).out);
  EXPECT_GE(info["duration"].get<double>(), 15.0) << "the settling time of 10 s and 5 s more";
  EXPECT_EQ(info["derived"]["written_by"], "live");

  // Reprocessed beside the live folder, with the description the recording carries.
  const auto again = (folder / "again.ksn").string();
  fs::copy_file(raw, again);
  fs::create_directories(folder / "again");
  fs::copy_file(fs::path(raw).replace_extension() / "Ensayo.json", folder / "again" / "Ensayo.json");
  const Result process = Cli({"process", again});
  ASSERT_EQ(process.code, 0) << Shown(process);
  EXPECT_NE(process.out.find("note: Triggers[0]: input 1 is recorded as analog samples"), std::string::npos)
      << "the second generation records its trigger as samples\n" << Shown(process);
  const auto derived = nlohmann::json::parse(Cli({"info", "--json", again}).out)["derived"];
  ASSERT_EQ(derived["written_by"], "process");
  const double from = derived["time"].get<double>();
  const double to = std::floor(info["duration"].get<double>());

  // Every variable at every instant of the reprocessed files, bit for bit; the mean of
  // an integrated signal (true value 0) carries the integrators' last bits, which a run
  // that started later cannot share.
  const auto test = nlohmann::json::parse(Slurp(RotorKit()));
  for (size_t v = 0; v < test["Variables"].size(); ++v) {
    std::vector<std::string> args{"extract", "trend", "", "--var", std::to_string(v),
                                  "--from", std::to_string(from), "--to", std::to_string(to), "--mode", "raw"};
    args[2] = raw;
    const Result live = Cli(args);
    args[2] = again;
    const Result reprocessed = Cli(args);
    ASSERT_EQ(live.code, 0) << Shown(live);
    ASSERT_EQ(reprocessed.code, 0) << Shown(reprocessed);
    const Csv a = ParseCsv(live.out), b = ParseCsv(reprocessed.out);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    ASSERT_GE(a.rows.size(), 3u) << Shown(live);
    if (v != 6) {
      EXPECT_EQ(WithoutOrigin(live.out), WithoutOrigin(reprocessed.out)) << "Variables[" << v << "]";
      continue;
    }
    for (size_t k = 0; k < a.rows.size(); ++k) EXPECT_NEAR(a.rows[k][1], b.rows[k][1], 1e-9) << "row " << k;
  }
}

TEST(CliDemo, ARecordingTooShortToReprocessIsRefused) {
  testutil::TempFolder folder;
  const Result r = Cli({"demo", "--test", RotorKit(), "--folder", folder.Path().string(), "--duration", "12"});
  EXPECT_EQ(r.code, 2) << Shown(r);
  EXPECT_NE(r.err.find("--duration 12: the demo records at least the test's settling time plus 5 s (15 s)"),
            std::string::npos)
      << Shown(r);
}

}  // namespace
}  // namespace cli_test

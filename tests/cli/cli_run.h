// Runs brt-analyzer as a user does: a child process with its own arguments, its
// output and errors captured, and its exit code; and reads its CSV output back.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../support/child_process.h"

namespace cli_test {

struct Result {
  int code = -1;  // exit code; 128 + signal when the program was killed
  std::string out, err;
};

inline std::filesystem::path SourceDir() {
  const char* dir = std::getenv("BRT_SOURCE_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

inline std::string RotorKit() { return (SourceDir() / "examples" / "rotor-kit.json").string(); }

inline std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `argv0[0]` (a path) with its arguments, its output and errors in files.
// `environment` adds NAME=VALUE entries to this process's environment for the child.
inline Result Run(std::vector<std::string> argv0, const std::vector<std::string>& environment = {}) {
  Result r;
  const auto stem = std::filesystem::temp_directory_path() / ("brt-cli-run-" + std::to_string(::getpid()));
  const std::string outFile = stem.string() + ".out", errFile = stem.string() + ".err";
  std::vector<std::string> envStrings(environment);
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = testutil::SpawnWithFiles(argv0, outFile, errFile, envp.data());
  if (pid < 0) {
    r.err = "cannot start " + argv0[0];
    return r;
  }
  r.code = testutil::WaitForExit(pid);
  r.out = Slurp(outFile);
  r.err = r.code < 0 ? "lost " + argv0[0] : Slurp(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return r;
}

inline Result Cli(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv0{BRT_ANALYZER_PROGRAM};
  argv0.insert(argv0.end(), args.begin(), args.end());
  return Run(argv0, environment);
}

// Runs brt-analyzer like Cli, but once `text` appears on its standard output or error
// (or after 30 s) sends it `signal`, as a user's Ctrl-C or a service manager's stop would.
inline Result CliSignalledAfter(const std::vector<std::string>& args, const std::string& text, int signal) {
  Result r;
  const auto stem = std::filesystem::temp_directory_path() / ("brt-cli-signal-" + std::to_string(::getpid()));
  const std::string outFile = stem.string() + ".out", errFile = stem.string() + ".err";
  std::vector<std::string> argv0{BRT_ANALYZER_PROGRAM};
  argv0.insert(argv0.end(), args.begin(), args.end());
  const pid_t pid = testutil::SpawnWithFiles(argv0, outFile, errFile);
  if (pid < 0) {
    r.err = "cannot start " + argv0[0];
    return r;
  }
  for (int waited = 0; waited < 3000; ++waited) {
    if (Slurp(outFile).find(text) != std::string::npos || Slurp(errFile).find(text) != std::string::npos) break;
    ::usleep(10000);
  }
  ::kill(pid, signal);
  r.code = testutil::WaitForExit(pid);
  r.out = Slurp(outFile);
  r.err = Slurp(errFile);
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  return r;
}

// What a failing check shows of a run.
inline std::string Shown(const Result& r) {
  return "exit " + std::to_string(r.code) + "\n--- stdout\n" + r.out.substr(0, 2000) + "\n--- stderr\n" + r.err;
}

// CSV as the extract commands write it: "# name: value" lines, a header, numeric rows.
struct Csv {
  std::vector<std::string> comments, header;
  std::vector<std::vector<double>> rows;  // a cell that is not a number is NaN here
  std::vector<std::vector<std::string>> cells;

  // Column `name` of every row as its texts; empty when there is no such column.
  std::vector<std::string> Texts(const std::string& name) const {
    std::vector<std::string> c;
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] != name) continue;
      for (const auto& row : cells) c.push_back(i < row.size() ? row[i] : "");
    }
    return c;
  }

  // Column `name` of every row; empty when there is no such column.
  std::vector<double> Column(const std::string& name) const {
    std::vector<double> c;
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] != name) continue;
      for (const auto& row : rows) c.push_back(i < row.size() ? row[i] : 0.0);
    }
    return c;
  }
};

inline std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, sep);) fields.push_back(f);
  return fields;
}

inline Csv ParseCsv(const std::string& text) {
  Csv csv;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) == 0) {
      csv.comments.push_back(line.substr(2));
    } else if (csv.header.empty()) {
      csv.header = Split(line, ',');
    } else {
      std::vector<double> row;
      csv.cells.push_back(Split(line, ','));
      for (const auto& f : csv.cells.back()) {
        char* end = nullptr;
        const double v = std::strtod(f.c_str(), &end);
        row.push_back(end != f.c_str() && *end == '\0' ? v : NAN);
      }
      csv.rows.push_back(row);
    }
  }
  return csv;
}

}  // namespace cli_test

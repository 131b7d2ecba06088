// Runs a checking script with Debian's Python (/usr/bin/python3, which has numpy,
// scipy and h5py; a python3 earlier on the PATH may not), capturing what it prints.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"

namespace testutil {

struct PythonResult {
  int code = -1;       // exit code; 128 + signal when killed
  std::string output;  // stdout and stderr together
};

inline std::filesystem::path SourceRoot() {
  const char* dir = std::getenv("BRT_SOURCE_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// script: relative to the source tree (tests/output/check_png.py).
inline PythonResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  static std::atomic<int> runs{0};
  PythonResult r;
  const auto log = std::filesystem::temp_directory_path() /
                   ("brt-python-" + std::to_string(::getpid()) + "-" + std::to_string(runs++) + ".log");
  std::vector<std::string> argv0{"/usr/bin/python3", (SourceRoot() / script).string()};
  argv0.insert(argv0.end(), args.begin(), args.end());
  const pid_t pid = SpawnWithFiles(argv0, log.string(), log.string());
  if (pid < 0) {
    r.output = "cannot start /usr/bin/python3";
    return r;
  }
  r.code = WaitForExit(pid);
  std::ifstream in(log);
  r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  return r;
}

}  // namespace testutil

// Runs a checking script with Debian's Python (/usr/bin/python3, which has numpy,
// scipy and h5py; a python3 earlier on the PATH may not), capturing what it prints.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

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
  std::vector<char*> argv;
  for (auto& a : argv0) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    r.output = "cannot start /usr/bin/python3";
    return r;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(log);
  r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  return r;
}

}  // namespace testutil
